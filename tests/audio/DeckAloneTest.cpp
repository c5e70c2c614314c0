// One deck on its own, without an engine or a device: its decode pool and its
// stretchers come in from outside, and the test drives the audio-thread half itself.
#include "audio/Deck.h"
#include "audio/DeckPlayer.h"
#include "core/ThreadStop.h"
#include "TestAudioFiles.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cmath>

namespace
{
/** A stretcher stand-in that passes its input through and counts what it was given. */
struct PassThroughStretcher : ombrex::TimeStretcher
{
    PassThroughStretcher (int& c, juce::int64& p) : configured (c), processed (p) {}
    void configure (double) override { ++configured; }
    void setTransposeFactor (double) noexcept override {}
    void setPlaybackRate (double) noexcept override {}
    int inputLatency() const noexcept override { return 0; }
    int outputLatency() const noexcept override { return 0; }
    void outputSeek (const float* const*, int) noexcept override {}
    void process (const float* const* input, int inputFrames, float* const* output, int outputFrames) noexcept override
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < outputFrames; ++i)
                output[c][i] = i < inputFrames ? input[c][i] : 0.0f;
        processed += outputFrames;
    }
    int& configured;
    juce::int64& processed;
};

float source (int channel, int i)
{
    return (channel == 0 ? 0.5f : -0.25f) * (float) std::sin (0.01 * i);
}

float quantised (float x)
{
    return (float) (int16_t) std::clamp (x * 32767.0f, -32767.0f, 32767.0f) / 32767.0f;
}
}

TEST (DeckAlone, PlaysAGeneratedFileThroughTheStretcherItWasGiven)
{
    test::TempDataFolder data;
    const auto file = data.file ("tone.wav");
    juce::WavAudioFormat wav;
    ASSERT_TRUE (test::writeAudio (wav, file, 48000.0, 2, 48000, 32, source));

    ombrex::WorkerPool pool ("deck decode", 1);
    RealtimeHandoff handoff;
    int configured = 0;
    juce::int64 processed = 0;
    Deck deck (0, pool, handoff, [&] { return std::make_unique<PassThroughStretcher> (configured, processed); });
    auto& player = deck.player();
    player.prepare (48000.0);
    EXPECT_EQ (configured, 0); // no track yet: the stretchers wait for the first

    deck.load (file, std::nullopt, std::nullopt);
    EXPECT_EQ (configured, 2); // the dry voices' stretcher and the effects voices'
    deck.load (file, std::nullopt, std::nullopt);
    EXPECT_EQ (configured, 2); // made once
    player.prepare (48000.0);
    EXPECT_EQ (configured, 4); // a device that starts again configures them again
    for (int waited = 0; waited < 30000; waited += 5)
    {
        const auto media = deck.currentMedia();
        if (media->failed.load() || (media->ready.load() && media->decodedFrames.load() >= media->length))
            break;
        juce::Thread::sleep (5);
    }
    ASSERT_TRUE (deck.isLoaded());
    deck.play(); // the key lock is on: every frame goes through the stand-in

    const int slices = 40, n = 512;
    std::vector<float> left, right;
    std::array<float, n> l {}, r {};
    float* dry[2] = { l.data(), r.data() };
    for (int s = 0; s < slices; ++s)
    {
        player.drain();
        player.publishClock ((juce::int64) s * n);
        player.render (dry, n);
        left.insert (left.end(), l.begin(), l.end());
        right.insert (right.end(), r.begin(), r.end());
    }

    EXPECT_EQ (processed, (juce::int64) slices * n);
    // The first slice fades the deck in; after it the output is the file as decoded.
    for (int i = n; i < slices * n; ++i)
    {
        ASSERT_NEAR (left[(size_t) i], quantised (source (0, i)), 1e-6f) << i;
        ASSERT_NEAR (right[(size_t) i], quantised (source (1, i)), 1e-6f) << i;
    }
    auto clock = deck.renderClock();
    ASSERT_TRUE (clock.has_value());
    EXPECT_EQ (clock->sampleTime, (juce::int64) (slices - 1) * n);
    EXPECT_DOUBLE_EQ (clock->position, (slices - 1) * n / 48000.0);
    ombrex::finishPoolPatiently (pool, "the test's decoding");
}
