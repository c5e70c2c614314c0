#pragma once
#include <vector>

namespace ombrex
{
/** A track's beat grid: beat 0 at firstBeat, then a piecewise-linear map through
    the anchors in stored order (held in ascending beat order with rising times).
    A plain value; every operation is a pure function and safe on any thread,
    the audio thread included, while the grid is not being changed. */
struct BeatGrid
{
    /** One point that bends the grid: a beat number and its time in seconds. */
    struct Anchor
    {
        double beat = 0.0;
        double time = 0.0;

        bool operator== (const Anchor&) const = default;
    };

    double bpm = 120.0;
    double firstBeat = 0.0;
    std::vector<Anchor> anchors;

    /// Seconds per beat of the segment that holds time t.
    double secondsPerBeatAt (double t) const noexcept;
    /// The fractional beat number at time t (seconds).
    double beatAt (double t) const noexcept;
    /// The time in seconds of a fractional beat number; the inverse of beatAt.
    double beatTime (double beat) const noexcept;

    bool operator== (const BeatGrid&) const = default;
};
}
