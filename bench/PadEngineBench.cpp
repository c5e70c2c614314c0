// CPU cost of the pad engine per second of audio with all 32 voices busy and every bus
// playing, and the memory a fully loaded 26-bank kit takes. Built with the project,
// not run by ctest.
#include "sampler/PadEngine.h"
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
    s->gain = 0.5f;
    return s;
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
    engine.startAt.store (0);
    engine.playing.store (true);

    const int seconds = 30;
    juce::AudioBuffer<float> block (2, 512);
    int busiest = 0;
    const std::clock_t start = std::clock(); // CPU time of this process, not the wall clock
    for (long long done = 0; done < (long long) (seconds * rate); done += 512)
    {
        block.clear();
        engine.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
        now += 512;
        int busy = 0;
        for (auto& v : engine.voicePads)
            busy += v.load() >= 0 ? 1 : 0;
        busiest = std::max (busiest, busy);
    }
    const double elapsed = (double) (std::clock() - start) / CLOCKS_PER_SEC;
    std::printf ("[bench] pad engine: %.4f s of CPU per second of audio (%.1f %% of one core), up to %d voices\n",
                 elapsed / seconds, 100.0 * elapsed / seconds, busiest);
    std::printf ("[bench] full kit of 416 two-second samples: peak memory %.0f MB (%.0f MB before loading)\n",
                 loaded, before);
    std::fflush (stdout);
    return 0;
}
