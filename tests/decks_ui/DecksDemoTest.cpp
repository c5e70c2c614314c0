// The calculations behind the live decks' demonstration hooks: which tracks the demo
// may use, the stem pad a stem name presses, bar and beat phases, where the skip hook
// seeks, and the edits the auto-mix demo makes to a stored mix.
#include "decks_ui/DecksDemo.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

using ombrex::StemKind;

// Each rejected track fails on exactly one count: T2 has a tempo but its analysis is pending, and
// T3 is analysed but has no tempo. Both requirements are therefore tested separately.
TEST (DecksDemo, CandidatesAreAnalysedTracksWithATempoInLibraryOrder)
{
    // Declared before the library, so it is destroyed after it.
    test::TempDataFolder data;
    ombrex::Library library;
    const auto add = [&library] (const char* id, const char* title, ombrex::AnalysisState analysis, std::optional<double> bpm) {
        ombrex::Track t;
        t.id = id;
        t.title = title;
        t.analysis = analysis;
        t.bpm = bpm;
        library.addTrack (t);
    };
    add ("T1", "Morning Glow", ombrex::AnalysisState::done, 126.0);
    add ("T2", "Night Drive (pending)", ombrex::AnalysisState::pending, 120.0);
    add ("T3", "Night Drive (no tempo)", ombrex::AnalysisState::done, std::nullopt);
    add ("T4", "Night Drive", ombrex::AnalysisState::done, 120.0);
    add ("T5", "Late NIGHT drive", ombrex::AnalysisState::done, 122.0);

    const auto ids = DecksDemo::candidates (library);
    EXPECT_EQ (ids, juce::StringArray ({ "T1", "T4", "T5" }));
    struct Case
    {
        const char* text;
        const char* id;
    };
    // The search ignores case, matches any part of the title and takes the first hit in the order
    // of the ids: "night" fits both T4 and T5 and gives T4. "pending" occurs only in the title of
    // T2, which is not among the ids passed in, so the result is an empty string, just as for text
    // found nowhere.
    const Case cases[] = { { "night", "T4" }, { "NIGHT DRIVE", "T4" }, { "glow", "T1" },
                           { "late", "T5" },  { "pending", "" },       { "zzz", "" } };
    for (const auto& c : cases)
        EXPECT_EQ (DecksDemo::firstWithTitle (library, ids, c.text), juce::String (c.id)) << c.text;
}

TEST (DecksDemo, MutePadSlotIsTheStemsPlaceOnTheDeck)
{
    const std::vector<StemKind> six { StemKind::vocals, StemKind::drums, StemKind::bass,
                                      StemKind::guitar, StemKind::piano, StemKind::other };
    const std::vector<StemKind> four { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other };
    struct Case
    {
        StemKind stem;
        const std::vector<StemKind>* loaded;
        bool stemsLoaded;
        int slot;
    };
    // With stems loaded the slot is the stem's index in the loaded list, so "other" moves from 5
    // among six stems to 3 among four. Without stems only vocals, drums, bass and other have a
    // place, and guitar and piano give -1.
    const Case cases[] = {
        { StemKind::other, &six, true, 5 },     { StemKind::guitar, &six, true, 3 },      { StemKind::other, &four, true, 3 },
        { StemKind::piano, &four, true, -1 },  // not among the loaded stems
        { StemKind::bass, nullptr, false, 2 }, // no stems: the basic kinds by number
        { StemKind::other, nullptr, false, 3 }, { StemKind::guitar, nullptr, false, -1 }, { StemKind::piano, nullptr, false, -1 },
    };
    // A named const vector rather than a temporary: both branches of the conditional below are
    // then const lvalues of one type, so the loaded list is passed without being copied.
    const std::vector<StemKind> none;
    for (const auto& c : cases)
        EXPECT_EQ (DecksDemo::mutePadSlot (c.stem, c.loaded != nullptr ? *c.loaded : none, c.stemsLoaded), c.slot)
            << ombrex::stemRawValue (c.stem) << " stems " << c.stemsLoaded;
}

TEST (DecksDemo, BarPhaseUsesTempoAndFirstBeatOnly)
{
    ombrex::BeatGrid grid;
    grid.bpm = 120.0; // a bar is 2 s
    grid.firstBeat = 0.5;
    struct Case
    {
        double position, phase;
    };
    // The phase is the fractional part of (position - 0.5) / 2. Position 2.0 gives 0.75, and 4.5
    // is two whole bars on, so 0. Before the first beat the phase still counts upwards from the
    // bar line: position 0.0 is -0.25 bars, which reads 0.75 and not -0.25.
    const Case cases[] = { { 0.5, 0.0 }, { 1.5, 0.5 }, { 2.0, 0.75 }, { 4.5, 0.0 }, { 0.0, 0.75 }, { -1.5, 0.0 } };
    for (const auto& c : cases)
        EXPECT_NEAR (DecksDemo::barPhase (grid, c.position), c.phase, 1e-9) << c.position;
}

TEST (DecksDemo, PhaseOffsetComparesBothDecksAtTheLaterClock)
{
    // Both decks share this grid, so its first beat cancels out of the difference and needs no
    // value.
    ombrex::BeatGrid grid;
    grid.bpm = 120.0; // a beat is 0.5 s
    struct Case
    {
        const char* name;
        DeckRenderClock a, b;
        double ms;
    };
    // The clock fields are track position in seconds, render time in samples and playing rate. The
    // result is in real milliseconds, positive when A is ahead, and stays within half a beat: 0.45
    // s is 0.9 of a beat ahead, which wraps to 0.1 behind, or -50 ms. 4800 samples at 48 kHz are
    // the 0.1 s by which A is moved on.
    const Case cases[] = {
        { "A a fifth of a beat ahead", { 0.1, 0, 1.0 }, { 0.0, 0, 1.0 }, 100.0 },
        { "in phase", { 1.0, 0, 1.0 }, { 3.0, 0, 1.0 }, 0.0 },
        { "wraps to the nearer side", { 0.45, 0, 1.0 }, { 0.0, 0, 1.0 }, -50.0 },
        { "B behind", { 0.0, 0, 1.0 }, { 0.1, 0, 1.0 }, -100.0 },
        // B's clock is 0.1 s later: A is moved on to it first.
        { "clocks apart", { 0.0, 0, 1.0 }, { 0.0, 4800, 1.0 }, 100.0 },
        // A plays twice as fast: its beat is a quarter of a second long.
        { "A's rate shortens its beat", { 0.1, 0, 2.0 }, { 0.0, 0, 1.0 }, 50.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (DecksDemo::phaseOffsetMs ({ grid, c.a }, { grid, c.b }, 48000.0), c.ms, 1e-6) << c.name;
}

TEST (DecksDemo, SkipTargetLeavesTheLeadBeforeTheTransition)
{
    struct Case
    {
        double gridBar, bpm, firstBeat, transitionBar, lead, rate, target;
    };
    // The target is firstBeat + (transitionBar - gridBar) * 240 / bpm - lead * rate, held at 0 or
    // above. For the third row that is 0.5 + 8 * 2 - 2 = 14.5; the last row would come to -35.5
    // and gives 0.
    const Case cases[] = {
        { 0.0, 120.0, 0.5, 32.0, 10.0, 1.0, 54.5 },  // bar 32 is 64 s after the first beat
        { 0.0, 120.0, 0.5, 32.0, 10.0, 1.05, 54.0 }, // 10 s of real time at 1.05 covers 10.5 s of track
        { 8.0, 120.0, 0.5, 16.0, 2.0, 1.0, 14.5 },   // the item's first beat sits at mix bar 8
        { 0.0, 128.0, 0.0, 32.0, 0.0, 1.0, 60.0 },   { 0.0, 120.0, 0.5, 32.0, 100.0, 1.0, 0.0 }, // never before the file's start
    };
    for (const auto& c : cases)
    {
        // The first entry cued so its grid sits at gridBar and, with a one-bar transition,
        // plays until the transition starts at transitionBar.
        ombrex::MixTimeline::Entry first;
        first.entryId = "a";
        first.duration = 600.0;
        first.bpm = c.bpm;
        first.firstBeat = c.firstBeat;
        // Cues count in bars from the track's first beat, so a cue-in of -8 starts the entry eight
        // bars early and puts that beat at mix bar 8.
        first.cueIn = -c.gridBar;
        // The extra bar is the length of the transition, which ends at the cue-out. With the grid
        // at bar 8 and the transition due at 16 the cue-out is 9, which is mix bar 17.
        first.cueOut = c.transitionBar - c.gridBar + 1.0;
        first.transition = ombrex::TransitionSpec (ombrex::TransitionPreset::blend, 1, ombrex::TempoMatcher::RampMode::ramp);
        // Gives the first entry something to blend into; only its id differs.
        ombrex::MixTimeline::Entry second = first;
        second.entryId = "b";
        const ombrex::MixTimeline timeline ({ first, second }, 124.0, false);
        // Confirms that the cues above placed the entry and its transition as the row says, since
        // the expected target means nothing otherwise.
        ASSERT_DOUBLE_EQ (timeline.items()[0].gridBar, c.gridBar);
        ASSERT_DOUBLE_EQ (timeline.transitions()[0].startBar, c.transitionBar);
        EXPECT_NEAR (DecksDemo::skipTarget (timeline, 0, 0, c.lead, c.rate), c.target, 1e-9) << c.transitionBar << " " << c.lead;
    }
}

TEST (DecksDemo, ReshapingTransitionsKeepsEachEntrysTempoMode)
{
    using Mode = ombrex::TempoMatcher::RampMode;
    ombrex::Mix stored;
    stored.entries = { ombrex::MixEntry::forTrack ("a"), ombrex::MixEntry::forTrack ("b"), ombrex::MixEntry::forTrack ("c") };
    // Gives one entry a tempo mode set by hand, so applying one mode to the whole mix would show
    // up.
    stored.entries[1].transition.tempoMode = Mode::hold;
    stored.entries[2].transition.isCustom = true;

    struct Case
    {
        const char* preset;
        int bars;
        bool follow;
    };
    const Case cases[] = {
        { "cut", 0, false }, { "echoOut", 8, true }, { "Cut", 0, false }, { "", 4, false }, { "vocalOut", -2, false }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.preset) + " " + juce::String (c.bars));
        // Each row edits a fresh copy, leaving the stored mix as the reference for the expected
        // values.
        auto mix = stored;
        DecksDemo::reshapeTransitions (mix, c.preset, c.bars, c.follow);
        const auto preset = ombrex::presetFromRaw (c.preset);
        for (size_t i = 0; i < mix.entries.size(); ++i)
        {
            // A recognised preset replaces the whole specification apart from the tempo mode, with
            // no bar count given. Unrecognised text keeps the stored transition as it was.
            auto expected = preset ? ombrex::TransitionSpec (*preset, std::nullopt, stored.entries[i].transition.tempoMode)
                                   : stored.entries[i].transition;
            // A positive bar count overrides the length in either case, even without a preset; 0
            // and -2 leave it alone.
            if (c.bars > 0)
                expected.bars = c.bars;
            EXPECT_EQ (mix.entries[i].transition, expected) << i;
            EXPECT_EQ (mix.entries[i].transition.tempoMode, stored.entries[i].transition.tempoMode);
        }
        EXPECT_EQ (mix.followTempo, c.follow);
    }
}

TEST (DecksDemo, SilencingTheFirstVocalsKeepsOtherDotsAndDropsEmptyLanes)
{
    ombrex::Mix mix;
    // With no entries there is nothing to silence, which is reported as false.
    EXPECT_FALSE (DecksDemo::silenceFirstVocals (mix));

    mix.entries = { ombrex::MixEntry::forTrack ("a"), ombrex::MixEntry::forTrack ("b") };
    // A reference, so the checks after the call see the edited entry. It is valid only while the
    // entries vector is not reallocated.
    auto& first = mix.entries[0];
    first.stemAutomation[StemKind::vocals] = ombrex::StemAutomation ({ { 2.0, 0.5 }, { 6.0, 1.0 } });
    first.stemAutomation[StemKind::drums] = ombrex::StemAutomation ({ { 4.0, 0.25 } });
    // A lane without dots, which the edit is expected to remove from the map altogether.
    first.stemAutomation[StemKind::bass] = ombrex::StemAutomation();
    // A copy taken before the edit, to show that later entries are not touched.
    const auto second = mix.entries[1];

    ASSERT_TRUE (DecksDemo::silenceFirstVocals (mix));
    // The two earlier vocal dots are replaced, not added to: a single dot of level 0 at the start
    // remains.
    EXPECT_EQ (first.stemAutomation.at (StemKind::vocals).points, (std::vector<ombrex::StemAutomation::Point> { { 0.0, 0.0 } }));
    EXPECT_EQ (first.stemAutomation.at (StemKind::drums).points, (std::vector<ombrex::StemAutomation::Point> { { 4.0, 0.25 } }));
    EXPECT_EQ (first.stemAutomation.count (StemKind::bass), 0u);
    EXPECT_EQ (mix.entries[1], second);
}
