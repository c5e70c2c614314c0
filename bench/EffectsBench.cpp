// CPU cost of each built-in deck effect per second of stereo audio at 48 kHz in
// 512-frame blocks, and of all six in a row on one deck. Built with the project,
// not run by ctest.
#include "effects/BuiltinEffect.h"
#include <cmath>
#include <cstdio>
#include <ctime>

namespace
{
double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int seconds = 60;

/// Runs `seconds` of a two-tone signal with a little noise through the effects; CPU seconds.
double cost (std::vector<std::unique_ptr<builtin::Effect>>& chain)
{
    for (auto& e : chain)
    {
        e->prepareToPlay (rate, block);
        for (auto* p : e->getParameters())
            if (auto* b = dynamic_cast<builtin::Param*> (p); b != nullptr && b->getParameterID() == "sweep")
                p->setValue (0.5f); // the resonant filter sweeping: its costliest setting
    }
    // One second of two tones with a little noise, made before the clock starts.
    juce::AudioBuffer<float> source (2, (int) rate), buffer (2, block);
    juce::Random random (7);
    for (int i = 0; i < source.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            source.setSample (c, i,
                              0.3f * (float) std::sin (i * 0.031) + 0.2f * (float) std::sin (i * 0.17 + c)
                                  + 0.02f * (random.nextFloat() - 0.5f));
    juce::MidiBuffer midi;
    const double start = threadSeconds();
    for (int done = 0; done + block <= (int) rate * seconds; done += block)
    {
        const int at = done % (source.getNumSamples() - block);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, source, c, at, block);
        for (auto& e : chain)
            e->processBlock (buffer, midi);
    }
    return threadSeconds() - start;
}
}

int main()
{
    std::printf ("Built-in effects, stereo, %.0f Hz, %d-frame blocks, %d s of audio each\n", rate, block, seconds);
    std::printf ("%-18s %14s %12s\n", "effect", "ms CPU per s", "% of a core");
    std::vector<std::unique_ptr<builtin::Effect>> rack;
    for (auto kind : builtin::allKinds)
    {
        std::vector<std::unique_ptr<builtin::Effect>> one;
        one.push_back (std::make_unique<builtin::Effect> (kind));
        const double s = cost (one) / seconds;
        std::printf ("%-18s %14.3f %12.3f\n", builtin::info (kind).name, s * 1000.0, s * 100.0);
        rack.push_back (std::make_unique<builtin::Effect> (kind));
    }
    const double s = cost (rack) / seconds;
    std::printf ("%-18s %14.3f %12.3f\n", "all six in a row", s * 1000.0, s * 100.0);
    return 0;
}
