#include "analysis/BeatGrid.h"
#include <cstddef>

namespace ombrex
{
namespace
{
struct Segment
{
    BeatGrid::Anchor from, to;
};

// Walks the anchors in stored order and stops at the first whose key is at or
// past the search key, else at the last; an anchor exactly at the key ends the
// segment leading up to it. Only called with at least one anchor.
template <typename KeyOf>
Segment findSegment (const BeatGrid& grid, double key, KeyOf keyOf) noexcept
{
    BeatGrid::Anchor previous { 0.0, grid.firstBeat };
    const auto count = grid.anchors.size();
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto& a = grid.anchors[i];
        if (keyOf (a) >= key || i + 1 == count)
            return { previous, a };
        previous = a;
    }
    return { previous, previous };
}

double beatKey (const BeatGrid::Anchor& a) noexcept
{
    return a.beat;
}
double timeKey (const BeatGrid::Anchor& a) noexcept
{
    return a.time;
}
}

double BeatGrid::secondsPerBeatAt (double t) const noexcept
{
    if (anchors.empty())
        return 60.0 / bpm;
    const auto s = findSegment (*this, t, timeKey);
    if (s.to.beat > s.from.beat)
        return (s.to.time - s.from.time) / (s.to.beat - s.from.beat);
    return 60.0 / bpm;
}

double BeatGrid::beatAt (double t) const noexcept
{
    if (anchors.empty())
        return (t - firstBeat) / (60.0 / bpm);
    const auto s = findSegment (*this, t, timeKey);
    if (s.to.time == s.from.time)
        return s.from.beat;
    return s.from.beat + (t - s.from.time) * (s.to.beat - s.from.beat) / (s.to.time - s.from.time);
}

double BeatGrid::beatTime (double beat) const noexcept
{
    if (anchors.empty())
        return (60.0 / bpm) * beat + firstBeat;
    const auto s = findSegment (*this, beat, beatKey);
    if (s.to.beat == s.from.beat)
        return s.from.time;
    return s.from.time + (beat - s.from.beat) * (s.to.time - s.from.time) / (s.to.beat - s.from.beat);
}
}
