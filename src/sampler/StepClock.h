#pragma once

namespace ombrex::sampler
{
/** Turns step numbers into engine sample times and back. A step is a sixteenth note;
    odd steps sound late by swing × a step. A plain value: the pad engine's sequencer keeps
    one on the audio thread (both functions are allocation-free), the studio builds
    throw-away copies on the message thread. */
struct StepClock
{
    double bpm = 120;
    double rate = 48000;  ///< sample rate in Hz
    double swing = 0;     ///< fraction of a step by which odd steps are late (not clamped here)
    long long origin = 0; ///< engine sample time of step 0

    /// 60 / bpm × 0.25 × rate samples.
    double stepLength() const noexcept;

    /// Engine sample time of step n, rounded half away from zero.
    long long stepTime (long long n) const noexcept;

    /// The smallest step n ≥ 0 with stepTime (n) ≥ t; 0 for a time at or before the
    /// origin, and 0 when the tempo or rate gives no step length.
    long long firstStepAtOrAfter (long long t) const noexcept;

    /// The first bar line (a multiple of 16 steps) at or after step n.
    static long long barAtOrAfter (long long step) noexcept { return step + 15 - ((step + 15) % 16 + 16) % 16; }
};
}
