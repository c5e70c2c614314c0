#pragma once
#include "sampler_engine/PadEngine.h"
#include <cmath>
#include <memory>
#include <vector>

namespace test
{
/// A stereo sound of n frames: 1 on the first frame, then silence (onsets are exact).
inline std::unique_ptr<ombrex::sampler::Sound> impulseSound (int frames = 64, int mode = 0, int choke = 0, float level = 1.0f)
{
    auto s = std::make_unique<ombrex::sampler::Sound>();
    s->audio.setSize (2, frames);
    s->audio.clear();
    s->audio.setSample (0, 0, level);
    s->audio.setSample (1, 0, level);
    s->mode = mode;
    s->choke = choke;
    return s;
}

/// A constant (DC) stereo sound of n frames at a level; mode as given.
inline std::unique_ptr<ombrex::sampler::Sound> constantSound (int frames, float level, int mode = 0, int choke = 0)
{
    auto s = std::make_unique<ombrex::sampler::Sound>();
    s->audio.setSize (2, frames);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (s->audio.getWritePointer (c), level, frames);
    s->mode = mode;
    s->choke = choke;
    return s;
}

/// A sine of the given frequency and length at 48 kHz.
inline std::unique_ptr<ombrex::sampler::Sound> sineSound (double hz, int frames, float level, int mode = 0)
{
    auto s = std::make_unique<ombrex::sampler::Sound>();
    s->audio.setSize (2, frames);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            s->audio.setSample (c, i, level * (float) std::sin (2 * juce::MathConstants<double>::pi * hz * i / 48000.0));
    s->mode = mode;
    return s;
}

/// A parameter block with unity buses, pads that sound at once, no limiter.
inline ombrex::sampler::LabState plainLab()
{
    ombrex::sampler::LabState lab;
    for (auto& b : lab.buses)
        b.level = 1.0, b.pan = 0.0;
    lab.master.limiter = false;
    for (auto& p : lab.pads)
        p.release = 0.01;
    return lab;
}

/** A pad engine at 48 kHz pulled block by block with its own counter clock. */
struct PadRig
{
    long long now = 0;
    std::unique_ptr<ombrex::sampler::PadEngine> engine;

    explicit PadRig (double rate = 48000.0)
    {
        engine = std::make_unique<ombrex::sampler::PadEngine> ([this] { return now; }, [] {});
        engine->prepareToPlay (512, rate);
        engine->setVolume (1.0f);
        engine->publish (plainLab());
    }

    /// Renders `frames` frames in blocks and returns them (two channels).
    juce::AudioBuffer<float> render (int frames, int block = 512)
    {
        juce::AudioBuffer<float> out (2, frames);
        out.clear();
        for (int done = 0; done < frames; done += block)
        {
            const int n = std::min (block, frames - done);
            engine->getNextAudioBlock (juce::AudioSourceChannelInfo (&out, done, n));
            now += n;
        }
        return out;
    }

    int voicesOf (int pad) const
    {
        int count = 0;
        for (int v = 0; v < ombrex::sampler::PadEngine::voiceCount; ++v)
            count += engine->voicePad (v) == pad ? 1 : 0;
        return count;
    }
};

/// Frames where the left channel turns from (near) silence to sound.
/// A sound counts as new after at least `minQuiet` quiet frames.
inline std::vector<long long> onsets (const juce::AudioBuffer<float>& b, long long firstTime, float threshold = 1e-6f,
                                      int minQuiet = 1)
{
    std::vector<long long> result;
    int quiet = minQuiet;
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const bool loud = std::abs (b.getSample (0, i)) > threshold;
        if (loud && quiet >= minQuiet)
            result.push_back (firstTime + i);
        quiet = loud ? 0 : quiet + 1;
    }
    return result;
}

/// The frequency of a periodic signal from its rising zero crossings.
inline double measuredFrequency (const float* x, int n, double rate)
{
    int first = -1, last = -1, count = 0;
    for (int i = 1; i < n; ++i)
        if (x[i - 1] < 0 && x[i] >= 0)
        {
            if (first < 0)
                first = i;
            last = i;
            ++count;
        }
    return count > 1 ? (count - 1) * rate / (last - first) : 0.0;
}
}
