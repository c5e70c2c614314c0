/*
 * Delays two channels by a time that an oscillator sweeps, with feedback. For each block the
 * oscillator, scaled by the smoothed depth, gives one delay per sample; each channel then writes
 * into its own circular line and reads back at that delay, and the result is mixed with the dry
 * signal. The lines are sized in prepare, which must run before process, and their contents and
 * position carry over from block to block.
 */
#include "effects/Chorus.h"
#include <cmath>

namespace builtin
{
namespace
{
constexpr double glideSeconds = 0.05;
}

Chorus::Chorus()
{
    lfo.initialise ([] (float x) { return std::sin (x); });
    mixer.setMixingRule (juce::dsp::DryWetMixingRule::linear);
}

void Chorus::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = std::max (1, maximumBlockSize);
    // Room for the longest centre delay and the deepest sweep.
    const auto longest = (int) std::ceil ((sweepMs * depthScale + longestCentreMs) * sampleRate / 1000.0);
    // A delay of N samples needs N + 1 slots, as the newest sample has delay 0.
    lineSize = std::max (4, longest + 1);
    lines.setSize (2, lineSize, false, false, true);
    mixer.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
    lfo.prepare ({ sampleRate, (juce::uint32) blockSize, 1 });
    delays.setSize (1, blockSize, false, false, true);
    // This comes before reset() because resetting a smoothed value jumps to its target: playback
    // starts at the set depth and feedback instead of gliding to them.
    update();
    reset();
}

void Chorus::reset() noexcept
{
    lastOutput = {};
    lines.clear();
    position = 0;
    lfo.reset();
    mixer.reset();
    lfoLevel.reset (sampleRate, glideSeconds);
    for (auto& level : feedbackLevel)
        level.reset (sampleRate, glideSeconds);
}

void Chorus::setParameters (float newRate, float newDepth, float centreDelayMs, float newFeedback, float newMix) noexcept
{
    rate = newRate;
    depth = newDepth;
    feedback = newFeedback;
    mix = newMix;
    centreDelay = juce::jlimit (1.0f, longestCentreMs, centreDelayMs);
    update();
}

void Chorus::update() noexcept
{
    lfo.setFrequency (rate);
    lfoLevel.setTargetValue (depth * depthScale);
    mixer.setWetMixProportion (mix);
    for (auto& level : feedbackLevel)
        level.setTargetValue (feedback);
}

void Chorus::process (float* left, float* right, int numSamples) noexcept
{
    // A longer block than prepared for goes through in parts.
    for (; numSamples > blockSize; numSamples -= blockSize, left += blockSize, right += blockSize)
        process (left, right, blockSize);
    if (numSamples <= 0)
        return;
    float* const channels[] = { left, right };
    juce::dsp::AudioBlock<float> block (channels, 2, (size_t) numSamples);

    // The delay of each sample, in samples, shared by both channels.
    auto sweep = juce::dsp::AudioBlock<float> (delays).getSubBlock (0, (size_t) numSamples);
    // The oscillator adds its wave to its input, so delays left from the last block would spoil
    // the sweep.
    sweep.clear();
    lfo.process (juce::dsp::ProcessContextReplacing<float> (sweep));
    sweep.multiplyBy (lfoLevel);
    auto* delay = delays.getWritePointer (0);
    const auto longestDelay = (float) (lineSize - 1);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto ms = std::max (1.0f, sweepMs * delay[i] + centreDelay);
        // 10 ms at 44.1 kHz is 441 samples; the limit keeps reads inside the line.
        delay[i] = juce::jlimit (0.0f, longestDelay, (float) (ms * sampleRate / 1000.0));
    }

    mixer.pushDrySamples (block);
    int end = position;
    for (int ch = 0; ch < 2; ++ch)
    {
        float* x = channels[ch];
        float* line = lines.getWritePointer (ch);
        auto& level = feedbackLevel[(size_t) ch];
        float last = lastOutput[(size_t) ch];
        int at = position;
        for (int i = 0; i < numSamples; ++i)
        {
            // The sample is written before the read, with the feedback subtracted, so a positive
            // setting feeds back inverted.
            line[at] = x[i] - last;
            // The sample written `whole` samples ago and the one before it, in the
            // line that runs backwards from the newest.
            const int whole = (int) std::floor (delay[i]);
            // A delay of 441.25 takes three quarters of the sample 441 slots on and a quarter of
            // the next, older one.
            const float fraction = delay[i] - (float) whole;
            int newer = at + whole;
            if (newer >= lineSize)
                newer -= lineSize;
            const int older = newer + 1 == lineSize ? 0 : newer + 1;
            const float y = line[newer] + fraction * (line[older] - line[newer]);
            x[i] = y;
            // Each channel has its own smoothed level, as a shared one would advance twice per
            // sample pair and differ between the two.
            last = y * level.getNextValue();
            at = at == 0 ? lineSize - 1 : at - 1;
        }
        lastOutput[(size_t) ch] = last;
        end = at;
    }
    position = end;
    mixer.mixWetSamples (block);
}
}
