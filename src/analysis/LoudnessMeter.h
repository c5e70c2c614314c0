#pragma once
#include <vector>

namespace ombrex
{
/** Integrated loudness (LUFS) of a stereo signal after ITU-R BS.1770: K-weighting,
    400 ms blocks every 100 ms, an absolute gate at −70 LUFS and a relative gate
    10 LU down. Fed in order from one thread, read at the end; keeps one value per
    100 ms of audio. Also keeps the largest absolute sample seen. */
class LoudnessMeter
{
public:
    LoudnessMeter (double sampleRate, int numChannels = 2);

    /// Feeds the next frames; samples are read from the first two channels at most.
    void process (const float* const* channels, int numChannels, int numFrames);
    /// Integrated loudness in LUFS, or minus infinity with too little or too quiet audio.
    double integratedLoudness() const;

    /// The largest absolute input sample of any channel so far.
    float peak() const noexcept { return largest; }

private:
    struct Biquad
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
        double process (double x) noexcept
        {
            const auto y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };
    struct ChannelFilter
    {
        Biquad shelf, highPass;
    };

    std::vector<ChannelFilter> filters;
    int subBlockLength = 0;
    std::vector<double> subBlocks;
    double sum = 0.0;
    int count = 0;
    float largest = 0.0f;
};
}
