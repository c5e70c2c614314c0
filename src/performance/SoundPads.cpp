/*
 * Turns files and built-in sounds into stereo samples at the pads' rate and mixes the held ones
 * into the output block. The message thread owns the samples and publishes a plain pointer and an
 * event number for each pad. The audio callback compares both with what its voice saw last, then
 * starts, stops or fades that voice. A replaced sample goes through the handoff, so its pointer
 * must be swapped before the old one is retired.
 */
#include "performance/SoundPads.h"
#include "analysis/AudioLoader.h"
#include <cmath>

namespace lumo
{
const juce::String SoundPads::unreadable = "That file couldn't be read as audio.";

juce::String SoundPads::tooLong()
{
    return "Pad sounds can be up to " + juce::String ((int) maxSeconds) + " seconds long.";
}

SoundPads::SoundPads (double sampleRate, std::function<void()> wait)
    : rate (sampleRate > 0 ? sampleRate : 44100.0), waitForAudio (std::move (wait))
{
    for (auto& l : live)
        l.store (nullptr);
    for (auto& e : event)
        e.store (0);
}

SoundPads::~SoundPads()
{
    for (auto& l : live)
        l.store (nullptr);
}

void SoundPads::setBuffer (juce::AudioBuffer<float> buffer, int pad)
{
    if (pad < 0 || pad >= numPads)
        return;
    // A held pad is let go first. Otherwise it would still count as held after the swap, and press
    // would refuse to start the new sample until a release came.
    release (pad);
    std::shared_ptr<Sample> next;
    if (buffer.getNumSamples() > 0 && buffer.getNumChannels() > 0)
    {
        next = std::make_shared<Sample>();
        if (buffer.getNumChannels() == 1)
        {
            next->audio.setSize (2, buffer.getNumSamples());
            next->audio.copyFrom (0, 0, buffer, 0, 0, buffer.getNumSamples());
            next->audio.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());
        }
        else
            next->audio = std::move (buffer);
        // A float file may carry NaN or infinity; none of it may reach the master.
        for (int ch = 0; ch < next->audio.getNumChannels(); ++ch)
            for (auto *x = next->audio.getWritePointer (ch), *e = x + next->audio.getNumSamples(); x != e; ++x)
                if (! std::isfinite (*x))
                    *x = 0.0f;
    }
    // The new pointer is published before the old sample is retired; the other way round, the
    // callback could pick up a sample already freed. An empty buffer publishes null, which
    // silences the pad and makes press return false.
    live[(size_t) pad].store (next.get());
    handoff.setWait (waitForAudio);
    handoff.retire (std::exchange (samples[(size_t) pad], std::move (next)));
}

void SoundPads::setBuiltIn (BuiltInSound sound, int pad)
{
    const auto mono = makeBuiltInSound (sound, rate.load());
    juce::AudioBuffer<float> buffer (2, (int) mono.size());
    for (int ch = 0; ch < 2; ++ch)
        if (! mono.empty())
            buffer.copyFrom (ch, 0, mono.data(), (int) mono.size());
    setBuffer (std::move (buffer), pad);
}

juce::String SoundPads::setFile (const juce::File& file, int pad)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto reader = ombrex::AudioLoader::openReader (file, formats);
    if (reader == nullptr || ! (reader->sampleRate > 0) || reader->lengthInSamples <= 0)
        return unreadable;
    const double fileRate = reader->sampleRate;
    const auto length = reader->lengthInSamples;
    // Checked before any buffer is sized, so a long file is refused without being decoded. At
    // 48000 Hz, 1,440,000 frames are exactly 30 seconds and still pass.
    if ((double) length / fileRate > maxSeconds)
        return tooLong();
    const int channels = std::max (1, (int) reader->numChannels);
    juce::AudioBuffer<float> read (channels, (int) length);
    if (! reader->read (&read, 0, (int) length, 0, true, channels > 1))
        return unreadable;
    juce::AudioBuffer<float> stereo (2, (int) length);
    stereo.copyFrom (0, 0, read, 0, 0, (int) length);
    stereo.copyFrom (1, 0, read, channels > 1 ? 1 : 0, 0, (int) length);

    const double padRate = rate.load();
    if (std::abs (fileRate - padRate) >= 0.5)
    {
        const double ratio = fileRate / padRate;
        // P is the length at the pads' rate, and Q is the interpolator's delay of 100 input
        // samples counted in output samples. One second at 48000 Hz going to 44100 has a ratio of
        // about 1.088, so P is 44100 and Q is 92. The loop produces P + Q samples and drops the
        // first Q, which keeps the start of the sound in place.
        const long long P = std::llround ((double) length * padRate / fileRate);
        const long long Q = std::llround (100.0 / ratio);
        if (P <= 0)
            return unreadable;
        constexpr int tail = 4296;
        // The zeros after the file's end give the interpolator input to consume while it produces
        // the samples that make up for its delay.
        std::vector<float> input ((size_t) length + tail, 0.0f);
        std::vector<float> output ((size_t) (P + Q));
        juce::AudioBuffer<float> resampled (2, (int) P);
        for (int ch = 0; ch < 2; ++ch)
        {
            std::copy (stereo.getReadPointer (ch), stereo.getReadPointer (ch) + length, input.begin());
            juce::Interpolators::WindowedSinc interpolator;
            interpolator.reset();
            interpolator.process (ratio, input.data(), output.data(), (int) (P + Q), (int) input.size(), 0);
            resampled.copyFrom (ch, 0, output.data() + Q, (int) P);
        }
        stereo = std::move (resampled);
    }
    setBuffer (std::move (stereo), pad);
    return {};
}

bool SoundPads::press (int pad)
{
    if (pad < 0 || pad >= numPads || held[(size_t) pad] || samples[(size_t) pad] == nullptr)
        return false;
    auto& c = counter[(size_t) pad];
    ++c;
    // A press stores an odd number and a release an even one. The counter grows on both, so the
    // value differs from the one before: the first press gives 3, its release 4 and the next press
    // 7.
    event[(size_t) pad].store (2 * c + 1);
    held[(size_t) pad] = true;
    return true;
}

bool SoundPads::release (int pad)
{
    if (pad < 0 || pad >= numPads || ! held[(size_t) pad])
        return false;
    held[(size_t) pad] = false;
    auto& c = counter[(size_t) pad];
    ++c;
    event[(size_t) pad].store (2 * c);
    return true;
}

void SoundPads::prepareToPlay (int, double sampleRate)
{
    if (sampleRate > 0 && std::abs (sampleRate - rate.load()) > 0.5 && onRateChange)
        onRateChange (sampleRate);
}

void SoundPads::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    // Lives until the callback returns, so it covers every use of a sample pointer loaded below.
    const RealtimeHandoff::Pass pass (handoff);
    const int n = info.numSamples;
    if (info.buffer == nullptr || n <= 0)
        return;
    auto* out0 = info.buffer->getWritePointer (0, info.startSample);
    auto* out1 = info.buffer->getNumChannels() > 1 ? info.buffer->getWritePointer (1, info.startSample) : nullptr;
    const float target = level.load();
    // The envelope loses this much per sample in a release. At 44100 Hz it is 1 / 793.8, so a full
    // fade takes about 794 samples, or 18 ms.
    const float step = (float) (1.0 / (0.018 * rate.load()));
    for (int p = 0; p < numPads; ++p)
    {
        auto& v = voices[(size_t) p];
        const auto* s = live[(size_t) p].load();
        // Compared before the event, so a press that arrives together with a new sample starts the
        // new one. The old pointer is dropped here without being read again.
        if (s != v.sample)
        {
            v.sample = s;
            v.playing = false;
        }
        const int e = event[(size_t) p].load();
        if (e != v.lastEvent)
        {
            v.lastEvent = e;
            if ((e & 1) != 0)
            {
                if (v.sample == nullptr)
                    continue;
                v.position = 0;
                v.playing = true;
                v.releasing = false;
                v.envelope = 1.0f;
            }
            else if (v.playing)
                v.releasing = true;
            else
                continue;
        }
        if (! v.playing || v.sample == nullptr)
            continue;
        const int length = v.sample->audio.getNumSamples();
        const float* in0 = v.sample->audio.getReadPointer (0);
        const float* in1 = v.sample->audio.getReadPointer (v.sample->audio.getNumChannels() > 1 ? 1 : 0);
        for (int j = 0; j < n; ++j)
        {
            if (v.releasing)
            {
                v.envelope -= step;
                if (v.envelope <= 0.0f)
                {
                    v.playing = false;
                    v.envelope = 0.0f;
                    break;
                }
            }
            // The level moves in a straight line across the block, which avoids a jump when the
            // knob turns. From 0.8 to 0.4 over four samples the factors are 0.8, 0.7, 0.6 and 0.5,
            // and the next block begins at 0.4.
            const float g = v.envelope * (previousLevel + (target - previousLevel) * (float) j / (float) n);
            out0[j] += in0[v.position] * g;
            if (out1 != nullptr)
                out1[j] += in1[v.position] * g;
            if (++v.position >= length)
                v.position = 0;
        }
    }
    // Updated after the loop over the pads, so that each of them follows the same ramp.
    previousLevel = target;
    float blockPeak = 0.0f;
    // Measures the first channel after mixing, so it includes whatever the buffer held before the
    // pads were added.
    for (int j = 0; j < n; ++j)
        blockPeak = std::max (blockPeak, std::abs (out0[j]));
    if (blockPeak > peak.load())
        peak.exchange (blockPeak);
}
}
