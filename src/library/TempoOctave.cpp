#include "library/TempoOctave.h"
#include "analysis/BeatMarkers.h"
#include <cmath>

namespace ombrex::TempoOctave
{
namespace
{
/// How much harder the off-beats must hit before the grid moves onto them: a near
/// tie keeps what the analysis chose.
constexpr double clearlyStronger = 1.15;

bool downbeatIsDetected (const Track& t)
{
    return ! t.importedGrid && t.detectedFirstBeat.has_value() && std::abs (t.firstBeat - *t.detectedFirstBeat) < 1e-6;
}
}

void change (Track& track, double factor, const Waveform& waveform)
{
    const auto grid = track.grid();
    if (! grid || ! (grid->bpm > 0.0) || (factor != 0.5 && factor != 2.0))
        return;
    const double bpm = std::max (1.0, grid->bpm * factor);
    // The old beat that becomes beat 0, and how old beat numbers map to new ones.
    int shift = 0;
    if (factor < 1.0 && downbeatIsDetected (track))
    {
        const double onBeats = BeatMarkers::attackOnBeats (waveform, *grid, 2, 0);
        const double offBeats = BeatMarkers::attackOnBeats (waveform, *grid, 2, 1);
        if (offBeats > onBeats * clearlyStronger && offBeats > 0.0)
            shift = grid->beatTime (-1.0) >= 0.0 ? -1 : 1;
    }
    const double scale = bpm / grid->bpm;
    track.bpm = bpm;
    if (shift != 0)
    {
        track.firstBeat = grid->beatTime ((double) shift);
        track.detectedFirstBeat = track.firstBeat;
    }
    for (auto& a : track.gridAnchors)
        a.beat = (a.beat - shift) * scale;
}
}
