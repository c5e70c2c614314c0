#include "EngineHarness.h"
#include "audio/PreviewPlayer.h"
#include "ThreadWakeups.h"
#include <gtest/gtest.h>
#include <thread>

using test::EngineHarness;

namespace
{
/// Runs callbacks until `done` holds, while the preview's reader thread fills its ring.
bool runUntil (EngineHarness& h, const std::function<bool()>& done)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        h.run (512);
        std::this_thread::yield();
    }
    return true;
}

/// The non-silent output frames of channel 0 from `from` on: what the preview played.
/// A callback the reader had not filled yet adds silence but skips nothing.
std::vector<float> heard (const EngineHarness& h, size_t from)
{
    std::vector<float> v;
    for (size_t i = from; i < h.outputs[0].size(); ++i)
        if (h.outputs[0][i] != 0.0f)
            v.push_back (h.outputs[0][i]);
    return v;
}

/// The gain of the m-th frame after a start: a 256-frame fade in.
float fadeIn (size_t m)
{
    return std::min (1.0f, (float) (m + 1) / (float) PreviewStream::fadeFrames);
}

constexpr int rampFrames = 3 * 48000;
/// A ramp that never reaches 0, so each frame tells where in the file it is.
float ramp (juce::int64 i)
{
    return 0.1f + 0.8f * (float) i / (float) rampFrames;
}
}

TEST (Preview, PlaysFromTheSeekedPlaceAndPausesWithoutLosingIt)
{
    EngineHarness h;
    const auto file = test::writeWav (h.file ("ramp.wav"), 48000.0, 2, rampFrames, [] (int, int i) { return ramp (i); });
    PreviewPlayer preview (h.engine);

    preview.play ("r", file, 0.5);
    EXPECT_DOUBLE_EQ (preview.positionSeconds(), 1.5) << "the seeked place before anything was heard";
    ASSERT_TRUE (runUntil (h, [&] { return heard (h, 0).size() >= 4096; }));
    {
        const auto v = heard (h, 0);
        for (size_t m = 0; m < v.size(); ++m)
            ASSERT_FLOAT_EQ (v[m], ramp (72000 + (juce::int64) m) * fadeIn (m)) << m;
        EXPECT_NEAR (preview.positionSeconds(), 1.5 + (double) v.size() / 48000.0, 1e-9);
    }

    // A pause fades out over 255 frames and then holds its place.
    const double before = preview.positionSeconds();
    const auto pauseFrom = h.outputs[0].size();
    preview.toggle ("r", file);
    EXPECT_FALSE (preview.isPlaying());
    ASSERT_TRUE (runUntil (h, [&] { return heard (h, pauseFrom).size() >= PreviewStream::fadeFrames - 1; }));
    h.run (512);
    const double paused = preview.positionSeconds();
    EXPECT_NEAR (paused, before + (PreviewStream::fadeFrames - 1) / 48000.0, 1e-9);
    const auto quietFrom = h.outputs[0].size();
    h.run (4096);
    EXPECT_EQ (preview.positionSeconds(), paused);
    EXPECT_TRUE (heard (h, quietFrom).empty());

    // Resuming goes on from there.
    preview.toggle ("r", file);
    EXPECT_TRUE (preview.isPlaying());
    ASSERT_TRUE (runUntil (h, [&] { return heard (h, quietFrom).size() >= 1024; }));
    const auto v = heard (h, quietFrom);
    const auto at = (juce::int64) std::llround (paused * 48000.0);
    for (size_t m = 0; m < v.size(); ++m)
        ASSERT_FLOAT_EQ (v[m], ramp (at + (juce::int64) m) * fadeIn (m)) << m;

    // A seek while playing: what follows is the file from the new place.
    preview.seek (0.25);
    EXPECT_DOUBLE_EQ (preview.positionSeconds(), 0.25);
    const auto seekFrom = h.outputs[0].size();
    ASSERT_TRUE (runUntil (h, [&] { return preview.positionSeconds() > 0.3; }));
    const auto after = heard (h, seekFrom);
    ASSERT_GT (after.size(), 2048u);
    EXPECT_FLOAT_EQ (after[1000], ramp (12000 + 1000));
}

TEST (Preview, StopsAtTheEndOfTheFileWithThePositionAtItsLength)
{
    EngineHarness h;
    const auto file = test::writeWav (h.file ("ramp.wav"), 48000.0, 2, rampFrames, [] (int, int i) { return ramp (i); });
    PreviewPlayer preview (h.engine);
    preview.play ("r", file, 2.99 / 3.0);
    ASSERT_TRUE (runUntil (h, [&] { return ! preview.isPlaying(); }));
    EXPECT_NEAR (preview.positionSeconds(), 3.0, 1e-9);
    EXPECT_DOUBLE_EQ (preview.lengthSeconds(), 3.0);
    EXPECT_EQ (heard (h, 0).size(), 480u) << "the last hundredth of a second, once";
    const auto end = h.outputs[0].size();
    h.run (4096);
    EXPECT_TRUE (heard (h, end).empty());
    EXPECT_TRUE (preview.hasSource()) << "still loaded, as a finished preview was";

    // Played again from a place inside the file, it sounds again.
    preview.play ("r", file, 0.0);
    EXPECT_TRUE (preview.isPlaying());
    ASSERT_TRUE (runUntil (h, [&] { return heard (h, end).size() >= 512; }));
}

TEST (Preview, AFileAtAnotherRateKeepsItsTime)
{
    // 44.1 kHz on a 48 kHz device: one second of the file takes one second of the device.
    EngineHarness h (48000.0);
    constexpr int frames = 2 * 44100;
    const auto file = test::writeWav (h.file ("ramp441.wav"), 44100.0, 1, frames,
                                      [] (int, int i) { return 0.1f + 0.8f * (float) i / (float) frames; });
    PreviewPlayer preview (h.engine);
    preview.play ("r", file, 0.0);
    EXPECT_DOUBLE_EQ (preview.lengthSeconds(), 2.0);
    ASSERT_TRUE (runUntil (h, [&] { return heard (h, 0).size() > 48000; }));
    const auto v = heard (h, 0);
    // One second in, the file is one second in too (give or take the resampler's few frames).
    EXPECT_NEAR (v[48000], 0.1f + 0.8f * 0.5f, 0.8f * 50.0f / (float) frames);
    EXPECT_NEAR (preview.positionSeconds(), (double) v.size() / 48000.0, 1e-9);
    // A mono file plays on both channels.
    EXPECT_EQ (h.outputs[1], h.outputs[0]);
}

TEST (Preview, TheReaderSleepsWhileItHasNothingToRead)
{
    EngineHarness h;
    const auto file = test::writeWav (h.file ("ramp.wav"), 48000.0, 2, rampFrames, [] (int, int i) { return ramp (i); });
    // Shorter than the ring: read whole at once.
    const auto shortFile = test::writeWav (h.file ("short.wav"), 48000.0, 2, 12000, [] (int, int i) { return ramp (i); });
    PreviewPlayer preview (h.engine);
    // The reader names itself once it runs, which may be a moment after the player is made.
    std::vector<int> reader;
    ASSERT_TRUE (test::waitUntil ([&] { return (reader = test::threadsNamed ("preview")).size() == 1; }, 30000));

    // A reader that looked at the ring every few milliseconds (or every half second)
    // would be switched out many times in two seconds; a sleeping one not at all.
    ASSERT_TRUE (test::waitUntilAsleep (reader)) << "nothing loaded";
    EXPECT_LE (test::mostSwitchesDuring (reader, 2000), 1);

    // Playing, it keeps the ring filled: a second of audio is more than the ring holds.
    preview.play ("r", file, 0.0);
    ASSERT_TRUE (runUntil (h, [&] { return heard (h, 0).size() >= 48000; }));

    // Paused, with the ring full, it sleeps until the start that resumes.
    preview.toggle ("r", file);
    h.run (4096);
    ASSERT_TRUE (test::waitUntilAsleep (reader)) << "paused";
    EXPECT_LE (test::mostSwitchesDuring (reader, 2000), 1);
    const auto resumed = h.outputs[0].size();
    preview.toggle ("r", file);
    ASSERT_TRUE (runUntil (h, [&] { return heard (h, resumed).size() >= 48000; }));

    // Read to its end, the file leaves nothing to read while it still plays (one callback
    // drops the blocks of the file before it, which filled the ring).
    const auto from = h.outputs[0].size();
    preview.play ("s", shortFile, 0.0);
    h.run (512);
    EXPECT_TRUE (preview.isPlaying());
    ASSERT_TRUE (test::waitUntilAsleep (reader)) << "read to the end";
    EXPECT_LE (test::mostSwitchesDuring (reader, 2000), 1);
    ASSERT_TRUE (runUntil (h, [&] { return ! preview.isPlaying(); }));
    EXPECT_EQ (heard (h, from).size(), 12000u) << "every frame was read before the reader slept";
}
