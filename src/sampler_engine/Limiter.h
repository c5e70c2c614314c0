#pragma once

namespace ombrex::sampler
{
/** The peak limiter at the end of the sampler's masters: instant attack, holds peaks
    at -1 dBFS and recovers with a 60 ms time constant. Audio thread: process. */
class Limiter
{
public:
    static constexpr float ceiling = 0.8912509f;

    /// Message thread (or a render thread): stores the rate, gain back to unity.
    void prepare (double sampleRate) noexcept;
    /// Limits the two channels in place.
    void process (float* left, float* right, int n) noexcept;

    float getGain() const noexcept { return gain; }

private:
    double rate = 48000;
    float gain = 1.0f;
};
}
