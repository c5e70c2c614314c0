// CPU cost of the sampler's engines per second of audio: the pad engine with all 32
// voices busy, every bus playing through its three chain effects, equaliser and ducking,
// the master rack, glue, XY and limiter; a 12-lane groove with its XY effect; and both
// together on one core. Also the memory a fully loaded 26-bank kit takes. Built with the
// project, not run by ctest.
#include "sampler_engine/GrooveEngine.h"
#include "sampler_engine/PadEngine.h"
#include <ctime>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace
{
using namespace ombrex::sampler;

/// Peak resident memory of this process in MB.
double peakMegabytes()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::stod (line.substr (6)) / 1024.0;
    return 0;
}

std::unique_ptr<Sound> sound (int pad, int frames)
{
    auto s = std::make_unique<Sound>();
    if (pad % 4 == 3)
    {
        s->instrument = true;
        s->engine = (ombrex::inst::Engine) (pad % ombrex::inst::engineCount);
    }
    else
    {
        s->audio.setSize (2, frames);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                s->audio.setSample (c, i, 0.2f * (float) std::sin (i * 0.01 * (1 + pad % 11)));
        s->mode = 2; // loops keep every voice busy
    }
    return s;
}

/// Twelve lanes, each covered by overlapping-free clips of one-bar phrases, in a 16-bar loop.
std::unique_ptr<GrooveEngine::Arrangement> twelveLanes (double rate)
{
    auto a = std::make_unique<GrooveEngine::Arrangement>();
    a->rate = rate;
    a->bpm = 120;
    const long long bar = (long long) (2 * rate);
    a->length = 16 * bar;
    for (int j = 0; j < GrooveEngine::laneCount; ++j)
    {
        auto audio = std::make_shared<juce::AudioBuffer<float>> (2, (int) bar);
        for (int i = 0; i < (int) bar; ++i)
            for (int c = 0; c < 2; ++c)
                audio->setSample (c, i, 0.05f * (float) std::sin (i * 0.003 * (j + 1) + c));
        a->holders.push_back (audio);
        GrooveEngine::Lane lane;
        lane.left = 0.8f;
        lane.right = 0.7f;
        for (int k = 0; k < 16; ++k)
        {
            GrooveEngine::ClipPlay clip;
            clip.start = k * bar;
            clip.length = bar;
            clip.audio = audio.get();
            clip.gain = 0.9f;
            clip.fadeIn = 96;
            clip.fadeOut = 96;
            lane.clips.push_back (clip);
        }
        a->lanes.push_back (std::move (lane));
    }
    return a;
}

/// CPU seconds of this process spent per second of audio rendering `seconds` of blocks.
template <typename Render>
double cpuPerSecond (double rate, int seconds, Render&& render)
{
    const std::clock_t start = std::clock(); // CPU time of this process, not the wall clock
    for (long long done = 0; done < (long long) (seconds * rate); done += 512)
        render();
    return (double) (std::clock() - start) / CLOCKS_PER_SEC / seconds;
}
}

int main()
{
    const double rate = 48000;
    const double before = peakMegabytes();
    long long now = 0;
    PadEngine engine ([&now] { return now; }, [] {});
    engine.prepareToPlay (512, rate);

    LabState lab;
    lab.master.glue = true;
    for (auto& pad : lab.pads)
        pad.gain = 0.5f;
    for (int b = 0; b < busCount; ++b)
    {
        for (int j = 0; j < chainLength; ++j)
        {
            auto& e = lab.buses[(size_t) b].chain[(size_t) j];
            e.kind = (EffectKind) (1 + (b * chainLength + j) % 10); // every kind at least once
            e.amount = 0.6;
            e.tone = 0.4;
            e.mix = 0.7;
        }
        lab.buses[(size_t) b].low = 2;
        lab.buses[(size_t) b].lowCut = 40;
        lab.buses[(size_t) b].duck.fromKind = b == 0 ? Duck::fromPad : Duck::fromBus;
        lab.buses[(size_t) b].duck.amount = b == 0 ? 0 : 6;
    }
    for (auto& slot : lab.master.effects.slots)
    {
        slot.on = true;
        slot.amount = 0.3;
    }
    for (int p = 0; p < padCount; ++p)
    {
        auto& pad = lab.pads[(size_t) p];
        pad.bus = p % busCount;
        pad.filter = 1 + p % 3;
        pad.cutoff = 0.7;
        pad.eq.low = 3;
        pad.eq.high = -2;
        pad.patch = ombrex::inst::defaultPatch ((ombrex::inst::Engine) (p % ombrex::inst::engineCount));
    }
    engine.publish (lab);

    // A full kit: 416 pads of two-second stereo samples at 48 kHz.
    std::vector<std::pair<int, std::unique_ptr<Sound>>> batch;
    for (int p = 0; p < padCount; ++p)
        batch.emplace_back (p, sound (p, (int) (2 * rate)));
    engine.setSounds (std::move (batch));
    const double loaded = peakMegabytes();

    for (int p = 0; p < 32; ++p)
        engine.push ({ Event::press, p, 1.0f, 0 });
    for (int pad = 0; pad < 16; ++pad)
        for (int step = 0; step < 16; step += 4)
            engine.setStep (0, pad, step, 100);
    engine.setStartAt (0);
    engine.setPlaying (true);

    engine.setXYBus (2);
    engine.setXYPosition (0.5f, 0.6f);
    engine.setXYOn (true);

    GrooveEngine groove ([&now] { return now; }, [] {});
    groove.prepareToPlay (512, rate);
    groove.setArrangement (twelveLanes (rate));
    groove.setStartAt (0);
    groove.setPlaying (true);
    groove.setXYPosition (0.3f, 0.5f);
    groove.setXYOn (true);

    const int seconds = 30;
    juce::AudioBuffer<float> block (2, 512);
    int busiest = 0;
    auto pads = [&] {
        block.clear();
        engine.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
        int busy = 0;
        for (int v = 0; v < PadEngine::voiceCount; ++v)
            busy += engine.voicePad (v) >= 0 ? 1 : 0;
        busiest = std::max (busiest, busy);
    };
    auto lanes = [&] {
        block.clear();
        groove.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
    };
    const double padCpu = cpuPerSecond (rate, seconds, [&] {
        pads();
        now += 512;
    });
    const double grooveCpu = cpuPerSecond (rate, seconds, [&] {
        lanes();
        now += 512;
    });
    const double bothCpu = cpuPerSecond (rate, seconds, [&] {
        pads();
        lanes();
        now += 512;
    });
    std::printf ("[bench] pad engine, all buses, chains and effects: %.4f s of CPU per second of audio (%.1f %% of one core), up "
                 "to %d voices\n",
                 padCpu, 100.0 * padCpu, busiest);
    std::printf ("[bench] groove engine, 12 lanes with XY: %.4f s of CPU per second of audio (%.1f %% of one core)\n", grooveCpu,
                 100.0 * grooveCpu);
    std::printf ("[bench] both engines on one core: %.4f s of CPU per second of audio (%.1f %% of one core)\n", bothCpu,
                 100.0 * bothCpu);
    std::printf ("[bench] full kit of 416 two-second samples: peak memory %.0f MB (%.0f MB before loading)\n", loaded, before);
    std::fflush (stdout);
    return 0;
}
