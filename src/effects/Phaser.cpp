/*
 * Each block is handled in two passes: first the oscillator's sweep is turned into a cutoff and
 * coefficient for each update due, then both channels run through the all-pass chain sample by
 * sample. The filter states, the fed-back output, the coefficient and the place between updates
 * carry over, so a block may start and end anywhere in an update interval. prepare has to come
 * before process, as it sizes the buffer the first pass fills.
 */
#include "effects/Phaser.h"
#include <cmath>

namespace builtin
{
namespace
{
constexpr double glideSeconds = 0.05;
constexpr float lowestCutoff = 20.0f;
}

Phaser::Phaser()
{
    lfo.initialise ([] (float x) { return std::sin (x); });
    mixer.setMixingRule (juce::dsp::DryWetMixingRule::linear);
}

void Phaser::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    // Staying below half the sample rate keeps the tangent in coefficientFor finite: at 32000 Hz
    // the top is 15680 Hz.
    top = (float) std::min (20000.0, 0.49 * sampleRate);
    blockSize = std::max (1, maximumBlockSize);
    mixer.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
    // The oscillator runs at the update rate.
    lfo.prepare ({ sampleRate / controlInterval, (juce::uint32) (blockSize / controlInterval + 1), 1 });
    controlValues.setSize (2, (int) (blockSize / controlInterval + 1), false, false, true);
    coefficient = coefficientFor (cutoff);
    update();
    // Last, because resetting the smoothed values makes them jump to the targets update has just
    // set.
    reset();
}

void Phaser::reset() noexcept
{
    lastOutput = {};
    state = {};
    lfo.reset();
    mixer.reset();
    // Stepped once per cutoff update, not per sample, hence the divided rate.
    lfoLevel.reset (sampleRate / controlInterval, glideSeconds);
    for (auto& level : feedbackLevel)
        level.reset (sampleRate, glideSeconds);
    counter = 0;
}

void Phaser::setParameters (float newRate, float newDepth, float centre, float newFeedback, float newMix) noexcept
{
    rate = newRate;
    depth = newDepth;
    feedback = newFeedback;
    mix = newMix;
    // 20 Hz maps to 0 and the top to 1; with a top of 20000 Hz, about 632 Hz gives 0.5.
    centreOnScale = juce::mapFromLog10 (centre, lowestCutoff, top);
    update();
}

void Phaser::update() noexcept
{
    lfo.setFrequency (rate);
    // The sine spans −1…1, so full depth moves the cutoff half the scale either way.
    lfoLevel.setTargetValue (depth * 0.5f);
    mixer.setWetMixProportion (mix);
    for (auto& level : feedbackLevel)
        level.setTargetValue (feedback);
}

float Phaser::coefficientFor (float cutoff) const noexcept
{
    // The one-pole all-pass of the topology-preserving transform: G = g ÷ (1 + g).
    const auto g = (float) std::tan (juce::MathConstants<double>::pi * cutoff / sampleRate);
    return g / (1.0f + g);
}

void Phaser::process (float* left, float* right, int numSamples) noexcept
{
    // A longer block than prepared for goes through in parts.
    for (; numSamples > blockSize; numSamples -= blockSize, left += blockSize, right += blockSize)
        process (left, right, blockSize);
    if (numSamples <= 0)
        return;
    float* const channels[] = { left, right };
    juce::dsp::AudioBlock<float> block (channels, 2, (size_t) numSamples);

    // The updates inside this block: where the counter passes zero.
    const int updates = (numSamples - (counter == 0 ? 0 : controlInterval - counter) + controlInterval - 1) / controlInterval;
    auto* cutoffs = controlValues.getWritePointer (0);
    auto* coefficients = controlValues.getWritePointer (1);
    if (updates > 0)
    {
        auto sweep = juce::dsp::AudioBlock<float> (controlValues).getSingleChannelBlock (0).getSubBlock (0, (size_t) updates);
        // The oscillator adds to what the block holds, here the previous cutoffs.
        sweep.clear();
        lfo.process (juce::dsp::ProcessContextReplacing<float> (sweep));
        sweep.multiplyBy (lfoLevel);
        for (int k = 0; k < updates; ++k)
        {
            const auto onScale = juce::jlimit (0.0f, 1.0f, cutoffs[k] + centreOnScale);
            cutoffs[k] = juce::mapToLog10 (onScale, lowestCutoff, top);
            coefficients[k] = coefficientFor (cutoffs[k]);
        }
    }

    // The dry signal is kept before the loop overwrites the channels.
    mixer.pushDrySamples (block);
    // Both channels in one pass: each stage waits on the one before, so the two
    // channels' chains run side by side.
    auto& s0 = state[0];
    auto& s1 = state[1];
    float last0 = lastOutput[0], last1 = lastOutput[1];
    float G = coefficient;
    for (int i = 0, at = counter, k = 0; i < numSamples; ++i)
    {
        if (at == 0)
            G = coefficients[k++];
        float y0 = left[i] - last0, y1 = right[i] - last1;
        for (size_t n = 0; n < stages; ++n)
        {
            const float v0 = G * (y0 - s0[n]), v1 = G * (y1 - s1[n]);
            const float low0 = v0 + s0[n], low1 = v1 + s1[n];
            s0[n] = low0 + v0;
            s1[n] = low1 + v1;
            // Twice the low-pass output minus the input gives the all-pass output.
            y0 = 2 * low0 - y0;
            y1 = 2 * low1 - y1;
        }
        left[i] = y0;
        right[i] = y1;
        last0 = y0 * feedbackLevel[0].getNextValue();
        last1 = y1 * feedbackLevel[1].getNextValue();
        if (++at == controlInterval)
            at = 0;
    }
    lastOutput = { last0, last1 };
    // The next block may begin between updates and needs this coefficient until its first one.
    if (updates > 0)
        cutoff = cutoffs[updates - 1], coefficient = coefficients[updates - 1];
    mixer.mixWetSamples (block);
    counter = (counter + numSamples) % controlInterval;
}
}
