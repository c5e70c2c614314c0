// The bus chain effects: one slot processor alone, and three slots on a pad engine bus.
#include "PadEngineFixtures.h"
#include "sampler_engine/ChainEffect.h"
#include <gtest/gtest.h>
#include <algorithm>

using namespace ombrex::sampler;

namespace
{
constexpr double rate = 48000;

Effect slot (EffectKind kind, double amount, double tone, double mix = 1.0)
{
    Effect e;
    e.kind = kind;
    e.amount = amount;
    e.tone = tone;
    e.mix = mix;
    return e;
}

/// Stereo signal as two vectors.
struct Stereo
{
    std::vector<float> l, r;
    explicit Stereo (int n) : l ((size_t) n), r ((size_t) n) {}
};

Stereo sine (double hz, int n, float level = 0.3f)
{
    Stereo s (n);
    for (int i = 0; i < n; ++i)
        s.l[(size_t) i] = s.r[(size_t) i] = level * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate);
    return s;
}

Stereo impulse (int n)
{
    Stereo s (n);
    s.l[0] = s.r[0] = 1.0f;
    return s;
}

/// Runs the effect over the signal in 64-frame slices with the beat advancing.
void run (ChainEffect& fx, Stereo& s, const Effect& e, double bpm = 120, double beat = 0)
{
    const int n = (int) s.l.size();
    for (int at = 0; at < n; at += 64)
    {
        const int m = std::min (64, n - at);
        fx.process (s.l.data() + at, s.r.data() + at, m, e, { bpm, beat + at * bpm / 60 / rate });
    }
}

/// First frame after frame 0 whose left sample is not (near) zero.
int firstEcho (const Stereo& s)
{
    for (size_t i = 1; i < s.l.size(); ++i)
        if (std::abs (s.l[i]) > 1e-6f)
            return (int) i;
    return -1;
}

float peakOf (const std::vector<float>& v, int from, int to)
{
    float p = 0;
    for (int i = from; i < to; ++i)
        p = std::max (p, std::abs (v[(size_t) i]));
    return p;
}
}

TEST (ChainEffect, FilterLeavesTheCentreBitExactAndCutsEitherSide)
{
    for (double amount : { 0.481, 0.5, 0.519 })
    {
        SCOPED_TRACE (amount);
        ChainEffect fx;
        fx.prepare (rate);
        auto s = sine (5000, 4096);
        const auto before = s.l;
        run (fx, s, slot (EffectKind::filter, amount, 0.3));
        EXPECT_EQ (s.l, before);
    }
    ChainEffect low, high;
    low.prepare (rate);
    high.prepare (rate);
    auto treble = sine (8000, 9600), bass = sine (60, 9600);
    run (low, treble, slot (EffectKind::filter, 0.0, 0.0));
    run (high, bass, slot (EffectKind::filter, 1.0, 0.0));
    EXPECT_LT (peakOf (treble.l, 4800, 9600), 0.01f) << "200 Hz low-pass on 8 kHz";
    EXPECT_LT (peakOf (bass.l, 4800, 9600), 0.01f) << "8 kHz high-pass on 60 Hz";
}

TEST (ChainEffect, EchoTimeFollowsTempoAndIsCutToTheLine)
{
    struct Case { double bpm, tone; int expected; };
    ChainEffect probe;
    probe.prepare (rate);
    const int line = probe.lineLength();
    ASSERT_EQ (line, 120000);
    const Case cases[] = {
        { 120, 0.0, 6000 },      // 1/4 beat = 0.125 s
        { 120, 1.0, 48000 },     // 2 beats = 1 s
        { 100, 0.5, 28800 },     // 1 beat (index 3) = 0.6 s
        { 40, 1.0, line - 1 },   // 3 s does not fit in 2.5 s
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bpm);
        ChainEffect fx;
        fx.prepare (rate);
        auto s = impulse (c.expected + 100);
        run (fx, s, slot (EffectKind::echo, 0.5, c.tone), c.bpm);
        EXPECT_EQ (firstEcho (s), c.expected);
        EXPECT_FLOAT_EQ (s.l[(size_t) c.expected], 1.0f) << "the first repeat is the input at full mix";
    }
}

TEST (ChainEffect, EchoAtMixZeroStillFillsItsLine)
{
    ChainEffect fx;
    fx.prepare (rate);
    auto s = impulse (3000);
    run (fx, s, slot (EffectKind::echo, 0.5, 0.0, 0.0));
    EXPECT_EQ (firstEcho (s), -1) << "the dry signal passes unchanged";
    EXPECT_EQ (s.l[0], 1.0f);
    Stereo rest (6000);
    for (int at = 0; at < 6000; at += 64)
        fx.process (rest.l.data() + at, rest.r.data() + at, std::min (64, 6000 - at), slot (EffectKind::echo, 0.5, 0.0, 1.0), { 120, 0 });
    EXPECT_FLOAT_EQ (rest.l[3000], 1.0f) << "raising mix plays the echo already in the line";
}

TEST (ChainEffect, KindChangeClearsButSwitchingOffKeepsTheTail)
{
    {
        SCOPED_TRACE ("echo, then chorus on silence: the line was cleared");
        ChainEffect fx;
        fx.prepare (rate);
        auto s = impulse (1000);
        run (fx, s, slot (EffectKind::echo, 0.5, 0.0));
        Stereo quiet (4000);
        run (fx, quiet, slot (EffectKind::chorus, 0.5, 0.5));
        EXPECT_EQ (peakOf (quiet.l, 0, 4000), 0.0f);
    }
    {
        SCOPED_TRACE ("echo switched off and on again continues its tail");
        ChainEffect fx;
        fx.prepare (rate);
        auto s = impulse (1000);
        auto e = slot (EffectKind::echo, 0.5, 0.0);
        run (fx, s, e);
        e.on = false;
        Stereo off (20000);
        run (fx, off, e);
        e.on = true;
        Stereo after (6000);
        run (fx, after, e);
        EXPECT_EQ (peakOf (off.l, 0, 20000), 0.0f);
        EXPECT_EQ (firstEcho (after), 5000) << "the repeat due at 6000 on-frames after the impulse";
    }
}

TEST (ChainEffect, StutterGatesPassesOrRepeats)
{
    // 120 bpm, tone 0.5: periods of half a beat = 12000 frames.
    {
        SCOPED_TRACE ("amount 0.5 is a full gate");
        ChainEffect fx;
        fx.prepare (rate);
        Stereo s (48000);
        std::fill (s.l.begin(), s.l.end(), 0.5f);
        s.r = s.l;
        run (fx, s, slot (EffectKind::stutter, 0.5, 0.5));
        EXPECT_NEAR (s.l[5000], 0.5f, 1e-4f);
        EXPECT_LT (std::abs (s.l[11000]), 1e-4f);
        EXPECT_NEAR (s.l[17000], 0.5f, 1e-4f);
    }
    {
        SCOPED_TRACE ("just above 0.5 records every period: unchanged");
        ChainEffect fx;
        fx.prepare (rate);
        auto s = sine (440, 48000);
        const auto before = s.l;
        run (fx, s, slot (EffectKind::stutter, 0.53, 0.5));
        EXPECT_EQ (s.l, before);
    }
    {
        SCOPED_TRACE ("amount 1 repeats the first period seven times");
        ChainEffect fx;
        fx.prepare (rate);
        Stereo s (96000);
        for (int i = 0; i < 96000; ++i)
            s.l[(size_t) i] = s.r[(size_t) i] = (float) i * 1e-5f; // a ramp: each frame its own value
        run (fx, s, slot (EffectKind::stutter, 1.0, 0.5));
        for (int period = 1; period < 8; ++period)
            for (int k : { 500, 6000, 11000 })
                EXPECT_NEAR (s.l[(size_t) (period * 12000 + k)], (float) k * 1e-5f, 1.5e-5f) << period << " " << k;
    }
}

TEST (ChainEffect, CrushCompressorAndReverbEdges)
{
    {
        SCOPED_TRACE ("crush 0/0 quantises to 65536 levels every sample");
        ChainEffect fx;
        fx.prepare (rate);
        auto s = sine (440, 512);
        const auto input = s.l;
        run (fx, s, slot (EffectKind::crush, 0.0, 0.0));
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_EQ (s.l[i], std::round (input[i] * 65536.0f) / 65536.0f);
    }
    {
        SCOPED_TRACE ("a compressor holds its make-up gain below the detector's floor and squashes loud input");
        ChainEffect quiet, loud;
        quiet.prepare (rate);
        loud.prepare (rate);
        Stereo tiny (512);
        std::fill (tiny.l.begin(), tiny.l.end(), 1e-10f);
        tiny.r = tiny.l;
        run (quiet, tiny, slot (EffectKind::compressor, 1.0, 0.0));
        const double makeUp = 36 * 0.875 * 0.5;
        EXPECT_NEAR (tiny.l[511] / 1e-10f, std::pow (10.0, makeUp / 20), 0.01);
        auto big = sine (200, 48000, 1.0f);
        run (loud, big, slot (EffectKind::compressor, 1.0, 0.0));
        EXPECT_LT (peakOf (big.l, 24000, 48000), 0.5f);
    }
    {
        SCOPED_TRACE ("a reverb at mix 0 passes the input at its own level");
        ChainEffect fx;
        fx.prepare (rate);
        Stereo settle (4800);
        run (fx, settle, slot (EffectKind::reverb, 0.8, 0.3, 0.0));
        auto s = sine (440, 4800);
        const auto input = s.l;
        run (fx, s, slot (EffectKind::reverb, 0.8, 0.3, 0.0));
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_NEAR (s.l[i], input[i], 1e-6f) << i;
    }
}

TEST (ChainEffect, EveryKindStaysFiniteAndBounded)
{
    for (int kind = 1; kind <= 10; ++kind)
        for (double amount : { 0.0, 0.7, 1.0 })
            for (double tone : { 0.0, 1.0 })
            {
                SCOPED_TRACE (juce::String (kind) + " " + juce::String (amount) + " " + juce::String (tone));
                ChainEffect fx;
                fx.prepare (rate);
                auto s = sine (330, 24000, 0.8f);
                run (fx, s, slot ((EffectKind) kind, amount, tone, 0.8), 250);
                for (float v : s.l)
                    ASSERT_TRUE (std::isfinite (v) && std::abs (v) < 8.0f);
            }
}

TEST (ChainEffect, BusChainRunsOnTheEngineBusInSlotOrder)
{
    // A hit on a bus whose chain is an echo (1/4 beat at 120 bpm, half mix) and a gate
    // that is switched off: one repeat at half level arrives 6000 frames after the hit.
    test::PadRig rig;
    auto lab = test::plainLab();
    lab.buses[0].chain[0] = slot (EffectKind::echo, 0.0, 0.0, 0.5);
    lab.buses[0].chain[1] = slot (EffectKind::stutter, 0.5, 0.0);
    lab.buses[0].chain[1].on = false;
    rig.engine->publish (lab);
    rig.engine->setSound (0, test::impulseSound());
    rig.render (512); // the bus gains ramp up from 0 in the first slice
    rig.engine->push ({ Event::press, 0, 1.0f, 0 });
    const auto out = rig.render (12000);
    const auto hits = test::onsets (out, 0);
    ASSERT_EQ (hits.size(), 2u);
    EXPECT_EQ (hits[1] - hits[0], 6000);
    EXPECT_NEAR (out.getSample (0, (int) hits[1]), 0.5f * out.getSample (0, (int) hits[0]), 1e-5f);

    // The second slot switched on: a full gate of 1/8 beat silences every second half-period.
    lab.buses[0].chain[1].on = true;
    rig.engine->publish (lab);
    rig.engine->setSound (1, test::constantSound (48000, 0.5f));
    rig.engine->push ({ Event::press, 1, 1.0f, 0 });
    const auto gated = rig.render (24000);
    float lowest = 1;
    for (int i = 0; i < 24000; ++i)
        lowest = std::min (lowest, std::abs (gated.getSample (0, i)));
    EXPECT_LT (lowest, 0.01f);
}
