/*
 * Compares the integrated loudness of LoudnessMeter with libebur128 on synthetic stereo signals,
 * and checks gating, short input and peak. The generators build one vector per channel; ours feeds
 * them to the meter in blocks, while reference interleaves the same samples for the library. Both
 * return one loudness figure for the whole signal, so the tests can compare them directly within a
 * tolerance in LU.
 */
#include "analysis/AnalysisFixtures.h"
#include "analysis/LoudnessMeter.h"
#include <ebur128.h>
#include <gtest/gtest.h>

using namespace ombrex;

namespace
{
using Stereo = std::array<std::vector<float>, 2>;

Stereo sine (double rate, double freq, double amplitude, double seconds)
{
    Stereo s;
    for (auto& c : s)
    {
        c.resize ((size_t) (rate * seconds));
        for (size_t i = 0; i < c.size(); ++i)
            c[i] = (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * freq * (double) i / rate));
    }
    return s;
}

Stereo noise (double rate, double amplitude, double seconds, juce::uint32 seed)
{
    // The generator is shared by both channels, so the right channel continues the sequence where
    // the left stopped and the two are uncorrelated.
    fixtures::Noise n;
    n.state = seed;
    Stereo s;
    for (auto& c : s)
    {
        c.resize ((size_t) (rate * seconds));
        for (auto& v : c)
            v = (float) amplitude * n.next();
    }
    return s;
}

/// Drums, a bass line and chords with a quiet break in the middle, in stereo.
Stereo music (double rate, double seconds)
{
    Stereo s;
    const auto frames = (size_t) (rate * seconds);
    fixtures::Noise n;
    for (size_t c = 0; c < 2; ++c)
        s[c].assign (frames, 0.0f);
    // One beat at 124 BPM, about 0.484 s.
    const double beat = 60.0 / 124.0;
    for (size_t i = 0; i < frames; ++i)
    {
        const auto t = (double) i / rate;
        const auto inBeat = std::fmod (t, beat);
        // For 20 s of signal the break runs from 8 s to 11 s.
        const bool quiet = t > seconds * 0.4 && t < seconds * 0.55;
        // The phase restarts on the beat, so the kick starts from zero; its envelope falls to
        // about 37 % after 80 ms.
        const auto kick = std::sin (2 * juce::MathConstants<double>::pi * 55 * inBeat) * std::exp (-inBeat / 0.08);
        // The note changes at half time, which lies inside the break where the bass is muted, so
        // the phase jump is not heard.
        const auto bass = 0.3 * std::sin (2 * juce::MathConstants<double>::pi * (t < seconds / 2 ? 41.2 : 49.0) * t);
        const auto pad = 0.1
            * (std::sin (2 * juce::MathConstants<double>::pi * 261.6 * t)
               + std::sin (2 * juce::MathConstants<double>::pi * 329.6 * t)
               + std::sin (2 * juce::MathConstants<double>::pi * 392.0 * t));
        // Adding half a beat moves the 20 ms noise burst onto the off-beat.
        const auto hat = std::fmod (t + beat / 2, beat) < 0.02 ? 0.2 * n.next() : 0.0;
        const auto mix = quiet ? 0.05 * pad : 0.5 * kick + bass + pad + hat;
        s[0][i] = (float) (0.7 * mix);
        // Noise added to the right channel alone keeps it from being a scaled copy of the left.
        s[1][i] = (float) (0.6 * mix + 0.05 * n.next());
    }
    return s;
}

// Streams the signal through a fresh meter in pieces of at most block frames; the last piece may
// be shorter. The result must not depend on where the cuts fall.
double ours (const Stereo& s, double rate, int block)
{
    LoudnessMeter meter (rate, 2);
    const auto frames = (int) s[0].size();
    for (int start = 0; start < frames; start += block)
    {
        const float* channels[] = { s[0].data() + start, s[1].data() + start };
        meter.process (channels, 2, std::min (block, frames - start));
    }
    return meter.integratedLoudness();
}

double reference (const Stereo& s, double rate)
{
    auto* state = ebur128_init (2, (unsigned long) rate, EBUR128_MODE_I);
    std::vector<float> interleaved (s[0].size() * 2);
    for (size_t i = 0; i < s[0].size(); ++i)
    {
        interleaved[2 * i] = s[0][i];
        interleaved[2 * i + 1] = s[1][i];
    }
    // The count is in frames, not in samples: the interleaved vector holds twice as many values.
    ebur128_add_frames_float (state, interleaved.data(), s[0].size());
    double loudness = 0.0;
    ebur128_loudness_global (state, &loudness);
    ebur128_destroy (&state);
    return loudness;
}
}

TEST (LoudnessMeter, AgreesWithLibebur128)
{
    struct Case
    {
        const char* name;
        // A plain function pointer suffices because the lambdas in the table capture nothing. The
        // rate is passed in so that a signal is generated anew for each sample rate.
        Stereo (*make) (double);
    };
    const Case cases[] = {
        { "sine 100 Hz", [] (double r) { return sine (r, 100.0, 0.5, 6.0); } },
        { "sine 5 kHz", [] (double r) { return sine (r, 5000.0, 0.25, 6.0); } },
        { "white noise", [] (double r) { return noise (r, 0.3, 6.0, 7); } },
        { "quiet noise", [] (double r) { return noise (r, 0.01, 6.0, 11); } },
        { "music with a break", [] (double r) { return music (r, 20.0); } },
    };
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& c : cases)
        {
            const auto signal = c.make (rate);
            EXPECT_NEAR (ours (signal, rate, 4096), reference (signal, rate), 0.1) << c.name << " at " << rate;
        }
}

TEST (LoudnessMeter, ReferenceSineAndBlockSizeIndependence)
{
    // 997 Hz at peak 0.1 in both channels, 48 kHz: about −20.26 LUFS with this
    // meter's pre-filter (the standard's coefficient table would read −20.0).
    const auto s = sine (48000.0, 997.0, 0.1, 10.0);
    const auto measured = ours (s, 48000.0, 512);
    EXPECT_NEAR (measured, -20.26, 0.02);
    EXPECT_NEAR (measured, reference (s, 48000.0), 0.3);

    const auto m = music (44100.0, 12.0);
    const auto one = ours (m, 44100.0, 1);
    // Exact equality is intended: filter and block state must carry over between calls, so even
    // one-frame calls give the same arithmetic as large ones.
    EXPECT_EQ (one, ours (m, 44100.0, 512));
    EXPECT_EQ (one, ours (m, 44100.0, 32768));
}

TEST (LoudnessMeter, GatesAndShortInput)
{
    // Integrated loudness is measured over 400 ms blocks, so 0.35 s never completes one and the
    // result is minus infinity, however loud the sine.
    EXPECT_EQ (ours (sine (48000.0, 1000.0, 1.0, 0.35), 48000.0, 512), -std::numeric_limits<double>::infinity());

    LoudnessMeter silent (48000.0, 2);
    std::vector<float> zeros (48000 * 2, 0.0f);
    const float* channels[] = { zeros.data(), zeros.data() };
    silent.process (channels, 2, (int) zeros.size());
    EXPECT_EQ (silent.integratedLoudness(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ (silent.peak(), 0.0f);

    // A passage 30 dB down does not pull the result down (relative gate).
    auto loud = sine (48000.0, 1000.0, 0.5, 5.0);
    const auto alone = ours (loud, 48000.0, 512);
    auto withQuiet = loud;
    // A factor of 10^(-30/20), about 0.032, takes the amplitude from 0.5 to about 0.016.
    const auto quiet = sine (48000.0, 1000.0, 0.5 * std::pow (10.0, -30.0 / 20.0), 5.0);
    for (size_t c = 0; c < 2; ++c)
        withQuiet[c].insert (withQuiet[c].end(), quiet[c].begin(), quiet[c].end());
    // Only the few blocks that straddle the change count partly; ungated it would read 3 dB down.
    EXPECT_NEAR (ours (withQuiet, 48000.0, 512), alone, 0.2);

    LoudnessMeter peakMeter (44100.0, 2);
    std::vector<float> left { 0.1f, -0.8f, 0.3f }, right { 0.2f, 0.5f, -0.4f };
    const float* lr[] = { left.data(), right.data() };
    peakMeter.process (lr, 2, 3);
    // The peak is the largest absolute sample over both channels: -0.8 on the left beats 0.5 on
    // the right.
    EXPECT_EQ (peakMeter.peak(), 0.8f);
}
