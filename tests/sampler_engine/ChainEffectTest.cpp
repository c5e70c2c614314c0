// The bus chain effects: one slot processor alone, and three slots on a pad engine bus.
#include "GoldenRender.h"
#include "PadEngineFixtures.h"
#include "sampler_engine/ChainEffect.h"
#include <gtest/gtest.h>
#include <algorithm>

using namespace ombrex::sampler;

namespace
{
// Every frame count in these tests rests on this rate. One beat lasts 60 / bpm * 48000 frames, so
// 24000 at 120 bpm, and another rate would shift all the expected positions.
constexpr double rate = 48000;

// Fields not passed here, such as on, keep the defaults of Effect, so a test that wants a slot
// switched off has to clear on itself.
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
    // The vectors are value-initialised, so a new Stereo is n frames of silence. Several tests use
    // it that way to listen for what an effect still holds.
    explicit Stereo (int n) : l ((size_t) n), r ((size_t) n) {}
};

// Both channels get the same samples, starting at phase 0, so checking the left one alone is
// enough where the effect treats them alike.
Stereo sine (double hz, int n, float level = 0.3f)
{
    Stereo s (n);
    for (int i = 0; i < n; ++i)
        s.l[(size_t) i] = s.r[(size_t) i] = level * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate);
    return s;
}

// Frame 0 is written without a check, so n must be at least 1.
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
        // The last slice is shorter when the length is no multiple of 64. A signal of 1000 frames
        // ends with a slice of 40.
        const int m = std::min (64, n - at);
        // The beat is worked out from the frame position instead of being summed up, so no
        // rounding error builds up. At 120 bpm frame 6000 lies at beat 0.25. A second run on the
        // same effect starts again at the given beat, while the effect's own state carries on.
        fx.process (s.l.data() + at, s.r.data() + at, m, e, { bpm, beat + at * bpm / 60 / rate });
    }
}

/// First frame after frame 0 whose left sample is not (near) zero.
int firstEcho (const Stereo& s)
{
    // Frame 0 is skipped because it holds the dry impulse itself, which would otherwise be taken
    // for the echo.
    for (size_t i = 1; i < s.l.size(); ++i)
        if (std::abs (s.l[i]) > 1e-6f)
            return (int) i;
    // A result of -1 means that no repeat came within the signal. It can't be mistaken for a
    // frame, as the search begins at 1.
    return -1;
}

// Covers the frames from `from` up to but not including `to`. Nothing is clamped, so the caller
// must keep both within the vector.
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
    // The outer two values lie 0.019 from the middle, so the test pins a neutral zone around 0.5
    // and not just the one exact setting.
    for (double amount : { 0.481, 0.5, 0.519 })
    {
        SCOPED_TRACE (amount);
        ChainEffect fx;
        fx.prepare (rate);
        auto s = sine (5000, 4096);
        // The effect works in place, so the input has to be copied before the run.
        const auto before = s.l;
        run (fx, s, slot (EffectKind::filter, amount, 0.3));
        // This compares floats exactly on purpose. Even a filter that is inaudible here would
        // change some last bits and fail.
        EXPECT_EQ (s.l, before);
    }
    // Each side gets its own effect, so that the state left by one filter can't leak into the
    // measurement of the other.
    ChainEffect low, high;
    low.prepare (rate);
    high.prepare (rate);
    auto treble = sine (8000, 9600), bass = sine (60, 9600);
    run (low, treble, slot (EffectKind::filter, 0.0, 0.0));
    run (high, bass, slot (EffectKind::filter, 1.0, 0.0));
    // Only the second half is measured, from 0.1 s on, which leaves the filter's start-up out.
    // Falling from 0.3 to under 0.01 means a cut of about 30 dB.
    EXPECT_LT (peakOf (treble.l, 4800, 9600), 0.01f) << "200 Hz low-pass on 8 kHz";
    EXPECT_LT (peakOf (bass.l, 4800, 9600), 0.01f) << "8 kHz high-pass on 60 Hz";
}

TEST (ChainEffect, EchoTimeFollowsTempoAndIsCutToTheLine)
{
    struct Case
    {
        double bpm, tone;
        int expected;
    };
    ChainEffect probe;
    probe.prepare (rate);
    // The line length bounds the echo time. 120000 frames at 48 kHz are 2.5 s, and the last case
    // below depends on that number.
    const int line = probe.lineLength();
    ASSERT_EQ (line, 120000);
    // The expected frame is beats * 60 / bpm * 48000. One beat at 100 bpm gives 0.6 * 48000 =
    // 28800. Two beats at 40 bpm would need 144000 frames, more than the line holds, so the time
    // is cut to 119999.
    const Case cases[] = {
        { 120, 0.0, 6000 },    // 1/4 beat = 0.125 s
        { 120, 1.0, 48000 },   // 2 beats = 1 s
        { 100, 0.5, 28800 },   // 1 beat (index 3) = 0.6 s
        { 40, 1.0, line - 1 }, // 3 s does not fit in 2.5 s
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bpm);
        ChainEffect fx;
        fx.prepare (rate);
        // The signal runs 100 frames past the expected repeat, so that a repeat arriving slightly
        // late is reported with its real position and the index read below stays inside the
        // vector.
        auto s = impulse (c.expected + 100);
        run (fx, s, slot (EffectKind::echo, 0.5, c.tone), c.bpm);
        EXPECT_EQ (firstEcho (s), c.expected);
        // The amount of 0.5 must not scale the first repeat.
        EXPECT_FLOAT_EQ (s.l[(size_t) c.expected], 1.0f) << "the first repeat is the input at full mix";
    }
}

TEST (ChainEffect, EchoAtMixZeroStillFillsItsLine)
{
    ChainEffect fx;
    fx.prepare (rate);
    // 3000 frames are half of the 6000-frame echo time, so the impulse is still waiting in the
    // line when this run ends.
    auto s = impulse (3000);
    // With mix 0 the echo can't be heard, but the effect must go on writing its input to the line.
    // Skipping the work at mix 0 would lose the impulse and fail the last check.
    run (fx, s, slot (EffectKind::echo, 0.5, 0.0, 0.0));
    EXPECT_EQ (firstEcho (s), -1) << "the dry signal passes unchanged";
    EXPECT_EQ (s.l[0], 1.0f);
    // The echo is due 6000 frames after the impulse, and 3000 of them have already passed, so it
    // lands on frame 3000 of this second buffer.
    Stereo rest (6000);
    for (int at = 0; at < 6000; at += 64)
        fx.process (rest.l.data() + at, rest.r.data() + at, std::min (64, 6000 - at), slot (EffectKind::echo, 0.5, 0.0, 1.0),
                    { 120, 0 });
    EXPECT_FLOAT_EQ (rest.l[3000], 1.0f) << "raising mix plays the echo already in the line";
}

TEST (ChainEffect, KindChangeClearsButSwitchingOffKeepsTheTail)
{
    {
        SCOPED_TRACE ("echo, then chorus on silence: the line was cleared");
        ChainEffect fx;
        fx.prepare (rate);
        // The impulse run stops at 1000 frames, 5000 before its repeat, so the line certainly
        // still holds it when the kind changes.
        auto s = impulse (1000);
        run (fx, s, slot (EffectKind::echo, 0.5, 0.0));
        Stereo quiet (4000);
        run (fx, quiet, slot (EffectKind::chorus, 0.5, 0.5));
        // Silence in must give exact silence out. A chorus reading a line that still held the
        // impulse could bring it back as a stray click.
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
        // 20000 frames are far more than the 5000 left until the repeat. If the line kept running
        // while the slot is off, the repeat would be used up here.
        Stereo off (20000);
        run (fx, off, e);
        e.on = true;
        Stereo after (6000);
        run (fx, after, e);
        EXPECT_EQ (peakOf (off.l, 0, 20000), 0.0f);
        // The time spent off doesn't count: 6000 minus the 1000 frames played before switching off
        // leaves 5000.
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
        // The right channel is filled too, so that both sides carry the same steady level.
        s.r = s.l;
        run (fx, s, slot (EffectKind::stutter, 0.5, 0.5));
        // The gate is open for the first 6000 frames of each 12000-frame period and shut for the
        // rest. Frame 5000 is in the open half, 11000 in the shut half and 17000 in the next open
        // one. All three are 1000 frames from the next switch, which leaves room for a short fade.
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
        // Where each period is recorded afresh the input must come through bit for bit, so the
        // comparison is exact.
        EXPECT_EQ (s.l, before);
    }
    {
        SCOPED_TRACE ("amount 1 repeats the first period seven times");
        ChainEffect fx;
        fx.prepare (rate);
        // 96000 frames hold eight periods of 12000: the first is recorded and the other seven
        // replay it.
        Stereo s (96000);
        for (int i = 0; i < 96000; ++i)
            s.l[(size_t) i] = s.r[(size_t) i] = (float) i * 1e-5f; // a ramp: each frame its own value
        run (fx, s, slot (EffectKind::stutter, 1.0, 0.5));
        // Frame period * 12000 + k must carry the ramp value of frame k. Without the repeat, frame
        // 12500 would read 0.125 instead of 0.005. The tolerance is one and a half ramp steps, so
        // an offset of one frame passes and two fail. The positions stay at least 500 frames from
        // the period borders, so nothing is said here about the seams.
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
        // 65536 is a power of two, so scaling by it and back adds no rounding error of its own,
        // and exact equality can be asked for.
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_EQ (s.l[i], std::round (input[i] * 65536.0f) / 65536.0f);
    }
    {
        SCOPED_TRACE ("a compressor holds its make-up gain below the detector's floor and squashes loud input");
        ChainEffect quiet, loud;
        quiet.prepare (rate);
        loud.prepare (rate);
        Stereo tiny (512);
        // A level of 1e-10 is -200 dB, so low that the compressor should apply nothing but its
        // make-up gain.
        std::fill (tiny.l.begin(), tiny.l.end(), 1e-10f);
        tiny.r = tiny.l;
        run (quiet, tiny, slot (EffectKind::compressor, 1.0, 0.0));
        // The make-up is 36 * 0.875 * 0.5 = 15.75 dB, a factor of about 6.13. It repeats the
        // effect's own formula for amount 1 and must change along with it.
        const double makeUp = 36 * 0.875 * 0.5;
        EXPECT_NEAR (tiny.l[511] / 1e-10f, std::pow (10.0, makeUp / 20), 0.01);
        auto big = sine (200, 48000, 1.0f);
        run (loud, big, slot (EffectKind::compressor, 1.0, 0.0));
        // Looking at the second half gives the compressor 0.5 s to settle. With the same make-up
        // of 6.13, full-scale peaks only stay under 0.5 if they are reduced more than twelvefold.
        EXPECT_LT (peakOf (big.l, 24000, 48000), 0.5f);
    }
    {
        SCOPED_TRACE ("a reverb at mix 0 passes the input at its own level");
        ChainEffect fx;
        fx.prepare (rate);
        // A tenth of a second of silence at the same settings comes first, so that anything the
        // effect still adjusts after its start is over before the measured signal begins.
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
    // The kinds are walked by number, so one numbered above 10 isn't tested until this bound is
    // raised. With three amounts and two tones this makes 60 renders, each on a fresh effect.
    for (int kind = 1; kind <= 10; ++kind)
        for (double amount : { 0.0, 0.7, 1.0 })
            for (double tone : { 0.0, 1.0 })
            {
                SCOPED_TRACE (juce::String (kind) + " " + juce::String (amount) + " " + juce::String (tone));
                ChainEffect fx;
                fx.prepare (rate);
                auto s = sine (330, 24000, 0.8f);
                run (fx, s, slot ((EffectKind) kind, amount, tone, 0.8), 250);
                // The bound of 8 is ten times the input level. It leaves room for gain and
                // resonance but catches feedback that runs away.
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
    // The gate is set up completely but switched off, so the first part also shows that a slot
    // that is off leaves the chain's signal alone.
    lab.buses[0].chain[1] = slot (EffectKind::stutter, 0.5, 0.0);
    lab.buses[0].chain[1].on = false;
    rig.engine->publish (lab);
    rig.engine->setSound (0, test::impulseSound());
    rig.render (512); // the bus gains ramp up from 0 in the first slice
    rig.engine->push ({ Event::press, 0, 1.0f, 0 });
    const auto out = rig.render (12000);
    const auto hits = test::onsets (out, 0);
    // This has to be an ASSERT, because the checks below read the second onset.
    ASSERT_EQ (hits.size(), 2u);
    EXPECT_EQ (hits[1] - hits[0], 6000);
    // The repeat is measured against the hit itself, so pad and bus gains cancel out and needn't
    // be known here.
    EXPECT_NEAR (out.getSample (0, (int) hits[1]), 0.5f * out.getSample (0, (int) hits[0]), 1e-5f);

    // The second slot switched on: a full gate of 1/8 beat silences every second half-period.
    lab.buses[0].chain[1].on = true;
    rig.engine->publish (lab);
    // The sound lasts 48000 frames, twice what is rendered below, so a dip can't come from the
    // sound reaching its end.
    rig.engine->setSound (1, test::constantSound (48000, 0.5f));
    rig.engine->push ({ Event::press, 1, 1.0f, 0 });
    // At 120 bpm 1/8 beat is 3000 frames, so these 24000 frames cover eight gate periods, each
    // with 1500 shut frames.
    const auto gated = rig.render (24000);
    float lowest = 1;
    for (int i = 0; i < 24000; ++i)
        lowest = std::min (lowest, std::abs (gated.getSample (0, i)));
    EXPECT_LT (lowest, 0.01f);
}

namespace
{
// The settings a render starts with, and the fingerprint expected of its output.
struct GoldenCase
{
    EffectKind kind;
    double amount, tone, mix;
    test::Fingerprint golden;
};

/** The test signal through one slot in 64-frame slices at 128 BPM, the amount raised
    by 0.15 and the tone lowered by 0.2 halfway (a setting move keeps the state). */
std::vector<float> runGolden (const GoldenCase& c)
{
    const int n = 24000;
    auto l = test::richSignal (n, 0), r = test::richSignal (n, 1);
    ChainEffect fx;
    fx.prepare (rate);
    auto e = slot (c.kind, c.amount, c.tone, c.mix);
    for (int at = 0; at < n; at += 64)
    {
        if (at == n / 2)
            e.amount = std::min (1.0, e.amount + 0.15), e.tone = std::max (0.0, e.tone - 0.2);
        // The beat starts at 0.5 instead of 0. At 128 BPM a beat is 22500 frames, so the 24000
        // frames run from beat 0.5 to about 1.57 and cross a whole beat on the way.
        fx.process (l.data() + at, r.data() + at, std::min (64, n - at), e, { 128, 0.5 + at * 128.0 / 60 / rate });
    }
    // The right channel is appended to the left, so one fingerprint of 48000 samples guards both.
    // The order matters, because the stored numbers belong to left first.
    l.insert (l.end(), r.begin(), r.end());
    return l;
}

// Each kind appears twice, at 0.3/0.7/0.8 and at 0.85/0.2/1.0. The fingerprints are recorded
// output and can't be worked out by hand. They depend on the test signal, the slice length, the
// tempo and the start beat as well as on the effect, so changing one of those in runGolden means
// recording them again.
const GoldenCase goldenCases[] = {
    { EffectKind::filter,
      0.3,
      0.7,
      0.8,
      { { 0.358768780428, 0.360092926645, 0.336125489131, 0.337476050519, 0.359404959665, 0.360636956456, 0.337607770096,
          0.336710514856 },
        { -0.501591325f, 0.418104798f, 0.555705905f, -0.266228437f, -0.542054713f, -0.0531245619f, 0.613358378f,
          -0.317711711f } } },
    { EffectKind::filter,
      0.85,
      0.2,
      1.0,
      { { 0.138111005303, 0.173865524551, 0.145415608334, 0.145358239473, 0.138053213255, 0.173695417814, 0.145764438299,
          0.145175845111 },
        { -0.185726687f, -0.00763604045f, 0.174166024f, 0.253500521f, -0.177654997f, -0.262158841f, 0.158412576f,
          0.273013264f } } },
    { EffectKind::drive,
      0.3,
      0.7,
      0.8,
      { { 0.295892345867, 0.292895523936, 0.287560253865, 0.285728109026, 0.295308904591, 0.292667229533, 0.287877602015,
          0.285224234688 },
        { -0.362429589f, 0.470374107f, 0.441022784f, -0.163991421f, -0.388889402f, -0.145972282f, 0.473157644f,
          -0.207531422f } } },
    { EffectKind::drive,
      0.85,
      0.2,
      1.0,
      { { 0.419935385111, 0.383671947407, 0.402133837824, 0.400248216534, 0.417163985427, 0.383947707999, 0.399579850615,
          0.399182149811 },
        { -0.352993429f, 0.491442233f, 0.431626886f, -0.479673862f, -0.451113343f, 0.0912865102f, 0.450507790f,
          -0.492530912f } } },
    { EffectKind::compressor,
      0.3,
      0.7,
      0.8,
      { { 0.270121067111, 0.244208605861, 0.222890483474, 0.230754156241, 0.271592516542, 0.244945497389, 0.223189691231,
          0.230249086847 },
        { -0.288978398f, 0.400192767f, 0.369880527f, -0.0572013929f, -0.313101798f, -0.207351774f, 0.413051635f,
          -0.0852569714f } } },
    { EffectKind::compressor,
      0.85,
      0.2,
      1.0,
      { { 0.16482442063, 0.10908950663, 0.101743721921, 0.106175416026, 0.174751439036, 0.10941244323, 0.101882157835,
          0.105942554619 },
        { -0.130060568f, 0.179367036f, 0.171632528f, -0.0262169242f, -0.140917793f, -0.0929354131f, 0.191664875f,
          -0.0390755422f } } },
    { EffectKind::chorus,
      0.3,
      0.7,
      0.8,
      { { 0.169561549145, 0.188534924748, 0.172303255855, 0.186181825774, 0.168164103437, 0.226098479125, 0.242495960532,
          0.224510938738 },
        { -0.171166420f, -0.117436856f, 0.130518585f, -0.175717309f, 0.0485071540f, 0.210104436f, 0.346678525f,
          -0.0828150585f } } },
    { EffectKind::chorus,
      0.85,
      0.2,
      1.0,
      { { 0.237761531318, 0.257137860239, 0.252930150907, 0.247047337059, 0.23558127223, 0.25630644037, 0.253768187219,
          0.247542203858 },
        { -0.120114923f, 0.138897330f, 0.111808240f, -0.0750969201f, -0.541955531f, 0.0910202563f, 0.260526866f,
          -0.533070564f } } },
    { EffectKind::phaser,
      0.3,
      0.7,
      0.8,
      { { 0.201636300324, 0.237219178123, 0.227214528608, 0.201289563744, 0.219047241527, 0.212734141275, 0.158945934411,
          0.150767512048 },
        { -0.0475914031f, 0.458602369f, 0.196779445f, -0.0578340292f, -0.309262335f, -0.128891423f, 0.152375042f,
          0.157870650f } } },
    { EffectKind::phaser,
      0.85,
      0.2,
      1.0,
      { { 0.213496700578, 0.239797605969, 0.253800123955, 0.291897922878, 0.316686327018, 0.331614560173, 0.316277751664,
          0.31761999931 },
        { 0.0719038099f, 0.449243426f, -0.00671951473f, -0.233877599f, -0.402455091f, 0.134753585f, 0.206915066f,
          -0.376501292f } } },
    { EffectKind::crush,
      0.3,
      0.7,
      0.8,
      { { 0.241082534225, 0.257411268323, 0.234159247181, 0.240271289507, 0.242571415658, 0.254151434465, 0.236930654534,
          0.239701575915 },
        { 0.00129705667f, 0.579865098f, 0.00661650300f, -0.307783723f, -0.0700351596f, 0.0211020559f, 0.0435215831f,
          -0.340550900f } } },
    { EffectKind::crush,
      0.85,
      0.2,
      1.0,
      { { 0.2522719835, 0.267173480764, 0.251619455581, 0.256189972751, 0.253542356965, 0.270847473503, 0.252414113585,
          0.256324065253 },
        { -0.251277804f, 0.376916707f, 0.323071480f, -0.376916707f, -0.305123061f, 0.125638902f, 0.376916707f,
          -0.448710382f } } },
    { EffectKind::wobble,
      0.3,
      0.7,
      0.8,
      { { 0.271286278322, 0.29248646418, 0.270128468022, 0.266623178317, 0.302748955085, 0.310939755418, 0.301449157723,
          0.313148201293 },
        { -0.285811961f, 0.132180989f, 0.312293053f, 0.255688310f, -0.347904533f, 0.408808529f, 0.0950000584f,
          -0.400019109f } } },
    { EffectKind::wobble,
      0.85,
      0.2,
      1.0,
      { { 0.342512024678, 0.352032941341, 0.344238117496, 0.338724797483, 0.343467923399, 0.35240166215, 0.343162332419,
          0.338898685716 },
        { -0.265891045f, 0.140137404f, 0.264407158f, -0.397625983f, -0.190775394f, 0.340508103f, -0.515358627f,
          0.132241368f } } },
    { EffectKind::stutter,
      0.3,
      0.7,
      0.8,
      { { 0.130080034421, 0.160040932578, 0.251912107674, 0.229197238578, 0.130462310049, 0.161283244416, 0.252233815518,
          0.228854053122 },
        { -0.156340078f, 0.226868227f, 0.414231032f, -0.0624269173f, -0.169391051f, -0.117547177f, 0.462578624f,
          -0.0930454582f } } },
    { EffectKind::stutter,
      0.85,
      0.2,
      1.0,
      { { 0, 0, 0, 0.126852770171, 0, 0, 0, 0.125576054142 },
        { 0.00000000f, 0.00000000f, 0.00000000f, 0.00000000f, 0.00000000f, 0.00000000f, 0.00000000f, 0.00000000f } } },
    { EffectKind::echo,
      0.3,
      0.7,
      0.8,
      { { 0.252984652033, 0.267831536654, 0.251913346136, 0.252206265536, 0.253743727066, 0.268671749809, 0.252235134875,
          0.251647264478 },
        { -0.300654650f, 0.436286002f, 0.414231986f, -0.0624270588f, -0.325752765f, -0.226052761f, 0.462579668f,
          -0.0930456743f } } },
    { EffectKind::echo,
      0.85,
      0.2,
      1.0,
      { { 0.252984652033, 0.280829647272, 0.352301843974, 0.352423979859, 0.253743727066, 0.26951086183, 0.250472898489,
          0.247962462891 },
        { -0.300654650f, 0.436286002f, 0.534679353f, -0.0195839144f, -0.325752765f, -0.226052761f, 0.381711513f,
          -0.351425916f } } },
    { EffectKind::reverb,
      0.3,
      0.7,
      0.8,
      { { 0.20664496321, 0.273423424147, 0.294520821856, 0.282987749315, 0.205951475422, 0.306038509464, 0.312182911533,
          0.29148748915 },
        { -0.347985089f, 0.221665263f, 0.370207191f, 0.0637823790f, -0.342073441f, -0.170898512f, 0.609712481f,
          -0.185223669f } } },
    { EffectKind::reverb,
      0.85,
      0.2,
      1.0,
      { { 0.201903018681, 0.318320475328, 0.375966975973, 0.360301472563, 0.202990836766, 0.38319860439, 0.417076854721,
          0.405988300691 },
        { -0.355188191f, 0.0972495675f, 0.291010827f, 0.404096782f, -0.344574869f, -0.201383948f, 0.726825118f,
          -0.100512840f } } },
};
}

// A failure here says that the sound of a kind has changed, not that it is wrong. The tests above
// check the behaviour itself.
TEST (ChainEffect, EveryKindMatchesItsGoldenRender)
{
    for (const auto& c : goldenCases)
    {
        // The name carries kind and amount, which together are unique in the table, so a failure
        // points to one row.
        const auto name = juce::String ("kind ") + juce::String ((int) c.kind) + " amount " + juce::String (c.amount);
        SCOPED_TRACE (name);
        test::expectGolden (runGolden (c), c.golden, name);
    }
}
