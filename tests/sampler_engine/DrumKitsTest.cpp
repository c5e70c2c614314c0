// The built-in drum kits and the instrument voices that play them.
#include "sampler/DrumKits.h"
#include "sampler_engine/InstrumentVoice.h"
#include <cmath>
#include <gtest/gtest.h>

using namespace ombrex;
using inst::Engine;

namespace
{
// The output of a voice, with done telling whether the voice ended by itself or was stopped by the
// time limit.
struct Render
{
    std::vector<float> samples;
    bool done = false;
};

/// Renders a voice in blocks of 512 until it ends or `seconds` have passed.
Render render (inst::Voice& voice, double seconds, double rate = 48000)
{
    Render r;
    // The limit is checked between blocks, so the result is a multiple of 512 samples and may
    // overrun it. 0.1 s asks for 4800 samples and yields 5120.
    const auto total = (size_t) (seconds * rate);
    std::vector<float> block (512);
    // A voice that is already done gives an empty result, which callers must rule out before they
    // index into it.
    while (r.samples.size() < total && ! voice.isDone())
    {
        // The block is reused, so it is cleared each time. A voice that adds to the buffer would
        // otherwise pile up on the block before.
        std::fill (block.begin(), block.end(), 0.0f);
        voice.render (block.data(), (int) block.size());
        r.samples.insert (r.samples.end(), block.begin(), block.end());
    }
    r.done = voice.isDone();
    return r;
}

// The note is never released, so a voice that is done before the limit has ended by itself.
Render hit (const inst::Patch& patch, double seconds = 30, unsigned seed = 12345)
{
    inst::Voice voice;
    voice.start (patch, 48, 1.0f, 48000, seed);
    return render (voice, seconds);
}

// The given values replace the first knobs and the rest keep the engine's defaults, so an empty
// list means the default patch. The list must not be longer than the knobs, as std::copy doesn't
// check.
inst::Patch patchOf (Engine engine, std::initializer_list<float> knobs)
{
    auto p = inst::defaultPatch (engine);
    std::copy (knobs.begin(), knobs.end(), p.knobs.begin());
    return p;
}

// The end is clamped to the vector, so the default means up to the last sample, and a range that
// starts past the end gives 0.
float peakOf (const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    float peak = 0;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}
}

TEST (DrumKits, EightKitsBuiltFromTheirRecipes)
{
    const auto& kits = sampler::kits::all();
    // Comparing addresses shows that every call hands out the same list and doesn't build a new
    // one.
    EXPECT_EQ (&kits, &sampler::kits::all());
    ASSERT_EQ (kits.size(), 8u);
    const char* keys[] = { "boom", "dust", "trap", "house", "electro", "minimal", "garage", "classic" };
    // The kit at index 2 is the only one with a thirteenth pad, the sub kick checked below.
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ (kits[i].key, keys[i]);
        EXPECT_EQ (kits[i].pads.size(), i == 2 ? 13u : 12u) << keys[i];
    }
    EXPECT_EQ (kits[7].name, "Classic analog");
    EXPECT_EQ (kits[2].pads.back().name, "Sub kick");
    EXPECT_EQ (kits[2].pads.back().knobs, (std::array<float, 8> { 0.15f, 0.35f, 1.0f, 0.05f, 0.25f, 0, 0, 0 }));

    EXPECT_EQ (kits[0].pads[0].knobs, (std::array<float, 8> { 0.38f, 0.5f, 0.5f, 0.25f, 0.35f, 0, 0, 0 }));
    const auto& midTom = kits[1].pads[7];
    EXPECT_EQ (midTom.name, "Mid tom");
    EXPECT_FLOAT_EQ (midTom.knobs[0], 0.45f);
    EXPECT_FLOAT_EQ (midTom.knobs[1], 0.36f);
    EXPECT_FLOAT_EQ (midTom.knobs[2], 0.2f);
    EXPECT_EQ (kits[3].pads[4].knobs[0], 0.6f); // House open hat decay
    EXPECT_EQ (kits[3].pads[4].knobs[2], 1.0f);
    EXPECT_EQ (kits[5].pads[9].knobs[1], 0.0f); // Minimal perc noise

    // What a pad position has in common across the kits. Only the knobs differ from kit to kit.
    struct Row
    {
        const char* name;
        Engine engine;
        int choke;
        double gain, pan;
    };
    // The rows are matched by pad index, so their order is that of the pads. The thirteenth is
    // reached only by the one kit that has such a pad.
    const Row rows[] = {
        { "Kick", Engine::kick, 0, 0.9, 0 },         { "Snare", Engine::snare, 0, 0.8, 0 },
        { "Clap", Engine::clap, 0, 0.75, 0 },        { "Closed hat", Engine::hats, 1, 0.6, 0.15 },
        { "Open hat", Engine::hats, 1, 0.55, 0.15 }, { "Rim", Engine::rim, 0, 0.7, -0.1 },
        { "Low tom", Engine::tom, 0, 0.75, -0.25 },  { "Mid tom", Engine::tom, 0, 0.75, 0 },
        { "High tom", Engine::tom, 0, 0.75, 0.25 },  { "Perc", Engine::perc, 0, 0.7, 0.2 },
        { "Bell", Engine::bell, 0, 0.5, -0.2 },      { "Shaker", Engine::perc, 0, 0.5, 0.3 },
        { "Sub kick", Engine::kick, 0, 0.9, 0 },
    };
    for (const auto& kit : kits)
        for (size_t p = 0; p < kit.pads.size(); ++p)
        {
            const auto& pad = kit.pads[p];
            SCOPED_TRACE (kit.name + " " + pad.name);
            EXPECT_EQ (pad.name, rows[p].name);
            EXPECT_EQ (pad.engine, rows[p].engine);
            EXPECT_EQ (pad.choke, rows[p].choke);
            EXPECT_EQ (pad.gain, rows[p].gain);
            EXPECT_EQ (pad.pan, rows[p].pan);
            // Knobs the engine has no parameter for must stay 0. With five parameters these would
            // be knobs 5 to 7.
            for (size_t k = inst::params (pad.engine).size(); k < 8; ++k)
                EXPECT_EQ (pad.knobs[k], 0.0f);
        }
}

TEST (DrumKits, EveryPadRendersAFiniteAudibleHitThatEnds)
{
    for (const auto& kit : sampler::kits::all())
        for (const auto& pad : kit.pads)
        {
            SCOPED_TRACE (kit.name + " " + pad.name);
            const auto r = hit ({ pad.engine, pad.knobs });
            EXPECT_TRUE (r.done); // drum models end by themselves
            ASSERT_FALSE (r.samples.empty());
            EXPECT_TRUE (std::all_of (r.samples.begin(), r.samples.end(), [] (float x) { return std::isfinite (x); }));
            // At the pad's gain the hit is clearly heard within its first 50 ms, and nothing
            // blows up.
            const float level = (float) pad.gain * peakOf (r.samples, 0, 2400);
            EXPECT_GT (level, 0.05f);
            EXPECT_LT ((float) pad.gain * peakOf (r.samples), 3.0f);
            // It ends in near silence, not with a click.
            EXPECT_LT (std::abs (r.samples[r.samples.size() - 513]), 0.05f);
        }
    // The open hat rings longer than the closed one.
    const auto& boom = sampler::kits::all()[0];
    // Pad 4 is the open hat and pad 3 the closed one. Both voices end by themselves, so the sample
    // counts compare how long they ring.
    EXPECT_GT (hit ({ Engine::hats, boom.pads[4].knobs }).samples.size(),
               2 * hit ({ Engine::hats, boom.pads[3].knobs }).samples.size());
}

TEST (InstrumentVoice, DrumModelsEndAtTheirTimeLimit)
{
    // Hats with Open 1 and Decay 0.2 last 7 × (0.02 + 0.024) × 7 s.
    const auto hats = hit (patchOf (Engine::hats, { 0.2f, 0.6f, 1.0f }));
    // 7 * 0.044 * 7 is 2.156 s. The tolerance is one block, because the measured length is rounded
    // up to whole blocks.
    EXPECT_NEAR (hats.samples.size() / 48000.0, 2.156, 512 / 48000.0);
    const auto kick = hit (patchOf (Engine::kick, { 0.4f, 0.6f, 0.0f }));
    EXPECT_NEAR (kick.samples.size() / 48000.0, 7 * 0.08, 512 / 48000.0);

    // Seed 0 is taken as 1; other seeds give other noise.
    const auto snare = patchOf (Engine::snare, {});
    // The whole renders are compared sample by sample, so this also shows that a seed always gives
    // the same noise.
    EXPECT_EQ (hit (snare, 0.1, 0).samples, hit (snare, 0.1, 1).samples);
    EXPECT_NE (hit (snare, 0.1, 2).samples, hit (snare, 0.1, 1).samples);

    // An unknown engine is silent and gone 30 s after its start.
    inst::Patch unknown;
    unknown.engine = (Engine) 42;
    // The limit of 40 s lies beyond the expected 30 s, so that done can only come from the voice
    // itself.
    const auto silent = hit (unknown, 40);
    EXPECT_TRUE (silent.done);
    EXPECT_NEAR (silent.samples.size() / 48000.0, 30.0, 0.02);
    EXPECT_EQ (peakOf (silent.samples), 0.0f);
}

TEST (InstrumentVoice, PitchedNotesSoundWhileHeldAndEndAfterRelease)
{
    for (const auto engine : { Engine::bass, Engine::poly, Engine::fm, Engine::wave })
    {
        SCOPED_TRACE (inst::engineName (engine));
        inst::Voice voice;
        voice.start (inst::defaultPatch (engine), 57, 0.8f, 48000, 7);
        // Holding for 40 s goes past the 30 s after which an unknown engine gives up, so a held
        // note must have no such limit.
        const auto held = render (voice, 40);
        EXPECT_FALSE (held.done);
        // Only the last 0.1 s counts, since a loud start would hide a note that has died away.
        EXPECT_GT (peakOf (held.samples, held.samples.size() - 4800), 0.01f);
        voice.release();
        const auto tail = render (voice, 5);
        EXPECT_TRUE (tail.done);
        // The sum is 1.09 s, well under the 5 s limit of the render, so the tail has to end early
        // and not just in time.
        EXPECT_LT (tail.samples.size() / 48000.0, 0.02 + 3 * 0.35 + 0.02);
        EXPECT_TRUE (std::all_of (held.samples.begin(), held.samples.end(), [] (float x) { return std::isfinite (x); }));
    }

    // A Poly note released half-way through its attack falls from half level.
    inst::Voice poly;
    poly.start (patchOf (Engine::poly, { 0, 0.25f, 0.55f, 0.2f, 0.5f, 0.1f }), 60, 1, 48000, 1);
    // Whole blocks make this 24064 samples, about 0.501 s. On a 1 s attack that is a level of
    // 0.501, inside the tolerance of 0.01.
    render (poly, 0.5);
    poly.release();
    EXPECT_NEAR (poly.envAt (1.0, 0.32), 0.5, 0.01);
    std::vector<float> block (4800);
    poly.render (block.data(), 4800); // 0.1 s of a 0.32 s release
    // The release falls in a straight line from the level at release: 0.5 * (1 - 0.3125) is about
    // 0.344. Starting from full level it would be twice that.
    EXPECT_NEAR (poly.envAt (1.0, 0.32), 0.5 * (1 - 0.1 / 0.32), 0.01);

    // A released voice taken up again by a legato note is held from the start.
    poly.retarget (64, 0.5f);
    EXPECT_FALSE (poly.isReleased());
    // The clock restarts as well, so the new note's envelope begins at its attack.
    EXPECT_EQ (poly.getTime(), 0.0);
    EXPECT_EQ (poly.getVelocity(), 0.5f);
}

TEST (InstrumentVoice, WaveAtFullPositionPlaysTheSquare)
{
    // The square is near its peak half the time; the pulse it must not become, 15 % of it.
    auto highShare = [] (float position) {
        inst::Voice v;
        v.start (patchOf (Engine::wave, { position, 0.0f, 1.0f, 0.0f, 0.3f }), 45, 1, 48000, 1);
        const auto r = render (v, 1.0);
        // The threshold follows the measured peak, so the share doesn't depend on the voice's
        // level. The first half second is left out.
        const float half = 0.5f * peakOf (r.samples, 24000);
        size_t high = 0;
        // Only positive samples are counted. A symmetric square is thus high for half its period,
        // while a narrow pulse gives a small share.
        for (size_t i = 24000; i < r.samples.size(); ++i)
            high += r.samples[i] > half;
        return (double) high / (double) (r.samples.size() - 24000);
    };
    EXPECT_NEAR (highShare (1.0f), 0.5, 0.05);
    EXPECT_LT (highShare (0.9f), 0.35);
}

TEST (SynthEnvelope, AttackDecaySustainRelease)
{
    const synth::Envelope adsr { 0.1, 0.2, 0.5, 0.4 };
    struct Case
    {
        double t, length, level;
    };
    // At 0.2 half the decay is over: 1 - 0.5 * 0.5 = 0.75. At 1.2 half the release is over, which
    // halves the sustain to 0.25. The last case lets go at 0.05, half-way up the attack, so its
    // release starts from 0.5 and not from the sustain level.
    for (const auto& c : { Case { 0.05, 1, 0.5 }, Case { 0.1, 1, 1.0 }, Case { 0.2, 1, 0.75 }, Case { 0.5, 1, 0.5 },
                           Case { 1.2, 1, 0.25 }, Case { 1.5, 1, 0.0 }, Case { 0.25, 0.05, 0.5 * 0.5 } })
        EXPECT_NEAR (synth::env (adsr, c.t, c.length), c.level, 1e-9) << c.t;
    // Stages of zero length must not divide by zero. Without a release the level is 0 at the very
    // moment the note ends.
    EXPECT_EQ (synth::env ({ 0.1, 0.2, 0.5, 0.0 }, 1.0, 1.0), 0.0);
    // Without a decay the end of the attack already gives the sustain level, not the peak of 1.
    EXPECT_EQ (synth::env ({ 0.1, 0.0, 0.3, 0.1 }, 0.1, 1.0), 0.3);
    EXPECT_EQ (synth::env ({ 0.0, 0.0, 0.3, 0.1 }, 0.0, 1.0), 0.3);
}
