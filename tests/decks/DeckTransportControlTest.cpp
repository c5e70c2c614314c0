// Play, pause and cue, the cue point, hot cues, the jog wheel and the start on the
// other deck's next beat or bar, through the real engine.
#include "DecksHarness.h"
#include "audio/Deck.h"

using test::ClickTrack;
using test::DecksHarness;

namespace
{
/// 120 BPM with the first beat at 0.25 s: beat k sits at 0.25 + 0.5 k, on whole frames.
const ClickTrack clicks120 {};

juce::String loadPlain (DecksHarness& h, const juce::String& id, int d)
{
    h.decks->loader().load (id, d, false);
    EXPECT_TRUE (h.waitDecoded (d));
    h.plain (d);
    return id;
}

double beatOf (double seconds)
{
    return (seconds - 0.25) * 2.0;
}
double timeOf (double beat)
{
    return 0.25 + 0.5 * beat;
}
}

TEST (DeckTransportControl, PlayPauseAndTheCuePoint)
{
    DecksHarness h;
    const auto id = loadPlain (h, h.addTrack ("a", clicks120), 0);
    const auto bare = h.addTrack ("no grid", clicks120);
    h.state->library().edit (bare, [&] (ombrex::Track& t) { t.bpm.reset(); });

    // Without a stored cue point the deck cues to the grid's first beat, and a track
    // without a grid to 0.
    EXPECT_DOUBLE_EQ (h.decks->transport().cueTime (0), 0.25);
    h.decks->loader().load (bare, 1, false);
    EXPECT_DOUBLE_EQ (h.decks->transport().cueTime (1), 0.0);

    h.decks->transport().togglePlay (0);
    EXPECT_TRUE (h.deckState (0).playing);
    h.run (512 * 94);
    EXPECT_NEAR (h.deck (0).position(), 0.25 + 512 * 93 / 48000.0, 1e-9);

    // A stopped deck jumps to the cue point and stays stopped.
    h.decks->transport().togglePlay (0);
    h.run (512);
    EXPECT_FALSE (h.deck (0).isPlaying());
    h.deck (0).seek (3.0);
    h.decks->transport().setCue (0);
    EXPECT_EQ (h.state->library().track (id)->cuePoint, std::optional<double> (3.0));
    EXPECT_EQ (h.deckState (0).status, "Cue set at 0:03.0");
    h.deck (0).seek (5.0);
    h.run (512);
    h.decks->transport().cue (0);
    h.run (512);
    EXPECT_FALSE (h.deck (0).isPlaying());
    EXPECT_DOUBLE_EQ (h.deck (0).position(), 3.0);

    // A playing deck jumps to the cue point, keeps playing and leaves its loop.
    h.decks->transport().togglePlay (0);
    h.run (512 * 40);
    h.decks->loops().toggleLoop (0, 4);
    ASSERT_TRUE (h.loopState (0).loopStart.has_value());
    h.decks->transport().setQuantize (false);
    h.decks->transport().cue (0);
    h.run (512);
    EXPECT_TRUE (h.deck (0).isPlaying());
    EXPECT_FALSE (h.loopState (0).loopStart.has_value());
    EXPECT_DOUBLE_EQ (h.deck (0).position(), 3.0);
    h.run (48000 * 3); // no loop wraps it back any more
    EXPECT_GT (h.deck (0).position(), 5.9);
}

TEST (DeckTransportControl, CueSetTextShowsMinutesSecondsAndTenths)
{
    DecksHarness h;
    ClickTrack longTrack;
    longTrack.seconds = 76.0;
    loadPlain (h, h.addTrack ("long", longTrack), 0);
    h.deck (0).seek (75.46);
    h.decks->transport().setCue (0);
    EXPECT_EQ (h.deckState (0).status, "Cue set at 1:15.4");
    EXPECT_EQ (h.eventsNamed ("set_cue").size(), 1u);
}

TEST (DeckTransportControl, ArmedPlayIsCancelledByPlayAndStartedByTheNextPress)
{
    DecksHarness h;
    loadPlain (h, h.addTrack ("a", clicks120), 0);
    loadPlain (h, h.addTrack ("b", clicks120), 1);
    h.decks->transport().togglePlay (0);
    h.run (4800);
    h.decks->transport().playOnNextBeat (1, true);
    EXPECT_TRUE (h.transportState (1).armedStart);
    h.decks->transport().togglePlay (1);
    EXPECT_FALSE (h.transportState (1).armedStart);
    h.run (48000 * 3); // past the bar the start was armed for
    EXPECT_FALSE (h.deck (1).isPlaying());
    h.decks->transport().togglePlay (1);
    h.run (512);
    EXPECT_TRUE (h.deck (1).isPlaying());
}

TEST (DeckTransportControl, HotCuesAreStoredOnBeatsRecalledWithTheirPhaseAndCleared)
{
    DecksHarness h;
    const auto id = loadPlain (h, h.addTrack ("a", clicks120), 0);
    auto& deck = h.deck (0);

    // Stored with quantize on: the nearest beat (beat 2 for 1.37 s); kept in the library.
    deck.seek (1.37);
    h.decks->transport().hotCue (0, 0);
    EXPECT_EQ (h.transportState (0).hotCues[0], std::optional<double> (1.25));
    EXPECT_EQ (h.state->library().track (id)->hotCues[0], std::optional<double> (1.25));
    EXPECT_FALSE (h.transportState (0).hotCueLoops[0].has_value());

    // Recalled while playing with quantize on: the same fraction of a beat as where it left.
    deck.seek (4.0);
    h.decks->transport().togglePlay (0);
    h.run (512 * 7);
    const double before = deck.position();
    const double fraction = beatOf (before) - std::floor (beatOf (before));
    h.decks->transport().hotCue (0, 0);
    h.run (512);
    EXPECT_NEAR (deck.position(), timeOf (2.0 + fraction), 1e-9);
    EXPECT_GT (fraction, 0.05);

    // With quantize off it lands exactly on the cue.
    h.decks->transport().setQuantize (false);
    h.run (512 * 9);
    h.decks->transport().hotCue (0, 0);
    h.run (512);
    EXPECT_DOUBLE_EQ (deck.position(), 1.25);

    // Cleared on the deck and in the library.
    h.decks->transport().clearCue (0, 0);
    EXPECT_FALSE (h.transportState (0).hotCues[0].has_value());
    EXPECT_FALSE (h.state->library().track (id)->hotCues[0].has_value());
}

TEST (DeckTransportControl, AHotCueStoredDuringALoopKeepsTheLoopAndStartsItAgain)
{
    DecksHarness h;
    const auto id = loadPlain (h, h.addTrack ("a", clicks120), 0);
    auto& deck = h.deck (0);
    deck.seek (timeOf (6.3));
    h.decks->transport().togglePlay (0);
    h.run (512);
    h.decks->loops().toggleLoop (0, 4); // beats 6 to 10
    h.decks->transport().hotCue (0, 2);
    EXPECT_EQ (h.deckState (0).status, "Loop saved on pad 3");
    EXPECT_EQ (h.transportState (0).hotCues[2], std::optional<double> (timeOf (6.0)));
    EXPECT_EQ (h.transportState (0).hotCueLoops[2], std::optional<double> (4.0));
    EXPECT_EQ (h.state->library().track (id)->hotCueLoops[2], std::optional<double> (4.0));

    h.decks->loops().leaveLoop (0);
    h.run (48000 * 3);
    EXPECT_GT (deck.position(), timeOf (10.0));
    h.decks->transport().hotCue (0, 2);
    EXPECT_EQ (h.loopState (0).loopStart, std::optional<double> (timeOf (6.0)));
    EXPECT_EQ (h.loopState (0).loopBeats, 4);
    h.run (48000 * 5);
    EXPECT_GE (deck.position(), timeOf (6.0));
    EXPECT_LT (deck.position(), timeOf (10.0));
    EXPECT_GE (deck.loopPasses(), 2);

    // Without a grid a loop's length is stored as twice its seconds.
    h.state->library().edit (id, [&] (ombrex::Track& t) { t.bpm.reset(); });
    h.decks->loops().leaveLoop (0);
    deck.seek (2.0);
    h.decks->loops().setLoopIn (0);
    deck.seek (2.75);
    h.decks->loops().loopOut (0);
    h.decks->transport().hotCue (0, 5);
    EXPECT_EQ (h.transportState (0).hotCueLoops[5], std::optional<double> (1.5));
}

TEST (DeckTransportControl, JogScrubsAStoppedDeckAndNudgesAPlayingOne)
{
    DecksHarness h;
    loadPlain (h, h.addTrack ("a", clicks120), 0);
    auto& deck = h.deck (0);
    deck.seek (2.0);
    h.run (512);

    h.decks->transport().jog (0, 50.0); // 0.6 s forward
    EXPECT_NEAR (h.deckState (0).position, 2.6, 1e-9);
    EXPECT_DOUBLE_EQ (h.transportState (0).platterAngle, 15.0);
    h.run (48000);
    EXPECT_NEAR (deck.position(), 2.6, 1e-3);
    EXPECT_FALSE (deck.isPlaying());

    h.decks->transport().togglePlay (0);
    h.run (512);
    // Small movements nudge in proportion; fast ones at most 30 % either way.
    h.decks->transport().jog (0, 5.0);
    EXPECT_NEAR (deck.rate(), 1.1, 1e-9);
    h.advance (200.0); // the sum decays while the nudge holds the base rate
    EXPECT_DOUBLE_EQ (deck.rate(), 1.0);
    h.decks->transport().jog (0, 500.0);
    EXPECT_NEAR (deck.rate(), 1.3, 1e-9);
    h.decks->transport().jog (0, -5000.0);
    EXPECT_NEAR (deck.rate(), 0.7, 1e-9);
    EXPECT_NEAR (deck.controls().rate.load(), 0.7, 1e-9);
    // 120 ms after the last movement the rate returns.
    h.advance (119.0);
    EXPECT_NEAR (deck.rate(), 0.7, 1e-9);
    h.advance (1.0);
    EXPECT_DOUBLE_EQ (deck.rate(), 1.0);
}

TEST (DeckTransportControl, PlayOnTheNextBeatOrBarStartsOnThatSample)
{
    struct Case
    {
        bool onBar;
        double leaderAt;       ///< the leader's position when the start is asked for
        double expectedTarget; ///< where the leader is when the deck starts
    };
    const Case cases[] = {
        { true, 1.2, timeOf (4.0) },
        { false, 1.2, timeOf (3.0) },
        { true, timeOf (8.0) - 0.03, timeOf (12.0) }, // too near: the bar line after
        { true, timeOf (8.0) - 0.1, timeOf (8.0) },
        { false, timeOf (3.0) - 0.05, timeOf (4.0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.leaderAt) + (c.onBar ? " bar" : " beat"));
        DecksHarness h;
        loadPlain (h, h.addTrack ("leader", clicks120), 0);
        ClickTrack other;
        other.bed = 0.5f;
        loadPlain (h, h.addTrack ("follower", other), 1);
        h.decks->mixer().setVolume (0, 0.0); // only the follower is heard
        h.deck (0).seek (c.leaderAt);
        h.decks->transport().togglePlay (0);
        const auto started = h.framesRun;
        h.run (512);
        h.decks->transport().playOnNextBeat (1, c.onBar);
        EXPECT_EQ (h.deckState (1).status, c.onBar ? "Starts on the next downbeat" : "Starts on the next beat");
        h.run (48000 * 5);
        const auto startFrame = started + (juce::int64) std::llround ((c.expectedTarget - c.leaderAt) * 48000.0);
        const auto& out = h.outputs[0];
        // Silent up to the start frame, sounding from it (the first slice fades in).
        EXPECT_EQ (out[(size_t) startFrame - 1], 0.0f);
        EXPECT_GT (out[(size_t) startFrame], 0.0f);
        // The follower started on its own first beat: its next click comes one beat
        // (24000 frames at 120 BPM) later, over the bed before it (16-bit levels).
        EXPECT_NEAR (out[(size_t) startFrame + 23999], 0.5f, 1e-4f);
        EXPECT_NEAR (out[(size_t) startFrame + 24000], 0.75f, 1e-4f);
        h.advance (16.0);
        EXPECT_FALSE (h.transportState (1).armedStart);
        EXPECT_EQ (h.eventsNamed ("play_on_next").size(), 1u);
    }
}

TEST (DeckTransportControl, PlayOnTheNextBeatWithTheOtherDeckStoppedStartsAtOnce)
{
    DecksHarness h;
    loadPlain (h, h.addTrack ("a", clicks120), 0);
    loadPlain (h, h.addTrack ("b", clicks120), 1);
    h.decks->transport().playOnNextBeat (1, false);
    EXPECT_EQ (h.deckState (1).status, "The other deck isn't playing: started now");
    h.run (512);
    EXPECT_TRUE (h.deck (1).isPlaying());
    h.decks->transport().playOnNextBeat (1, false);
    EXPECT_EQ (h.deckState (1).status, "Already playing");
}
