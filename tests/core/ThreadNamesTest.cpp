// Thread names as the system keeps them: at most 15 bytes, else refused whole (the thread
// then keeps its maker's name), and what the quit reads of the threads still running.
#include <gtest/gtest.h>
#include "core/ThreadNames.h"
#include "TestSupport.h"
#include "ThreadWakeups.h"
#include <atomic>
#include <thread>

TEST (ThreadNames, NamesAreCutToWhatTheSystemKeepsAndPoolNumbersStay)
{
    struct Case
    {
        const char* name;
        int number; // 0: none
        const char* kept;
    };
    const Case cases[] {
        { "preview", 0, "preview" },
        { "stem cache size", 0, "stem cache size" },    // 15: kept whole
        { "groove take writer", 0, "groove take wri" }, // cut at 15
        { "deck decode", 2, "deck decode 2" },
        { "frame writer", 4, "frame writer 4" },
        { "analysis", 12, "analysis 12" },
        { "library file", 123, "library fil 123" },                                    // the number stays whole
        { "stems helper long", 10, "stems helper 10" },                                // no space left dangling
        { "caf\xc3\xa9 caf\xc3\xa9 caf\xc3\xa9 x", 0, "caf\xc3\xa9 caf\xc3\xa9 caf" }, // never half a character
    };
    for (const auto& c : cases)
    {
        const auto name = juce::String::fromUTF8 (c.name);
        const auto kept = c.number == 0 ? ombrex::threadName (name) : ombrex::threadName (name, c.number);
        EXPECT_EQ (kept, juce::String::fromUTF8 (c.kept)) << c.name << " " << c.number;
        EXPECT_LE ((int) kept.getNumBytesAsUTF8(), ombrex::longestThreadName) << c.name;
    }
}

TEST (ThreadNames, ALongNameStillNamesTheThreadAndTheListSeesIt)
{
    // The framework's own call is refused for a long name, leaving the maker's name.
    std::atomic<bool> named { false }, done { false };
    std::thread worker ([&] {
        ombrex::nameThisThread ("test name that is long");
        named = true;
        while (! done.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    });
    ASSERT_TRUE (test::waitUntil ([&] { return named.load(); }, 30000));
    EXPECT_EQ (test::threadsNamed ("test name that").size(), 1u);
    EXPECT_TRUE (ombrex::otherThreadNames().contains ("test name that"));
    done = true;
    worker.join();
    EXPECT_FALSE (ombrex::otherThreadNames().contains ("test name that"));
}

TEST (ThreadNames, TheQuitsListLeavesOutAThreadOnItsWayOutAndKeepsOneThatStays)
{
    // The framework's threads are detached: their owner's wait ends when the work is done,
    // while the thread itself may take a moment more to leave the process. One on its way
    // out is left out of the quit's list; one that stays is named.
    // Joined at the end only: until then nobody waits for it, as with a detached thread.
    struct Leaving
    {
        std::atomic<bool> named { false };
        std::thread thread { [this] {
            ombrex::nameThisThread ("test leaving");
            named = true;
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        } };
        ~Leaving() { thread.join(); }
    } leaving;

    struct Staying
    {
        std::atomic<bool> named { false }, release { false };
        std::thread thread { [this] {
            ombrex::nameThisThread ("test staying");
            named = true;
            while (! release.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        } };
        ~Staying()
        {
            release = true;
            thread.join();
        }
    } staying;
    ASSERT_TRUE (test::waitUntil ([&] { return leaving.named.load() && staying.named.load(); }, 30000));

    // Patient enough for a loaded machine: the list must stay the same for 5 s.
    const auto left = ombrex::threadsLeftOnceSettled (5000, 60000);
    EXPECT_FALSE (left.contains ("test leaving")) << left.joinIntoString (", ");
    EXPECT_TRUE (left.contains ("test staying")) << left.joinIntoString (", ");
}
