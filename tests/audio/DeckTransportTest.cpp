/*
 * Drives deck commands and effects with signals that make the result easy to read: constant
 * levels, one click, a sine. A test loads a deck, posts a command or sets a control, and renders
 * with h.run; the command takes effect in a later callback. Expected positions and frames are
 * therefore worked out from the 512-frame callback size and from the clock, which describes the
 * start of the latest callback.
 */
#include "EngineHarness.h"
#include "audio/Deck.h"
#include <gtest/gtest.h>

using test::EngineHarness;

namespace
{
// A constant signal turns the output level into a direct reading of the gain. The index is part of
// the file name, so two decks in one harness don't overwrite each other's file.
Deck& loadConstant (EngineHarness& h, int index, float value, double seconds = 4.0)
{
    auto& deck = h.engine.deck (index);
    test::unity (deck);
    deck.load (test::writeWav (h.file ("dc" + juce::String (index) + ".wav"), 48000.0, 2, (int) (48000 * seconds),
                               [value] (int, int) { return value; }),
               std::nullopt, std::nullopt);
    EXPECT_TRUE (h.waitDecoded (deck));
    deck.controls().keyLock.store (false);
    return deck;
}

/** A plug-in stand-in: halves whatever passes through it. */
struct HalfGain : EngineSlots::InsertEffect
{
    void prepareToPlay (double, int) override { ++prepared; }
    void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer& midi) override
    {
        // Latches: one buffer with MIDI in it turns the flag false for good.
        midiWasEmpty = midiWasEmpty && midi.isEmpty();
        b.applyGain (0.5f);
    }
    int prepared = 0;
    bool midiWasEmpty = true;
};
}

TEST (DeckTransport, AnArmedStartBeginsOnTheFrameTheLeaderReachesItsPosition)
{
    EngineHarness h;
    auto& leader = loadConstant (h, 0, 0.25f);
    auto& follower = loadConstant (h, 1, 0.5f);
    leader.controls().fader.store (0.0f); // only the follower is heard
    leader.play();
    // The leader reaches this position 100 frames into the eleventh callback.
    const double leaderPosition = (10 * 512 + 100) / 48000.0;
    // The first number is the leader's position to wait for, the second the place in the
    // follower's track where it starts.
    follower.post ({ Deck::CommandType::armStart, leaderPosition, 1.0, 0, nullptr });
    h.run (512 * 12);
    const auto& out = h.outputs[0];
    for (int i = 0; i < 10 * 512 + 100; ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f) << i;
    EXPECT_GT (out[10 * 512 + 100], 0.0f);
    EXPECT_TRUE (follower.isPlaying());
    auto clock = follower.renderClock();
    ASSERT_TRUE (clock.has_value());
    // The twelfth callback begins at frame 11 * 512 = 5632, which is 412 frames after the start at
    // 5220.
    EXPECT_NEAR (clock->position, 1.0 + 412.0 / 48000.0, 1e-9);
}

TEST (DeckTransport, BrakeSlowsToAStopAtVarispeed)
{
    EngineHarness h;
    auto& deck = loadConstant (h, 0, 0.5f);
    deck.controls().keyLock.store (true);
    deck.play();
    h.run (4800);
    // 4800 frames are nine callbacks of 512 and one of 192. The clock gives the start of that last
    // one, so its 192 frames are added.
    const double before = deck.renderClock()->position + 192.0 / 48000.0; // where the next callback starts
    deck.post ({ Deck::CommandType::brake, 0.5, 0.0, 0, nullptr });
    h.run (48000);
    EXPECT_FALSE (deck.isPlaying());
    // Speed falls with the square of the remaining time: a third of the brake's length is covered.
    EXPECT_NEAR (deck.position() - before, 0.5 / 3.0, 0.002);
}

TEST (DeckTransport, ScrubGlidesToItsTargetAndFadesOut)
{
    EngineHarness h;
    auto& deck = loadConstant (h, 0, 0.5f);
    deck.seek (1.0);
    h.run (512);
    deck.scrub (1.0);
    EXPECT_DOUBLE_EQ (deck.position(), 2.0); // optimistic
    // Drops the frames from before the scrub, so index 0 below is the first frame after it.
    h.clearOutputs();
    h.run (48000);
    EXPECT_NEAR (deck.position(), 2.0, 0.001);
    // Once settled the scrub is silent again.
    EXPECT_EQ (test::rms (h.outputs[0].data() + 40000, 8000), 0.0);
}

TEST (DeckTransport, ScrubMovesAtMostFourTimesNormalSpeed)
{
    EngineHarness h;
    auto& deck = loadConstant (h, 0, 0.5f);
    deck.seek (1.0);
    h.run (512);
    deck.scrub (1.0);
    h.run (512);  // the command is consumed at the start of this block
    h.run (4800); // 0.1 s
    deck.pause(); // a pause posts nothing that moves the scrub; it only lets us read the place
    h.run (512);
    const double moved = deck.position() - 1.0;
    EXPECT_GT (moved, 0.05);
    // The bound is about 0.485 s, less than half the way to the target, so a jump straight there
    // fails.
    EXPECT_LT (moved, 4.0 * (5312.0 + 512.0) / 48000.0);
}

TEST (DeckEffects, EchoRepeatsAfterItsLengthAtThe120BeatsFallback)
{
    EngineHarness h;
    auto& deck = h.engine.deck (0);
    test::unity (deck);
    deck.load (test::writeWav (h.file ("click.wav"), 48000.0, 2, 96000,
                               [] (int, int i) { return i >= 24000 && i < 24004 ? 0.9f : 0.0f; }),
               std::nullopt, std::nullopt);
    ASSERT_TRUE (h.waitDecoded (deck));
    deck.controls().keyLock.store (false);
    deck.controls().echoOn.store (true);
    deck.play();
    h.run (48000 + 24000);
    const auto& out = h.outputs[0];
    // The search window skips the dry click at 24000 and ends before a second repeat, which would
    // fall at 60000.
    size_t repeat = 30000;
    for (size_t i = 30000; i < 60000; ++i)
        if (std::abs (out[i]) > std::abs (out[repeat]))
            repeat = i;
    // 0.75 beats at 120 beats per minute: 0.375 s.
    EXPECT_NEAR ((double) repeat - 24000.0, 18000.0, 8.0);
    EXPECT_GT (std::abs (out[repeat]), 0.01f);
}

TEST (DeckEffects, CrushHoldsSevenSamplesAt48kHzOn24Steps)
{
    EngineHarness h;
    auto& deck = h.engine.deck (0);
    test::unity (deck);
    deck.load (test::writeSine (h.file ("sine.wav"), 48000.0, 300.0, 2.0), std::nullopt, std::nullopt);
    ASSERT_TRUE (h.waitDecoded (deck));
    deck.controls().keyLock.store (false);
    deck.controls().crushOn.store (true);
    deck.controls().crushAmount.store (1.0f);
    deck.play();
    h.run (9600);
    const auto& out = h.outputs[0];
    int changes = 0;
    for (size_t i = 2048; i < 9600; ++i)
    {
        EXPECT_NEAR (out[i] * 24.0f, std::round (out[i] * 24.0f), 1e-3f);
        changes += out[i] != out[i - 1];
    }
    // 7552 frames held in groups of seven allow 1078 changes, plus one for a group cut by the
    // window's edge.
    EXPECT_LE (changes, (9600 - 2048) / 7 + 1);
    // Silence or a stuck value would pass both checks above, so the output must also keep moving.
    EXPECT_GT (changes, 100);
}

TEST (DeckEffects, AnInsertProcessesTheDeckAndIsFreedOnTheMessageThread)
{
    EngineHarness h;
    auto& deck = loadConstant (h, 0, 0.5f);
    auto slot = std::make_unique<DeckEngine::InsertSlot>();
    auto processor = std::make_unique<HalfGain>();
    // The engine takes ownership of the slot below, so this pointer is used only until the insert
    // is removed.
    auto* half = processor.get();
    slot->processor = std::move (processor);
    slot->buffer.setSize (2, 512);
    h.engine.setInsert (0, std::move (slot));
    EXPECT_EQ (half->prepared, 1);
    deck.play();
    h.run (2048);
    EXPECT_NEAR (h.outputs[0][2000], 0.25f, 1e-4);
    EXPECT_TRUE (half->midiWasEmpty);
    h.engine.setInsert (0, nullptr);
    h.run (512);
    // The level returns from 0.25 to 0.5; frame 300 of the callback leaves room for a transition
    // after the removal.
    EXPECT_NEAR (h.outputs[0][2048 + 300], 0.5f, 1e-4);
}
