// The audio exchange between a deck's audio thread and a plug-in process, with a thread of this
// process in the plug-in process's place: a block comes back processed within its deadline, a
// late or missing answer leaves the block as it was and is never taken for a later block's,
// a process that never answers leaves every block unchanged within the deadline, and the
// shared memory is refused when it isn't an exchange.
#include "effects/AudioExchange.h"
#include <gtest/gtest.h>
#include <atomic>
#include <random>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace
{
/** The plug-in process's side on a thread: each block's output is its input plus one, after
    the delay the test sets for the next block. */
struct FakeProcess
{
    explicit FakeProcess (AudioExchange& server) : side (server)
    {
        thread = std::thread ([this] {
            while (! stopping.load())
            {
                const auto number = side.waitForBlock (20);
                if (number == 0)
                    continue;
                if (const auto ms = delayMs.exchange (0); ms > 0)
                    std::this_thread::sleep_for (std::chrono::milliseconds (ms));
                if (const auto us = jitterMicros.load(); us > 0)
                    std::this_thread::sleep_for (std::chrono::microseconds (random() % us));
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < side.frames(); ++i)
                        side.output (c)[i] = side.input (c)[i] + 1.0f;
                side.finish (number, true);
                ++served;
            }
        });
    }
    ~FakeProcess()
    {
        stopping.store (true);
        thread.join();
    }

    AudioExchange& side;
    std::atomic<int> delayMs { 0 }, jitterMicros { 0 }, served { 0 };
    std::atomic<bool> stopping { false };
    std::minstd_rand random { 7 };
    std::thread thread;
};

/** The host's exchange and a second mapping of the same memory, as the plug-in process has. */
struct Exchange
{
    Exchange()
    {
        juce::String error;
        host = AudioExchange::create (error);
        EXPECT_NE (host, nullptr) << error;
        process = AudioExchange::attach (::dup (host->descriptor()), error);
        EXPECT_NE (process, nullptr) << error;
    }
    std::unique_ptr<AudioExchange> host, process;
};

/** A two-channel block whose every sample is `value`. */
struct Block
{
    explicit Block (float value, int n = 256) : left ((size_t) n, value), right ((size_t) n, value) {}
    float* channels[2] = { nullptr, nullptr };
    float* const* pointers()
    {
        channels[0] = left.data();
        channels[1] = right.data();
        return channels;
    }
    bool all (float value) const
    {
        return std::all_of (left.begin(), left.end(), [=] (float x) { return x == value; })
            && std::all_of (right.begin(), right.end(), [=] (float x) { return x == value; });
    }
    std::vector<float> left, right;
};
}

TEST (AudioExchange, ABlockComesBackProcessedWithinItsDeadline)
{
    Exchange x;
    FakeProcess process (*x.process);
    for (int i = 1; i <= 200; ++i)
    {
        Block b ((float) i);
        // Generous: a loaded machine may be slow to wake the other thread.
        ASSERT_TRUE (x.host->process (b.pointers(), 2, 256, 48000.0, 2000000)) << "block " << i;
        EXPECT_TRUE (b.all ((float) i + 1.0f)) << "block " << i;
    }
    EXPECT_EQ (x.host->blocksSent(), 200u);
    EXPECT_EQ (x.host->blocksMissed(), 0u);
    EXPECT_EQ (x.host->owedSince(), 0u);
    EXPECT_DOUBLE_EQ (x.process->sampleRate(), 48000.0);

    // Longer than the exchange holds, or nothing at all: left as it is, never handed over.
    Block tooLong (5.0f, AudioExchange::maxFrames + 1);
    EXPECT_FALSE (x.host->process (tooLong.pointers(), 2, AudioExchange::maxFrames + 1, 48000.0, 2000000));
    EXPECT_TRUE (tooLong.all (5.0f));
    EXPECT_EQ (x.host->blocksSent(), 200u);
}

TEST (AudioExchange, ALateAnswerPassesItsBlockThroughAndIsNeverTakenForTheNext)
{
    Exchange x;
    FakeProcess process (*x.process);
    process.delayMs.store (300);
    Block first (1.0f);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (x.host->process (first.pointers(), 2, 256, 48000.0, 2000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 250.0) << "the wait ends at the deadline";
    EXPECT_TRUE (first.all (1.0f)) << "a missed block passes unchanged";
    EXPECT_NE (x.host->owedSince(), 0u);

    // Still busy with the first: the next ones pass without being handed over.
    Block second (2.0f);
    EXPECT_FALSE (x.host->process (second.pointers(), 2, 256, 48000.0, 2000));
    EXPECT_TRUE (second.all (2.0f));
    EXPECT_EQ (x.host->blocksSent(), 1u);
    EXPECT_EQ (x.host->blocksMissed(), 2u);

    // Once it has answered (late), the next block is its own: 3 + 1, not the first's 1 + 1.
    for (int i = 0; i < 2000 && process.served.load() == 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    ASSERT_EQ (process.served.load(), 1);
    Block third (3.0f);
    ASSERT_TRUE (x.host->process (third.pointers(), 2, 256, 48000.0, 2000000));
    EXPECT_TRUE (third.all (4.0f));
    EXPECT_EQ (x.host->owedSince(), 0u);
}

TEST (AudioExchange, AProcessThatNeverAnswersLeavesEveryBlockUnchangedWithinTheDeadline)
{
    Exchange x; // nobody serves it: a process that crashed or hangs
    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (int i = 0; i < 50; ++i)
    {
        Block b ((float) i);
        EXPECT_FALSE (x.host->process (b.pointers(), 2, 256, 48000.0, 1000));
        EXPECT_TRUE (b.all ((float) i));
    }
    // One wait of 1 ms, then nothing is handed over while the first is owed.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
    EXPECT_EQ (x.host->blocksSent(), 1u);
    EXPECT_EQ (x.host->blocksMissed(), 50u);
    const auto owed = x.host->owedSince();
    EXPECT_NE (owed, 0u);
    EXPECT_LE (owed, juce::Time::getMillisecondCounter());
}

TEST (AudioExchange, StressedAnswersAroundTheDeadlineNeverReturnAnotherBlocksAudio)
{
    Exchange x;
    FakeProcess process (*x.process);
    // Answers take 0 to 50 µs more than they need; the deadlines are 1 µs (missed, as a rule: the
    // answer then comes late, while the next blocks are asked for) or a second (met).
    process.jitterMicros.store (50);
    std::minstd_rand random (11);
    int processed = 0, late = 0;
    for (int i = 1; i <= 5000; ++i)
    {
        Block b ((float) i, 64);
        const bool tight = random() % 2 == 0;
        // Before a block with time to spare, the process catches up, as it does between a
        // sound card's callbacks; a tight one may find it still busy with a late one.
        for (int wait = 0; ! tight && x.host->owedSince() != 0 && wait < 100000; ++wait)
            std::this_thread::sleep_for (std::chrono::microseconds (10));
        if (x.host->process (b.pointers(), 2, 64, 48000.0, tight ? 1 : 1000000))
        {
            ++processed;
            ASSERT_TRUE (b.all ((float) i + 1.0f)) << "block " << i << " came back with another block's audio";
        }
        else
        {
            ++late;
            ASSERT_TRUE (b.all ((float) i)) << "block " << i << " was changed though it passed";
        }
    }
    EXPECT_GE (processed, 2000) << "every block with time to spare";
    EXPECT_GT (late, 0);
    EXPECT_EQ (x.host->blocksMissed(), (juce::uint64) late);
    std::cout << "[ measured ] " << processed << " of 5000 blocks processed, " << late << " passed unprocessed" << std::endl;
}

TEST (AudioExchange, MemoryThatIsNoExchangeIsRefused)
{
    struct Case
    {
        const char* what;
        size_t size;
    };
    for (const auto& c : { Case { "empty", 0 }, Case { "too small", 4096 }, Case { "large but not one", 1 << 20 } })
    {
        SCOPED_TRACE (c.what);
        const int fd = ::memfd_create ("not-an-exchange", MFD_CLOEXEC);
        ASSERT_GE (fd, 0);
        ASSERT_EQ (::ftruncate (fd, (off_t) c.size), 0);
        juce::String error;
        EXPECT_EQ (AudioExchange::attach (fd, error), nullptr);
        EXPECT_TRUE (error.isNotEmpty());
        ::close (fd);
    }
}
