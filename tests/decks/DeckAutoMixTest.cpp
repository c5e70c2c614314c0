// A stored mix of three generated tracks played across both decks through the real
// engine: the hand-over on the timeline's bar, gains along the transition curves,
// tempo along the timeline, the deferred load after an echo-out, users' loads.
#include "DecksHarness.h"
#include "audio/Deck.h"

using test::ClickTrack;
using test::DecksHarness;

namespace
{
ClickTrack track (double bpm, double firstBeat, double seconds)
{
    ClickTrack t;
    t.bpm = bpm;
    t.firstBeat = firstBeat;
    t.seconds = seconds;
    return t;
}

/** Three tracks at 120, 126 and 132 BPM in a mix that follows their tempos: an
    echo-out of 4 bars at bar 8, a blend of 4 bars at bar 17. */
struct MixFixture
{
    explicit MixFixture (DecksHarness& harness) : h (harness)
    {
        ids = { h.addTrack ("x", track (120.0, 0.25, 26.0)), h.addTrack ("y", track (126.0, 0.3, 26.0)),
                h.addTrack ("z", track (132.0, 0.2, 20.0)) };
        ombrex::Mix mix;
        mix.id = ombrex::newMixIdentifier();
        mix.name = "Three";
        mix.masterBPM = 124.0;
        mix.followTempo = true;
        for (auto& id : ids)
            mix.entries.push_back (ombrex::MixEntry::forTrack (id));
        mix.entries[0].transition =
            ombrex::TransitionSpec (ombrex::TransitionPreset::echoOut, 4, ombrex::TempoMatcher::RampMode::ramp);
        mix.entries[1].transition =
            ombrex::TransitionSpec (ombrex::TransitionPreset::blend, 4, ombrex::TempoMatcher::RampMode::ramp);
        mixId = mix.id;
        h.state->library().addMix (mix);
        // Heard exactly and cheaply: varispeed, full faders (kept across loads).
        for (int d = 0; d < 2; ++d)
            h.plain (d);
    }

    const ombrex::MixTimeline& timeline() const { return *h.decks->autoMix().run()->timeline; }

    /// The mix bar a deck plays at, from its clock at the start of the last callback.
    double barOf (int d, int entry) const
    {
        const auto& item = timeline().items()[(size_t) entry];
        return (h.deck (d).position() - item.firstBeat) * item.bpm / 240.0 + item.gridBar;
    }

    DecksHarness& h;
    std::vector<juce::String> ids;
    juce::String mixId;
};

/// The controller leaves a deck's rate alone while it is this close to the wanted one.
constexpr double rateDeadBand = 1.0001e-5;

/// The mean of the timeline's gains for the four stems a full-mix deck stands for.
double meanGain (const ombrex::MixTimeline& t, int entry, double bar)
{
    double sum = 0.0;
    for (auto k : ombrex::stemList (4))
        sum += t.gain (entry, k, bar);
    return sum / 4.0;
}
}

TEST (DeckAutoMix, PlaysThreeTracksAcrossBothDecksOnTheTimeline)
{
    DecksHarness h;
    MixFixture f (h);
    h.decks->autoMix().startAutoMix (f.mixId, 0);
    ASSERT_TRUE (h.decks->autoMix().run().has_value());
    ASSERT_TRUE (h.waitDecoded (0) && h.waitDecoded (1));
    ASSERT_EQ (h.eventsNamed ("auto_mix_start").size(), 1u);
    EXPECT_EQ ((int) h.eventsNamed ("auto_mix_start")[0]["tracks"], 3);
    EXPECT_EQ (h.state->screen(), Screen::liveDecks);
    const auto& tl = f.timeline();
    ASSERT_EQ (tl.transitions().size(), 2u);
    EXPECT_DOUBLE_EQ (tl.transitions()[0].startBar, 8.0);
    EXPECT_DOUBLE_EQ (tl.transitions()[1].startBar, 17.0);
    EXPECT_EQ (h.deck (1).loadedPath(), h.state->library().track (f.ids[1])->path);
    EXPECT_NEAR (h.deck (1).rate(), 120.0 / 126.0, 1e-12); // waits at the mix tempo where it comes in

    bool incomingStarted = false, sawEcho = false, deferredWaited = false;
    double firstIncomingBar = 0.0;
    int ticks = 0;
    for (; h.decks->autoMix().run().has_value() && ticks < 8000; ++ticks)
    {
        h.play (512.0 * 1000.0 / 48000.0, true);
        if (! h.decks->autoMix().run().has_value())
            break;
        // The test renders far faster than real time: give a freshly prepared deck the
        // decoding time it has in a real set (seconds before its transition).
        ASSERT_TRUE (h.waitDecoded (0) && h.waitDecoded (1));
        const auto& run = *h.decks->autoMix().run();
        const auto& t = *run.timeline;
        const int lead = run.deck, in = 1 - lead;
        const int entry = run.currentEntry;
        const double bar = f.barOf (lead, entry);
        const double tempo = t.tempo (bar);

        // The leading deck plays at the timeline's tempo (rate changes below 1e-5 are not sent).
        EXPECT_NEAR (h.deck (lead).rate(), tempo / t.items()[(size_t) entry].bpm, rateDeadBand) << bar;

        if (run.transitionStarted && h.deck (in).isPlaying() && h.deck (in).renderClock().has_value())
        {
            // Both decks on the same bar and tempo, from the first callback the incoming one plays.
            const double inBar = f.barOf (in, entry + 1);
            if (! incomingStarted && entry == 0)
            {
                incomingStarted = true;
                firstIncomingBar = bar;
            }
            // (The incoming deck starts on the frame the leader reaches the bar: within one frame.)
            EXPECT_NEAR (inBar, bar, 5e-5) << "entry " << entry;
            EXPECT_NEAR (h.deck (in).rate(), tempo / t.items()[(size_t) entry + 1].bpm, rateDeadBand);
            // The gains the audio thread reads follow the transition's curves.
            EXPECT_NEAR (h.deck (lead).controls().voiceGains[0].load(), meanGain (t, entry, bar), 1e-6);
            EXPECT_NEAR (h.deck (in).controls().voiceGains[0].load(), meanGain (t, entry + 1, bar), 1e-6);
            if (entry == 0 && bar >= 8.0)
                sawEcho = sawEcho || h.deck (lead).controls().transitionEchoAmount.load() == 45.0f;
        }
        if (run.pendingPrepare)
        {
            // After the echo-out the old deck keeps X (its echo tail) until bar 14.
            deferredWaited = true;
            EXPECT_EQ (h.deck (run.pendingDeck).loadedPath(), h.state->library().track (f.ids[0])->path);
            EXPECT_LT (bar, 14.0 + 0.05);
            EXPECT_FALSE (run.transitionStarted);
        }
    }
    EXPECT_FALSE (h.decks->autoMix().run().has_value()) << "the run ends with the last track";
    EXPECT_TRUE (incomingStarted);
    EXPECT_GE (firstIncomingBar, 8.0);
    EXPECT_LT (firstIncomingBar, 8.0 + 0.05);
    EXPECT_TRUE (sawEcho);
    EXPECT_TRUE (deferredWaited);
    // Z played on deck A to its end; the decks' gain maps are cleared.
    EXPECT_EQ (h.deck (0).loadedPath(), h.state->library().track (f.ids[2])->path);
    EXPECT_TRUE (h.deck (0).stemGains().empty());
    EXPECT_TRUE (h.deck (1).stemGains().empty());
}

TEST (DeckAutoMix, TheOutgoingTrackFadesOutAndTheIncomingInAcrossABlend)
{
    DecksHarness h;
    MixFixture f (h);
    h.decks->autoMix().startAutoMix (f.mixId, 1); // Y on deck A from the start of its transition, Z on deck B
    ASSERT_TRUE (h.waitDecoded (0) && h.waitDecoded (1));
    EXPECT_NEAR (h.deck (0).position(), 0.3, 1e-9);
    EXPECT_EQ (h.deck (1).loadedPath(), h.state->library().track (f.ids[2])->path);

    std::vector<std::pair<double, std::pair<float, float>>> seen; // bar, (outgoing, incoming)
    while (h.decks->autoMix().run().has_value() && h.decks->autoMix().run()->currentEntry == 1)
    {
        h.play (512.0 * 1000.0 / 48000.0, true);
        if (h.decks->autoMix().run().has_value() && h.decks->autoMix().run()->transitionStarted)
            seen.push_back (
                { f.barOf (0, 1), { h.deck (0).controls().voiceGains[0].load(), h.deck (1).controls().voiceGains[0].load() } });
        ASSERT_LT (h.framesRun, 48000 * 60);
    }
    ASSERT_FALSE (seen.empty());
    // Armed less than a second before the blend: the outgoing deck is still at full, the incoming silent.
    EXPECT_LT (seen.front().first, 17.0);
    EXPECT_FLOAT_EQ (seen.front().second.first, 1.0f);
    EXPECT_FLOAT_EQ (seen.front().second.second, 0.0f);
    // At the end of the blend the two have changed places.
    EXPECT_NEAR (seen.back().first, 21.0, 0.02);
    EXPECT_LT (seen.back().second.first, 0.02f);
    EXPECT_GT (seen.back().second.second, 0.98f);
    // After the hand-over deck B leads at Z's own tempo; deck A stopped.
    h.play (200.0, true);
    ASSERT_TRUE (h.decks->autoMix().run().has_value());
    EXPECT_EQ (h.decks->autoMix().run()->deck, 1);
    EXPECT_FALSE (h.deck (0).isPlaying());
    EXPECT_NEAR (h.deck (1).rate(), 1.0, rateDeadBand);
    EXPECT_FLOAT_EQ (h.deck (1).controls().voiceGains[0].load(), 1.0f);
}

TEST (DeckAutoMix, StartingAtTheLastEntryPlaysItAloneToItsEnd)
{
    DecksHarness h;
    MixFixture f (h);
    h.decks->autoMix().startAutoMix (f.mixId, 2);
    ASSERT_TRUE (h.decks->autoMix().run().has_value());
    EXPECT_TRUE (h.deckState (1).trackId.isEmpty());
    ASSERT_TRUE (h.waitDecoded (0));
    h.deck (0).seek (19.0);
    for (int i = 0; i < 400 && h.decks->autoMix().run().has_value(); ++i)
        h.play (512.0 * 1000.0 / 48000.0, true);
    EXPECT_FALSE (h.decks->autoMix().run().has_value());
    EXPECT_FALSE (h.deck (0).isPlaying());

    // Start indexes out of range and missing tracks start nothing (the event is still sent).
    h.decks->autoMix().startAutoMix (f.mixId, 3);
    h.decks->autoMix().startAutoMix (f.mixId, -1);
    h.decks->autoMix().startAutoMix ("no such mix", 0);
    EXPECT_FALSE (h.decks->autoMix().run().has_value());
    h.state->library().mix (h.state->library().mixes().back().id)->entries[1].track = "gone";
    h.decks->autoMix().startAutoMix (f.mixId, 0);
    EXPECT_FALSE (h.decks->autoMix().run().has_value());
    EXPECT_EQ (h.eventsNamed ("auto_mix_start").size(), 4u);
}

TEST (DeckAutoMix, UsersLoadsChangeWhatComesNextButNeverWhatPlays)
{
    DecksHarness h;
    MixFixture f (h);
    const auto other = h.addTrack ("w", track (124.0, 0.1, 26.0));
    h.decks->autoMix().startAutoMix (f.mixId, 0);
    const auto& run = *h.decks->autoMix().run();

    h.decks->loader().userLoad (other, 0);
    EXPECT_EQ (
        h.deckState (0).status,
        juce::String (juce::CharPointer_UTF8 ("Deck A is playing the mix \xe2\x80\x94 load onto deck B to change what's next")));
    EXPECT_EQ (h.deckState (0).trackId, f.ids[0]);

    h.decks->loader().userLoad (other, 1);
    EXPECT_EQ (h.deckState (1).status, "Up next in the mix");
    EXPECT_EQ (run.trackIds[1], other);
    EXPECT_EQ (h.deckState (1).trackId, other);
    EXPECT_NEAR (h.deck (1).rate(), 120.0 / 124.0, 1e-12);
    EXPECT_EQ (run.trackIds.size(), 3u);

    // Less than a second before the first transition the incoming deck is armed: too late to change it.
    ASSERT_TRUE (h.waitDecoded (0) && h.waitDecoded (1));
    const auto first = f.timeline().items()[0];
    h.deck (0).seek ((7.7 - first.gridBar) * 240.0 / first.bpm + first.firstBeat);
    for (int i = 0; i < 100 && ! run.transitionStarted; ++i)
        h.play (10.0, true);
    ASSERT_TRUE (run.transitionStarted);
    h.decks->loader().userLoad (f.ids[2], 1);
    EXPECT_EQ (h.deckState (1).status, "Wait for the transition to finish, then load the next track");
    EXPECT_EQ (run.trackIds[1], other);

    // On the last entry a load appends a bass swap and a new entry.
    h.decks->autoMix().startAutoMix (f.mixId, 2);
    ASSERT_EQ (h.decks->autoMix().run()->currentEntry, 2);
    h.decks->loader().userLoad (other, 1);
    ASSERT_EQ (run.trackIds.size(), 4u);
    ASSERT_EQ (run.transitions.size(), 3u);
    EXPECT_EQ (run.transitions.back().preset, ombrex::TransitionPreset::bassSwap);
    EXPECT_EQ (run.timeline->items().size(), 4u);
}

TEST (DeckAutoMix, StemLevelsEditedInTheStoredMixReachTheRunningDecks)
{
    DecksHarness h;
    MixFixture f (h);
    h.decks->autoMix().startAutoMix (f.mixId, 0);
    ASSERT_TRUE (h.waitDecoded (0) && h.waitDecoded (1));
    h.play (100.0, true);
    EXPECT_FLOAT_EQ (h.deck (0).controls().voiceGains[0].load(), 1.0f);
    EXPECT_FALSE (h.decks->autoMix().gains (0).mixGainsShown);
    EXPECT_TRUE (h.decks->autoMix().autoMixDescription (0).endsWith (" lv -"));

    h.state->library().mix (h.state->library().mixes().back().id)->entries[0].stemGains[ombrex::StemKind::vocals] = 0.5;
    h.play (20.0, true);
    EXPECT_FLOAT_EQ (h.deck (0).controls().voiceGains[0].load(), 0.875f);
    EXPECT_TRUE (h.decks->autoMix().gains (0).mixGainsShown);
    EXPECT_TRUE (h.decks->autoMix().autoMixDescription (0).startsWith ("A x play 1 t "));
    EXPECT_TRUE (h.decks->autoMix().autoMixDescription (0).endsWith (" lv 0.50,1.00,1.00,1.00"));

    h.decks->autoMix().stopAutoMix();
    EXPECT_TRUE (h.deck (0).isPlaying()); // stopping leaves the decks playing
    EXPECT_FLOAT_EQ (h.deck (0).controls().voiceGains[0].load(), 1.0f);
}
