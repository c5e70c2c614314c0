// A take's audio spooled to disk as it records: frames land at their place in the file
// whatever runs they come in, a full queue drops frames (silence on disk, counted) without
// blocking, a file that can't be made says why, and an audio thread that queues while the
// spool thread writes loses nothing.
#include "sampler_engine/TakeSpool.h"
#include "../TestSupport.h"
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>

using ombrex::sampler::TakeSpool;

namespace
{
float left (int frame)
{
    return (float) (frame % 10007 + 1) * 1e-5f;
}

float right (int frame)
{
    return -left (frame) - 0.5f;
}

/// The spool file's frames, each as its two samples.
std::vector<std::pair<float, float>> framesOf (const juce::File& file)
{
    const auto frames = (int) TakeSpool::framesIn (file.getSize());
    juce::AudioBuffer<float> all (2, std::max (1, frames));
    all.clear();
    EXPECT_TRUE (TakeSpool::read (file, all, 0, 0, frames));
    std::vector<std::pair<float, float>> result;
    for (int i = 0; i < frames; ++i)
        result.emplace_back (all.getSample (0, i), all.getSample (1, i));
    return result;
}
}

TEST (TakeSpool, FramesLandAtTheirPlaceWhateverRunsTheyComeIn)
{
    test::TempDataFolder data;
    struct Run
    {
        int from, count;
        bool publishAfter; ///< a block ends after it
    };
    struct Case
    {
        const char* what;
        std::vector<Run> runs;
        int frames;              ///< the file's frames afterwards
        std::vector<int> silent; ///< frames never queued: silence
    };
    const int C = TakeSpool::chunkFrames;
    const Case cases[] = {
        { "one block", { { 0, 512, true } }, 512, {} },
        { "blocks across chunk edges", { { 0, C - 3, true }, { C - 3, 7, true }, { C + 4, 3 * C, true } }, 4 * C + 4, {} },
        { "a run cut in the middle of a block", { { 0, 100, false }, { 100, 50, true } }, 150, {} },
        { "a late start leaves silence before it", { { 300, 200, true } }, 500, { 0, 150, 299 } },
        { "a gap between two blocks", { { 0, 10, true }, { 20, 10, true } }, 30, { 10, 15, 19 } },
        { "a gap inside one block", { { 0, 10, false }, { 40, 10, true } }, 50, { 10, 39 } },
        { "a block that is never published is not written", { { 0, 64, true }, { 64, 64, false } }, 64, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = data.file (juce::String (c.what).replaceCharacter (' ', '-') + ".spool");
        TakeSpool spool (file);
        for (const auto& r : c.runs)
        {
            for (int i = r.from; i < r.from + r.count; ++i)
                spool.add (i, left (i), right (i));
            if (r.publishAfter)
                spool.publish();
        }
        ASSERT_TRUE (spool.writeQueued (true)) << spool.problem();
        EXPECT_EQ (spool.framesWritten(), c.frames);
        EXPECT_EQ (spool.framesDropped(), 0);
        // What was queued and published, each frame at its place; silence elsewhere.
        std::vector<bool> queued ((size_t) c.frames + 1000, false);
        bool published = false;
        for (auto r = c.runs.rbegin(); r != c.runs.rend(); ++r)
        {
            published = published || r->publishAfter;
            for (int i = r->from; published && i < r->from + r->count; ++i)
                queued[(size_t) i] = true;
        }
        const auto frames = framesOf (file);
        ASSERT_EQ ((int) frames.size(), c.frames) << "written at once, not only at the close";
        for (int i = 0; i < c.frames; ++i)
        {
            const auto expected = queued[(size_t) i] ? std::make_pair (left (i), right (i)) : std::make_pair (0.0f, 0.0f);
            ASSERT_EQ (frames[(size_t) i], expected) << "frame " << i;
        }
        for (const int i : c.silent)
            EXPECT_FALSE (queued[(size_t) i]) << "the case's silent frame " << i;
        spool.close();
        EXPECT_EQ ((int) framesOf (file).size(), c.frames);
    }
}

TEST (TakeSpool, AFullQueueDropsFramesWithoutWaitingAndTheRestStillLands)
{
    test::TempDataFolder data;
    const auto file = data.file ("full.spool");
    TakeSpool spool (file);
    const int capacity = TakeSpool::chunkFrames * TakeSpool::chunkCount;
    // The spool thread stalls (a slow disk): a whole queue's worth, then 1000 frames more.
    for (int i = 0; i < capacity + 1000; ++i)
    {
        spool.add (i, left (i), right (i));
        if ((i + 1) % 512 == 0)
            spool.publish();
    }
    spool.publish();
    EXPECT_EQ (spool.framesDropped(), 1000);
    // The disk catches up; what follows lands at its place.
    ASSERT_TRUE (spool.writeQueued (false));
    for (int i = capacity + 1000; i < capacity + 1512; ++i)
        spool.add (i, left (i), right (i));
    spool.publish();
    spool.close();
    const auto frames = framesOf (file);
    ASSERT_EQ ((int) frames.size(), capacity + 1512);
    EXPECT_EQ (frames[(size_t) capacity - 1], std::make_pair (left (capacity - 1), right (capacity - 1)));
    EXPECT_EQ (frames[(size_t) capacity + 500], std::make_pair (0.0f, 0.0f)) << "dropped: silence on disk";
    EXPECT_EQ (frames[(size_t) capacity + 1200], std::make_pair (left (capacity + 1200), right (capacity + 1200)));
}

TEST (TakeSpool, AFileThatCantBeMadeSaysWhyAndTheQueueStillEmpties)
{
    test::TempDataFolder data;
    const auto blocker = data.file ("not a folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    TakeSpool spool (blocker.getChildFile ("take.spool"));
    for (int round = 0; round < 3 * TakeSpool::chunkCount; ++round)
    {
        for (int i = 0; i < TakeSpool::chunkFrames; ++i)
            spool.add (round * TakeSpool::chunkFrames + i, 0.1f, 0.1f);
        spool.publish();
        EXPECT_FALSE (spool.writeQueued (false));
    }
    EXPECT_EQ (spool.problem(), "Not a directory");
    EXPECT_EQ (spool.framesDropped(), 0) << "the queue never filled";
    EXPECT_EQ (spool.framesWritten(), 0);
    spool.close();
}

TEST (TakeSpool, AnAudioThreadQueuingWhileTheSpoolThreadWritesLosesNothing)
{
    test::TempDataFolder data;
    const auto file = data.file ("race.spool");
    TakeSpool spool (file);
    const int frames = 48000 * 20;
    std::atomic<bool> done { false };
    std::thread writer ([&] {
        while (! done.load())
        {
            spool.writeQueued (false);
            std::this_thread::yield();
        }
        spool.close();
    });
    for (int at = 0; at < frames;)
    {
        // Blocks of uneven sizes, as a device's can be; a short pause every few keeps the
        // queue from filling on a loaded machine (a drop would be counted below).
        const int n = std::min (frames - at, 128 + (at / 128) % 5 * 97);
        for (int i = at; i < at + n; ++i)
            spool.add (i, left (i), right (i));
        spool.publish();
        at += n;
        while (spool.framesDropped() == 0 && at - spool.framesWritten() > frames / 40)
            std::this_thread::yield();
    }
    done.store (true);
    writer.join();
    ASSERT_EQ (spool.framesDropped(), 0);
    const auto written = framesOf (file);
    ASSERT_EQ ((int) written.size(), frames);
    for (int i = 0; i < frames; ++i)
        ASSERT_EQ (written[(size_t) i], std::make_pair (left (i), right (i))) << "frame " << i;
}
