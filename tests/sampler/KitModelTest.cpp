// The kit's value model: defaults, limits, names and the packed step lock.
#include "sampler/Kit.h"
#include <gtest/gtest.h>

using namespace ombrex::sampler;
using ombrex::inst::Engine;

// Checks the plain data side of the sampler: which values a fresh kit holds, how a step lock
// becomes one integer, how targets, notes, keys, effects and engines turn into text, and how a
// scene is copied into a kit. No audio is rendered; each test builds its own values and compares
// return values or fields directly, so the tests share no state and can run in any order. Many
// expectations pin what happens to input outside the valid range, where some functions clamp and
// others return an empty result. Changing a default, a bit position or a display name therefore
// shows up here as an exact mismatch.
TEST (KitModel, DefaultKitHasOneBankAndTheDefaultSections)
{
    const Kit kit;
    ASSERT_EQ (kit.banks.size(), 1u);
    EXPECT_EQ (kit.bpm, 120.0);
    EXPECT_EQ (kit.swing, 0.0);
    EXPECT_EQ (kit.volume, 0.85);
    EXPECT_TRUE (kit.songLoop);
    EXPECT_TRUE (kit.song.empty());
    const char* names[] = { "Drums", "Bass", "Music", "Vox" };
    for (int b = 0; b < busCount; ++b)
        EXPECT_EQ (kit.buses[(size_t) b].name, names[b]);
    EXPECT_FALSE (kit.master.glue);
    EXPECT_TRUE (kit.master.limiter);
    EXPECT_TRUE (kit.master.effects.isDefault());
    // Effect slots have their own starting amounts, 0.5 and 0.4 here, yet the untouched set still
    // counts as default.
    EXPECT_EQ (kit.master.effects.slots[0].amount, 0.5);
    EXPECT_EQ (kit.master.effects.slots[1].amount, 0.4);
    for (const auto& scene : kit.scenes)
    {
        EXPECT_FALSE (scene.used);
        EXPECT_TRUE (scene.buses[0].name.isEmpty());
    }

    const auto& bank = kit.banks[0];
    EXPECT_EQ (bank.length, 16);
    EXPECT_FALSE (bank.layer);
    EXPECT_TRUE (bank.automation.empty());
    // The last entry is read on purpose: lock storage reaches index 63 although a new bank's
    // length is only 16.
    EXPECT_EQ (bank.locks[15][63], StepLock());
    EXPECT_TRUE (bank.knobs[3][40].isEmpty());
    const auto& pad = bank.pads[0];
    EXPECT_EQ (pad.gain, 0.8);
    EXPECT_EQ (pad.end, 1.0);
    EXPECT_EQ (pad.shape.decay, 0.3);
    EXPECT_EQ (pad.eq.midQ, 0.7);
    EXPECT_EQ ((int) pad.arp.rate, 2);
    EXPECT_EQ (pad.arp.gate, 50);
}

TEST (KitModel, StepLockPacksClampedFieldsIntoTheEngineWord)
{
    // The default word is not zero because signed fields are stored with an offset: pitch 0
    // becomes 12, filter and pan 0 become 100, nudge 0 becomes 11. Fx and chance hold 100, and the
    // length field holds 23, meaning 24.
    EXPECT_EQ (StepLock().pack(), 0x000B0B864C8C8C8Cull);

    // Each pair must pack to the same word, which shows that clamping happens inside pack() and
    // that the out-of-range fields themselves may stay as they were set.
    struct Case
    {
        StepLock lock;
        StepLock same;
    };
    StepLock longNote;
    longNote.len = 500;
    StepLock longest;
    longest.len = 384;
    StepLock noRatchet;
    noRatchet.ratchet = 0;
    StepLock wild;
    wild.pitch = 99;
    wild.filter = -999;
    wild.pan = 300;
    wild.fx = -4;
    wild.chance = 1000;
    wild.when = 7;
    wild.nudge = -40;
    StepLock clamped;
    clamped.pitch = 12;
    clamped.filter = -100;
    clamped.pan = 100;
    clamped.fx = 0;
    clamped.chance = 100;
    clamped.when = 2;
    clamped.nudge = -11;
    for (const auto& c : { Case { longNote, longest }, Case { noRatchet, StepLock() }, Case { wild, clamped } })
        EXPECT_EQ (c.lock.pack(), c.same.pack());
    // Ratchet is stored less one, so both 0 and 1 end up as 0 in its two bits.
    EXPECT_EQ ((noRatchet.pack() >> 35) & 3u, 0u);
    // Nudge is the top field, in bits 48 to 52, so nothing may be set from bit 53 upwards, even
    // with the longest note.
    EXPECT_EQ (longest.pack() >> 53, 0u);

    // Each field lands in its own bits.
    StepLock each;
    each.pitch = -12;
    each.filter = 100;
    each.pan = -100;
    each.fx = 100;
    each.chance = 0;
    each.ratchet = 4;
    each.when = 1;
    each.len = 1;
    each.nudge = 11;
    // Mixing minimum and maximum values makes overlap visible: filter 100 is stored as 200 between
    // a pitch and a pan of 0, and nudge 11 is stored as 22 above a length of 0.
    const auto word = each.pack();
    EXPECT_EQ (word & 0x1f, 0u);
    EXPECT_EQ ((word >> 5) & 0xff, 200u);
    EXPECT_EQ ((word >> 13) & 0xff, 0u);
    EXPECT_EQ ((word >> 21) & 0x7f, 100u);
    EXPECT_EQ ((word >> 28) & 0x7f, 0u);
    EXPECT_EQ ((word >> 35) & 3, 3u);
    EXPECT_EQ ((word >> 37) & 3, 1u);
    EXPECT_EQ ((word >> 39) & 0x1ff, 0u);
    EXPECT_EQ ((word >> 48) & 0x1f, 22u);
}

TEST (KitModel, TargetNamesFollowTheirKindAndClampTheirIndex)
{
    Kit kit;
    kit.buses[0].chain[1].kind = EffectKind::echo;
    kit.banks.emplace_back();
    // Bank 1 exists only after the emplace_back above, so this reference has to be taken after it.
    auto& synthPad = kit.banks[1].pads[2];
    synthPad.instrument = true;
    synthPad.engine = Engine::fm;

    struct Case
    {
        ModTargetKind kind;
        int index;
        const char* name;
    };
    // Pad indices count 16 per bank: 17 is bank 1, pad 1, hence B2. Past the end only the bank is
    // clamped: 500 is 31 * 16 + 4, giving Z5 and not Z16. Effect indices count two per bus and are
    // clamped as a whole, so 100 becomes 7, Vox FX 2. Instrument knobs count 8 per pad and 128 per
    // bank. A knob without a known parameter name falls back to its number, and an unknown kind
    // gives an empty name.
    const Case cases[] = {
        { ModTargetKind::none, -1, "No target" },
        { ModTargetKind::padPitch, 17, "B2 pitch" },
        { ModTargetKind::padCutoff, 0, "A1 cutoff" },
        { ModTargetKind::padResonance, 31, "B16 resonance" },
        { ModTargetKind::padPan, 32, "C1 pan" },
        { ModTargetKind::padLevel, 415, "Z16 level" },
        { ModTargetKind::padLevel, -5, "A1 level" },
        { ModTargetKind::padLevel, 500, "Z5 level" },
        { ModTargetKind::busLow, 0, "Drums low" },
        { ModTargetKind::busMid, 1, "Bass mid" },
        { ModTargetKind::busHigh, -3, "Drums high" },
        { ModTargetKind::busLevel, 2, "Music level" },
        { ModTargetKind::busPan, 9, "Vox pan" },
        { ModTargetKind::effectAmount, 1, "Drums FX 2 repeats" },
        { ModTargetKind::effectAmount, 0, "Drums FX 1 amount" },
        { ModTargetKind::effectAmount, 100, "Vox FX 2 amount" },
        { ModTargetKind::instParam, 2, "A1 knob 3" },
        { ModTargetKind::instParam, 128 + 2 * 8 + 2, "B3 index decay" },
        { ModTargetKind::instParam, 128 + 2 * 8 + 7, "B3 knob 8" }, // FM has six knobs
        { ModTargetKind::instParam, 5 * 128 + 9, "F2 knob 2" },     // bank F does not exist
        { ModTargetKind::rackLevel, 2, "Reverb level" },
        { ModTargetKind::rackLevel, 9, "Crush level" },
        { (ModTargetKind) 14, 0, "" },
        { (ModTargetKind) -1, 0, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (kit.targetName ({ c.kind, c.index }), c.name) << (int) c.kind << " " << c.index;
}

TEST (KitModel, NoteNamesAndKeyTonics)
{
    struct Name
    {
        double beats;
        const char* text;
    };
    // A plain note value is 4 divided by the beats, so a third of a beat is 1/12. Dotted values
    // are one and a half times a plain one: 3 beats is 2 * 1.5, written 1/2. with a dot. Other
    // lengths fall back to two decimals. The tiny 1e-300 matters because 4 divided by it is far
    // beyond any integer type.
    for (const auto& c :
         { Name { 4, "1 bar" }, Name { 1, "1/4" }, Name { 0.25, "1/16" }, Name { 1.0 / 3.0, "1/12" }, Name { 1.5, "1/4." },
           Name { 3, "1/2." }, Name { 2.5, "2.50 beats" }, Name { 0, "" }, Name { -1, "" }, Name { 1e-300, "0.00 beats" } })
        EXPECT_EQ (noteName (c.beats), c.text) << c.beats;

    struct Key
    {
        const char* text;
        int pitchClass;
    };
    // The keys are Camelot codes and the results count semitones from C, so 8A (A minor) gives 9
    // and 8B (C major) gives 0. Case and surrounding spaces are ignored.
    for (const auto& c : { Key { "8A", 9 }, Key { "8a", 9 }, Key { " 8B ", 0 }, Key { "1b", 11 }, Key { "12A", 1 },
                           Key { "", -1 }, Key { "13A", -1 }, Key { "8C", -1 }, Key { "8", -1 } })
    {
        const auto pc = tonic (c.text);
        // No valid pitch class is negative, so -1 can stand for an empty result in the table.
        EXPECT_EQ (pc.value_or (-1), c.pitchClass) << c.text;
    }
}

TEST (KitModel, PatternBanksAreTheSelectedBankAndTheLayers)
{
    Kit kit;
    kit.banks.emplace_back();
    EXPECT_EQ (kit.patternBanks (3), 0u); // bank 3 does not exist
    EXPECT_EQ (kit.patternBanks (0), 1u);
    kit.banks[1].layer = true;
    // The result is a bit mask with one bit per bank. A selected bank that does not exist adds
    // nothing, but the layer in bank 1 still sets bit 1, giving 2.
    EXPECT_EQ (kit.patternBanks (3), 2u);
    EXPECT_EQ (kit.patternBanks (1), 2u);
    EXPECT_EQ (kit.patternBanks (0), 3u);
    kit.banks.clear();
    EXPECT_EQ (kit.patternBanks (0), 0u);
    kit.banks.resize (30);
    kit.banks[27].layer = true;
    // Index 25 is the last lettered bank, Z. The layer at index 27 adds no bit, although the kit
    // now holds 30 banks.
    EXPECT_EQ (kit.patternBanks (25), 1u << 25);
}

TEST (KitModel, ApplyingASceneKeepsTheKitsBusNames)
{
    Kit kit;
    kit.buses[1].name = "Low end";
    kit.buses[1].level = 0.2;
    kit.master.glue = true;
    kit.mods[3].depth = 0.9;
    // The scene's used flag is still false here, and apply() copies it all the same: level, glue
    // and modulators return to their defaults while the bus names survive.
    kit.apply (Scene()); // an empty slot holds defaults with empty names
    EXPECT_EQ (kit.buses[1].name, "Low end");
    EXPECT_EQ (kit.buses[0].name, "Drums");
    EXPECT_EQ (kit.buses[1].level, 1.0);
    EXPECT_FALSE (kit.master.glue);
    EXPECT_EQ (kit.mods[3], Modulator());

    Scene scene;
    scene.buses[2].pan = -0.5;
    scene.buses[2].name = "Ignored";
    scene.master.effects.slots[2].on = true;
    kit.apply (scene);
    EXPECT_EQ (kit.buses[2].pan, -0.5);
    EXPECT_EQ (kit.buses[2].name, "Music");
    EXPECT_TRUE (kit.master.effects.slots[2].on);
}

TEST (KitModel, EffectAndRackNames)
{
    EXPECT_EQ (effectName (EffectKind::none), "Empty");
    EXPECT_EQ (effectName (EffectKind::wobble), "Tape wobble");
    EXPECT_EQ (effectName (EffectKind::stutter), "Gate / stutter");
    // Effect names give an empty string for an unknown kind, whereas the rack and bus name lookups
    // below clamp: -3 reads entry 0 and bus 5 reads the last bus.
    EXPECT_EQ (effectName ((EffectKind) 11), "");
    EXPECT_EQ (effectParamNames (EffectKind::compressor), std::make_pair (juce::String ("Squash"), juce::String ("Release")));
    EXPECT_EQ (effectParamNames (EffectKind::reverb), std::make_pair (juce::String ("Size"), juce::String ("Damping")));
    EXPECT_EQ (effectParamNames ((EffectKind) -1), std::make_pair (juce::String(), juce::String()));
    EXPECT_EQ (rackName (-3), "Filter");
    EXPECT_EQ (rackName (7), "Crush");
    EXPECT_EQ (rackId (1), "echo");
    EXPECT_EQ (defaultBusName (5), "Vox");
    EXPECT_EQ (arp::rateTexts[6], juce::String ("1/16T"));
    EXPECT_EQ (arp::scaleNames[7], juce::String ("Minor pentatonic"));
}

TEST (Instruments, ParamsPresetsAndNames)
{
    using namespace ombrex::inst;
    EXPECT_EQ (params (Engine::rim).size(), 2u);
    EXPECT_STREQ (params (Engine::rim)[0].name, "Tone");
    EXPECT_EQ (params (Engine::rim)[1].defaultValue, 0.3f);
    EXPECT_EQ (params (Engine::bass).size(), 7u);
    EXPECT_TRUE (params ((Engine) 13).empty());
    // Comparing addresses pins that repeated calls return the same stored list, not a fresh copy.
    EXPECT_EQ (&params (Engine::tom), &params (Engine::tom));
    EXPECT_EQ (engineName (Engine::fm), "FM");
    EXPECT_EQ (engineName (Engine::bell), "Bell");
    EXPECT_EQ (engineName ((Engine) 20), "");
    EXPECT_EQ (paramKey ("Index decay"), "index_decay");
    EXPECT_EQ (paramKey ("Pos env"), "pos_env");

    for (int e = 0; e < engineCount; ++e)
    {
        const auto engine = (Engine) e;
        const bool two = engine == Engine::wave || engine == Engine::snare || engine == Engine::clap || engine == Engine::rim
            || engine == Engine::bell;
        const auto list = presets (engine);
        EXPECT_EQ (list.size(), two ? 2u : 3u) << engineName (engine);
        // Every patch has knobCount knobs whatever the engine uses, so those past its parameter
        // list must stay at zero. Bass has 7 parameters, which leaves knobs[7] at 0.
        for (const auto& preset : list)
            for (size_t knob = params (engine).size(); knob < (size_t) ombrex::inst::knobCount; ++knob)
                EXPECT_EQ (preset.patch.knobs[knob], 0.0f) << preset.name;
    }
    EXPECT_TRUE (presets ((Engine) -1).empty());
    const auto acid = presets (Engine::bass)[1];
    EXPECT_STREQ (acid.name, "Acid");
    EXPECT_EQ (acid.patch.knobs[2], 0.85f);
    EXPECT_EQ (acid.patch.knobs[7], 0.0f);
}
