// The studio operations the pads screen stands on: following the decks' tempo by default,
// the saved chains file, layer and shape edits, the pattern's length and clearing, banks,
// the kit rack outside the undo history, a pad's own rack, the sessions' names and files,
// recording an input without a microphone, and the groove's and the pads' operations
// standing in for what the screens once changed themselves.
#include "studio/StudioFixture.h"
#include "audio/Deck.h"
#include "core/FileNames.h"
#include "HostileNames.h"

using namespace ombrex::sampler;

namespace
{
// Drives the studio's operations through the shared fixture and checks each result where it has to
// show: in the kit or groove, in the engine that plays it, in the settings, or in the files on
// disk. Most operations act at once on the model, while session and kit files are written in the
// background, so tests call finishBackgroundWork before looking at the disk. Audio time moves only
// when a test runs the harness, and the undo clock is stepped by hand where two edits must not
// merge. A deck playing on a known beat grid stands in for the music that the tempo follows.
struct ScreenOps : test::StudioTest
{
    /// Deck A playing a short track on a grid of `bpm`.
    void playDeckAt (double bpm)
    {
        // A failed ASSERT in this helper leaves the helper only; the calling test goes on and
        // fails later at its own tempo checks.
        auto& deck = harness.engine.deck (0);
        test::unity (deck);
        ombrex::BeatGrid grid;
        grid.bpm = bpm;
        deck.load (test::writeSine (harness.file ("deck" + juce::String (bpm) + ".wav"), 48000, 220, 4), std::nullopt, grid);
        ASSERT_TRUE (harness.waitDecoded (deck));
        deck.play();
        // Lets the engine process some audio after play, so that the deck is really running before
        // the caller ticks the studio.
        harness.run (2048);
    }
};
}

TEST_F (ScreenOps, TempoFollowsTheLeadDeckByDefault)
{
    struct Case
    {
        double deckBpm;
        std::optional<bool> padsFollow, grooveFollow; ///< none: the setting was never written
        // The tempos expected after the tick. Both start at 120, so 120 means that side did not
        // move.
        double kitBpm, grooveBpm;
    };
    // Following clamps the deck's tempo to 40 to 250: 300 gives 250 and 20 gives 40. The 120.005
    // row differs from the starting 120 by 0.005, under the 0.01 threshold, so the tempo must stay
    // exactly 120 and not drift to the deck's value. The last three rows show that the pads and
    // the groove follow independently.
    const Case cases[] = {
        { 128, std::nullopt, std::nullopt, 128, 128 }, // both follow unless turned off
        { 300, true, true, 250, 250 },
        { 20, true, true, 40, 40 },
        { 120.005, true, true, 120, 120 }, // within 0.01: no change
        { 128, false, true, 120, 128 },
        { 128, true, false, 128, 120 },
        { 128, false, false, 120, 120 },
    };
    for (const auto& c : cases)
    {
        // The settings outlive a pass of the loop, so both keys are removed first; otherwise the
        // "never written" row would only test whatever was left there.
        settings->removeValue ("pads.follow");
        settings->removeValue ("groove.follow");
        if (c.padsFollow)
            settings->setValue ("pads.follow", *c.padsFollow);
        if (c.grooveFollow)
            settings->setValue ("groove.follow", *c.grooveFollow);
        // setTempo changes the kit's tempo without turning following off, unlike typeTempo; the
        // first row could not reach 128 otherwise. The groove's tempo is written straight into the
        // model for the same reason, since its setBpm ends following.
        studio->tempo().setTempo (120);
        arrangeGroove ([] (Groove& g) { g.bpm = 120; });
        playDeckAt (c.deckBpm);
        // The deck's tempo is picked up on the studio's tick, not when the deck starts, so nothing
        // has changed before this line.
        tick (50);
        EXPECT_NEAR (studio->kit().bpm, c.kitBpm, 1e-6) << c.deckBpm;
        EXPECT_NEAR (studio->groove().bpm, c.grooveBpm, 1e-6) << c.deckBpm;
        // The engine holds its own copy of the tempo. A kit at 128 with an engine still at 120
        // would show one tempo and play another.
        EXPECT_NEAR (studio->padEngine().bpm(), c.kitBpm, 1e-6) << "published at once";
        // The deck is stopped and the engine run on, so that no deck is leading when the next pass
        // puts the tempos back to 120.
        harness.engine.deck (0).pause();
        harness.run (1024);
    }
}

TEST_F (ScreenOps, SavedChainsRoundTripAndSkipNamelessEntries)
{
    auto& files = studio->files();
    EXPECT_TRUE (files.savedChains().empty()) << "no file yet";
    ombrex::sampler::ChainPreset dusty, empty;
    dusty.name = "Dusty";
    // Slots 0 and 2 are filled and slot 1 is left at its default, so the comparison after reading
    // also proves that the gap survives and effects keep their slots.
    dusty.chain[0].kind = ombrex::sampler::EffectKind::crush;
    dusty.chain[0].amount = 0.7;
    dusty.chain[2].kind = ombrex::sampler::EffectKind::reverb;
    empty.name = "";
    // An empty string means success; a failure would come back as text. The nameless entry does
    // not make the write fail, it is just missing when the list is read.
    EXPECT_EQ (files.writeChains ({ dusty, empty }), "");
    const auto chains = files.savedChains();
    ASSERT_EQ (chains.size(), 1u) << "an entry without a name is skipped";
    EXPECT_EQ (chains[0], dusty);

    const auto file = studio->padsFolder().getChildFile ("chains.json");
    ASSERT_TRUE (file.existsAsFile());
    // Cut off in the middle of the array, so the JSON cannot be parsed. The reader must give an
    // empty list rather than fail or keep the chains it read earlier.
    file.replaceWithText ("{ \"chains\": [ broken");
    EXPECT_TRUE (files.savedChains().empty()) << "an unreadable file gives no chains";
}

TEST_F (ScreenOps, LayerAndShapeEdits)
{
    // The kit has one bank here, so index 5 is out of range: no change and no event.
    studio->edits().setLayer (5, true);
    EXPECT_FALSE (events.contains ("pads_layer")) << "a bank that does not exist does nothing";
    ASSERT_EQ (studio->kit().banks.size(), 1u);
    studio->edits().addBank();
    ASSERT_EQ (studio->kit().banks.size(), 2u);
    EXPECT_EQ (studio->selection().currentBank(), 1) << "a stopped pattern switches at once";
    studio->edits().setLayer (0, true);
    EXPECT_TRUE (studio->kit().banks[0].layer);
    // One bit per bank: bit 0 for the layered bank 0 and bit 1 for the current bank 1, so 1 + 2 =
    // 3.
    EXPECT_EQ (studio->padEngine().layerMask(), 3u) << "the layer plays with the current bank";
    EXPECT_TRUE (events.contains ("pads_layer"));
    studio->padsUndo().undo();
    EXPECT_FALSE (studio->kit().banks[0].layer);

    // The burst goes to the current bank, which is bank 1 since addBank; that is why the checks
    // below read banks[1].
    loadBurstOnPad (2);
    const auto soundBefore = studio->kit().banks[1].pads[2].sample;
    studio->edits().editShape (2, [] (Pad& p) { p.shape.cutoff = 0.3; });
    studio->edits().editShape (2, [] (Pad& p) { p.shape.cutoff = 0.2; });
    EXPECT_DOUBLE_EQ (studio->kit().banks[1].pads[2].shape.cutoff, 0.2);
    // A shape edit changes the settings around the sound and must leave the sample reference
    // alone.
    EXPECT_EQ (studio->kit().banks[1].pads[2].sample, soundBefore);
    studio->padsUndo().undo();
    // 1.0 is the untouched cutoff. Had the two edits been separate steps, one undo would have
    // given 0.3.
    EXPECT_DOUBLE_EQ (studio->kit().banks[1].pads[2].shape.cutoff, 1.0) << "two quick shape edits are one undo step";
    // Pad numbers -1 and 16 only have to be survived; nothing is compared afterwards.
    studio->edits().editShape (-1, [] (Pad& p) { p.shape.cutoff = 0; });
    studio->edits().editShape (16, [] (Pad& p) { p.shape.cutoff = 0; });
}

TEST_F (ScreenOps, PatternLengthClearingAndBanks)
{
    loadBurstOnPad (0);
    // Fetched again after every undo, which replaces the banks.
    auto bank = [this]() -> const Bank& { return studio->selection().bank(); };
    studio->edits().setLength (48);
    EXPECT_EQ (bank().length, 48);
    // The length is checked in the engine too, as that is where the pattern wraps.
    EXPECT_EQ (studio->padEngine().bankLength (0), 48);
    // Step 40 exists only because the length was raised to 48. Toggling it on gives the velocity
    // 110 that the undo below has to bring back.
    studio->edits().toggleStep (0, 40);
    studio->edits().editLock (0, 40, [] (StepLock& l) { l.pitch = 5; });
    studio->edits().toggleMute (0);
    // Put straight into the model, as the test only needs a lane that clearing could wrongly
    // remove.
    arrangeKit ([] (Kit& kit) { kit.banks[0].automation.push_back ({}); });
    studio->edits().clearPattern();
    EXPECT_EQ (bank().length, 48) << "the length stays";
    EXPECT_EQ (bank().steps[0][40], 0);
    EXPECT_TRUE (bank().locks[0][40].isDefault());
    EXPECT_EQ (bank().muted, 0);
    EXPECT_EQ (bank().automation.size(), 1u) << "automation lanes stay";
    // Steps and locks come back together, so clearing is one undo step although it touches several
    // parts of the bank.
    studio->padsUndo().undo();
    EXPECT_EQ (bank().steps[0][40], 110);
    EXPECT_EQ (bank().locks[0][40].pitch, 5);

    // Works on the whole pad: the locks return to their defaults while the step keeps its
    // velocity, the reverse of clearing, which drops both.
    studio->edits().resetStepDetails (0);
    EXPECT_EQ (bank().steps[0][40], 110) << "the step stays on";
    EXPECT_TRUE (bank().locks[0][40].isDefault());

    // 29 calls on top of the first bank would make 30; the calls past 26 are ignored.
    for (int b = 1; b < 30; ++b)
        studio->edits().addBank();
    EXPECT_EQ (studio->kit().banks.size(), 26u) << "at most 26 banks";

    // While the pattern plays, a new bank waits for the end of the pattern.
    arrangeKit ([] (Kit& kit) { kit.banks.resize (2); });
    // Adding banks moved the selection along, so bank 0 is made current again before the pattern
    // starts.
    studio->selection().selectBank (0, true);
    studio->playing().playPattern();
    // The engine has to have started the pattern before a bank is added. At 120 BPM a step is 6000
    // samples, so 4096 is still inside the first one and the pattern's end is far off.
    harness.run (4096);
    studio->edits().setLength (16);
    studio->edits().addBank();
    EXPECT_EQ (studio->selection().currentBank(), 0);
    // Banks 0 and 1 exist, so the new one has index 2. It is queued while bank 0 goes on playing.
    EXPECT_EQ (studio->selection().queuedBank(), 2);
    studio->playing().stopPattern();
}

TEST_F (ScreenOps, KitRackTakesNoUndoStepAndPadRackDoes)
{
    EXPECT_FALSE (studio->padsUndo().canUndo());
    studio->kitEdits().switchRackSlot (2, true);
    // Amounts are clamped to 1.0, so 1.7 is stored as 1.0.
    studio->kitEdits().setRackAmount (2, 1.7);
    EXPECT_TRUE (studio->kit().master.effects.slots[2].on);
    EXPECT_DOUBLE_EQ (studio->kit().master.effects.slots[2].amount, 1.0);
    EXPECT_FALSE (studio->padsUndo().canUndo()) << "the kit rack is not in the undo history";
    studio->kitEdits().switchRackSlot (2, false);
    studio->kitEdits().switchRackSlot (2, true);
    studio->kitEdits().switchRackSlot (7, true);
    // Compares the first and last place of the event's name in the joined list: a second report
    // would make the two positions differ.
    EXPECT_EQ (events.joinIntoString (",").indexOf ("pads_rack"), events.joinIntoString (",").lastIndexOf ("pads_rack"))
        << "reported once per run";

    loadBurstOnPad (0);
    // These two amounts merge into one undo step. The switch, the move that changes nothing and
    // the real move then take one step each, four in all, and the undos below count on that.
    studio->edits().setPadEffectAmount (0, 1, 0.2);
    studio->edits().setPadEffectAmount (0, 1, 0.3);
    studio->edits().switchPadEffect (0, 1, true);
    studio->edits().movePadEffect (0, 1, -1); // Echo is first: nothing moves
    auto rack = [this]() -> const FxRack& { return studio->kit().banks[0].pads[0].fxRack; };
    EXPECT_EQ (rack().order, ombrex::sampler::FxRack::defaultOrder);
    studio->edits().movePadEffect (0, 0, -1); // Filter, last, goes one up
    // The default order is 1, 2, 3, 0, so moving effect 0 up by one swaps it with 3.
    EXPECT_EQ (rack().order, (std::array<int, 4> { 1, 2, 0, 3 }));
    studio->padsUndo().undo();
    EXPECT_EQ (rack().order, ombrex::sampler::FxRack::defaultOrder);
    // Two undos: one for the move that changed nothing, one for the switch. The amount is still
    // 0.3 afterwards because its step lies below these.
    studio->padsUndo().undo();
    studio->padsUndo().undo();
    EXPECT_FALSE (rack().slots[1].on);
    EXPECT_DOUBLE_EQ (rack().slots[1].amount, 0.3);
    studio->padsUndo().undo();
    // 0.4 is the amount before either edit. Separate steps would have stopped at 0.2.
    EXPECT_DOUBLE_EQ (rack().slots[1].amount, 0.4) << "amount changes within a second are one step";
}

TEST_F (ScreenOps, SessionNamesStayInTheSessionsFolder)
{
    struct Case
    {
        const char* typed;
        const char* cleaned;
    };
    // Characters that file names cannot hold are dropped, then dots at the start and blanks at the
    // ends. "../../etc" loses its slashes to become "....etc" and then its leading dots, leaving
    // "etc". Dots inside a name, as in "a..b", are harmless and stay.
    const Case cases[] = {
        { "  Beat: one/two? ", "Beat onetwo" }, // the blank after the colon stays
        { "..", "" },
        { "../../etc", "etc" },
        { ".hidden", "hidden" },
        { "a..b", "a..b" },
        { "   ", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (StudioFiles::cleanName (c.typed), c.cleaned) << c.typed;
    EXPECT_EQ (StudioFiles::cleanName (juce::String::repeatedString ("x", 80)).length(), 60);

    auto& files = studio->files();
    // Cleaning leaves nothing of "..", so it is refused with the same sentence as an empty name.
    EXPECT_EQ (files.newSession ("..").message, "Give the session a name.");
    EXPECT_EQ (files.newSession ("../Escape").message, "");
    EXPECT_EQ (files.sessionName(), "Escape");
    // The session file is written in the background; without the wait the next check could run
    // before it exists.
    studio->finishBackgroundWork();
    EXPECT_TRUE (files.sessionFile ("Escape").existsAsFile());
    EXPECT_EQ (files.sessionFile ("Escape").getParentDirectory(), studio->padsFolder().getChildFile ("Sessions"));
}

TEST_F (ScreenOps, HostileNamesSaveAndReloadInsideTheirFolders)
{
    // Sessions, saved chains and phrases named after the table: each lands inside its own
    // folder under a safe name (or is refused with a sentence) and is found again after a reopen.
    const auto sessionsFolder = studio->padsFolder().getChildFile ("Sessions");
    const auto phrasesFolder = studio->grooveFolder().getChildFile ("Phrases");
    juce::AudioBuffer<float> audio (2, 4800);
    audio.clear();
    audio.setSample (0, 10, 0.5f);
    // Maps each raw name to the file name it was given, since the two can differ and the phrase
    // must be found again after the reopen.
    std::map<juce::String, juce::String> phraseFiles;
    juce::StringArray sessions;
    for (const auto& [what, name] : test::hostileNames())
    {
        SCOPED_TRACE (what);
        auto& files = studio->files();
        const auto refusal = files.newSession (name).message;
        if (refusal.isEmpty())
        {
            sessions.add (files.sessionName());
            EXPECT_TRUE (ombrex::isPlainFileName (files.sessionName())) << files.sessionName();
        }
        else
            EXPECT_TRUE (refusal == "Give the session a name." || refusal.startsWith ("There's already a session called"))
                << refusal;
        // A chain's name is text inside chains.json and not a file name, so every name of the
        // table must be accepted without an error.
        files.saveChain (name, {});
        EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
        const auto phrase = studio->phrases().writePhraseAudio (audio, name, 48000);
        ASSERT_TRUE (phrase.isNotEmpty());
        EXPECT_TRUE (ombrex::isPlainFileName (phrase)) << phrase;
        phraseFiles[name] = phrase;
        studio->finishBackgroundWork();
    }
    // The number of table names that clean to a distinct, non-empty session name. It has to be
    // updated whenever the table changes.
    EXPECT_EQ (sessions.size(), 8) << sessions.joinIntoString (", ");

    reopen();
    auto& files = studio->files();
    for (const auto& session : sessions)
    {
        EXPECT_TRUE (files.sessions().contains (session)) << session;
        EXPECT_EQ (files.sessionFile (session).getParentDirectory(), sessionsFolder);
        EXPECT_TRUE (files.sessionFile (session).existsAsFile()) << session;
        EXPECT_EQ (files.openSession (session).message, "") << session;
    }
    juce::StringArray chainNames;
    for (const auto& chain : files.savedChains())
        chainNames.add (chain.name);
    for (const auto& [what, name] : test::hostileNames())
    {
        // Mirrors how a chain's name is stored: trimmed, cut to the maximum length, then trimmed
        // again because the cut may fall just after a blank.
        const auto stored = name.trim().substring (0, StudioFiles::maxChainNameLength).trim();
        EXPECT_TRUE (chainNames.contains (stored)) << what << " in " << chainNames.joinIntoString ("|");
        EXPECT_TRUE (phrasesFolder.getChildFile (phraseFiles[name]).existsAsFile()) << what;
        EXPECT_NE (studio->samples().cachedPhrase (phraseFiles[name]), nullptr) << what << ": read back";
    }
    juce::StringArray beside;
    studio->finishBackgroundWork();
    // Not recursive, so the files inside the Sessions folder are left out and only strays directly
    // in the pads folder would show up.
    for (const auto& f : studio->padsFolder().findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*"))
        beside.add (f.getFileName());
    // The order in which a folder lists its files is not fixed, so the names are sorted before
    // they are compared as one string.
    beside.sort (false);
    EXPECT_EQ (beside.joinIntoString (", "), "chains.json, kit.json") << "nothing of a session beside its folder";
}

TEST_F (ScreenOps, SaveAsRenameAndDeleteSessions)
{
    auto& files = studio->files();
    // Goes into the starting session, My kit. Pad 0 marks that kit and pad 1, loaded below, marks
    // Beat, which lets the later checks tell whose kit is open.
    loadBurstOnPad (0);
    ASSERT_EQ (files.newSession ("Beat").message, "");
    loadBurstOnPad (1);
    EXPECT_EQ (files.saveSessionAs ("Beat copy").message, "");
    EXPECT_EQ (files.sessionName(), "Beat copy");
    EXPECT_EQ (settings->getValue ("pads.session"), "Beat copy");
    // Names are compared without regard to case, as some file systems would treat the two as one
    // file.
    EXPECT_EQ (files.saveSessionAs ("beat COPY").message, "There's already a session called beat COPY.");
    EXPECT_EQ (files.saveSessionAs (" / ").message, "Give the session a name.");
    studio->finishBackgroundWork();
    EXPECT_TRUE (files.sessionFile ("Beat").existsAsFile());
    EXPECT_TRUE (files.sessionFile ("Beat copy").existsAsFile());

    EXPECT_EQ (files.renameSession ("Beat copy").message, "") << "its own name: nothing happens";
    EXPECT_EQ (files.renameSession ("BEAT").message, "There's already a session called BEAT.");
    EXPECT_EQ (files.renameSession ("Second").message, "");
    studio->finishBackgroundWork();
    // A rename must not leave the old file behind, or the session would appear twice in the list.
    EXPECT_FALSE (files.sessionFile ("Beat copy").existsAsFile());
    EXPECT_TRUE (files.sessionFile ("Second").existsAsFile());
    EXPECT_EQ (files.sessionName(), "Second");
    EXPECT_FALSE (studio->kit().banks[0].pads[1].sample.isEmpty());

    // Deleting the current session opens the first other one, and nothing is saved back.
    EXPECT_EQ (files.deleteSession ("Second").message, "");
    studio->finishBackgroundWork();
    EXPECT_EQ (files.sessionName(), "Beat");
    EXPECT_FALSE (files.sessionFile ("Second").existsAsFile());
    EXPECT_TRUE (studio->kit().banks[0].pads[0].sample.isEmpty()) << "Beat's own kit, not My kit's";
    EXPECT_FALSE (studio->kit().banks[0].pads[1].sample.isEmpty()) << "saved into Beat before Save as";
    EXPECT_EQ (files.sessions(), (juce::StringArray { "Beat", "My kit" })) << files.sessions().joinIntoString ("|");
    EXPECT_EQ (files.deleteSession ("My kit").message, "");
    EXPECT_EQ (files.sessionName(), "Beat") << "another session's deletion opens nothing";
    EXPECT_EQ (files.deleteSession ("Beat").message, "This is your only session: make another before deleting it.");
    EXPECT_TRUE (files.sessionFile ("Beat").existsAsFile());
}

TEST_F (ScreenOps, RecordInputWithoutAMicrophoneArmsNothing)
{
    studio->sampling().recordInput (0, 2);
    // The whole list is compared, so exactly one message may be shown.
    EXPECT_EQ (errors, juce::StringArray { "Turn on MIC 1 (the decks' mixer, or Settings > Microphones) to record an input." });
    EXPECT_FALSE (studio->sampling().pendingCapture().has_value());
}

TEST_F (ScreenOps, RecordedNotesKeepTheStepLengthUnlessTold)
{
    // A key held for a step and a half while recording: 36 ticks with "pads.recFixedLength"
    // off; by default (on) the step keeps its length.
    struct Case
    {
        std::optional<bool> fixedLength;
        int len;
    };
    // A step is 24 ticks. The key is held for 9000 samples at 6000 a step, so 1.5 × 24 = 36 when
    // the held length is recorded.
    for (const auto& c : { Case { std::nullopt, 24 }, Case { true, 24 }, Case { false, 36 } })
    {
        reopen();
        settings->removeValue ("pads.recFixedLength");
        if (c.fixedLength)
            settings->setValue ("pads.recFixedLength", *c.fixedLength);
        // Keeps the tempo at 120, on which the sample positions below are based.
        settings->setValue ("pads.follow", false);
        loadBurstOnPad (0, 0.05);
        studio->playing().setRecord (true);
        // Step 0 is expected 1024 samples after the present clock, so the clock is read before the
        // pattern is started.
        const long long zero = (long long) harness.engine.sampleClock() + 1024;
        studio->playing().playPattern();
        // Runs up to an absolute sample position, so earlier runs do not add up to an error; a
        // position already passed runs nothing.
        auto runTo = [this] (long long t) {
            const auto now = (long long) harness.engine.sampleClock();
            if (t > now)
                harness.run ((int) (t - now));
        };
        runTo (zero + 4 * 6000); // step 4 at 120 BPM
        studio->playing().padDown (0, 1.0f);
        runTo (zero + 4 * 6000 + 9000);
        studio->playing().padUp (0);
        // The full velocity 1.0 is stored as 127, on step 4 where the key went down.
        EXPECT_EQ (studio->kit().banks[0].steps[0][4], 127);
        EXPECT_EQ (studio->kit().banks[0].locks[0][4].len, c.len);
        studio->playing().stopPattern();
    }
}

namespace
{
/// Counts the studio's change messages as a screen hears them.
struct ChangeCounter : juce::ChangeListener
{
    int heard = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++heard; }
};
}

// Every change the groove screen makes is one operation of the studio: it takes its own
// undo step, marks the groove changed and sends the change message, and one undo takes
// it back.
TEST_F (ScreenOps, GrooveOperationsTakeAStepMarkChangedAndBroadcast)
{
    // Two seconds at 48 kHz, which is one bar of four beats at 120 BPM, to match the phrase's
    // single bar.
    juce::AudioBuffer<float> bar (2, 96000);
    bar.clear();
    Phrase phrase;
    phrase.id = GroovePhrases::newPhraseID();
    phrase.name = "Riff";
    phrase.bars = 1;
    phrase.file = studio->phrases().writePhraseAudio (bar, phrase.name, 48000);
    arrangeGroove ([&phrase] (Groove& g) {
        g.phrases.push_back (phrase);
        g.bars = 8;
    });
    studio->grooveEdits().place (0, phrase.id, 0);
    // A reference, so the checks in the table read the groove as it is after each operation. The
    // lane count below is a copy, taken before lanes are added.
    const auto& groove = studio->groove();
    const auto& engine = studio->grooveEngine();
    const int lanes = (int) groove.tracks.size();

    struct Case
    {
        const char* what;
        std::function<void()> op;
        std::function<bool()> done;
    };
    auto& edits = studio->grooveEdits();
    // The order matters, because each operation is redone at the end of its pass and the next one
    // builds on it. The clip is moved to lane 1, bar 2 before it is removed from there, the second
    // added lane makes lanes + 2, and the phrase is renamed before it is removed, as the rename
    // check dereferences it. 0.5 has an exact binary value, so comparing with == is sound.
    const Case cases[] = {
        { "a tempo typed in", [&] { edits.setBpm (97); }, [&] { return groove.bpm == 97 && ! studio->tempo().grooveFollows(); } },
        { "the master volume", [&] { edits.setMasterVolume (0.5f); },
          [&] { return groove.masterVolume == 0.5 && engine.masterVolume() == 0.5f; } },
        { "the limiter off", [&] { edits.setLimiter (false); }, [&] { return ! groove.limiter && ! engine.isLimiterOn(); } },
        { "a lane added", [&] { edits.addTrack(); }, [&] { return (int) groove.tracks.size() == lanes + 1; } },
        { "a recording lane added", [&] { edits.addRecordingTrack(); },
          [&] { return (int) groove.tracks.size() == lanes + 2 && groove.tracks.back().recording; } },
        { "a clip moved", [&] { edits.moveClip (0, 0, 1, 2); },
          [&] { return groove.clipAt (0, 0) == nullptr && groove.clipAt (1, 2) != nullptr; } },
        { "a clip removed", [&] { edits.removeClip (1, 2); }, [&] { return groove.clipAt (1, 2) == nullptr; } },
        { "a phrase renamed", [&] { edits.renamePhrase (phrase.id, "  Lead "); },
          [&] { return groove.phrase (phrase.id)->name == "Lead"; } },
        { "a phrase removed", [&] { studio->phrases().removePhrase (phrase.id); },
          [&] { return groove.phrase (phrase.id) == nullptr; } },
    };
    ChangeCounter counter;
    studio->changes().addChangeListener (&counter);
    for (const auto& c : cases)
    {
        ms += 2000; // never merged into the step before
        studio->files().setChanged (false);
        // Delivers what the setup or the last pass's undo and redo left pending, so the count
        // below belongs to this operation alone.
        studio->changes().dispatchPendingMessages();
        counter.heard = 0;
        // A copy, unlike the reference above; a reference would change along with the groove and
        // the comparison after the undo would prove nothing.
        const auto before = studio->groove();
        c.op();
        EXPECT_TRUE (c.done()) << c.what;
        EXPECT_TRUE (studio->files().changed()) << c.what;
        // Change messages are asynchronous and several sent before delivery arrive as one, so an
        // operation made of several changes is still heard once.
        studio->changes().dispatchPendingMessages();
        EXPECT_EQ (counter.heard, 1) << c.what;
        const auto after = studio->groove();
        edits.undoGroove();
        EXPECT_EQ (studio->groove(), before) << c.what << ": one undo step takes it back";
        edits.redoGroove();
        EXPECT_EQ (studio->groove(), after) << c.what;
    }
    // The counter is a local object and must be taken off the broadcaster before it goes out of
    // scope.
    studio->changes().removeChangeListener (&counter);
}

// The pads screen's switches and recording options are the studio's: each is kept where
// the studio reads it and sends the change message; the metronome that sounds only while
// recording follows the record switch.
TEST_F (ScreenOps, PadOptionsAreKeptAndBroadcast)
{
    struct Case
    {
        const char* what;
        std::function<void()> op;
        std::function<bool()> done;
    };
    auto& playing = studio->playing();
    // Run in order on one studio. Metronome choice 2 stays silent until the next row turns
    // recording on, and is silent again when recording goes off. The typed tempo row first turns
    // following on, so that finding it off afterwards shows that typing a tempo ended it; its two
    // changes still arrive as one message.
    const Case cases[] = {
        { "follow off", [&] { studio->tempo().setPadsFollow (false); },
          [&] { return ! settings->getBoolValue ("pads.follow", true); } },
        { "a tempo typed in", [&] { studio->tempo().setPadsFollow (true), studio->tempo().typeTempo (99); },
          [&] { return studio->kit().bpm == 99 && ! studio->tempo().padsFollow(); } },
        { "the metronome while recording", [&] { playing.chooseMetronome (2); },
          [&] { return settings->getIntValue ("pads.metronome") == 2 && ! studio->padEngine().isMetronomeOn(); } },
        { "recording on", [&] { playing.setRecord (true); },
          [&] { return playing.recordOn() && studio->padEngine().isMetronomeOn(); } },
        { "recording off", [&] { playing.setRecord (false); },
          [&] { return ! playing.recordOn() && ! studio->padEngine().isMetronomeOn(); } },
        { "quantise", [&] { playing.setRecordQuantise (3); }, [&] { return playing.recordQuantise() == 3; } },
        { "fixed velocity", [&] { playing.setFixedVelocity (true); }, [&] { return playing.fixedVelocity(); } },
        { "held length", [&] { playing.setFixedLength (false); }, [&] { return ! playing.fixedLength(); } },
        { "count-in", [&] { playing.setCountInBars (2); }, [&] { return playing.countInBars() == 2; } },
        { "tools on every pad", [&] { studio->edits().setToolsOnAllPads (true); },
          [&] { return studio->edits().toolsOnAllPads(); } },
        { "automation armed", [&] { studio->automation().arm (true); }, [&] { return studio->automation().armed(); } },
        { "a modulator learning", [&] { studio->kitEdits().setLearningModulator (2); },
          [&] { return studio->kitEdits().learningModulator() == 2; } },
    };
    ChangeCounter counter;
    studio->changes().addChangeListener (&counter);
    for (const auto& c : cases)
    {
        // Clears messages left by the row before, which would otherwise be counted for this one.
        studio->changes().dispatchPendingMessages();
        counter.heard = 0;
        c.op();
        EXPECT_TRUE (c.done()) << c.what;
        studio->changes().dispatchPendingMessages();
        EXPECT_EQ (counter.heard, 1) << c.what;
    }
    studio->changes().removeChangeListener (&counter);
}
