#pragma once
#include "analysis/BeatGrid.h"
#include <vector>

/** Where a chop cuts a track into slices: on the beats of its grid, or at the hits found
    in its mono audio. Pure functions on the message thread (the studio's chop). */
namespace ombrex::sampler
{
/// One chop slice, in seconds from the start of the source file; end is after start.
struct Slice
{
    double start = 0;
    double end = 0;
};

/// Slices of `beatsPerSlice` beats from the first whole beat at or after `start` (a start
/// within a millionth of a beat past a beat counts as on it), at most `maxSlices`; the last
/// ends at `duration` and none starts at or after it. None for a grid without tempo, a
/// non-positive `beatsPerSlice` or no slice wanted.
std::vector<Slice> chopByBeats (const BeatGrid& grid, double duration, double start, double beatsPerSlice, int maxSlices);

/// Slices that begin at the strongest rises of the 1024-sample RMS envelope (hop 256)
/// between `start` and `end` seconds of mono `samples` at `rate`, at most `maxSlices`, no
/// two closer than about 90 ms; a window that starts loud counts its start as a hit. Each
/// slice ends where the next begins, the last at the window's end. None for a window
/// shorter than 1024 samples or without a rise.
std::vector<Slice> chopByHits (const float* samples, int count, double rate, int maxSlices, double start, double end);
}
