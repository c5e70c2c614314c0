/*
 * Checks the value types a mix is made of: the words that stand for presets, tempo modes and
 * effect parameters, and the records for a transition, an entry and the whole mix. Words must
 * convert to enum values and back without loss, and unknown ones must give no value. A transition
 * fills its length and curves from its preset, an entry starts with a default transition, and a
 * mix holds its entries by value, so a copy is independent of later edits.
 */
#include "mix/Mix.h"
#include <gtest/gtest.h>

using namespace ombrex;
using RampMode = TempoMatcher::RampMode;

TEST (MixWords, PresetWordsAndDefaultLengths)
{
    struct Case
    {
        TransitionPreset preset;
        const char* word;
        int bars;
    };
    // Each row is checked in both directions and against the default length. That length is also
    // what a TransitionSpec takes when none is given.
    const Case cases[] = {
        { TransitionPreset::blend, "blend", 16 },      { TransitionPreset::bassSwap, "bassSwap", 16 },
        { TransitionPreset::vocalOut, "vocalOut", 8 }, { TransitionPreset::drumSwap, "drumSwap", 8 },
        { TransitionPreset::echoOut, "echoOut", 4 },   { TransitionPreset::cut, "cut", 1 },
    };
    for (const auto& c : cases)
    {
        EXPECT_STREQ (presetRawValue (c.preset), c.word);
        EXPECT_EQ (presetFromRaw (c.word), c.preset) << c.word;
        EXPECT_EQ (presetDefaultBars (c.preset), c.bars) << c.word;
        EXPECT_EQ (TransitionSpec (c.preset, std::nullopt, RampMode::ramp).bars, c.bars) << c.word;
    }
    // A number outside the enum falls back to the answers for bassSwap: 16 bars and its word. The
    // way from word to preset is stricter and has no fallback.
    EXPECT_EQ (presetDefaultBars ((TransitionPreset) 9), 16);
    EXPECT_STREQ (presetRawValue ((TransitionPreset) -1), "bassSwap");

    // Matching is exact in case, spaces and punctuation. An unreadable word gives no value, so the
    // caller decides what to use instead.
    for (const char* bad : { "", "Blend", "BASSSWAP", "echo Out", " cut", "cut ", "bass_swap" })
        EXPECT_FALSE (presetFromRaw (bad).has_value()) << '"' << bad << '"';
}

TEST (MixWords, TempoModeAndParameterWords)
{
    struct ModeCase
    {
        RampMode mode;
        const char* word;
    };
    for (const auto& c :
         { ModeCase { RampMode::ramp, "ramp" }, ModeCase { RampMode::instant, "instant" }, ModeCase { RampMode::hold, "hold" } })
    {
        EXPECT_STREQ (rampModeRawValue (c.mode), c.word);
        EXPECT_EQ (rampModeFromRaw (c.word), c.mode);
    }
    for (const char* bad : { "", "Ramp", "HOLD", "linear" })
        EXPECT_FALSE (rampModeFromRaw (bad).has_value()) << bad;

    struct ParamCase
    {
        AutoParam param;
        const char* word;
        const char* label;
    };
    // The word is the form that converts back; the label differs from it by its capital letter, so
    // "Pan" is not accepted as a word below.
    const ParamCase params[] = {
        { AutoParam::volume, "volume", "Volume" }, { AutoParam::pan, "pan", "Pan" },
        { AutoParam::filter, "filter", "Filter" }, { AutoParam::echo, "echo", "Echo" },
        { AutoParam::reverb, "reverb", "Reverb" }, { AutoParam::crush, "crush", "Crush" },
    };
    for (const auto& c : params)
    {
        EXPECT_STREQ (autoParamRawValue (c.param), c.word);
        EXPECT_STREQ (autoParamLabel (c.param), c.label);
        EXPECT_EQ (autoParamFromRaw (c.word), c.param);
    }
    EXPECT_FALSE (autoParamFromRaw ("Pan").has_value());
    EXPECT_FALSE (autoParamFromRaw ("").has_value());
}

TEST (TransitionSpec, GivenLengthIsUsedUnchanged)
{
    // The record does not judge the length: 0 and -2 are kept as they are. Limits are left to the
    // code that uses it; MixTimeline, for example, replaces 0 by the preset's default.
    EXPECT_EQ (TransitionSpec (TransitionPreset::cut, 3, RampMode::hold).bars, 3);
    EXPECT_EQ (TransitionSpec (TransitionPreset::cut, 0, RampMode::ramp).bars, 0);
    EXPECT_EQ (TransitionSpec (TransitionPreset::blend, -2, RampMode::ramp).bars, -2);

    const TransitionSpec t (TransitionPreset::drumSwap, std::nullopt, RampMode::instant);
    EXPECT_EQ (t.preset, TransitionPreset::drumSwap);
    EXPECT_EQ (t.tempoMode, RampMode::instant);
    EXPECT_FALSE (t.isCustom);
    // The constructor has already filled in the preset's curves, one for each of four stems, so
    // the spec can be used without a further call.
    EXPECT_EQ (t.outgoing.size(), 4u);
    EXPECT_EQ (t.incoming.at (StemKind::drums), GainCurve::cutIn (0.5));

    // An unknown preset still gets a length, but no curves. Readers of the maps must therefore
    // allow for a stem without an entry.
    const TransitionSpec unknown ((TransitionPreset) 17, std::nullopt, RampMode::ramp);
    EXPECT_EQ (unknown.bars, 16);
    EXPECT_TRUE (unknown.outgoing.empty());
    EXPECT_TRUE (unknown.incoming.empty());
}

TEST (MixEntry, NewEntryForTrack)
{
    // The same track may appear in a mix more than once, so the entry's id, not the track's, tells
    // the two apart.
    const auto a = MixEntry::forTrack ("T1");
    const auto b = MixEntry::forTrack ("T1");
    EXPECT_NE (a.id, b.id);
    EXPECT_EQ (a.id, a.id.toUpperCase());
    EXPECT_EQ (a.id.length(), 36);
    // Parsing the id and writing it out again must give the same text, which only works for a
    // well-formed UUID: 32 hex digits and 4 dashes, 36 characters.
    EXPECT_TRUE (juce::Uuid (a.id).toDashedString().equalsIgnoreCase (a.id));
    EXPECT_EQ (a.track, "T1");
    EXPECT_EQ (a.transition, TransitionSpec (TransitionPreset::bassSwap, std::nullopt, RampMode::ramp));
    EXPECT_EQ (a.transition.bars, 16);
    EXPECT_EQ (a.offsetBars, 0);
    EXPECT_TRUE (a.stemGains.empty() && a.stemAutomation.empty() && a.automation.empty());
    EXPECT_FALSE (a.cueIn.has_value() || a.cueOut.has_value() || a.joined);
}

TEST (MixEntry, SetAutomationKeepsOnlyLanesWithDots)
{
    MixEntry e;
    e.stemAutomation[StemKind::bass] = StemAutomation ({ { 1.0, 0.5 } });
    e.automation[AutoParam::echo] = StemAutomation ({ { 2.0, 0.3 } });

    std::map<StemKind, StemAutomation> lanes;
    lanes[StemKind::drums] = StemAutomation ({ { 0.0, 1.0 }, { 4.0, 0.0 } });
    lanes[StemKind::vocals] = StemAutomation();
    // The stem lanes are replaced as a whole: the old bass lane disappears because the new map
    // lacks it, and the vocals lane is dropped because it has no dots.
    e.setAutomation (lanes);

    ASSERT_EQ (e.stemAutomation.size(), 1u);
    EXPECT_EQ (e.stemAutomation.at (StemKind::drums).points.size(), 2u);
    EXPECT_EQ (e.automation.size(), 1u); // effect lanes untouched
}

TEST (Mix, CopyTakenBeforeAnEditKeepsOldValues)
{
    Mix m;
    m.id = newMixIdentifier();
    m.entries.push_back (MixEntry::forTrack ("A"));
    m.entries[0].cueIn = 2.0;
    m.entries[0].stemAutomation[StemKind::vocals] = StemAutomation ({ { 3.0, 0.25 } });

    // The copy must be deep. The edits that follow reach a curve in a map, a flag, a lane and an
    // optional, each at a different depth, and none may show through.
    const Mix copy = m;
    m.entries[0].transition.outgoing[StemKind::vocals].insert (0.5, 0.0);
    m.entries[0].transition.isCustom = true;
    m.entries[0].stemAutomation[StemKind::vocals].draw (5.0, 1.0, 0.5);
    m.entries[0].cueIn = 7.0;

    EXPECT_EQ (copy.entries[0].transition.outgoing.at (StemKind::vocals), GainCurve::fadeOut());
    EXPECT_FALSE (copy.entries[0].transition.isCustom);
    EXPECT_EQ (copy.entries[0].stemAutomation.at (StemKind::vocals).points.size(), 1u);
    EXPECT_EQ (copy.entries[0].cueIn, 2.0);
    EXPECT_NE (copy, m);

    // A moved-from mix must be empty, id included, so it cannot pass for a second mix with the
    // same identity.
    Mix moved = std::move (m);
    EXPECT_TRUE (m.entries.empty());
    EXPECT_TRUE (m.id.isEmpty());
    EXPECT_EQ (moved.entries.size(), 1u);
}

TEST (Mix, NewMixDefaults)
{
    const Mix m;
    EXPECT_EQ (m.masterBPM, 124.0);
    EXPECT_FALSE (m.followTempo);
    EXPECT_EQ (m.createdAt, 0);
    EXPECT_TRUE (m.entries.empty());
}
