#pragma once
#include <cstdint>

/** A microphone's noise gate with hold: it opens when the level envelope passes
    the threshold, stays open for a hold time after it falls below, and fades its
    gain in and out. Audio thread: every method. */
class MicGate
{
public:
    void reset() noexcept;
    /// Gates n frames in place (both channels by one gain) at sample rate fs.
    void process (float* left, float* right, int n, double fs, float thresholdDb) noexcept;
    /// The gate is switched off: it lets everything through.
    void bypass() noexcept { gain = 1.0f; }

private:
    static constexpr double envelopeAttackSeconds = 0.001, envelopeReleaseSeconds = 0.08;
    static constexpr double openSeconds = 0.002, closeSeconds = 0.06;
    static constexpr double holdSeconds = 0.15;

    float envelope = 0.0f, gain = 1.0f;
    int32_t hold = 0;
};
