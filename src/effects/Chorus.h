#pragma once
#include "core/JuceDsp.h"
#include <array>
#include <vector>

namespace builtin
{
/** The built-in chorus and flanger: each channel through a delay line read between
    samples (linear interpolation) at a delay an oscillator sweeps around the centre,
    with feedback and a dry/wet mix. The delay is worked out once a sample for both
    channels, and the line is read and written in place, without the framework delay
    line's calls and modulo steps a sample; the sound is the framework chorus's.
    Stereo only.
    Audio thread: setParameters, process. Message thread (never beside them): prepare, reset. */
class Chorus
{
public:
    Chorus();

    /// Sizes everything for blocks of up to maximumBlockSize frames; the parameters
    /// set last (at first the defaults) hold at once.
    void prepare (double sampleRate, int maximumBlockSize);
    void reset() noexcept;

    /// rate in Hz (below 100), depth and mix 0…1, centre delay in ms (1…100),
    /// feedback −1…1. Depth, feedback and mix glide over 50 ms, the rate too.
    void setParameters (float rate, float depth, float centreDelayMs, float feedback, float mix) noexcept;

    /// Processes the two channels in place.
    void process (float* left, float* right, int numSamples) noexcept;

private:
    static constexpr float longestCentreMs = 100.0f, sweepMs = 20.0f, depthScale = 0.5f;

    juce::dsp::Oscillator<float> lfo;
    juce::SmoothedValue<float> lfoLevel;
    std::array<juce::SmoothedValue<float>, 2> feedbackLevel;
    juce::dsp::DryWetMixer<float> mixer;
    juce::AudioBuffer<float> delays; ///< one block's delays in samples
    juce::AudioBuffer<float> lines;  ///< the two delay lines, written backwards
    int lineSize = 4;
    int position = 0; ///< where the next sample goes in both lines

    double sampleRate = 44100.0;
    int blockSize = 512;
    float rate = 1.0f, depth = 0.25f, feedback = 0.0f, mix = 0.5f, centreDelay = 7.0f;
    std::array<float, 2> lastOutput {};

    void update() noexcept;
};
}
