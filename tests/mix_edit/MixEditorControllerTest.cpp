/*
 * Checks the mix editor's controller without a user interface, plus the clock text of MixDraw. The
 * tests fill a temporary library, often through mixOf, call the controller and read the result
 * back from the current mix or from the controller's own state. Edits land in the mix itself,
 * which current() looks up anew on each call, while drags and order proposals stay apart from it.
 * Entry positions change as mixes are split and reordered, so an entry that has to be followed
 * across an edit is remembered by its id.
 */
#include "MixEditorFixture.h"
#include "library/LibraryFile.h"

using ombrex::StemKind;
using test::MixEditorTest;

namespace
{
/// A waveform whose levels follow per-bar levels on a 120 BPM grid (2 s per bar).
ombrex::Waveform waveformOfBars (const std::vector<float>& barLevels)
{
    ombrex::Waveform w;
    // A hundred columns per 2 s bar makes 50 columns a second. Low and mid carry the level while
    // high stays at 0.1, so only those two bands change from bar to bar.
    for (auto level : barLevels)
        for (int i = 0; i < 100; ++i)
        {
            w.low.push_back (level);
            w.mid.push_back (level);
            w.high.push_back (0.1f);
        }
    return w;
}
}

TEST_F (MixEditorTest, CurrentMixFallsBackToTheFirstAndEditsWithoutOneDoNothing)
{
    // There is no mix yet, so the calls below have to cope with a null one: they give an empty id,
    // -1, an empty proposal, or an empty timeline at 124 BPM.
    EXPECT_EQ (controller->mix(), nullptr);
    controller->moveEntry (0, 1);
    EXPECT_TRUE (controller->splitEntry ("x", 3.0).isEmpty());
    EXPECT_EQ (controller->entryIndex ("x"), -1);
    EXPECT_TRUE (controller->autoOrdered().first.empty());
    EXPECT_FALSE (controller->canUndoOrder());
    const auto empty = controller->timeline();
    EXPECT_TRUE (empty.items().empty());
    EXPECT_DOUBLE_EQ (empty.masterBPM(), 124.0);

    auto& first = mixOf (1);
    // Copied, so that the checks below do not depend on the reference once a second mix is added.
    const auto firstId = first.id;
    mixOf (1);
    // An unknown id and an empty one both lead back to the first mix, although the second was the
    // current one.
    state.setCurrentMix ("gone");
    EXPECT_EQ (controller->mix()->id, firstId);
    state.setCurrentMix ({});
    EXPECT_EQ (controller->mix()->id, firstId);
}

TEST_F (MixEditorTest, NewMixIsNumberedByCountAndAddTracksCreatesOneWhenNeeded)
{
    const auto a = addTrack ("A", [] (ombrex::Track& t) { t.bpm = 127.26; });
    const auto b = addTrack ("B", [] (ombrex::Track& t) { t.bpm = 90.0; });
    // Set beforehand to show that making a new mix clears both the selection and the expanded
    // entries.
    controller->selectTrack ("something");
    controller->expand ("something");

    // The unknown id is skipped and the repeated one is kept, so four ids give three entries.
    // Creating the mix and filling it counts as one mix change.
    controller->addTracks ({ a, "not-a-track", b, a });
    ASSERT_NE (controller->mix(), nullptr);
    EXPECT_EQ (current().name, "Mix 1");
    EXPECT_EQ (mixChanges, 1);
    EXPECT_TRUE (controller->selectedEntry().isEmpty());
    EXPECT_TRUE (controller->expandedEntries().empty());
    EXPECT_EQ (trackOrder(), (std::vector<juce::String> { "A", "B", "A" }));
    // Three entries were added at once: the master tempo stays the new mix's.
    EXPECT_DOUBLE_EQ (current().masterBPM, 124.0);

    // With these two there are three mixes, so the next is number 3 + 1 = 4, even though that name
    // is already taken.
    for (int i = 0; i < 2; ++i)
        state.library().newMix ("Mix 4", {});
    controller->newMix();
    EXPECT_EQ (current().name, "Mix 4");
    EXPECT_EQ (state.library().mixes().size(), 4u);

    // One track into an empty mix sets the tempo to its nearest half; a second keeps it.
    controller->addTracks ({ a });
    // 127.26 doubled is 254.52, which rounds to 255, and half of that is 127.5.
    EXPECT_DOUBLE_EQ (current().masterBPM, 127.5);
    controller->addTracks ({ b });
    EXPECT_DOUBLE_EQ (current().masterBPM, 127.5);

    // The edit reached library.json.
    ASSERT_TRUE (state.library().flush().isEmpty());
    // Read only after the flush, so that the file on disk holds the latest edit.
    const auto text = ombrex::Library::dataFolder().getChildFile ("library.json").loadFileAsString();
    EXPECT_TRUE (text.contains ("127.5"));
}

TEST_F (MixEditorTest, MoveEntryFollowsInsertionPoints)
{
    // The target is a gap in the order before the move: 0 lies ahead of the first entry, 4 behind
    // the last. Moving 1 to gap 3 puts T1 just before T3, and gaps 2 and 3 both leave entry 2
    // where it is. A gap out of range is clamped to the nearest end, but a source index out of
    // range changes nothing.
    struct Case
    {
        int from, to;
        std::vector<juce::String> order;
    };
    const std::vector<Case> cases {
        { 2, 2, { "T0", "T1", "T2", "T3" } }, { 2, 3, { "T0", "T1", "T2", "T3" } },  { 2, 0, { "T2", "T0", "T1", "T3" } },
        { 0, 5, { "T1", "T2", "T3", "T0" } }, { 0, -1, { "T0", "T1", "T2", "T3" } }, { 3, -1, { "T3", "T0", "T1", "T2" } },
        { 4, 0, { "T0", "T1", "T2", "T3" } }, { -1, 0, { "T0", "T1", "T2", "T3" } }, { 1, 3, { "T0", "T2", "T1", "T3" } },
    };
    auto& m = mixOf (4);
    const auto original = m.entries;
    for (const auto& c : cases)
    {
        // Every case starts from the same order, with T1's transition set to 7 bars as a marker
        // that shows where its entry went.
        current().entries = original;
        current().entries[1].transition.bars = 7;
        controller->moveEntry (c.from, c.to);
        EXPECT_EQ (trackOrder(), c.order) << c.from << " -> " << c.to;
        // The outgoing transition moves with its entry.
        for (const auto& e : current().entries)
            EXPECT_EQ (e.transition.bars == 7, e.id == original[1].id);
    }
}

TEST_F (MixEditorTest, SplitRefusesCutsNearTheCuesAndRepeatBuildsFourParts)
{
    auto& m = mixOf (1);
    // Cues count bars. The first cut below, at 16.4, is only 0.4 bars after this cue-in and is
    // refused; the one at 20.0 leaves a four-bar part.
    m.entries[0].cueIn = 16.0;
    const auto id = m.entries[0].id;
    m.entries[0].stemGains[StemKind::bass] = 0.5;

    EXPECT_TRUE (controller->splitEntry (id, 16.4).isEmpty());
    const auto second = controller->splitEntry (id, 20.0);
    ASSERT_TRUE (second.isNotEmpty());
    ASSERT_EQ (current().entries.size(), 2u);
    // The original entry keeps its id and becomes the first part. The new entry starts at the cut,
    // is joined to it and takes over its stem gains.
    const auto& a = current().entries[0];
    const auto& b = current().entries[1];
    EXPECT_EQ (a.id, id);
    EXPECT_EQ (a.cueOut, 20.0);
    EXPECT_EQ (b.id, second);
    EXPECT_EQ (b.cueIn, 20.0);
    EXPECT_FALSE (b.cueOut.has_value());
    EXPECT_TRUE (b.joined);
    EXPECT_EQ (b.offsetBars, 0);
    EXPECT_EQ (b.stemGains.at (StemKind::bass), 0.5);
    EXPECT_EQ (b.id, b.id.toUpperCase());
    // Not more than half a bar before the cue-out.
    EXPECT_TRUE (controller->splitEntry (id, 19.6).isEmpty());

    // This second mix becomes the current one, so current() no longer means the mix split above.
    auto& r = mixOf (1);
    const auto rid = r.entries[0].id;
    // Eight bars from bar 32 are to be heard twice: the original entry stops at 32, two parts run
    // from 32 to 40, and the last goes on from 40 with no cue-out.
    controller->repeatBars (rid, 32.0, 8);
    const auto& parts = current().entries;
    ASSERT_EQ (parts.size(), 4u);
    EXPECT_EQ (parts[0].id, rid);
    EXPECT_FALSE (parts[0].cueIn.has_value());
    EXPECT_EQ (parts[0].cueOut, 32.0);
    for (size_t i = 1; i < 3; ++i)
    {
        EXPECT_EQ (parts[i].cueIn, 32.0) << i;
        EXPECT_EQ (parts[i].cueOut, 40.0) << i;
        EXPECT_TRUE (parts[i].joined) << i;
    }
    EXPECT_EQ (parts[3].cueIn, 40.0);
    EXPECT_FALSE (parts[3].cueOut.has_value());
    EXPECT_TRUE (parts[3].joined);
}

TEST_F (MixEditorTest, LineUpDropCuesTheDropAfterTheIncomingTransition)
{
    auto& m = mixOf (2);
    const auto second = m.entries[1].id;
    // The first entry has no transition coming in, so there is nothing to line its drop up with.
    EXPECT_FALSE (controller->lineUpDrop (m.entries[0].id));
    // No drop in the waveform yet (none loaded).
    EXPECT_FALSE (controller->lineUpDrop (second));

    // Quiet intro of 8 bars, then loud: the drop starts at bar 8 (16 s at 120 BPM).
    std::vector<float> bars (8, 0.3f);
    bars.insert (bars.end(), 16, 1.0f);
    state.library().setWaveform (m.entries[1].track, waveformOfBars (bars));
    // The cue-in becomes the drop less the transition, 8 - 4 = bar 4, so the drop falls where the
    // transition ends. The offset and the join are set here to show that lining up resets them.
    m.entries[0].transition.bars = 4;
    m.entries[1].offsetBars = 3;
    m.entries[1].joined = true;
    EXPECT_TRUE (controller->lineUpDrop (second));
    EXPECT_EQ (current().entries[1].cueIn, 4.0);
    EXPECT_EQ (current().entries[1].offsetBars, 0);
    EXPECT_FALSE (current().entries[1].joined);

    // 8 - 16 would lie before the start of the track, so the cue-in stops at 0.
    current().entries[0].transition.bars = 16;
    EXPECT_TRUE (controller->lineUpDrop (second));
    EXPECT_EQ (current().entries[1].cueIn, 0.0);

    // Without a tempo there is no bar grid to place the drop on, even with a waveform loaded.
    state.library().edit (m.entries[1].track, [&] (ombrex::Track& t) { t.bpm.reset(); });
    EXPECT_FALSE (controller->lineUpDrop (second));
}

TEST_F (MixEditorTest, AutoOrderAppliesByIdUndoesAndRefusesStaleProposals)
{
    auto& m = mixOf (3);
    // T0 first (fixed), then the tracks by key: T2 shares T0's key, T1 clashes.
    state.library().edit (m.entries[1].track, [&] (ombrex::Track& t) { t.keyText = "2B"; });
    state.library().edit (m.entries[2].track, [&] (ombrex::Track& t) { t.keyText = "8A"; });
    state.library().edit (m.entries[0].track, [&] (ombrex::Track& t) { t.bpm = 121.3; });
    // The fourth entry refers to a track that is erased again below. The erased range covers just
    // the last track in the library, which is this one.
    const auto missing = addTrack ("gone");
    state.library().append (m, missing);
    state.library().eraseTracks (state.library().tracks().size() - 1, state.library().tracks().size());
    const auto before = m.entries;

    auto [proposal, tempo] = controller->autoOrdered();
    // The entry whose track is gone stays in the proposal, at the end, so applying it loses no
    // entry.
    ASSERT_EQ (proposal.size(), 4u);
    EXPECT_EQ (proposal[0].id, before[0].id);
    EXPECT_EQ (proposal[1].id, before[2].id);
    EXPECT_EQ (proposal[2].id, before[1].id);
    EXPECT_EQ (proposal[3].id, before[3].id);
    // T0's 121.3 doubled is 242.6, which rounds to 243, and half of that is 121.5.
    EXPECT_DOUBLE_EQ (tempo, 121.5);
    EXPECT_EQ (current().entries, before); // proposing changes nothing

    // Editing an entry between proposal and apply keeps the edit.
    current().entries[1].stemGains[StemKind::drums] = 0.25;
    ASSERT_TRUE (controller->applyOrder (proposal, tempo));
    EXPECT_DOUBLE_EQ (current().masterBPM, 121.5);
    // T1 moved from index 1 to 2 and still has the gain set after the proposal was made: the mix's
    // own entries are arranged by id, not replaced by the proposal's copies.
    EXPECT_EQ (current().entries[2].stemGains.at (StemKind::drums), 0.25);
    EXPECT_TRUE (controller->canUndoOrder());

    // A transition edit keeps the undo; undo restores the order and the edit.
    current().entries[1].transition.bars = 2;
    EXPECT_TRUE (controller->canUndoOrder());
    controller->undoOrder();
    EXPECT_EQ (current().entries[0].id, before[0].id);
    EXPECT_EQ (current().entries[1].id, before[1].id);
    EXPECT_EQ (current().entries[2].id, before[2].id);
    // T2 stood at index 1 when its transition was edited and is back at 2, so the edit went with
    // the entry.
    EXPECT_EQ (current().entries[2].transition.bars, 2);
    EXPECT_DOUBLE_EQ (current().masterBPM, 124.0);
    EXPECT_FALSE (controller->canUndoOrder());

    // A proposal whose entries are no longer those of the mix is refused.
    auto [stale, staleTempo] = controller->autoOrdered();
    controller->splitEntry (current().entries[0].id, 4.0);
    // The split gives the mix a fifth entry and this copy brings the proposal to five as well, so
    // comparing sizes alone would not refuse it; the ids have to differ.
    stale.push_back (stale.front());
    stale.front().id = "other";
    const auto now = current().entries;
    EXPECT_FALSE (controller->applyOrder (stale, staleTempo));
    EXPECT_EQ (current().entries, now);

    // Reordering after an apply ends the undo.
    ASSERT_TRUE (controller->applyOrder (controller->autoOrdered().first, 124.0));
    controller->moveEntry (3, 0);
    EXPECT_FALSE (controller->canUndoOrder());
}

TEST_F (MixEditorTest, TimelineShowsPendingDragsWithoutTouchingTheMix)
{
    auto& m = mixOf (2);
    const auto id0 = m.entries[0].id;
    const auto id1 = m.entries[1].id;
    const auto stored = controller->timeline();
    controller->dragBlock (id1, -4);
    const auto dragged = controller->timeline();
    EXPECT_NEAR (dragged.items()[1].startBar - stored.items()[1].startBar, -4.0, 1e-9);
    // Dropped first, so that the next difference comes from the transition length alone.
    controller->cancelDrags();
    controller->dragTransitionLength (id0, 2);
    const auto resized = controller->timeline();
    EXPECT_EQ (resized.transitions()[0].bars, 2);
    // The overlap shrinks from 16 bars to 2, so the second block starts 14 bars later.
    EXPECT_NEAR (resized.items()[1].startBar - stored.items()[1].startBar, 14.0, 1e-9);
    EXPECT_EQ (current().entries[1].offsetBars, 0);
    EXPECT_EQ (current().entries[0].transition.bars, 16);
}

TEST_F (MixEditorTest, SelectionsExcludeEachOtherAndStemsFollowTheSplit)
{
    auto& m = mixOf (1);
    controller->selectTransition ("a");
    controller->selectTrack ("b");
    EXPECT_EQ (controller->selectedEntry(), "b");
    EXPECT_TRUE (controller->selectedTransition().isEmpty());
    controller->selectTransition ("c");
    EXPECT_TRUE (controller->selectedEntry().isEmpty());
    // One change for each of the three select calls; clearing the other selection is not reported
    // separately.
    EXPECT_EQ (changes, 3);

    const auto id = m.entries[0].id;
    // Four stems are the answer both for a track without a stem count and for an id that is not in
    // the mix.
    EXPECT_EQ (controller->stemsOf (id).size(), 4u);
    state.library().edit (m.entries[0].track, [&] (ombrex::Track& t) { t.stemCount = 6; });
    EXPECT_EQ (controller->stemsOf (id), ombrex::stemList (6));
    EXPECT_EQ (controller->stemsOf ("nope").size(), 4u);
}

TEST_F (MixEditorTest, PausingWhenNotPlayingDoesNothing)
{
    controller->pauseIfPlaying(); // what the live decks ask before an automatic mix
    EXPECT_FALSE (controller->isPlaying());
}

TEST (MixDraw, ClockWritesMinutesAndSeconds)
{
    // Seconds are cut off, not rounded, and minutes run on past the hour: 3725 is 62 * 60 + 5.
    // Negative, NaN and infinite times read 0:00; converting the last two to an integer would be
    // undefined behaviour.
    const std::vector<std::pair<double, const char*>> cases {
        { 0.0, "0:00" },  { 59.9, "0:59" },          { 61.0, "1:01" },     { 3725.0, "62:05" },
        { -5.0, "0:00" }, { std::nan (""), "0:00" }, { INFINITY, "0:00" },
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ (MixDraw::clock (seconds), text) << seconds;
}
