// Sync (tempo and phase), the pitch range widening, sync lock, tempo blend, the live
// deck and the crossfader stem effect, through the real engine.
#include "DecksHarness.h"
#include "audio/Deck.h"
#include <algorithm>

using test::ClickTrack;
using test::DecksHarness;

namespace
{
// Loads click tracks of chosen tempo and first beat onto two decks, plays them through the engine
// and checks how the controller matches tempo and phase, widens the pitch range, and lets the
// crossfader steer tempo, live deck and stem gains. A test loads and decodes both decks first,
// then starts them and renders a block, so that both have a render clock to read. Tempo is checked
// through each deck's rate. Phase is checked by turning both clock positions into beats on their
// grids and comparing the fractions. Deck 0 is the leader and deck 1 the follower.
ClickTrack at (double bpm, double firstBeat = 0.25, double seconds = 20.0)
{
    ClickTrack t;
    t.bpm = bpm;
    t.firstBeat = firstBeat;
    t.seconds = seconds;
    return t;
}

// Waits for the decode before going on. A failed ASSERT leaves only this helper, so the calling
// test carries on with the deck as it is.
void loadPlain (DecksHarness& h, int d, const ClickTrack& spec)
{
    h.decks->loader().load (h.addTrack (d == 0 ? "a" : "b", spec), d, false);
    ASSERT_TRUE (h.waitDecoded (d));
    h.plain (d);
}

// The single block gets both decks going in the engine before a test reads rates or clocks.
void playBoth (DecksHarness& h)
{
    h.decks->transport().togglePlay (0);
    h.decks->transport().togglePlay (1);
    h.run (512);
}

// The fraction of the beat, from 0 up to but not including 1. Floor keeps it so before the first
// beat too: -0.25 gives 0.75.
double phase (double beat)
{
    return beat - std::floor (beat);
}
}

TEST (DeckSync, MatchesTempoAndKeepsTheBeatsTogether)
{
    DecksHarness h;
    loadPlain (h, 0, at (120.0, 0.25));
    loadPlain (h, 1, at (126.0, 0.37));
    // Starts deck B elsewhere in its beat, so that sync has a phase error to correct as well as a
    // tempo.
    h.deck (1).seek (1.0);
    playBoth (h);
    h.run (48000);

    h.decks->tempo().sync (1);
    auto& b = h.deckState (1);
    const auto& bTempo = h.tempoState (1);
    EXPECT_NEAR (h.deck (1).rate(), 120.0 / 126.0, 1e-12);
    // Pitch is the rate as a percentage away from normal: 120 / 126 is about -4.76 %, inside the 8
    // % range.
    EXPECT_NEAR (bTempo.pitch, (120.0 / 126.0 - 1.0) * 100.0, 1e-9);
    EXPECT_TRUE (bTempo.synced);
    EXPECT_TRUE (b.status.isEmpty()); // within the range, no multiple: nothing to say
    EXPECT_EQ (h.eventsNamed ("deck_sync").size(), 1u);
    EXPECT_NEAR (*h.decks->tempo().effectiveBPM (1), 120.0, 1e-9);

    // Beat by beat for eight beats, deck B's beat phase stays on deck A's.
    const auto ga = *h.deck (0).grid();
    const auto gb = *h.deck (1).grid();
    for (int beat = 0; beat < 8; ++beat)
    {
        // 24000 frames are half a second, one beat at the shared 120 BPM.
        h.run (24000);
        const auto ca = h.deck (0).renderClock();
        const auto cb = h.deck (1).renderClock();
        ASSERT_TRUE (ca.has_value() && cb.has_value());
        // The two positions can only be compared if they belong to the same moment of output.
        ASSERT_EQ (ca->sampleTime, cb->sampleTime);
        double d = phase (ga.beatAt (ca->position)) - phase (gb.beatAt (cb->position));
        // Takes the short way round the beat: phases of 0.99 and 0.01 differ by 0.98, which
        // becomes -0.02.
        d -= std::round (d);
        EXPECT_NEAR (d, 0.0, 2e-3) << beat;
    }
}

TEST (DeckSync, StatusTextsRangeWideningAndMultiples)
{
    // The leader's tempo goes on deck A and the own tempo on deck B, which is the deck that syncs.
    struct Case
    {
        double own, leader;
        juce::String status;
        double range; ///< the pitch range afterwards
        double rate;
    };
    // Half and double the leader's tempo are candidates too, and the closest ratio wins. For 60
    // against 128 that is 64, or +6.7 %, which fits the 8 % range. For 100 against 140 the direct
    // 1.4 is preferred to 0.7, and its +40 % needs the 50 % range.
    const Case cases[] = {
        { 128.0, 64.0, "Matched at double time", 8.0, 1.0 },
        // Half the leader's tempo, although the deck speeds up: named by the multiple, not the ratio.
        { 60.0, 128.0, "Matched at half time", 8.0, 64.0 / 60.0 },
        { 120.0, 132.0,
          juce::String (juce::CharPointer_UTF8 ("Pitch range widened to \xc2\xb1"
                                                "16% to match")),
          16.0, 1.1 },
        { 100.0, 140.0,
          juce::String (juce::CharPointer_UTF8 ("Pitch range widened to \xc2\xb1"
                                                "50% to match")),
          50.0, 1.4 },
        { 120.0, 123.0, {}, 8.0, 123.0 / 120.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.own) + " to " + juce::String (c.leader));
        // A fresh harness for each case, so that a range widened and saved in one does not carry
        // over to the next.
        DecksHarness h;
        loadPlain (h, 0, at (c.leader));
        loadPlain (h, 1, at (c.own));
        playBoth (h);
        h.decks->tempo().sync (1);
        EXPECT_EQ (h.deckState (1).status, c.status);
        EXPECT_DOUBLE_EQ (h.tempoState (1).pitchRange, c.range);
        EXPECT_NEAR (h.deck (1).rate(), c.rate, 1e-9);
        // A widened range is saved; an unwidened one is left as it was.
        EXPECT_DOUBLE_EQ (h.state->settings()->getDoubleValue ("decks.pitchRangeB", 8.0), c.range);
    }
}

TEST (DeckSync, TooFarApartChangesNothingAndMissingTempoIsNamed)
{
    DecksHarness h;
    loadPlain (h, 0, at (200.0));
    loadPlain (h, 1, at (60.0));
    playBoth (h);
    h.decks->tempo().sync (1);
    // From 60 to 200 is +233 %, and even half the leader's tempo, 100, is +66.7 %, more than the
    // 50 % range could cover.
    EXPECT_TRUE (h.deckState (1).status.startsWith ("Too far apart to match (66.6"));
    EXPECT_TRUE (h.deckState (1).status.endsWith ("% even at half or double time)"));
    // A refused sync must leave both the rate and the range untouched.
    EXPECT_DOUBLE_EQ (h.deck (1).rate(), 1.0);
    EXPECT_DOUBLE_EQ (h.tempoState (1).pitchRange, 8.0);

    // Only the library entry changes, while the track stays loaded; the next sync already sees
    // that the tempo is missing.
    h.state->library().edit (h.deckState (0).trackId, [&] (ombrex::Track& t) { t.bpm.reset(); });
    h.decks->tempo().sync (1);
    EXPECT_EQ (h.deckState (1).status, "Load an analysed track on both decks");
}

TEST (DeckSync, SyncLockFollowsTheLeaderAndWidensItsRange)
{
    DecksHarness h;
    loadPlain (h, 0, at (120.0));
    // Equal tempos with first beats 0.15 s apart, which is 0.3 of a beat at 120 BPM, so at the
    // start only the phase is off.
    loadPlain (h, 1, at (120.0, 0.4));
    playBoth (h);
    h.decks->tempo().setSyncLock (1, true);
    auto& b = h.deckState (1);
    const auto& bTempo = h.tempoState (1);
    EXPECT_TRUE (bTempo.syncLock);
    EXPECT_EQ (b.status, "Sync on: follows the other deck's tempo");
    EXPECT_EQ (h.eventsNamed ("deck_sync_lock").size(), 1u);

    // The leader moves 20 %: the follower's 8 % range widens to 50 %, is saved and followed.
    h.decks->tempo().setPitch (0, 20.0);
    // One tick, in which the locked follower picks up the leader's new rate.
    h.advance (16.0);
    // 20 % does not fit the 16 % range either, so the widening goes straight from 8 to 50.
    EXPECT_DOUBLE_EQ (bTempo.pitchRange, 50.0);
    EXPECT_EQ (b.status,
               juce::String (juce::CharPointer_UTF8 ("Pitch range widened to \xc2\xb1"
                                                     "50% to follow")));
    EXPECT_DOUBLE_EQ (h.state->settings()->getDoubleValue ("decks.pitchRangeB", 8.0), 50.0);
    EXPECT_NEAR (h.deck (1).rate(), 1.2, 1e-9);
    EXPECT_NEAR (bTempo.pitch, 20.0, 1e-9);

    // 250 ms later the phase is aligned once more, and playing on keeps the beats together.
    h.play (400.0);
    const auto ga = *h.deck (0).grid();
    const auto gb = *h.deck (1).grid();
    h.run (24000);
    const auto ca = h.deck (0).renderClock();
    const auto cb = h.deck (1).renderClock();
    double d = phase (ga.beatAt (ca->position)) - phase (gb.beatAt (cb->position));
    d -= std::round (d);
    EXPECT_NEAR (d, 0.0, 3e-3);

    // Moving the follower's own pitch ends the lock.
    h.decks->tempo().setPitch (1, 1.0);
    EXPECT_FALSE (bTempo.syncLock);
    EXPECT_EQ (b.status, "Sync off (pitch moved)");
}

TEST (DeckSync, HoldingTheSyncControlFor600MillisecondsLocksOnce)
{
    DecksHarness h;
    loadPlain (h, 0, at (124.0));
    loadPlain (h, 1, at (120.0));
    playBoth (h);
    h.decks->tempo().syncDown (1, false);
    // One millisecond short of the hold time; the next one completes it.
    h.advance (599.0);
    EXPECT_FALSE (h.tempoState (1).syncLock);
    h.advance (1.0);
    EXPECT_TRUE (h.tempoState (1).syncLock);
    h.decks->tempo().setSyncLock (1, false);
    // The control was never released, yet a hold locks only once, so more time must not bring the
    // lock back. The single event shows that switching it off is not reported as a lock.
    h.advance (1000.0);
    EXPECT_FALSE (h.tempoState (1).syncLock);
    EXPECT_EQ (h.eventsNamed ("deck_sync_lock").size(), 1u);
}

TEST (DeckSync, SyncLockWithoutALeaderGridFailsQuietly)
{
    DecksHarness h;
    loadPlain (h, 0, at (124.0));
    loadPlain (h, 1, at (120.0));
    // Takes the grid from the deck itself and leaves the library track's tempo alone, so the tempo
    // is known but there are no beats to align to.
    h.deck (0).setGrid (std::nullopt);
    h.decks->tempo().setSyncLock (1, true);
    EXPECT_FALSE (h.tempoState (1).syncLock);
    EXPECT_TRUE (h.deckState (1).status.isEmpty());
}

TEST (DeckSync, TempoBlendGlidesBothDecksWithTheCrossfader)
{
    DecksHarness h;
    loadPlain (h, 0, at (120.0));
    loadPlain (h, 1, at (130.0));
    h.decks->tempo().setTempoBlend (true);
    playBoth (h);
    // The shared tempo moves in a straight line between the two tracks: at -0.5 a quarter of the
    // way from 120 to 130 is covered, which gives 122.5.
    for (auto [x, tempo] :
         { std::pair { -1.0, 120.0 }, std::pair { 0.0, 125.0 }, std::pair { 1.0, 130.0 }, std::pair { -0.5, 122.5 } })
    {
        h.decks->mixer().setCrossfader (x);
        // Each track's own tempo times its deck's rate must come to the same shared tempo.
        EXPECT_NEAR (120.0 * h.deck (0).rate(), tempo, 1e-9) << x;
        EXPECT_NEAR (130.0 * h.deck (1).rate(), tempo, 1e-9) << x;
        EXPECT_NEAR (*h.decks->tempo().effectiveBPM (0), tempo, 1e-9) << x;
    }
    // 200 ms later the deck the crossfader does not favour is put on the other's beat.
    h.play (250.0);
    const auto ga = *h.deck (0).grid();
    const auto gb = *h.deck (1).grid();
    h.run (512);
    const auto ca = h.deck (0).renderClock();
    const auto cb = h.deck (1).renderClock();
    double d = phase (ga.beatAt (ca->position)) - phase (gb.beatAt (cb->position));
    d -= std::round (d);
    EXPECT_NEAR (d, 0.0, 3e-3);
}

TEST (DeckSync, TheLiveDeckFollowsFadersAndCrossfader)
{
    DecksHarness h;
    loadPlain (h, 0, at (120.0));
    loadPlain (h, 1, at (120.0));
    EXPECT_EQ (h.decks->mixer().liveDeck(), -1); // nothing plays
    playBoth (h);
    EXPECT_EQ (h.decks->mixer().liveDeck(), 0); // equal at the centre: deck A
    h.decks->mixer().setCrossfader (0.5);
    EXPECT_EQ (h.decks->mixer().liveDeck(), 1);
    // A position beyond the end of the crossfader still counts as deck A's side.
    h.decks->mixer().setCrossfader (-1.5);
    EXPECT_EQ (h.decks->mixer().liveDeck(), 0);
    h.decks->mixer().setCrossfader (0.0);
    h.decks->mixer().setVolume (0, 0.0);
    // A fader as low as 0.04 counts as down, so a deck can be playing without being live.
    h.decks->mixer().setVolume (1, 0.04);
    EXPECT_EQ (h.decks->mixer().liveDeck(), -1); // both faders down
}

namespace
{
/// Deck d's gain of the stem kind, as the audio thread reads it.
float voiceGain (DecksHarness& h, int d, ombrex::StemKind kind)
{
    auto& deck = h.deck (d);
    const auto& kinds = deck.voiceKinds();
    // The kind must be one of the deck's voices, because the index is taken from the search result
    // without a check.
    const auto it = std::find (kinds.begin(), kinds.end(), kind);
    // Gain 0 belongs to the whole track, so the stems start at 1.
    return deck.controls().voiceGains[(size_t) (it - kinds.begin()) + 1].load();
}
}

TEST (DeckSync, CrossfaderStemEffectsSwapAroundTheCentre)
{
    DecksHarness h;
    for (int d = 0; d < 2; ++d)
    {
        const auto id = h.addTrack (d == 0 ? "a" : "b");
        h.writeStems (id, 4, 2.0, { 0.1f });
        // The files are written and the track is marked ready before the load, so the deck starts
        // in stem mode and has no change-over to wait for.
        h.state->library().edit (id, [&] (ombrex::Track& t) { t.stemStatus = ombrex::StemStatus::ready; });
        h.decks->loader().load (id, d, false);
        ASSERT_TRUE (h.deck (d).stemMode());
    }
    using ombrex::StemKind;
    struct Case
    {
        int mode;
        double x;
        float a, b; ///< the affected stem's gain on deck A and deck B
    };
    // Mode 1 swaps the stem between -0.075 and 0.075: at 0.03 deck B has (0.03 + 0.075) / 0.15 =
    // 0.7 and deck A the remaining 0.3. Mode 2 leaves a gap in the middle where neither deck has
    // the stem; deck B's gain is 0.5 at 0.15 and full at 0.225.
    const Case cases[] = {
        { 1, -1.0, 1.0f, 0.0f },  { 1, -0.1, 1.0f, 0.0f },  { 1, -0.075, 1.0f, 0.0f }, { 1, 0.0, 0.5f, 0.5f },
        { 1, 0.03, 0.3f, 0.7f },  { 1, 0.075, 0.0f, 1.0f }, { 1, 0.1, 0.0f, 1.0f },    { 1, 1.0, 0.0f, 1.0f },
        { 2, -0.3, 1.0f, 0.0f },  { 2, -0.15, 0.5f, 0.0f }, { 2, 0.0, 0.0f, 0.0f },    { 2, 0.15, 0.0f, 0.5f },
        { 2, 0.225, 0.0f, 1.0f }, { 3, -0.1, 1.0f, 0.0f },  { 3, 0.0, 0.5f, 0.5f },    { 3, 0.1, 0.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + " at " + juce::String (c.x));
        h.decks->mixer().setFaderFX (c.mode);
        h.decks->mixer().setCrossfader (c.x);
        const auto affected = c.mode == 1 ? StemKind::bass : (c.mode == 2 ? StemKind::vocals : StemKind::drums);
        EXPECT_NEAR (voiceGain (h, 0, affected), c.a, 1e-6);
        EXPECT_NEAR (voiceGain (h, 1, affected), c.b, 1e-6);
        // The other stems must be at full gain, including the one a previous case turned down
        // under another mode.
        for (auto other : { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other })
            if (other != affected)
            {
                EXPECT_FLOAT_EQ (voiceGain (h, 0, other), 1.0f);
                EXPECT_FLOAT_EQ (voiceGain (h, 1, other), 1.0f);
            }
    }
    // Off: every stem at full again; the cycle is saved and reported.
    h.decks->mixer().setFaderFX (3);
    // From the last mode, 3, the cycle goes round to 0, which is off.
    h.decks->mixer().cycleFaderFX();
    EXPECT_EQ (h.decks->mixer().faderFX(), 0);
    EXPECT_FLOAT_EQ (voiceGain (h, 0, StemKind::bass), 1.0f);
    EXPECT_EQ (h.state->settings()->getIntValue ("decks.faderFX", -1), 0);
    h.decks->mixer().cycleFaderFX();
    // Just one event: neither the direct setFaderFX calls nor the step to off were reported, only
    // the step to bass.
    ASSERT_EQ (h.eventsNamed ("fader_fx").size(), 1u);
    EXPECT_EQ (h.eventsNamed ("fader_fx")[0]["fx"].toString(), "bass");
}
