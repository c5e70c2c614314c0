#pragma once

/** A microphone's compressor: 3:1 above -20 dBFS on a peak envelope, then a fixed
    make-up gain. Audio thread: every method. */
class MicCompressor
{
public:
    void reset() noexcept { envelope = 0.0f; }
    /// Compresses n frames in place (both channels by one gain) at sample rate fs.
    void process (float* left, float* right, int n, double fs) noexcept;

private:
    static constexpr double attackSeconds = 0.005, releaseSeconds = 0.12;
    static constexpr float thresholdDb = -20.0f;
    /// Share of the level above the threshold taken away: 1 - 1/3 for 3:1.
    static constexpr float reduction = 0.6666666f;
    /// +5 dB.
    static constexpr float makeUpGain = 1.7782794f;
    /// Below this the envelope counts as silence (no logarithm of zero).
    static constexpr float silence = 1e-9f;

    float envelope = 0.0f;
};
