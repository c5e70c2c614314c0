/*
 * Drives the sampler studio together with its audio engine: tests edit the kit or groove, then
 * press pads or run the harness and measure the level or length of what comes out, so an edit that
 * stays in the data without reaching the engine is noticed. The fixture holds the studio, a clock
 * in milliseconds moved by hand, the reported events and errors, and a data folder that outlives
 * reopen(), which lets a new studio read what the last one saved. Kit edits show at once, but
 * autosaves, kit sound builds and re-stretching come later, so tests move the clock or finish the
 * background work before checking those.
 */
#include "StudioFixture.h"
#include "sampler/SamplerFiles.h"
#include "sampler/DrumKits.h"

using namespace ombrex::sampler;
using test::StudioTest;

//==============================================================================
TEST_F (StudioTest, EditsPublishWhatPlays)
{
    EXPECT_EQ (pressPeak (0), 0.0f) << "an empty pad is silent";
    loadBurstOnPad (0);
    EXPECT_GT (pressPeak (0), 0.05f);

    // A gain of 0 leaves the sample on the pad, so silence here shows that the changed setting
    // reached the engine, not that the sound went away.
    studio->edits().editPad (0, [] (Pad& p) { p.gain = 0.0; });
    EXPECT_LT (pressPeak (0), 1e-4f);

    studio->edits().clearPad (0);
    EXPECT_TRUE (studio->kit().banks[0].pads[0].sample.isEmpty());
    EXPECT_EQ (pressPeak (0), 0.0f);
}

TEST_F (StudioTest, UndoAndRedoRestoreBanksAndSounds)
{
    loadBurstOnPad (3);
    studio->edits().toggleStep (3, 0);
    // 110 is the value a step gets when it is switched on; 0 means off.
    ASSERT_EQ (studio->kit().banks[0].steps[3][0], 110);
    studio->edits().clearPad (3);
    EXPECT_EQ (pressPeak (3), 0.0f);

    // Undo goes back newest first: the clear, then the step. The pad's sound has to be published
    // again as well, since the clear had silenced it in the engine.
    studio->padsUndo().undo(); // the clear
    EXPECT_EQ (studio->kit().banks[0].steps[3][0], 110);
    EXPECT_GT (pressPeak (3), 0.05f) << "the restored pad's sound is back in the engine";
    studio->padsUndo().undo(); // the step
    EXPECT_EQ (studio->kit().banks[0].steps[3][0], 0);
    studio->padsUndo().redo();
    EXPECT_EQ (studio->kit().banks[0].steps[3][0], 110);
    // Two undos in a row ran above, but they make one "pads_undo" event.
    int undoEvents = 0;
    for (const auto& e : events)
        undoEvents += e == "pads_undo" ? 1 : 0;
    EXPECT_EQ (undoEvents, 1) << "reported once per run";
}

TEST_F (StudioTest, CheckpointsMergeOnlyTheSameLabelWithinASecond)
{
    // Two checkpoints with these labels, gap milliseconds apart, and the number of undo steps they
    // should leave.
    struct Case
    {
        const char* first;
        const char* second;
        uint32_t gap;
        int steps;
    };
    // The same label merges at 900 ms but not at 1200 ms. Another label starts a new step even
    // after 10 ms, and so does an empty label, which never counts as the same.
    const Case cases[] = {
        { "pad:0:1", "pad:0:1", 900, 1 },
        { "pad:0:1", "pad:0:1", 1200, 2 },
        { "pad:0:1", "pad:0:2", 10, 2 },
        { "", "", 10, 2 },
    };
    for (const auto& c : cases)
    {
        // A fresh studio starts with an empty undo history, so steps from the case before aren't
        // counted.
        reopen();
        studio->padsUndo().checkpoint (c.first);
        ms += c.gap;
        studio->padsUndo().checkpoint (c.second);
        int steps = 0;
        // Counts by undoing until nothing is left, which also proves that each step can be undone.
        while (studio->padsUndo().canUndo())
        {
            studio->padsUndo().undo();
            ++steps;
        }
        EXPECT_EQ (steps, c.steps) << c.first << " / " << c.second << " after " << c.gap << " ms";
    }

    // A drag with a call every 50 ms for five seconds is one step.
    reopen();
    const double before = studio->kit().banks[0].pads[0].gain;
    // 100 calls, 50 ms apart, cover five seconds, yet all merge: the second is measured from the
    // last call, not from the first. Measured from the first, the drag would split into several
    // steps.
    for (int i = 0; i < 100; ++i)
    {
        studio->edits().editPad (0, [i] (Pad& p) { p.gain = i / 100.0; });
        ms += 50;
    }
    studio->padsUndo().undo();
    EXPECT_EQ (studio->kit().banks[0].pads[0].gain, before);
    EXPECT_FALSE (studio->padsUndo().canUndo());

    // Thirteen steps keep the last twelve.
    for (int i = 0; i < 13; ++i)
        studio->edits().toggleMute (i);
    // The mutes are set without moving the clock, so they stay apart because they are different
    // edits, not because time passed.
    int steps = 0;
    while (studio->padsUndo().canUndo())
    {
        studio->padsUndo().undo();
        ++steps;
    }
    EXPECT_EQ (steps, 12);
    // The twelve undos take back the mutes of pads 12 down to 1. The oldest step was dropped, so
    // pad 0 stays muted, which is bit 0, value 1.
    EXPECT_EQ (studio->kit().banks[0].muted, 1);
}

TEST_F (StudioTest, UndoOfFewerBanksEmptiesTheRemovedBanks)
{
    studio->edits().addBank();
    studio->edits().addBank();
    // A new bank becomes the current one, so the burst below lands in the third bank.
    ASSERT_EQ (studio->selection().currentBank(), 2);
    loadBurstOnPad (0);
    EXPECT_GT (pressPeak (0), 0.05f);
    // Three steps go back: the loaded sound, then the two added banks.
    studio->padsUndo().undo();
    studio->padsUndo().undo();
    studio->padsUndo().undo();
    EXPECT_EQ (studio->kit().banks.size(), 1u);
    EXPECT_EQ (studio->selection().currentBank(), 0);
    Event e;
    // The engine numbers pads across banks, so this is the first pad of the third bank. The event
    // is sent directly because the kit no longer has that bank to press a pad in.
    e.pad = 2 * padsPerBank;
    studio->playing().send (e);
    // Emptied first so that the peak comes from this event alone, heard over a quarter of a second
    // at 48 kHz.
    harness.clearOutputs();
    harness.run (48000 / 4);
    float peak = 0;
    for (float v : harness.outputs[0])
        peak = std::max (peak, std::abs (v));
    EXPECT_EQ (peak, 0.0f) << "a removed bank's pad must not keep its sound";
}

//==============================================================================
// A whole kit's sounds are built on a worker and land later; an edit made meanwhile must
// win over the older background result for its pad, and a kit switched away from must
// not come back through a build that finishes late.
TEST_F (StudioTest, BackgroundSoundBuildsNeverReplaceANewerEdit)
{
    loadBurstOnPad (0);
    loadBurstOnPad (1);
    // A copy, not a reference: the later edits and loads must not change the kit that is loaded
    // again.
    const auto loud = studio->kit();
    // Repeated because the worker finishes at a different moment each time, and a wrong order
    // might show only now and then.
    for (int round = 0; round < 20; ++round)
    {
        studio->files().loadKit (loud);
        // Made right after the load, while the kit's sounds may still be in the making. The build
        // carries the loud version of this pad and must not put it back.
        studio->edits().editPad (0, [] (Pad& p) { p.gain = 0.0; });
        studio->finishBackgroundWork();
        EXPECT_LT (pressPeak (0), 1e-4f) << "round " << round << ": the edit after the kit load must stay";
        EXPECT_GT (pressPeak (1), 0.05f) << "round " << round << ": the kit's other pads arrive";

        // Empty, loud, empty in quick succession: the build started for the middle kit is out of
        // date before it can land.
        studio->files().loadKit (Kit());
        studio->files().loadKit (loud);
        studio->files().loadKit (Kit());
        studio->finishBackgroundWork();
        EXPECT_EQ (pressPeak (1), 0.0f) << "round " << round << ": an empty kit stays empty";
    }

    // Quick switches write each outgoing session in the background; a switch back reads
    // what was just written, and a session made a moment ago is listed at once.
    EXPECT_EQ (studio->files().newSession ("Fresh").message, "");
    EXPECT_TRUE (studio->files().sessions().contains ("Fresh"));
    // Changes the open session, "Fresh", so the switch below has something to write.
    studio->files().loadKit (loud);
    EXPECT_EQ (studio->files().openSession ("My kit").message, "");
    EXPECT_EQ (studio->files().openSession ("Fresh").message, "");
    // "Fresh" comes back with the kit it had when it was left, though it was reopened at once.
    EXPECT_TRUE (studio->kit() == loud);
}

TEST_F (StudioTest, FirstStartMakesTheDefaultSessionAndAutosaveRoundTrips)
{
    // The studio is built at every start of the program: one that changes nothing
    // writes nothing, yet the default session is there from the start.
    EXPECT_EQ (studio->files().sessionName(), "My kit");
    EXPECT_TRUE (studio->files().sessions().contains ("My kit"));
    // The default session exists in the list without a settings entry or a file on disk; both
    // appear with the first save.
    EXPECT_FALSE (settings->containsKey ("pads.session"));
    EXPECT_FALSE (studio->files().sessionFile ("My kit").existsAsFile());

    // A pad, a step and the tempo are changed, so that the round trip below covers more than one
    // part of the kit.
    loadBurstOnPad (5);
    studio->edits().toggleStep (5, 2);
    studio->tempo().setTempo (97);
    EXPECT_TRUE (studio->files().changed());
    // 500 ms is still within the second between saves; the next tick brings it to 1100 ms and the
    // save goes through.
    tick (500);
    EXPECT_TRUE (studio->files().changed()) << "no save within a second of the last one";
    tick (600);
    EXPECT_FALSE (studio->files().changed());
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("|");
    // Waits for the worker before looking at the settings and the disk.
    studio->finishBackgroundWork();
    EXPECT_EQ (settings->getValue ("pads.session"), "My kit");
    EXPECT_TRUE (studio->files().sessionFile ("My kit").existsAsFile());

    // A copy, because reopen() replaces the studio that owns the kit.
    const auto saved = studio->kit();
    reopen();
    EXPECT_TRUE (studio->kit() == saved);
    EXPECT_GT (pressPeak (5), 0.05f) << "a loaded kit's sounds are published";
}

TEST_F (StudioTest, SessionsKeepTheirKitsAndRefuseBadNames)
{
    // Spaces at both ends and the slash are dropped, leaving a name that can be a file name.
    EXPECT_EQ (studio->files().newSession ("  beats/2  ").message, "");
    EXPECT_EQ (studio->files().sessionName(), "beats2");
    // Names are compared without regard to case, so two sessions can't differ by capitals alone.
    EXPECT_EQ (studio->files().newSession ("BEATS2").message, "There's already a session called BEATS2.");
    // Nothing is left of this name once the forbidden characters are gone, which counts as no
    // name.
    EXPECT_EQ (studio->files().newSession ("/:*").message, "Give the session a name.");
    EXPECT_EQ (StudioFiles::cleanName (juce::String::repeatedString ("a", 80)).length(), 60);

    // A step in "beats2" alone. It must be missing from "My kit" and back again on return, without
    // an explicit save.
    studio->edits().toggleStep (0, 0);
    EXPECT_TRUE (studio->padsUndo().canUndo());
    EXPECT_EQ (studio->files().openSession ("My kit").message, "");
    EXPECT_FALSE (studio->padsUndo().canUndo()) << "a session switch empties the undo";
    EXPECT_EQ (studio->kit().banks[0].steps[0][0], 0);
    EXPECT_EQ (studio->files().openSession ("beats2").message, "");
    EXPECT_EQ (studio->kit().banks[0].steps[0][0], 110) << "the switch saved the outgoing session";

    studio->files().sessionFile ("Broken").replaceWithText ("{ not json");
    // The failed open is compared with this copy: a file that can't be read must leave the open
    // session, its kit and its name as they were.
    const auto before = studio->kit();
    EXPECT_EQ (studio->files().openSession ("Broken").message, "Couldn't read the session Broken.");
    EXPECT_TRUE (studio->kit() == before);
    EXPECT_EQ (studio->files().sessionName(), "beats2");

    // Written out of order and with mixed capitals. A plain text sort would put "Kit 10" before
    // "Kit 2" and "kit 3" after both; the list must go by number and ignore case.
    for (const auto* name : { "Kit 10", "kit 3", "Kit 2" })
        studio->files().sessionFile (name).replaceWithText ("{}");
    // A save in progress writes a hidden temporary copy beside the sessions.
    studio->files().sessionFile ("Kit 2").getSiblingFile (".Kit 2_temp5f3a.json").replaceWithText ("{}");
    const auto names = studio->files().sessions();
    EXPECT_FALSE (names.contains (".Kit 2_temp5f3a")) << "a temporary copy is no session";
    EXPECT_LT (names.indexOf ("Kit 2"), names.indexOf ("kit 3"));
    EXPECT_LT (names.indexOf ("kit 3"), names.indexOf ("Kit 10"));

    // Starts at the number already listed, so the total comes to exactly 99 whatever the lines
    // above created.
    for (int i = names.size(); i < 99; ++i)
        studio->files().sessionFile ("Filler " + juce::String (i)).replaceWithText ("{}");
    EXPECT_EQ (studio->files().newSession ("One more").message, "You have 99 sessions: delete one first.");
}

// Saving must never clear the unsaved flag on a failed write: the edits are then only in
// memory. The failure is shown once, retried on later ticks, and a successful retry ends it.
TEST_F (StudioTest, FailedSavesKeepTheFlagShowOnceAndRetry)
{
    // A way to make one save target fail, and how to lift it again.
    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> block;
        std::function<void (const juce::File&)> unblock;
    };
    // A file stands where a folder is needed, or a folder where a file is needed. That stops the
    // write whatever rights the user running the tests has.
    const Case cases[] = {
        { "the sampler folder cannot be made",
          [] (const juce::File& d) {
              // The folder has to go first: a file can't be written over a directory.
              d.getChildFile ("Sampler").deleteRecursively();
              d.getChildFile ("Sampler").replaceWithText ("x");
          },
          [] (const juce::File& d) { d.getChildFile ("Sampler").deleteFile(); } },
        { "kit.json cannot be replaced",
          [] (const juce::File& d) {
              d.getChildFile ("Sampler/kit.json").deleteFile();
              d.getChildFile ("Sampler/kit.json").createDirectory();
          },
          [] (const juce::File& d) { d.getChildFile ("Sampler/kit.json").deleteRecursively(); } },
        { "groove.json cannot be replaced",
          [] (const juce::File& d) {
              d.getChildFile ("Groove/groove.json").deleteFile();
              d.getChildFile ("Groove/groove.json").createDirectory();
          },
          [] (const juce::File& d) { d.getChildFile ("Groove/groove.json").deleteRecursively(); } },
    };
    for (const auto& c : cases)
    {
        reopen();
        // Starts each case from a good save, so the files exist and the only unsaved change is the
        // step made below.
        ASSERT_TRUE (studio->files().save());
        errors.clear();
        c.block (data);
        studio->edits().toggleStep (1, 1);
        // 1100 ms is past the second between saves, so this tick and the two below each try again
        // and fail.
        tick (1100);
        EXPECT_TRUE (studio->files().changed()) << c.what;
        tick (1100);
        tick (1100);
        // Three failed tries, one message.
        EXPECT_EQ (errors.size(), 1) << c.what << ": " << errors.joinIntoString ("|");
        c.unblock (data);
        // Nothing is edited here, so this save happens only because the flag was still set.
        tick (1100);
        EXPECT_FALSE (studio->files().changed()) << c.what;
        // Read back from the file into a fresh kit: a cleared flag alone wouldn't prove that the
        // edit reached the disk.
        Kit onDisk;
        readKitFile (data.getChildFile ("Sampler/kit.json"), onDisk, false);
        EXPECT_TRUE (onDisk == studio->kit()) << c.what;
    }

    // The final save at exit is checked as well.
    errors.clear();
    data.getChildFile ("Sampler/kit.json").deleteFile();
    data.getChildFile ("Sampler/kit.json").createDirectory();
    // Without a change there would be nothing to save at exit and so no error to show.
    studio->edits().toggleStep (2, 2);
    // Destroying the studio runs the final save, which meets the folder in its way and must report
    // it.
    studio.reset();
    EXPECT_EQ (errors.size(), 1);
    data.getChildFile ("Sampler/kit.json").deleteRecursively();
}

TEST_F (StudioTest, DamagedAndForeignFilesLoseNothing)
{
    // Closed before the damaged file is put in place, so that the next open() is what finds it.
    studio.reset();
    const auto kitFile = data.getChildFile ("Sampler/kit.json");
    kitFile.getParentDirectory().createDirectory(); // a start that changes nothing writes nothing
    kitFile.replaceWithText ("{ \"banks\": [ broken");
    open();
    ASSERT_EQ (errors.size(), 1);
    EXPECT_TRUE (errors[0].contains ("kit.json"));
    // The copy must hold the exact damaged text, not just exist, because the user may want to
    // repair it by hand.
    bool keptAside = false;
    for (const auto& f : data.getChildFile ("Sampler").findChildFiles (juce::File::findFiles, false, "kit damaged*"))
        keptAside = keptAside || f.loadFileAsString() == "{ \"banks\": [ broken";
    EXPECT_TRUE (keptAside) << "the damaged file is kept for the user";

    // Sample ids from a file are plain names inside the samples folder, and a file that
    // is not audio gives a silent pad rather than a failure.
    data.getChildFile ("secret.wav").replaceWithText ("x");
    studio->samplesFolder().getChildFile ("noise.wav").replaceWithText ("not audio");
    // Two ids that lead out of the folder, one file that isn't audio and one that doesn't exist:
    // they all end the same way, with no sample and a silent pad.
    for (const auto* id : { "../secret.wav", "..", "noise.wav", "missing.wav" })
    {
        EXPECT_EQ (studio->samples().cachedSample (id), nullptr) << id;
        studio->edits().editPad (0, [id] (Pad& p) { p.sample = id; });
        EXPECT_EQ (pressPeak (0), 0.0f) << id;
        EXPECT_EQ (studio->kit().banks[0].pads[0].sample, juce::String (id)) << "the pad keeps naming its sample";
    }
}

TEST_F (StudioTest, SavedSamplesHaveLegalShortIds)
{
    Audio audio;
    audio.buffer.setSize (2, 100);
    audio.buffer.clear();
    // Twenty times "ab/" is 60 characters, and 40 without the slashes: the first number in the
    // length below. The other 13 are what saveSample adds around the name.
    const auto id = studio->samples().saveSample (audio, juce::String::repeatedString ("ab/", 20));
    ASSERT_TRUE (id.isNotEmpty());
    EXPECT_EQ (id.length(), 40 + 1 + 8 + 4);
    EXPECT_FALSE (id.containsChar ('/'));
    EXPECT_TRUE (studio->samplesFolder().getChildFile (id).existsAsFile());

    studio->samplesFolder().deleteRecursively();
    // A file in the folder's place makes the write fail. The empty id is how saveSample says so,
    // and callers must check for it.
    studio->samplesFolder().replaceWithText ("in the way");
    EXPECT_EQ (studio->samples().saveSample (audio, "Blocked"), "");
}

//==============================================================================
TEST_F (StudioTest, TempoChangesRestretchSyncedPadsOnceSettled)
{
    // Half a second at 48 kHz is 24 000 samples. The pad's own 120 BPM equals the starting tempo,
    // so that length plays unchanged.
    loadBurstOnPad (0, 0.5);
    studio->edits().editPad (0, [] (Pad& p) {
        p.sync = true;
        p.sourceBpm = 120;
    });
    const int atSourceTempo = pressLength (0);
    EXPECT_NEAR (atSourceTempo, 24000, 600);

    // Half the tempo makes a synced pad twice as long, 48 000 samples. The stretch waits until the
    // tempo has stood still for a while: not yet after 100 ms, done after 600.
    studio->tempo().setTempo (60);
    tick (100);
    EXPECT_NEAR (pressLength (0), atSourceTempo, 600) << "not re-stretched while the tempo may still move";
    tick (500);
    EXPECT_NEAR (pressLength (0), 2 * atSourceTempo, 1200);
}

// Closing the studio waited for every synced pad's new stretch after a tempo change (the
// pads follow the decks' tempo): seconds for a chopped kit, and quitting took as long.
TEST_F (StudioTest, ClosingLeavesPadSoundsStillBeingStretchedUnbuilt)
{
    // The first pad's long sample keeps the builder busy while the store is closed.
    for (int pad = 0; pad < 4; ++pad)
    {
        // Pad 0 gets 20 seconds of sound, 40 times as much as the others, and is first in the
        // queue.
        loadBurstOnPad (pad, pad == 0 ? 20.0 : 0.5);
        studio->edits().editPad (pad, [] (Pad& p) {
            p.sync = true;
            p.sourceBpm = 120;
        });
    }
    // The first builds must be finished, or the length measured next wouldn't be that of the pad
    // at its own tempo.
    studio->finishBackgroundWork();
    const int atSourceTempo = pressLength (3);

    studio->tempo().setTempo (60);
    ms += 600;
    studio->timerCallback(); // the tempo has settled: the four pads are queued for stretching
    // Called while the builder is still at the long pad, so the pads queued behind it are given
    // up.
    studio->samples().cutBackgroundWork();
    // What was built is taken in: had the builder gone on, the last pad would sound twice as long.
    EXPECT_NEAR (pressLength (3), atSourceTempo, 600) << "the builder stopped before the last pad";
}

//==============================================================================
TEST_F (StudioTest, BankRendersPlaceHitsAndFoldTheTail)
{
    // 0.05 seconds is 2400 samples, short enough to leave silence between the two hits.
    loadBurstOnPad (0, 0.05);
    studio->edits().toggleStep (0, 0);
    studio->edits().toggleStep (0, 8);
    // A reference into the kit, so the later change of bus shows up in what is rendered from it.
    const auto& bank = studio->kit().banks[0];

    const auto plain = studio->renders().renderBank (bank, 1, 48000, false, -1);
    // One bar at 120 BPM is two seconds, 96 000 samples, followed by three seconds for the sounds
    // to ring out.
    ASSERT_EQ (plain.buffer.getNumSamples(), 96000 + 144000);
    auto energy = [&] (const juce::AudioBuffer<float>& b, int from, int n) { return b.getMagnitude (0, from, n); };
    EXPECT_GT (energy (plain.buffer, 0, 2400), 0.05f);
    EXPECT_LT (energy (plain.buffer, 24000, 20000), 1e-4f) << "nothing between the hits";
    // 16 steps share the bar's 96 000 samples, 6000 each, so step 8 starts at 48 000.
    EXPECT_GT (energy (plain.buffer, 48000, 2400), 0.05f) << "step 8 at half a bar";

    // With folding on, the render is just the bar, and what rang on past its end is added to its
    // start. The loop then repeats without cutting the tail off.
    const auto loop = studio->renders().renderBank (bank, 1, 48000, true, -1);
    ASSERT_EQ (loop.buffer.getNumSamples(), 96000);
    // Checks about a hundred places: the loop must equal the plain render plus what lies one bar
    // later in it.
    for (int i = 0; i < 96000; i += 997)
        EXPECT_NEAR (loop.buffer.getSample (0, i), plain.buffer.getSample (0, i) + plain.buffer.getSample (0, 96000 + i), 1e-6f);

    // Only the chosen bus sounds.
    studio->edits().editPad (0, [] (Pad& p) { p.bus = 2; });
    // The last argument picks a bus, and -1 above takes them all. The pad now plays on bus 2, so
    // bus 1 renders silence.
    EXPECT_LT (studio->renders().renderBank (bank, 1, 48000, false, 1).buffer.getMagnitude (0, 0, 96000), 1e-6f);
    EXPECT_GT (studio->renders().renderBank (bank, 1, 48000, false, 2).buffer.getMagnitude (0, 0, 96000), 0.05f);
}

TEST_F (StudioTest, RenderToPadPutsTheLoopOnAnEmptyPad)
{
    loadBurstOnPad (0, 0.05);
    studio->edits().toggleStep (0, 0);
    studio->selection().select (0);
    // Pad 0 is selected and holds the burst, so the loop must go to the next pad, which is empty,
    // and not over the sound it was made from.
    const int target = studio->renders().renderToPad (0, 2, "Loop");
    EXPECT_EQ (target, 1);
    const auto& pad = studio->kit().banks[0].pads[1];
    EXPECT_EQ (pad.mode, 2);
    EXPECT_TRUE (pad.sync);
    const auto* audio = studio->samples().cachedSample (pad.sample);
    ASSERT_NE (audio, nullptr);
    // Two bars at 120 BPM are four seconds, 192 000 samples, with no extra tail, as a loop needs.
    EXPECT_EQ (audio->buffer.getNumSamples(), 192000);
    // The sample, its mode and its sync came in as one step, so one undo empties the pad.
    studio->padsUndo().undo();
    EXPECT_TRUE (studio->kit().banks[0].pads[1].sample.isEmpty());
}

TEST_F (StudioTest, QueuedBankSwitchLandsWhenTheEngineTakesIt)
{
    arrangeKit ([] (Kit& k) { k.banks.resize (3); });
    // While the engine plays, a bank switch is queued; selectBank's second argument asks for it at
    // once instead.
    studio->audioSide().pads.setPlaying (true);
    studio->selection().selectBank (2, false);
    EXPECT_EQ (studio->selection().queuedBank(), 2);
    EXPECT_EQ (studio->selection().currentBank(), 0);
    studio->selection().selectBank (2, false);
    EXPECT_EQ (studio->selection().queuedBank(), -1) << "the same bank again cancels";
    studio->selection().selectBank (1, false);
    // The test plays the engine's part here. The studio learns of the switch on its next tick, and
    // only then does the current bank change.
    studio->audioSide().pads.setPendingLayerMask (0); // the engine made the switch
    tick (50);
    EXPECT_EQ (studio->selection().currentBank(), 1);
    // A number below the first bank is pulled up to 0, and true makes the switch immediate
    // although the engine plays.
    studio->selection().selectBank (-5, true);
    EXPECT_EQ (studio->selection().currentBank(), 0);
    studio->selection().setSoloHold (true);
    // Pads run from 0 to 15, so 20 is pulled down to 15. With solo held, the engine's focus
    // follows the selection as one bit per pad.
    studio->selection().select (20);
    EXPECT_EQ (studio->selection().selectedPad(), 15);
    EXPECT_EQ (studio->padEngine().focusMask(), 1 << 15);
}

TEST_F (StudioTest, ThePatternPlaysFromTheStudioAndStops)
{
    loadBurstOnPad (0, 0.05);
    studio->edits().toggleStep (0, 0);
    studio->edits().toggleStep (0, 4);
    studio->playing().playPattern(); // no deck plays: 1024 samples ahead
    harness.clearOutputs();
    harness.run (48000);
    int hits = 0;
    bool wasLoud = false;
    // Counts how often the level rises above 0.05. The state goes back to quiet only below 1e-4
    // and is kept in between, so a sound wavering around the upper limit isn't counted twice.
    for (float v : harness.outputs[0])
    {
        const bool loud = std::abs (v) > 0.05f;
        hits += loud && ! wasLoud ? 1 : 0;
        wasLoud = loud ? true : (std::abs (v) < 1e-4f ? false : wasLoud);
    }
    EXPECT_GE (hits, 3) << "steps 0 and 4 at 120 BPM: a hit every half second or less";

    // A step switched off while it plays is heard no more.
    studio->edits().toggleStep (0, 0);
    studio->edits().toggleStep (0, 4);
    // An eighth of a second lets a hit that is already sounding die away before the measurement
    // starts.
    harness.run (48000 / 8);
    harness.clearOutputs();
    harness.run (48000);
    EXPECT_LT (juce::FloatVectorOperations::findMaximum (harness.outputs[0].data(), (int) harness.outputs[0].size()), 1e-4f);

    // A step is switched on again so that the silence below comes from stopPattern and not from an
    // empty pattern.
    studio->edits().toggleStep (0, 1);
    studio->playing().stopPattern();
    harness.run (48000 / 8);
    harness.clearOutputs();
    harness.run (48000);
    EXPECT_LT (juce::FloatVectorOperations::findMaximum (harness.outputs[0].data(), (int) harness.outputs[0].size()), 1e-4f);

    // In mute mode a press flips the pad's mute bit in the pattern. Pad 0 is bit 0, hence the 1
    // below.
    studio->playing().setMuteMode (true);
    studio->playing().padDown (0, 1.0f);
    EXPECT_EQ (studio->kit().banks[0].muted, 1);
    studio->playing().setMuteMode (false);
    // The pad is still muted here: the mute holds back the pattern's hits, not a press by hand.
    studio->playing().padDown (0, 1.0f);
    harness.clearOutputs();
    harness.run (48000 / 4);
    EXPECT_GT (juce::FloatVectorOperations::findMaximum (harness.outputs[0].data(), (int) harness.outputs[0].size()), 0.05f)
        << "a press plays a pad muted in the pattern";
}

TEST_F (StudioTest, ScenesRecallAndBlend)
{
    // Scene A. Its first effect has the same kind in scene B and the second a different one, since
    // the two cases blend differently.
    studio->kitEdits().editBus (0, [] (Bus& b) {
        b.lowCut = 100;
        b.level = 1.0;
        b.chain[0] = { EffectKind::echo, 0.2, 0.3, 0.8, true };
        b.chain[1] = { EffectKind::drive, 0.1, 0.1, 1.0, true };
    });
    studio->scenes().saveScene (0);
    studio->kitEdits().editBus (0, [] (Bus& b) {
        b.lowCut = 400;
        b.mute = true;
        b.chain[0] = { EffectKind::echo, 0.6, 0.9, 0.4, true };
        b.chain[1] = { EffectKind::reverb, 0.5, 0.5, 1.0, true };
    });
    studio->scenes().saveScene (1);
    // Moves the bus away from both scenes, so the recall has something to put back.
    studio->kitEdits().editBus (0, [] (Bus& b) {
        b.lowCut = 20;
        b.mute = false;
        b.level = 0.3;
    });

    studio->scenes().recallScene (0);
    EXPECT_DOUBLE_EQ (studio->kit().buses[0].lowCut, 100);
    // Recalling the first scene also moves the fade to that scene's end.
    EXPECT_DOUBLE_EQ (studio->scenes().sceneFade(), 0.0);
    studio->scenes().recallScene (5); // unused: nothing
    EXPECT_DOUBLE_EQ (studio->kit().buses[0].lowCut, 100);

    studio->scenes().setSceneFade (0.25);
    const auto& bus = studio->kit().buses[0];
    // Frequencies blend by ratio, not by difference: from 100 to 400 is a factor of 4, and a
    // quarter of the way gives 100 * 4^0.25, about 141.
    EXPECT_NEAR (bus.lowCut, 100 * std::pow (4.0, 0.25), 1e-9);
    EXPECT_NEAR (bus.level, 0.75, 1e-9) << "towards the muted scene's level 0";
    // The mute itself stays off during the blend; the level falls towards 0 instead, so the bus
    // doesn't drop out suddenly.
    EXPECT_FALSE (bus.mute);
    // 0.2 + 0.25 * (0.6 - 0.2) = 0.3, a straight blend. The tone on the next line would come to
    // 0.45 that way, but an echo's time stays at 0.3.
    EXPECT_NEAR (bus.chain[0].amount, 0.3, 1e-9);
    EXPECT_NEAR (bus.chain[0].tone, 0.3, 1e-9) << "an echo keeps the nearer scene's time";
    EXPECT_EQ (bus.chain[1].kind, EffectKind::drive);
    // Different effects can't be blended, so the first one's mix falls to 0 by the middle of the
    // fade: 1.0 * (1 - 2 * 0.25) = 0.5.
    EXPECT_NEAR (bus.chain[1].mix, 0.5, 1e-9) << "scene A's different effect fades out";
    // In the middle the kinds change over. Both have a mix of 0 there, so the exchange isn't
    // heard.
    studio->scenes().setSceneFade (0.5);
    EXPECT_EQ (studio->kit().buses[0].chain[1].kind, EffectKind::reverb);
    EXPECT_NEAR (studio->kit().buses[0].chain[1].mix, 0.0, 1e-9);

    studio->scenes().clearScene (1);
    studio->scenes().setSceneFade (1.0); // scene B unused: the kit stays
    EXPECT_EQ (studio->kit().buses[0].chain[1].kind, EffectKind::reverb);
}

TEST_F (StudioTest, InstrumentsAndDrumKitsPlay)
{
    studio->edits().setInstrument (2, ombrex::inst::Engine::bass);
    const auto& pad = studio->kit().banks[0].pads[2];
    EXPECT_TRUE (pad.instrument);
    EXPECT_EQ (pad.bus, 1) << "an empty pad gets the engine's bus";
    EXPECT_EQ (pad.name, "Bass");
    EXPECT_GT (pressPeak (2, 0.2), 0.01f);
    studio->edits().editPad (2, [] (Pad& p) { p.name = "Low end"; });
    studio->edits().setInstrument (2, ombrex::inst::Engine::poly);
    // The first call filled in "Bass" because the pad had no name. Now it has one, so changing the
    // engine must leave it alone.
    EXPECT_EQ (studio->kit().banks[0].pads[2].name, "Low end") << "a name the user gave stays";
    EXPECT_EQ (studio->kit().banks[0].pads[2].bus, 1);

    // Found by its 13 pads rather than by its place in the list, so adding or reordering kits
    // doesn't break the test.
    const auto trap =
        std::find_if (kits::all().begin(), kits::all().end(), [] (const kits::DrumKit& k) { return k.pads.size() == 13; });
    ASSERT_NE (trap, kits::all().end());
    // loadDrumKit takes the place in the list, worked out here from the iterator.
    studio->edits().loadDrumKit ((int) (trap - kits::all().begin()));
    for (int p = 0; p < 13; ++p)
    {
        EXPECT_EQ (studio->kit().banks[0].pads[(size_t) p].name, trap->pads[(size_t) p].name);
        EXPECT_GT (pressPeak (p, 0.5), 0.001f) << p;
    }
    EXPECT_TRUE (studio->kit().banks[0].pads[13].name.isEmpty()) << "pads beyond the kit keep what they had";
    // Loading a kit is one undo step, however many pads it fills, and it takes the sounds out of
    // the engine as well.
    studio->padsUndo().undo();
    EXPECT_EQ (studio->kit().banks[0].pads[0].name, "");
    EXPECT_EQ (pressPeak (0), 0.0f);
}

TEST_F (StudioTest, GrooveEditsUndoPlayAndRenderInBlocks)
{
    // A one-bar phrase at the groove's tempo: a burst on its first beat.
    juce::AudioBuffer<float> bar (2, 96000);
    bar.clear();
    // A tenth of a second of a 330 Hz tone. The rest of the bar stays silent, so a clip placed
    // wrongly would show in the levels below.
    for (int i = 0; i < 4800; ++i)
        for (int c = 0; c < 2; ++c)
            bar.setSample (c, i, 0.5f * (float) std::sin (2 * M_PI * 330 * i / 48000.0));
    // The file must be in the Phrases folder before the phrase is placed: the phrase carries just
    // the file's name, and missingPhrases() has to come back empty.
    ASSERT_TRUE (writeWav (studio->grooveFolder().getChildFile ("Phrases/beat.wav"), bar, 48000));
    Phrase phrase;
    phrase.id = "p1";
    phrase.file = "beat.wav";
    phrase.bars = 1;
    arrangeGroove ([&phrase] (Groove& g) { g.phrases.push_back (phrase); });

    // Two undo steps are made here, the length and then the clip; the end of the test takes them
    // back in reverse.
    studio->grooveEdits().setGrooveBars (2);
    studio->grooveEdits().place (0, "p1", 0);
    ASSERT_NE (studio->groove().clipAt (0, 0), nullptr);
    EXPECT_TRUE (studio->groovePlayer().missingPhrases().empty());

    const auto mix = studio->groovePlayer().renderGroove (-1, false, false);
    // Two bars of 96 000 samples each.
    ASSERT_EQ (mix.getNumSamples(), 192000);
    EXPECT_GT (mix.getMagnitude (0, 0, 4800), 0.1f);
    EXPECT_LT (mix.getMagnitude (0, 96000, 96000), 1e-4f) << "the second bar is empty";

    const auto file = harness.file ("Groove.wav");
    EXPECT_EQ (studio->groovePlayer().renderGrooveToFile (file, -1, false, false), "");
    // The limits are far beyond the file's length, so everything in it is read.
    const auto back = readRegion (file, 0, 1e9, 1e9);
    ASSERT_EQ (back.buffer.getNumSamples(), mix.getNumSamples());
    // The file must match the render in memory from start to end, block borders included; the
    // small tolerance covers rounding in the file's sample format.
    for (int i = 0; i < mix.getNumSamples(); i += 97)
        ASSERT_NEAR (back.buffer.getSample (0, i), mix.getSample (0, i), 1e-5f) << i;
    file.replaceWithText ("earlier export");
    // The callback answers false once half is done, which stops the render and brings back a
    // message.
    EXPECT_NE (studio->groovePlayer().renderGrooveToFile (file, -1, false, false, [] (double p) { return p < 0.5; }), "");
    EXPECT_EQ (file.loadFileAsString(), "earlier export") << "a stopped render leaves the old file";
    // A stopped render must also leave no partial file beside the export.
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.part-*").size(), 0);

    studio->groovePlayer().playGroove();
    harness.clearOutputs();
    harness.run (48000);
    EXPECT_GT (juce::FloatVectorOperations::findMaximum (harness.outputs[0].data(), 48000), 0.05f);
    studio->groovePlayer().stopGroove();

    studio->grooveEdits().undoGroove();
    EXPECT_EQ (studio->groove().clipAt (0, 0), nullptr);
    // The clip is gone but the groove still has two bars, so there are 192 000 samples to measure,
    // all silent.
    EXPECT_LT (studio->groovePlayer().renderGroove (-1, false, false).getMagnitude (0, 0, 192000), 1e-6f);
    studio->grooveEdits().undoGroove();
    // The second undo takes back the change of length, to the 16 bars a new groove has.
    EXPECT_EQ (studio->groove().bars, 16);
    // Both steps come back in the order they were made, the length first and then the clip.
    studio->grooveEdits().redoGroove();
    studio->grooveEdits().redoGroove();
    EXPECT_NE (studio->groove().clipAt (0, 0), nullptr);
}
