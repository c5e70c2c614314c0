/*
 * Loads files onto deck 0 of a harness engine and checks what decoding leaves behind: interleaved
 * 16-bit frames for a voice, a length, a ready or failed state, and the start and tempo taken from
 * a beat grid. Samples and lengths are read after waitDecoded, since load may return before
 * decoding is done. Nothing is rendered until a test calls h.run.
 */
#include "EngineHarness.h"
#include "audio/Deck.h"
#include <gtest/gtest.h>

using test::EngineHarness;

TEST (DeckMedia, DecodesToSixteenBitsWithMonoOnBothSidesAndTheLongestStemsLength)
{
    EngineHarness h;
    auto& deck = h.engine.deck (0);
    const float values[] = { -1.0f, 1.0f, 0.5f, -0.25f, 0.0f };
    auto mono = test::writeWav (h.file ("mono.wav"), 44100.0, 1, 5, [&] (int, int i) { return values[i]; });
    deck.load (mono, std::nullopt, std::nullopt);
    ASSERT_TRUE (h.waitDecoded (deck));
    auto m = deck.currentMedia();
    EXPECT_EQ (m->sampleRate, 44100.0);
    EXPECT_EQ (m->length, 5);
    // Samples are scaled by 32767 and cut towards zero, not rounded: 0.5 gives 16383.5 and is
    // stored as 16383, -0.25 gives -8191.75 and becomes -8191.
    const int16_t expected[] = { -32767, 32767, 16383, -8191, 0 };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (m->voices[0][(size_t) i * 2], expected[i]);
        EXPECT_EQ (m->voices[0][(size_t) i * 2 + 1], expected[i]);
    }
    EXPECT_NEAR (deck.duration(), 5.0 / 44100.0, 1e-12);

    std::vector<ombrex::StemFile> stems { { ombrex::StemKind::vocals, test::writeSine (h.file ("v.wav"), 44100.0, 200.0, 1.0) },
                                          { ombrex::StemKind::drums, test::writeSine (h.file ("d.wav"), 44100.0, 200.0, 2.0) } };
    deck.load (mono, stems, std::nullopt);
    ASSERT_TRUE (h.waitDecoded (deck));
    EXPECT_TRUE (deck.stemMode());
    EXPECT_EQ (deck.currentMedia()->voiceCount, 2);
    // The longer stem decides: 2 s at 44100 Hz are 88200 frames, against 44100 for the vocals and
    // 5 for the mix.
    EXPECT_EQ (deck.currentMedia()->length, 88200);
    EXPECT_EQ (deck.loadedPath(), mono.getFullPathName());

    // A list of one stem plays the full mix.
    deck.load (mono, std::vector<ombrex::StemFile> { stems[0] }, std::nullopt);
    EXPECT_FALSE (deck.stemMode());
    EXPECT_EQ (deck.currentMedia()->voiceCount, 1);
}

TEST (DeckMedia, AnUnreadableFileFailsAndPlaysNothing)
{
    EngineHarness h;
    auto& deck = h.engine.deck (0);
    auto junk = h.file ("junk.wav");
    junk.replaceWithText ("RIFF this is not audio at all");
    deck.load (junk, std::nullopt, std::nullopt);
    EXPECT_FALSE (h.waitDecoded (deck, 2000));
    EXPECT_TRUE (deck.currentMedia()->failed.load());
    EXPECT_FALSE (deck.isLoaded());
    test::unity (deck);
    deck.play();
    h.run (2048);
    EXPECT_EQ (test::rms (h.outputs[0].data(), 2048), 0.0);
}

TEST (DeckMedia, TheGridSetsTheStartAndTheTempoControl)
{
    EngineHarness h;
    auto& deck = h.engine.deck (0);
    deck.load (test::writeSine (h.file ("s.wav"), 48000.0, 200.0, 2.0), std::nullopt, ombrex::BeatGrid { 128.0, 0.25, {} });
    EXPECT_DOUBLE_EQ (deck.position(), 0.25);
    EXPECT_EQ (deck.controls().gridTempo.load(), 128.0);
    ASSERT_TRUE (h.waitDecoded (deck));
    // The deck isn't playing, so this callback must leave the position where the grid put it.
    h.run (512);
    EXPECT_DOUBLE_EQ (deck.position(), 0.25);
}
