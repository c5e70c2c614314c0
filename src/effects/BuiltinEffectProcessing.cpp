// What each built-in effect does to the audio: the modules' preparation and reset,
// and the per-block settings taken from the parameters.
#include "effects/BuiltinEffect.h"
#include <cmath>

namespace builtin
{
namespace
{
// A new gain is reached over 20 ms, 882 samples at 44.1 kHz, so that a moved control makes no step
// in the signal.
constexpr double gainRampSeconds = 0.02;
constexpr float lowestCutoff = 20.0f;
// At 44.1 kHz this holds the cutoff to 19845 Hz, short of the 22050 Hz at half the rate.
constexpr double highestCutoffRatio = 0.45;
}

void Effect::prepareToPlay (double rate_, int maximumBlockSize)
{
    sampleRate = rate_;
    const juce::dsp::ProcessSpec spec { rate_, (juce::uint32) std::max (1, maximumBlockSize), 2 };
    phaser.prepare (rate_, maximumBlockSize);
    chorus.prepare (rate_, maximumBlockSize);
    ladder.prepare (spec);
    toneFilter.prepare (spec);
    toneFilter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    compressor.prepare (spec);
    mixer.prepare (spec);
    gain.prepare (spec);
    gain.setRampDurationSeconds (gainRampSeconds);
    // Only a prepare restarts the sweep: reset() clears the modules but leaves phase where it is.
    phase = 0.0;
    reset();
}

void Effect::reset()
{
    phaser.reset();
    chorus.reset();
    ladder.reset();
    toneFilter.reset();
    compressor.reset();
    mixer.reset();
    gain.reset();
}

double Effect::getTailLengthSeconds() const
{
    return kind == Kind::flanger || kind == Kind::chorus ? 0.05 : 0.0;
}

void Effect::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    // With fewer than two channels the buffer passes unchanged, since everything below works on
    // channels 0 and 1.
    if (n == 0 || buffer.getNumChannels() < 2)
        return;
    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2, (size_t) n);
    juce::dsp::ProcessContextReplacing<float> context (block);

    // Each case may read only parameters the constructor made for its kind, because the other
    // pointers are null; the chorus, for one, has no feedback.
    switch (kind)
    {
        case Kind::phaser:
            phaser.setParameters (rate->get(), depth->get(), centre->get(), feedback->get(), mix->get());
            phaser.process (buffer.getWritePointer (0), buffer.getWritePointer (1), n);
            break;
        case Kind::flanger:
        case Kind::chorus:
            chorus.setParameters (rate->get(), depth->get(), delay->get(), feedback != nullptr ? feedback->get() : 0.0f,
                                  mix->get());
            chorus.process (buffer.getWritePointer (0), buffer.getWritePointer (1), n);
            break;
        case Kind::filter:
            processFilter (context, n);
            break;
        case Kind::drive:
            processDrive (block, context);
            break;
        case Kind::compressor:
            compressor.setThreshold (threshold->get());
            compressor.setRatio (ratio->get());
            compressor.setAttack (attack->get());
            compressor.setRelease (release->get());
            compressor.process (context);
            gain.setGainDecibels (output->get());
            gain.process (context);
            break;
    }
}

void Effect::processFilter (juce::dsp::ProcessContextReplacing<float>& context, int numSamples) noexcept
{
    using Mode = juce::dsp::LadderFilterMode;
    // get() doesn't snap, so 1.5 can arrive here: halves go to the even number, giving 2, the band
    // pass, as getText does for the displayed name.
    const int m = (int) std::nearbyint (mode->get());
    if (m != ladderMode)
    {
        ladder.setMode (m == 1 ? Mode::HPF24 : m == 2 ? Mode::BPF24 : Mode::LPF24);
        ladderMode = m;
    }

    double c = cutoff->get();
    // A sweep rate of 0 keeps the cutoff as set and the phase where it stopped.
    if (const double r = rate->get(); r > 0.0)
    {
        // The phase moves once a block, by the turns the block lasts: 1 Hz over 480 samples at 48
        // kHz adds 0.01.
        phase += r * numSamples / sampleRate;
        phase -= std::floor (phase);
        if (phase >= 1.0)
            phase = 0.0;
        // Depth counts octaves either way: 1200 Hz with a depth of 2 sweeps between 300 and 4800
        // Hz.
        c *= std::pow (2.0, depth->get() * std::sin (juce::MathConstants<double>::twoPi * phase));
    }
    if (c < lowestCutoff)
        c = lowestCutoff;
    if (c > highestCutoffRatio * sampleRate)
        c = highestCutoffRatio * sampleRate;
    lastCutoff = (float) c;

    ladder.setCutoffFrequencyHz ((float) c);
    ladder.setResonance (resonance->get());
    ladder.setDrive (filterDrive->get());
    ladder.process (context);
}

void Effect::processDrive (juce::dsp::AudioBlock<float>& block, juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    mixer.setWetMixProportion (mix->get());
    // The dry copy must be taken before the block is overwritten in place below.
    mixer.pushDrySamples (block);

    // 12 dB multiplies by about 3.98, so a sample of 0.5 becomes 1.99, which tanh bends to about
    // 0.96.
    block.multiplyBy (juce::Decibels::decibelsToGain (drive->get()));
    for (size_t c = 0; c < block.getNumChannels(); ++c)
    {
        auto* x = block.getChannelPointer (c);
        for (size_t i = 0; i < block.getNumSamples(); ++i)
            x[i] = std::tanh (x[i]); // called directly: through a function object it cost a fifth more
    }

    // The tone filter cannot realise a cutoff at or above half the sample rate, which
    // the top of the tone range reaches below 40 kHz: it is held where the resonant
    // filter's cutoff is held.
    const float toneCutoff = std::min (tone->get(), (float) (highestCutoffRatio * sampleRate));
    lastCutoff = toneCutoff;
    toneFilter.setCutoffFrequency (toneCutoff);
    toneFilter.process (context);

    // The output gain comes before the mix, so it changes the wet part alone.
    gain.setGainDecibels (output->get());
    gain.process (context);
    mixer.mixWetSamples (block);
}
}
