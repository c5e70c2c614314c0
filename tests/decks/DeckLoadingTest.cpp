// Loading tracks onto the decks: grid, cues and stems; split requests; files that are
// imported first or cannot be loaded; the stem pads; grid and stem changes while loaded.
#include "DecksHarness.h"
#include "audio/Deck.h"
#include "stems/StemService.h"

using test::ClickTrack;
using test::DecksHarness;

namespace
{
juce::File testModels()
{
    return juce::File (TAMBERLO_TEST_MODELS);
}
}

TEST (DeckLoading, BringsTheGridCuesAndStemsAndResetsThePerTrackState)
{
    DecksHarness h;
    ClickTrack spec;
    spec.bpm = 125.0;
    spec.firstBeat = 0.3;
    const auto id = h.addTrack ("split", spec);
    h.writeStems (id, 4, 3.0, { 0.1f, 0.2f, 0.3f, 0.4f });
    h.state->library().edit (id, [] (ombrex::Track& t) {
        t.stemStatus = ombrex::StemStatus::ready;
        t.cuePoint = 1.5;
        t.hotCues[3] = 4.0;
        t.hotCueLoops[3] = 2.0;
    });
    const auto* t = h.state->library().track (id);

    // Leftovers of the previous track, and settings loading keeps.
    const auto previous = h.addTrack ("previous", spec);
    t = h.state->library().track (id); // adding a track may move the library's others
    h.writeStems (previous, 4, 3.0, { 0.1f });
    h.state->library().edit (previous, [&] (ombrex::Track& t) { t.stemStatus = ombrex::StemStatus::ready; });
    h.decks->loader().load (previous, 0, false);
    h.decks->tempo().setPitch (0, 4.0);
    h.decks->loops().toggleLoop (0, 4);
    h.decks->stemPads().stemPad (0, 1);
    h.decks->headphones().toggleCue (0); // no headphone output: a status text
    h.decks->tempo().setKeyLock (0, false);
    h.decks->tempo().setPitchRange (0, 16.0);
    h.decks->mixer().setEq (0, live::Mixer::Band::low, -0.5);
    h.decks->mixer().toggleEffect (0, Deck::Effect::echo);
    h.deck (0).controls().fxMask.store (5);
    const auto& s = h.deckState (0);
    const auto& stems = h.stemState (0);
    const auto& transport = h.transportState (0);
    const auto& tempo = h.tempoState (0);
    const auto& loops = h.loopState (0);
    ASSERT_TRUE (loops.loopStart.has_value() && loops.lastLoop.has_value() && stems.stemMuted[1] && s.status.isNotEmpty());
    ASSERT_DOUBLE_EQ (tempo.pitch, 4.0);

    h.decks->loader().load (id, 0, true);
    auto& deck = h.deck (0);
    EXPECT_EQ (s.trackId, id);
    ASSERT_TRUE (deck.stemMode());
    EXPECT_EQ (deck.voiceKinds(), ombrex::stemList (4));
    EXPECT_EQ (deck.grid(), t->grid());
    EXPECT_DOUBLE_EQ (deck.position(), 1.5);
    EXPECT_DOUBLE_EQ (deck.rate(), 1.0);
    EXPECT_EQ (transport.hotCues[3], std::optional<double> (4.0));
    EXPECT_EQ (transport.hotCueLoops[3], std::optional<double> (2.0));
    EXPECT_DOUBLE_EQ (tempo.pitch, 0.0);
    EXPECT_FALSE (loops.loopStart.has_value());
    EXPECT_FALSE (loops.lastLoop.has_value());
    EXPECT_FALSE (stems.stemMuted[1]);
    EXPECT_TRUE (s.status.isEmpty());
    EXPECT_EQ (deck.controls().fxMask.load(), 0u);
    EXPECT_FALSE (tempo.keyLock);
    EXPECT_FALSE (deck.keyLock());
    EXPECT_DOUBLE_EQ (tempo.pitchRange, 16.0);
    EXPECT_FLOAT_EQ (deck.controls().eqLowDb.load(), -13.0f);
    EXPECT_TRUE (deck.controls().echoOn.load());
    EXPECT_EQ (h.state->screen(), Screen::liveDecks);

    // The stems really play: the four levels add up at the master (equaliser and
    // echo back to neutral, so the constant levels pass unchanged).
    ASSERT_TRUE (h.waitDecoded (0));
    h.decks->mixer().setEq (0, live::Mixer::Band::low, 0.0);
    h.decks->mixer().toggleEffect (0, Deck::Effect::echo);
    h.plain (0);
    h.decks->transport().togglePlay (0);
    h.run (4096);
    EXPECT_NEAR (h.outputs[0][4000], 1.0f, 1e-4f);

    // A stem pad mutes its stem and a second tap brings it back.
    h.decks->stemPads().stemPad (0, 3);
    EXPECT_TRUE (stems.stemMuted[3]);
    h.clearOutputs();
    h.run (4096);
    EXPECT_NEAR (h.outputs[0][4000], 0.6f, 1e-4f);
    h.decks->stemPads().stemPad (0, 3);
    h.decks->stemPads().stemPad (0, 5); // beyond the deck's four stems: nothing
    EXPECT_FALSE (stems.stemMuted[3]);
    EXPECT_FALSE (stems.stemMuted[5]);
}

TEST (DeckLoading, AnUnsplitTrackAsksForOneSplitWithTheStemCountThatCanRun)
{
    const auto splitting = juce::String::fromUTF8 ("Splitting stems\xe2\x80\xa6 the pads light up when it's done");
    // Six stems asked for without their model: the deck says the split uses four, and why.
    const auto fallingBack = juce::String::fromUTF8 (
        "Splitting into 4 stems\xe2\x80\xa6 the pads light up when it's done. The 6-stem model isn't installed, so splits "
        "use the 4-stem model: vocals, drums, bass and other (the guitar and piano are in other).");
    struct Case
    {
        bool sixInstalled;
        int configured;
        int expected;
        juce::String status; ///< what a stem pad's tap says while the split runs
    };
    for (const auto& c : { Case { true, 6, 6, splitting }, Case { false, 6, 4, fallingBack }, Case { true, 4, 4, splitting } })
    {
        SCOPED_TRACE (c.configured);
        DecksHarness h;
        test::ScopedEnv four ("OMBREX_STEM_MODEL", testModels().getChildFile ("htdemucs.onnx").getFullPathName());
        test::ScopedEnv six ("OMBREX_STEM_MODEL_6S",
                             c.sixInstalled ? testModels().getChildFile ("htdemucs_6s.onnx").getFullPathName()
                                            : h.media.getChildFile ("none.onnx").getFullPathName());
        h.state->stems().setStemCount (c.configured);
        const auto id = h.addTrack ("unsplit");
        h.decks->loader().load (id, 1, false);
        EXPECT_EQ (h.state->library().track (id)->stemStatus, ombrex::StemStatus::splitting);
        EXPECT_EQ (h.state->stems().splitStemCount (id), c.expected);
        h.decks->loader().load (id, 0, false); // already being split: nothing more is queued
        EXPECT_EQ (h.state->stems().splitStemCount (id), c.expected);
        EXPECT_FALSE (h.deck (1).stemMode());
        h.decks->stemPads().stemPad (1, 0);
        EXPECT_EQ (h.deckState (1).status, c.status);
        h.state->stems().cancel (juce::StringArray (id));
    }
}

TEST (DeckLoading, WithoutAModelTheTrackLoadsWholeAndAStemPadSaysWhy)
{
    DecksHarness h;
    test::ScopedEnv four ("OMBREX_STEM_MODEL", h.media.getChildFile ("none4.onnx").getFullPathName());
    test::ScopedEnv six ("OMBREX_STEM_MODEL_6S", h.media.getChildFile ("none6.onnx").getFullPathName());
    const auto id = h.addTrack ("unsplit");
    h.decks->loader().load (id, 0, false);
    EXPECT_EQ (h.deckState (0).trackId, id);
    EXPECT_EQ (h.state->library().track (id)->stemStatus, ombrex::StemStatus::notSplit);
    EXPECT_TRUE (h.errorsSoFar().isEmpty()); // loading does not report the missing model
    h.decks->stemPads().stemPad (0, 0);
    ASSERT_EQ (h.errorsSoFar().size(), 1);
    EXPECT_TRUE (h.errorsSoFar()[0].contains ("htdemucs"));
    EXPECT_EQ (h.boxes.back().kind, ombrex::BoxKind::guidance) << "a model to install is what to do, not a failure";
    EXPECT_EQ (h.boxes.back().title, "Separation model missing");
    EXPECT_TRUE (h.deckState (0).status.isEmpty());
}

TEST (DeckLoading, AFileOutsideTheLibraryIsImportedFirstAndGetsItsGridWhenAnalysed)
{
    DecksHarness h;
    const auto file = h.media.getChildFile ("Someone - Dropped.wav");
    test::DecksHarness::writeClickTrack (file, {});
    h.decks->loader().loadFile (file, 1);
    auto* t = h.state->library().trackWithFile (file);
    ASSERT_NE (t, nullptr);
    const auto id = t->id;
    EXPECT_EQ (h.deckState (1).trackId, id);
    EXPECT_EQ (h.deck (1).loadedPath(), file.getFullPathName());

    // The analysis runs in the background; the tick gives the deck the grid it finds.
    for (int i = 0; i < 6000 && h.state->library().track (id)->analysis != ombrex::AnalysisState::done; ++i)
        test::pumpMessages (5);
    ASSERT_EQ (h.state->library().track (id)->analysis, ombrex::AnalysisState::done);
    ASSERT_TRUE (h.state->library().track (id)->bpm.has_value());
    h.advance (16.0);
    EXPECT_EQ (h.deck (1).grid(), h.state->library().track (id)->grid());

    // Loading the same file again finds the track instead of importing it twice.
    const auto count = h.state->library().tracks().size();
    h.decks->loader().loadFile (file, 0);
    EXPECT_EQ (h.state->library().tracks().size(), count);
    EXPECT_EQ (h.deckState (0).trackId, id);
}

TEST (DeckLoading, WhatCannotLoadIsReportedAndTheDeckKeepsItsTrack)
{
    DecksHarness h;
    const auto kept = h.addTrack ("kept");
    h.decks->loader().load (kept, 0, false);
    const auto path = h.deck (0).loadedPath();

    const auto gone = h.addTrack ("gone");
    juce::File (h.state->library().track (gone)->path).deleteFile();
    h.decks->loader().load (gone, 0, false);
    ASSERT_EQ (h.errorsSoFar().size(), 1);
    EXPECT_EQ (h.errorsSoFar()[0], "Couldn't load gone: the file is missing.");
    EXPECT_EQ (h.deckState (0).trackId, kept);
    EXPECT_EQ (h.deck (0).loadedPath(), path);

    // A library track whose file is no longer audio (damaged, or replaced by other data).
    const auto damaged = h.addTrack ("damaged");
    juce::File (h.state->library().track (damaged)->path).replaceWithText ("RIFF but not really a wave file");
    h.decks->loader().load (damaged, 0, false);
    ASSERT_EQ (h.errorsSoFar().size(), 2);
    EXPECT_EQ (h.errorsSoFar()[1], "Couldn't load damaged: the file can't be read as audio.");
    EXPECT_EQ (h.deckState (0).trackId, kept);
    EXPECT_EQ (h.deck (0).loadedPath(), path);

    const auto text = h.media.getChildFile ("notes.txt");
    text.replaceWithText ("not audio");
    h.decks->loader().loadFile (text, 0);
    EXPECT_EQ (h.deckState (0).status, "Couldn't open notes.txt");
    EXPECT_EQ (h.deckState (0).trackId, kept);

    h.decks->loader().load ("no such track", 0, false);
    EXPECT_EQ (h.deckState (0).trackId, kept);
}

TEST (DeckLoading, AnEditedGridReachesTheLoadedDeckAtTheNextTick)
{
    DecksHarness h;
    const auto id = h.addTrack ("a");
    h.decks->loader().load (id, 0, false);
    h.state->library().edit (id, [] (ombrex::Track& t) {
        t.bpm = 121.0;
        t.gridAnchors.push_back ({ 8.0, 4.2 });
    });
    const auto* t = h.state->library().track (id);
    h.advance (16.0);
    ASSERT_TRUE (h.deck (0).grid().has_value());
    EXPECT_EQ (*h.deck (0).grid(), *t->grid());
    EXPECT_DOUBLE_EQ (h.deck (0).controls().gridTempo.load(), 121.0);
    h.state->library().edit (id, [] (ombrex::Track& track) { track.bpm.reset(); });
    h.advance (16.0);
    EXPECT_FALSE (h.deck (0).grid().has_value());
    EXPECT_DOUBLE_EQ (h.deck (0).controls().gridTempo.load(), 0.0);
}

TEST (DeckLoading, AFinishedSplitChangesThePlayingDeckOverToItsStems)
{
    DecksHarness h;
    const auto id = h.addTrack ("a");
    h.decks->loader().load (id, 0, false);
    ASSERT_TRUE (h.waitDecoded (0));
    h.plain (0);
    auto& deck = h.deck (0);
    const auto& stems = h.stemState (0);
    const auto& loops = h.loopState (0);
    deck.seek (3.0);
    h.decks->transport().togglePlay (0);
    h.play (100.0);
    h.decks->tempo().setPitch (0, 2.0);
    h.decks->loops().toggleLoop (0, 8);

    h.writeStems (id, 4, 20.0, { 0.1f });
    h.state->library().edit (id, [&] (ombrex::Track& t) { t.stemStatus = ombrex::StemStatus::ready; });
    const double before = deck.position();
    h.advance (1001.0);
    // The deck plays its track while the stems decode, and takes them once they are ready.
    EXPECT_FALSE (deck.stemMode());
    ASSERT_TRUE (h.waitStemChange (0));
    ASSERT_TRUE (deck.stemMode());
    EXPECT_NEAR (deck.position(), before, 1e-9);
    EXPECT_DOUBLE_EQ (deck.rate(), 1.02);
    EXPECT_TRUE (deck.isPlaying());
    h.run (48000 * 5);
    EXPECT_TRUE (deck.isPlaying());
    EXPECT_GE (deck.position(), *loops.loopStart); // still looping
    EXPECT_LT (deck.position(), *loops.loopStart + 4.0);

    // A later split with more stems changes over again: the mutes of the old stem list
    // go, the stem held solo stays solo, and the crossfader stem effect reaches the new
    // stems (bass at half with the crossfader in the middle).
    h.decks->mixer().setFaderFX (1);
    h.decks->stemPads().stemPad (0, 0);
    ASSERT_TRUE (stems.stemMuted[0]);
    h.decks->stemPads().stemPadDown (0, 1);
    ASSERT_TRUE (test::waitUntil ([&] { return stems.soloStem == 1; }));
    h.writeStems (id, 6, 20.0, { 0.1f });
    h.advance (1001.0);
    ASSERT_TRUE (h.waitStemChange (0));
    EXPECT_EQ (deck.voiceKinds(), ombrex::stemList (6));
    EXPECT_FALSE (stems.stemMuted[0]);
    EXPECT_EQ (stems.soloStem, 1);
    EXPECT_EQ (deck.soloVoice(), 1);
    for (int v = 0; v < 6; ++v)
        EXPECT_FLOAT_EQ (deck.controls().voiceGains[(size_t) v + 1].load(), v == 1 ? 1.0f : 0.0f) << v;
    h.decks->stemPads().stemPadUp (0, 1);
    for (int v = 0; v < 6; ++v)
        EXPECT_FLOAT_EQ (deck.controls().voiceGains[(size_t) v + 1].load(),
                         deck.voiceKinds()[(size_t) v] == ombrex::StemKind::bass ? 0.5f : 1.0f)
            << v;
}

TEST (DeckLoading, TheBroadcastControllerIsMadeOnce)
{
    DecksHarness h;
    EXPECT_EQ (&h.decks->broadcaster(), &h.decks->broadcaster());
}

TEST (DeckLoading, PausedDecksTakeTheStemsOfTheTracksTheyHoldWhateverTheOrder)
{
    // Splits finish one after another while nothing plays and the clock stands still:
    // each is announced by the library, and a deck takes the stems of the track it holds
    // then, never those of a track it held before.
    struct Load
    {
        int deck;
        int track;               ///< 0, 1 or 2: the tracks X, Y, Z
        bool afterSplit = false; ///< loaded once the splits before it are done
    };
    struct Case
    {
        const char* name;
        std::vector<Load> loads;
    };
    const Case cases[] {
        { "X on A, Y on B, Z on A while they split", { { 0, 0 }, { 1, 1 }, { 0, 2 } } },
        { "X on A, Z on A, then Y on B", { { 0, 0 }, { 0, 2 }, { 1, 1 } } },
        { "Y on B, X on A, Z on A", { { 1, 1 }, { 0, 0 }, { 0, 2 } } },
        { "X on A, Y on B, Z on A once they are split", { { 0, 0 }, { 1, 1 }, { 0, 2, true } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DecksHarness h;
        test::ScopedEnv four ("OMBREX_STEM_MODEL", testModels().getChildFile ("htdemucs.onnx").getFullPathName());
        test::ScopedEnv six ("OMBREX_STEM_MODEL_6S", testModels().getChildFile ("htdemucs_6s.onnx").getFullPathName());
        h.state->stems().setStemCount (4);
        ClickTrack spec;
        spec.seconds = 4.0;
        const juce::String ids[] { h.addTrack ("X", spec), h.addTrack ("Y", spec), h.addTrack ("Z", spec) };
        const auto split = [&] (int from, int to) {
            return test::waitUntil (
                [&] {
                    for (int t = from; t < to; ++t)
                        if (h.state->library().track (ids[t])->stemStatus != ombrex::StemStatus::ready)
                            return false;
                    return true;
                },
                120000);
        };
        int held[2] = { -1, -1 };
        for (const auto& load : c.loads)
        {
            if (load.afterSplit)
            {
                ASSERT_TRUE (split (0, 2));
            }
            h.decks->loader().load (ids[load.track], load.deck, false);
            held[load.deck] = load.track;
        }
        ASSERT_TRUE (split (0, 3));
        // Only the message loop runs from here: the decks' own timer, no clock moving on.
        for (int d = 0; d < 2; ++d)
        {
            SCOPED_TRACE (d == 0 ? "deck A" : "deck B");
            const auto* t = h.state->library().track (ids[held[d]]);
            EXPECT_TRUE (test::waitUntil ([&] { return h.deck (d).stemMode() && ! h.deck (d).isDecoding(); }, 30000));
            EXPECT_EQ (h.deckState (d).trackId, t->id);
            EXPECT_EQ (h.deck (d).loadedPath(), t->path);
            EXPECT_EQ (h.deck (d).voiceKinds(), ombrex::stemList (4));
            EXPECT_FALSE (h.deck (d).isPlaying());
        }
    }
}
