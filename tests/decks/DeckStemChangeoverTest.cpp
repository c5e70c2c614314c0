// Stems that arrive for a playing deck: it plays its track on while they decode and
// changes over to them between two blocks, at the same place and rate, without a gap;
// a synced partner keeps its phase. A paused deck takes them at once; stems that
// cannot be read leave the deck on its track.
#include "DecksHarness.h"
#include "audio/Deck.h"
#include <algorithm>
#include <cmath>

using test::ClickTrack;
using test::DecksHarness;

namespace
{
constexpr double deviceRate = 48000.0;
constexpr int blockFrames = 512;
/// Quieter than this, a sample counts as silence.
constexpr float quiet = 1.0e-3f;

/** A steady sine on both channels: it never stays near zero for more than a frame or two. */
struct Tone
{
    double hz = 750.0;
    float amplitude = 0.4f;
};

void writeTone (juce::AudioFormat& format, const juce::File& file, double rate, double seconds, Tone tone)
{
    ASSERT_TRUE (test::writeAudio (format, file, rate, 2, (int) (seconds * rate), 24, [=] (int, int i) {
        return tone.amplitude * (float) std::sin (2.0 * M_PI * tone.hz * i / rate);
    }));
}

/// A library track (with a grid at `bpm`) whose audio is the tone.
juce::String addToneTrack (DecksHarness& h, const juce::String& title, double bpm, double seconds, Tone tone)
{
    ClickTrack spec;
    spec.bpm = bpm;
    spec.seconds = seconds;
    const auto id = h.addTrack (title, spec);
    juce::WavAudioFormat wav;
    writeTone (wav, juce::File (h.state->library().track (id)->path), deviceRate, seconds, tone);
    return id;
}

/// The track's four stems at `rate`, in phase: together they are the track's tone.
void writeToneStems (DecksHarness& h, const juce::String& id, double rate, double seconds, Tone tone)
{
    juce::FlacAudioFormat flac;
    ombrex::StemCache::folder (id).createDirectory();
    for (auto kind : ombrex::stemList (4))
        writeTone (flac, ombrex::StemCache::file (id, kind), rate, seconds, { tone.hz, tone.amplitude / 4.0f });
    h.state->library().edit (id, [] (ombrex::Track& t) { t.stemStatus = ombrex::StemStatus::ready; });
}

/// The longest run of silent samples from `from` on.
int longestSilence (const std::vector<float>& x, size_t from)
{
    int longest = 0, run = 0;
    for (size_t i = from; i < x.size(); ++i)
    {
        run = std::abs (x[i]) < quiet ? run + 1 : 0;
        longest = std::max (longest, run);
    }
    return longest;
}

/** Where the decks were at the start of each block rendered (their published clocks). */
struct Places
{
    std::vector<double> a, b;
};

/// Renders one block and ticks the controller, as the device and the timer would.
void step (DecksHarness& h, Places& places)
{
    h.run (blockFrames);
    const auto a = h.deck (0).renderClock();
    const auto b = h.deck (1).renderClock();
    ASSERT_TRUE (a.has_value() && b.has_value());
    ASSERT_EQ (a->sampleTime, b->sampleTime);
    places.a.push_back (a->position);
    places.b.push_back (b->position);
    h.advance (blockFrames * 1000.0 / deviceRate);
}

void steps (DecksHarness& h, Places& places, int count)
{
    for (int i = 0; i < count && ! testing::Test::HasFatalFailure(); ++i)
        step (h, places);
}

/// Each block moves the deck on by its length times the rate, or wraps the loop of
/// `loopSeconds` (0 without a loop; a wrap may be off by a rounded frame).
void expectContinuous (const std::vector<double>& places, double rate, double loopSeconds, const char* deck)
{
    const double expected = blockFrames / deviceRate * rate;
    for (size_t k = 1; k < places.size(); ++k)
    {
        const double moved = places[k] - places[k - 1];
        if (loopSeconds > 0.0 && moved < 0.0)
            EXPECT_NEAR (moved + loopSeconds, expected, 5.0e-5) << deck << " wraps at block " << k;
        else
            EXPECT_NEAR (moved, expected, 1.0e-9) << deck << " at block " << k;
    }
}

/// Every block is as loud as the first few, within `tolerance` of their level: no drop.
void expectSteady (const DecksHarness& h, int channel, size_t from, const char* deck, double tolerance = 0.1)
{
    const size_t blocks = (h.outputs[(size_t) channel].size() - from) / blockFrames;
    ASSERT_GT (blocks, 8u);
    const double reference = h.rmsOf (channel, from, 8 * blockFrames);
    ASSERT_GT (reference, 0.1);
    for (size_t k = 0; k < blocks; ++k)
        EXPECT_NEAR (h.rmsOf (channel, from + k * blockFrames, blockFrames), reference, tolerance * reference)
            << deck << " at block " << k;
}
}

TEST (DeckStemChangeover, PlayingDecksChangeOverWithoutAGapOrAJump)
{
    struct Case
    {
        bool keyLock;
        double stemRate;  ///< the split writes 44.1 kHz whatever the track's rate
        double tolerance; ///< of each block's level
    };
    // With the key lock, stems at another rate restart the stretchers on the playhead, as
    // a seek does: their output swells back in over a block or two (from about two thirds
    // of the level at worst, depending on the tone and the place).
    for (const Case c :
         { Case { false, 48000.0, 0.1 }, Case { true, 48000.0, 0.1 }, Case { false, 44100.0, 0.1 }, Case { true, 44100.0, 0.5 } })
    {
        SCOPED_TRACE ((c.keyLock ? "key lock, stems at " : "varispeed, stems at ") + juce::String (c.stemRate));
        DecksHarness h;
        constexpr double seconds = 8.0;
        const Tone toneA { 750.0, 0.4f }, toneB { 500.0, 0.4f };
        const auto a = addToneTrack (h, "a", 120.0, seconds, toneA);
        const auto b = addToneTrack (h, "b", 124.0, seconds, toneB);
        for (int d = 0; d < 2; ++d)
        {
            h.decks->loader().load (d == 0 ? a : b, d, false);
            ASSERT_TRUE (h.waitDecoded (d));
            h.plain (d);
            h.decks->tempo().setKeyLock (d, c.keyLock);
            h.deck (d).seek (1.0);
        }
        // Deck A on the master; deck B, faded out there, alone in the headphones (2 and 3).
        h.decks->mixer().setVolume (1, 0.0);
        h.decks->headphones().setCueChannel (2);
        h.decks->headphones().setCueVolume (1.0);
        h.decks->headphones().toggleCue (1);
        ASSERT_TRUE (h.decks->headphones().cueOn (1));

        // A plays 2 % fast in a two-beat loop; B follows its tempo and phase.
        h.decks->tempo().setPitch (0, 2.0);
        h.decks->transport().togglePlay (0);
        h.decks->transport().togglePlay (1);
        h.play (200.0);
        h.decks->tempo().sync (1);
        h.decks->loops().toggleLoop (0, 2);
        const auto loop = h.decks->loops().region (0);
        ASSERT_TRUE (loop.has_value());
        const double rateA = h.deck (0).rate(), rateB = h.deck (1).rate();
        ASSERT_DOUBLE_EQ (rateA, 1.02);
        ASSERT_NEAR (rateB, 120.0 * 1.02 / 124.0, 1e-12);
        h.play (300.0); // past the fader ramps and the stretchers' start

        const size_t from = h.outputs[0].size();
        Places places;
        step (h, places);
        const auto gridA = *h.deck (0).grid();
        const auto gridB = *h.deck (1).grid();
        const double beatGap = gridA.beatAt (places.a.back()) - gridB.beatAt (places.b.back());

        writeToneStems (h, a, c.stemRate, seconds, toneA);
        writeToneStems (h, b, c.stemRate, seconds, toneB);
        h.advance (1001.0);
        for (int d = 0; d < 2; ++d)
        {
            EXPECT_TRUE (h.deck (d).isChangingStems()) << d;
            EXPECT_FALSE (h.deck (d).stemMode()) << d;
        }
        steps (h, places, 20); // both decoding, or done while these play
        ASSERT_TRUE (h.waitStemChange (0));
        ASSERT_TRUE (h.deck (0).stemMode());
        // A device callback may still play the track before it takes the change-over
        // (here none runs in between): the track keeps its gain until then.
        EXPECT_FLOAT_EQ (h.deck (0).controls().voiceGains[0].load(), 1.0f);
        const int passes = h.deck (0).loopPasses();
        steps (h, places, 60);
        ASSERT_TRUE (h.waitStemChange (1));
        ASSERT_TRUE (h.deck (1).stemMode());
        steps (h, places, 120);
        ASSERT_FALSE (HasFatalFailure());

        for (int d = 0; d < 2; ++d)
        {
            EXPECT_EQ (h.deck (d).voiceKinds(), ombrex::stemList (4)) << d;
            EXPECT_TRUE (h.deck (d).isPlaying()) << d;
            EXPECT_EQ (h.deck (d).keyLock(), c.keyLock) << d;
        }
        EXPECT_DOUBLE_EQ (h.deck (0).rate(), rateA);
        EXPECT_DOUBLE_EQ (h.deck (1).rate(), rateB);
        EXPECT_EQ (h.decks->loops().region (0), loop);
        EXPECT_GT (h.deck (0).loopPasses(), passes); // the loop still wraps on the stems

        expectContinuous (places.a, rateA, loop->second - loop->first, "A");
        expectContinuous (places.b, rateB, 0.0, "B");
        for (size_t k = 0; k < places.a.size(); ++k)
        {
            double drift = gridA.beatAt (places.a[k]) - gridB.beatAt (places.b[k]) - beatGap;
            drift -= std::round (drift); // A's loop wraps by whole beats
            EXPECT_NEAR (drift, 0.0, 1e-3) << "beat phase at block " << k;
        }
        EXPECT_LE (longestSilence (h.outputs[0], from), 2) << "A";
        EXPECT_LE (longestSilence (h.outputs[2], from), 2) << "B";
        expectSteady (h, 0, from, "A", c.tolerance);
        expectSteady (h, 2, from, "B", c.tolerance);
    }
}

TEST (DeckStemChangeover, APausedDeckTakesItsStemsAtOnceWhereItStands)
{
    DecksHarness h;
    const Tone tone;
    const auto id = addToneTrack (h, "a", 120.0, 8.0, tone);
    h.decks->loader().load (id, 0, false);
    ASSERT_TRUE (h.waitDecoded (0));
    h.plain (0);
    auto& deck = h.deck (0);
    deck.seek (3.0);
    h.decks->tempo().setPitch (0, 2.0);
    h.run (blockFrames);

    writeToneStems (h, id, 44100.0, 8.0, tone);
    h.advance (1001.0);
    EXPECT_FALSE (deck.isChangingStems());
    ASSERT_TRUE (deck.stemMode());
    EXPECT_EQ (deck.voiceKinds(), ombrex::stemList (4));
    EXPECT_NEAR (deck.position(), 3.0, 1e-9);
    EXPECT_DOUBLE_EQ (deck.rate(), 1.02);
    EXPECT_FALSE (deck.isPlaying());

    // Played, the stems sound from there.
    ASSERT_TRUE (h.waitDecoded (0));
    h.run (blockFrames);
    EXPECT_NEAR (deck.position(), 3.0, 1e-6);
    const size_t from = h.outputs[0].size();
    h.decks->transport().togglePlay (0);
    h.run (16 * blockFrames);
    EXPECT_NEAR (deck.position(), 3.0 + 15 * blockFrames / deviceRate * 1.02, 1e-6);
    EXPECT_NEAR (h.rmsOf (0, from + 8 * blockFrames, 8 * blockFrames), tone.amplitude / std::sqrt (2.0), 0.02);
}

TEST (DeckStemChangeover, StemsThatCannotBeReadLeaveThePlayingDeckOnItsTrack)
{
    DecksHarness h;
    const Tone tone;
    const auto id = addToneTrack (h, "a", 120.0, 8.0, tone);
    const auto partner = addToneTrack (h, "b", 120.0, 8.0, { 500.0, 0.4f });
    for (int d = 0; d < 2; ++d)
    {
        h.decks->loader().load (d == 0 ? id : partner, d, false);
        ASSERT_TRUE (h.waitDecoded (d));
        h.plain (d);
    }
    h.decks->mixer().setVolume (1, 0.0);
    h.decks->transport().togglePlay (0);
    h.decks->transport().togglePlay (1);
    h.play (300.0);

    ombrex::StemCache::folder (id).createDirectory();
    for (auto kind : ombrex::stemList (4))
        ASSERT_TRUE (ombrex::StemCache::file (id, kind).replaceWithText ("not audio"));
    h.state->library().edit (id, [] (ombrex::Track& t) { t.stemStatus = ombrex::StemStatus::ready; });
    h.advance (1001.0);
    auto& deck = h.deck (0);
    EXPECT_TRUE (deck.isChangingStems());
    ASSERT_TRUE (h.waitStemChange (0));
    EXPECT_FALSE (deck.stemMode());

    // The next pass does not try the same files again.
    h.advance (1001.0);
    EXPECT_FALSE (deck.isChangingStems());

    const size_t from = h.outputs[0].size();
    Places places;
    steps (h, places, 100);
    EXPECT_TRUE (deck.isPlaying());
    EXPECT_FALSE (deck.stemMode());
    expectContinuous (places.a, 1.0, 0.0, "A");
    EXPECT_LE (longestSilence (h.outputs[0], from), 2);
    expectSteady (h, 0, from, "A");

    // Stems written again are tried again.
    writeToneStems (h, id, 44100.0, 8.0, tone);
    h.advance (1001.0);
    EXPECT_TRUE (deck.isChangingStems());
    ASSERT_TRUE (h.waitStemChange (0));
    EXPECT_TRUE (deck.stemMode());
}
