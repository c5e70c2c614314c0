#pragma once
#include "analysis/Waveform.h"
#include <optional>

namespace ombrex
{
/** Beat-grid lines and the onset search that snaps dragged grid lines onto attacks. */
namespace BeatMarkers
{
/** One beat-grid line to draw. */
struct Line
{
    double position = 0.0; ///< where the line sits (seconds, or a mix bar on the mix timeline)
    bool isBar = false;    ///< the line starts a whole bar
    int bar = 0;           ///< bar number counted from the grid's first downbeat

    bool operator== (const Line&) const = default;
};

/// The time of the strongest rise of the summed band levels within halfWidth
/// seconds of time, when it stands clearly above the rises around it; else empty.
/// Pure, any thread.
std::optional<double> onsetNear (const Waveform& waveform, double time, double halfWidth);
}
}
