// Beat loops, manual loops, reloop, leaving a loop (with the slip return) and beat
// jumps, through the real engine.
#include "DecksHarness.h"
#include "audio/Deck.h"

using test::ClickTrack;
using test::DecksHarness;

namespace
{
// Seconds at which a beat of the default click track falls. Beats are 0.5 s apart and beat 0 is at
// 0.25 s, so beat 3 is at 1.75 s; the expected values below hold only for that grid.
double timeOf (double beat)
{
    return 0.25 + 0.5 * beat;
}

// Puts a decoded track on deck A. It returns void because ASSERT_TRUE leaves its function with a
// plain return.
void loadPlain (DecksHarness& h, const ClickTrack& spec = {})
{
    h.decks->loader().load (h.addTrack ("a", spec), 0, false);
    ASSERT_TRUE (h.waitDecoded (0));
    h.plain (0);
}

/// Where a deck that was at `from` (seconds) plays after `frames` frames at rate 1
/// inside the loop [start, end).
double wrapped (double from, juce::int64 frames, double start, double end)
{
    const double s = start * 48000.0, e = end * 48000.0;
    double p = from * 48000.0 + (double) frames;
    // The end is not part of the loop, so a position exactly there goes to the start. For a loop
    // from 1.75 to 2.25 s, 2.0 s plus 24000 frames is 2.5 s, or 36000 frames past the start; 36000
    // mod 24000 leaves 12000, which is 2.0 s again.
    if (p >= e)
        p = s + std::fmod (p - s, e - s);
    return p / 48000.0;
}
}

TEST (DeckLoops, BeatLoopsOfEachLengthStartOnABeatAndWrapExactly)
{
    for (int beats : { 1, 2, 4, 8, 16 })
    {
        SCOPED_TRACE (beats);
        DecksHarness h;
        loadPlain (h);
        auto& deck = h.deck (0);
        // Beat 3.4 is 1.95 s, inside beat 3, so even the one-beat loop from 1.75 to 2.25 s holds
        // the playhead when it is switched on.
        deck.seek (timeOf (3.4));
        h.decks->transport().togglePlay (0);
        h.run (512);
        // position() gives where the last callback began, not where it ended, which is why the
        // pass count below adds one callback. For the one-beat loop that reaches 11.966 s, 10.216
        // s past the start: 20 whole passes of 0.5 s.
        const double from = deck.position();
        h.decks->loops().toggleLoop (0, beats);
        const auto& loops = h.loopState (0);
        ASSERT_TRUE (loops.loopStart.has_value());
        EXPECT_DOUBLE_EQ (*loops.loopStart, timeOf (3.0));
        // A beat loop keeps its start and its number of beats and leaves the explicit end empty;
        // lastLoop still holds both ends in seconds.
        EXPECT_FALSE (loops.loopEnd.has_value());
        EXPECT_EQ (loops.loopBeats, beats);
        EXPECT_EQ (loops.lastLoop, std::make_optional (std::make_pair (timeOf (3.0), timeOf (3.0 + beats))));
        EXPECT_EQ (h.decks->loops().region (0), loops.lastLoop) << "what the waveforms show";

        // Ten seconds on, the deck is exactly where wrapping at the loop's end puts it.
        const int callbacks = 938;
        // 480256 frames, about 10.005 s: many wraps of the one-beat loop and one of the 16-beat
        // loop, which lasts 8 s. An error made at each wrap would add up and break the tolerance
        // below.
        h.run (512 * callbacks);
        EXPECT_NEAR (deck.position(), wrapped (from, 512 * (juce::int64) callbacks, timeOf (3.0), timeOf (3.0 + beats)), 1e-9);
        // Wraps are counted up to the end of the last callback.
        EXPECT_EQ (deck.loopPasses(), (int) std::floor ((from + 512 * (callbacks + 1) / 48000.0 - timeOf (3.0)) / (0.5 * beats)));
    }
}

TEST (DeckLoops, QuantizedLoopsSnapToTheCurrentOrTheNextBeat)
{
    struct Case
    {
        double at;       ///< beats into the track
        double expected; ///< the loop's first beat
    };
    // Snapping goes down to the beat already begun unless the next is very near: 4.99 is 5 ms
    // early and takes beat 5, while 4.97, 15 ms early, stays with beat 4. Rounding to the nearest
    // beat would send 4.97 to 5.
    for (const auto& c : { Case { 4.5, 4.0 }, Case { 4.99, 5.0 }, Case { 4.97, 4.0 } })
    {
        DecksHarness h;
        loadPlain (h);
        h.deck (0).seek (timeOf (c.at));
        h.decks->loops().toggleLoop (0, 4);
        EXPECT_DOUBLE_EQ (*h.loopState (0).loopStart, timeOf (c.expected)) << c.at;
    }
}

TEST (DeckLoops, TheSameLoopButtonLeavesAndAnotherReplaces)
{
    DecksHarness h;
    loadPlain (h);
    auto& deck = h.deck (0);
    const auto& loops = h.loopState (0);
    deck.seek (timeOf (2.2));
    h.decks->transport().togglePlay (0);
    h.run (512);
    h.decks->loops().toggleLoop (0, 4);
    ASSERT_TRUE (loops.loopStart.has_value());
    h.decks->loops().toggleLoop (0, 4);
    EXPECT_FALSE (loops.loopStart.has_value());
    h.run (512);

    h.decks->loops().toggleLoop (0, 4);
    h.run (48000);
    // Another length replaces the running loop in one tap, without leaving it first.
    h.decks->loops().toggleLoop (0, 8);
    EXPECT_EQ (loops.loopBeats, 8);
    const double start = *loops.loopStart;
    // Six seconds is longer than the 8-beat loop's 4 s, so the deck must have wrapped to be still
    // inside it.
    h.run (48000 * 6);
    EXPECT_GE (deck.position(), start);
    EXPECT_LT (deck.position(), start + 4.0);
}

TEST (DeckLoops, ManualLoopsAreAtLeastOneBeatAndComeBackWithReloop)
{
    DecksHarness h;
    loadPlain (h);
    auto& deck = h.deck (0);
    const auto& s = h.deckState (0);
    const auto& loops = h.loopState (0);

    deck.seek (timeOf (2.1));
    h.decks->loops().setLoopIn (0);
    EXPECT_EQ (loops.loopIn, std::optional<double> (timeOf (2.0)));
    EXPECT_EQ (s.status, "Loop in: press Loop out to close the loop");
    // Loop out a third of a beat later: the loop lasts one whole beat.
    deck.seek (timeOf (2.3));
    // Beat 2.3 would snap back onto the mark and leave an empty loop, so the end goes to beat 3,
    // at 1.75 s. Closing the loop uses up the mark, and so the next Loop out leaves the loop.
    h.decks->loops().loopOut (0);
    EXPECT_EQ (loops.loopStart, std::optional<double> (timeOf (2.0)));
    EXPECT_EQ (loops.loopEnd, std::optional<double> (timeOf (3.0)));
    EXPECT_EQ (loops.loopBeats, 1);
    EXPECT_FALSE (loops.loopIn.has_value());
    EXPECT_EQ (h.eventsNamed ("manual_loop").size(), 1u);
    EXPECT_EQ (h.decks->loops().region (0), std::make_optional (std::make_pair (timeOf (2.0), timeOf (3.0))));

    // Loop out (without a mark) leaves it; reloop re-enters it and jumps to its start.
    h.decks->loops().loopOut (0);
    EXPECT_FALSE (loops.loopStart.has_value());
    EXPECT_FALSE (h.decks->loops().region (0).has_value());
    // Beat 9 lies well outside the loop, so reloop has to move the playhead to get back in.
    deck.seek (timeOf (9.0));
    h.decks->transport().togglePlay (0);
    h.run (512);
    h.decks->loops().reloop (0);
    EXPECT_EQ (loops.loopStart, std::optional<double> (timeOf (2.0)));
    EXPECT_EQ (loops.loopEnd, std::optional<double> (timeOf (3.0)));
    h.run (512);
    EXPECT_DOUBLE_EQ (deck.position(), timeOf (2.0));
    h.run (48000 * 3);
    EXPECT_GE (deck.position(), timeOf (2.0));
    EXPECT_LT (deck.position(), timeOf (3.0));
    // While the loop runs, the same call leaves it.
    h.decks->loops().reloop (0);
    EXPECT_FALSE (loops.loopStart.has_value());

    // Without quantize a loop out too close to the mark is refused.
    h.decks->transport().setQuantize (false);
    deck.seek (5.0);
    h.decks->loops().setLoopIn (0);
    // 5 ms after the mark. With quantize on, a short loop was stretched to one beat; with it off,
    // Loop out is refused and the mark stays set.
    deck.seek (5.005);
    h.decks->loops().loopOut (0);
    EXPECT_EQ (s.status, "Loop out has to come after Loop in");
    EXPECT_TRUE (loops.loopIn.has_value());
    EXPECT_FALSE (loops.loopStart.has_value());
}

TEST (DeckLoops, BeatJumpsMoveTheLoopAndStopAtTheTracksEnds)
{
    DecksHarness h;
    loadPlain (h);
    auto& deck = h.deck (0);
    const auto& s = h.deckState (0);
    const auto& loops = h.loopState (0);
    deck.seek (timeOf (4.25));
    h.decks->transport().togglePlay (0);
    h.run (512);
    h.decks->loops().toggleLoop (0, 4);
    h.run (512 * 10);

    const double before = deck.position();
    // Four beats are 2 s. Loop and playhead move by the same amount, so the deck keeps its place
    // within the loop.
    h.decks->loops().beatJump (0, 4);
    EXPECT_DOUBLE_EQ (*loops.loopStart, timeOf (8.0));
    EXPECT_FALSE (loops.loopEnd.has_value());
    EXPECT_NEAR (s.position, before + 2.0, 1e-9);
    // The remembered loop does not move with the running one: it remains beats 4 to 8.
    EXPECT_EQ (loops.lastLoop, std::make_optional (std::make_pair (timeOf (4.0), timeOf (8.0))));
    h.run (48000 * 5);
    EXPECT_GE (deck.position(), timeOf (8.0));
    EXPECT_LT (deck.position(), timeOf (12.0));
    EXPECT_EQ (h.eventsNamed ("beat_jump").size(), 1u);

    // A jump past either end of the track does nothing.
    const double here = deck.position();
    // 64 beats are 32 s, more than the 20 s track, so neither direction can land on it. The jump
    // is dropped, not shortened, and no event is sent. No audio runs in between, so the position
    // can be compared exactly.
    h.decks->loops().beatJump (0, 64);
    h.decks->loops().beatJump (0, -64);
    EXPECT_DOUBLE_EQ (deck.position(), here);
    EXPECT_DOUBLE_EQ (*loops.loopStart, timeOf (8.0));
    EXPECT_EQ (h.eventsNamed ("beat_jump").size(), 1u);
}

TEST (DeckLoops, LeavingASlipLoopContinuesWherePlaybackWouldHaveBeen)
{
    DecksHarness h;
    loadPlain (h);
    auto& deck = h.deck (0);
    const auto& loops = h.loopState (0);
    h.decks->loops().toggleSlip (0);
    ASSERT_TRUE (loops.slip);
    deck.seek (timeOf (6.5));
    h.decks->transport().togglePlay (0);
    h.run (512);
    h.decks->loops().toggleLoop (0, 2);
    EXPECT_TRUE (loops.slipActive);
    const double origin = loops.slipOrigin.position;
    // Four seconds in the one-second loop of beats 6 to 8 keep the deck below 4.25 s. Leaving then
    // puts it 4 s after the origin, near 7.5 s.
    h.play (4000.0);
    EXPECT_LT (deck.position(), timeOf (8.0));
    h.decks->loops().leaveLoop (0);
    EXPECT_FALSE (loops.slipActive);
    EXPECT_NEAR (deck.position(), origin + 4.0, 1e-6);

    // Never past the end of the track.
    deck.seek (18.0);
    h.run (512);
    h.decks->loops().toggleLoop (0, 2);
    // Slip is still on: 3 s on from 18 s would be 21 s, so the return is held 0.05 s before the
    // end of the track, at 19.95 s.
    h.play (3000.0);
    h.decks->loops().leaveLoop (0);
    EXPECT_NEAR (deck.position(), 20.0 - 0.05, 1e-9);
}
