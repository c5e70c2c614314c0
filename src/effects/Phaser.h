#pragma once
#include "core/JuceDsp.h"
#include <array>
#include <vector>

namespace builtin
{
/** The built-in phaser: six first-order all-pass stages per channel whose shared
    cutoff an oscillator sweeps on a logarithmic scale around the centre, with
    feedback and a dry/wet mix. The cutoff, and the stages' one coefficient with it,
    is updated at a quarter of the sample rate and made once for all stages and both
    channels (the framework's phaser makes it again for each stage of each channel),
    so the sound is the framework phaser's. Stereo only.
    Audio thread: setParameters, process. Message thread (never beside them): prepare, reset. */
class Phaser
{
public:
    Phaser();

    /// Sizes everything for blocks of up to maximumBlockSize frames; the parameters
    /// set last (at first the defaults) hold at once.
    void prepare (double sampleRate, int maximumBlockSize);
    void reset() noexcept;

    /// rate in Hz (below 100), depth and mix 0…1, centre in Hz (below half the rate),
    /// feedback −1…1. Depth, feedback and mix glide over 50 ms, the rate too.
    void setParameters (float rate, float depth, float centre, float feedback, float mix) noexcept;

    /// Processes the two channels in place.
    void process (float* left, float* right, int numSamples) noexcept;

private:
    static constexpr int stages = 6;
    static constexpr int controlInterval = 4; ///< samples per cutoff update

    juce::dsp::Oscillator<float> lfo;
    juce::SmoothedValue<float> lfoLevel;
    std::array<juce::SmoothedValue<float>, 2> feedbackLevel;
    juce::dsp::DryWetMixer<float> mixer;
    juce::AudioBuffer<float> controlValues; ///< the cutoffs and the coefficients of one block's updates

    double sampleRate = 44100.0;
    int blockSize = 512;
    float rate = 1.0f, depth = 0.5f, feedback = 0.0f, mix = 0.5f;
    float centreOnScale = 0.5f; ///< the centre frequency mapped onto 20 Hz … the top, 0…1
    float top = 20000.0f;       ///< highest cutoff
    float cutoff = 1000.0f;     ///< the cutoff in use
    float coefficient = 0.0f;   ///< of the cutoff in use
    int counter = 0;            ///< samples since the last update, modulo controlInterval
    std::array<std::array<float, stages>, 2> state {};
    std::array<float, 2> lastOutput {};

    void update() noexcept;
    float coefficientFor (float cutoff) const noexcept;
};
}
