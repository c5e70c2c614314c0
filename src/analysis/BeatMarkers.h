#pragma once
#include "analysis/BeatGrid.h"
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

/// How hard the music attacks on the grid's beats numbered offset, offset + stride,
/// offset + 2 stride ... (and the same going back): the mean over those that fall on the
/// waveform of the largest rise of the summed band levels within one point of the beat;
/// 0 when none does. Comparing offsets tells the beats from the off-beats. Pure, any thread.
double attackOnBeats (const Waveform& waveform, const BeatGrid& grid, int stride, int offset);
}
}
