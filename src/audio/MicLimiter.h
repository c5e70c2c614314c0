#pragma once

/** A microphone's limiter: no sample leaves it above -1 dBFS; the gain recovers
    smoothly once the level allows. Audio thread: every method. */
class MicLimiter
{
public:
    void reset() noexcept { gain = 1.0f; }
    /// Limits n frames in place (both channels by one gain) at sample rate fs;
    /// returns the slice's peak after the limiter.
    float process (float* left, float* right, int n, double fs) noexcept;

private:
    /// -1 dBFS.
    static constexpr float ceiling = 0.8912509f;
    static constexpr double recoverySeconds = 0.06;
    static constexpr float silence = 1e-9f;

    float gain = 1.0f;
};
