// The sound watch on a callback count and a server the test plays: a stall shows once no
// callback comes for the stall time while callbacks are expected, and ends when they count
// again; while stalled on a server (or waiting for one) the server is asked every retry
// period, an answer is reported only when the callbacks still don't come, and the watch's
// end cuts a probe under way short.
#include "audio/SoundWatch.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <atomic>
#include <mutex>
#include <poll.h>
#include <vector>

namespace
{
using Answer = SoundServerProbe::Answer;
using Event = SoundWatch::Event;

/** A device's callback count, a server that answers as told, and the reports received. */
struct Stage
{
    std::atomic<int64_t> callbacks { 0 };
    std::atomic<Answer> serverSays { Answer::noServer };
    std::atomic<int> asks { 0 };
    /// While set, an ask waits until the watch's end cuts it short (a stopped server).
    std::atomic<bool> askHangs { false };
    std::atomic<bool> askWasCut { false };
    /// Made to count again by the ask itself (a server that continues as it is asked).
    std::atomic<bool> askResumesCallbacks { false };
    std::mutex lock;
    std::vector<SoundWatch::Report> reports;

    SoundWatch::CallbackCount count()
    {
        return [this] { return callbacks.load(); };
    }
    SoundWatch::Ask ask()
    {
        return [this] (int stop) {
            asks.fetch_add (1);
            if (askResumesCallbacks.load())
                callbacks.fetch_add (1);
            if (askHangs.load())
            {
                pollfd ready { stop, POLLIN, 0 };
                // Generous: the test fails rather than hangs when the end never cuts it.
                if (::poll (&ready, 1, 120000) > 0)
                    askWasCut.store (true);
                return Answer::unchecked;
            }
            return serverSays.load();
        };
    }
    SoundWatch::Reporter reporter()
    {
        return [this] (const SoundWatch::Report& r) {
            const std::lock_guard<std::mutex> hold (lock);
            reports.push_back (r);
        };
    }
    int reportsOf (Event e, Answer answer = Answer::unchecked)
    {
        const std::lock_guard<std::mutex> hold (lock);
        int n = 0;
        for (const auto& r : reports)
            n += r.event == e && (e != Event::serverAnswer || r.answer == answer) ? 1 : 0;
        return n;
    }
};

/// Short times, so that the tests run quickly; every wait below is on a condition.
constexpr SoundWatch::Settings quick { 60, 40 };
constexpr int bound = 60000;

bool eventually (const std::function<bool()>& condition)
{
    return test::waitUntil (condition, bound);
}
}

TEST (SoundWatch, AStallShowsWhileCallbacksAreExpectedAndEndsWhenTheyCountAgain)
{
    Stage stage;
    SoundWatch watch (stage.count(), stage.ask(), stage.reporter(), quick);

    // Nothing expected (no device): standing callbacks are no stall, however long.
    test::pumpMessages (quick.stallMs * 5);
    EXPECT_FALSE (watch.stalled());
    EXPECT_EQ (stage.reportsOf (Event::stalled), 0);

    watch.expectCallbacks (true);
    ASSERT_TRUE (eventually ([&] { return watch.stalled(); }));
    EXPECT_EQ (stage.reportsOf (Event::stalled), 1);
    {
        const std::lock_guard<std::mutex> hold (stage.lock);
        EXPECT_GE (stage.reports.front().silentMs, quick.stallMs);
    }
    // Not a JACK device's stall, and no server is waited for: nothing is asked.
    EXPECT_EQ (stage.asks.load(), 0);

    stage.callbacks.fetch_add (1);
    ASSERT_TRUE (eventually ([&] { return ! watch.stalled(); }));
    EXPECT_EQ (stage.reportsOf (Event::flowing), 1);

    // A device that closes ends a stall without its sound coming back.
    ASSERT_TRUE (eventually ([&] { return watch.stalled(); }));
    watch.expectCallbacks (false);
    ASSERT_TRUE (eventually ([&] { return ! watch.stalled(); }));
    EXPECT_EQ (stage.reportsOf (Event::flowing), 1);
}

TEST (SoundWatch, CallbacksThatKeepCountingAreNoStall)
{
    Stage stage;
    // A stall time far above the gaps between the callbacks below, even on a loaded machine.
    SoundWatch watch (stage.count(), stage.ask(), stage.reporter(), { 2000, 40 });
    watch.expectCallbacks (true);
    const auto end = juce::Time::getMillisecondCounter() + 3000;
    while (juce::Time::getMillisecondCounter() < end)
    {
        stage.callbacks.fetch_add (1);
        test::pumpMessages (10);
    }
    EXPECT_FALSE (watch.stalled());
    EXPECT_EQ (stage.reportsOf (Event::stalled), 0);
}

TEST (SoundWatch, AStalledServerIsAskedAgainAndItsAnswersReported)
{
    struct Case
    {
        const char* what;
        Answer answer;
        bool resumes;  ///< the callbacks count again as the server answers
        bool reported; ///< the answer reaches the owner (who then reopens the device)
    };
    const Case cases[] {
        { "a server that went away", Answer::noServer, false, true },
        { "a server that doesn't answer", Answer::silent, false, true },
        { "a server started again: its old client gets nothing", Answer::answers, false, true },
        { "a server that continues: its callbacks come by themselves", Answer::answers, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Stage stage;
        stage.serverSays.store (c.answer);
        stage.askResumesCallbacks.store (c.resumes);
        SoundWatch watch (stage.count(), stage.ask(), stage.reporter(), quick);
        watch.askServerWhenStalled (true);
        watch.expectCallbacks (true);
        ASSERT_TRUE (eventually ([&] { return stage.asks.load() >= 1; }));
        if (c.reported)
        {
            // Asked again every retry period while the stall lasts, each answer reported.
            ASSERT_TRUE (eventually ([&] { return stage.reportsOf (Event::serverAnswer, c.answer) >= 3; }));
            EXPECT_TRUE (watch.stalled());
        }
        else
        {
            ASSERT_TRUE (eventually ([&] { return stage.reportsOf (Event::flowing) >= 1; }));
            EXPECT_EQ (stage.reportsOf (Event::serverAnswer, c.answer), 0);
        }
    }
}

TEST (SoundWatch, AServerThatHasntAnsweredIsAskedUntilItDoes)
{
    Stage stage;
    SoundWatch watch (stage.count(), stage.ask(), stage.reporter(), quick);
    // No device and no stall: nothing to ask.
    test::pumpMessages (quick.retryMs * 4);
    EXPECT_EQ (stage.asks.load(), 0);

    watch.waitForServer (true);
    ASSERT_TRUE (eventually ([&] { return stage.reportsOf (Event::serverAnswer, Answer::noServer) >= 2; }));
    stage.serverSays.store (Answer::answers);
    ASSERT_TRUE (eventually ([&] { return stage.reportsOf (Event::serverAnswer, Answer::answers) >= 1; }));

    // The owner opened the server's device: the asking ends.
    watch.waitForServer (false);
    // Long enough for an ask that had begun as the waiting ended to have been counted.
    test::pumpMessages (500);
    const int asked = stage.asks.load();
    test::pumpMessages (quick.retryMs * 4);
    EXPECT_EQ (stage.asks.load(), asked);

    // Asked at once, when there is something to ask about.
    watch.waitForServer (true);
    ASSERT_TRUE (eventually ([&] { return stage.asks.load() > asked; }));
}

TEST (SoundWatch, ItsEndCutsAProbeUnderWayShort)
{
    Stage stage;
    stage.askHangs.store (true);
    {
        // A retry period longer than any test: only the end can end the ask.
        SoundWatch watch (stage.count(), stage.ask(), stage.reporter(), { 60, 600000 });
        watch.waitForServer (true);
        ASSERT_TRUE (eventually ([&] { return stage.asks.load() == 1; }));
    }
    EXPECT_TRUE (stage.askWasCut.load());
    EXPECT_EQ (stage.reportsOf (Event::serverAnswer, Answer::unchecked), 0);
}

TEST (SoundWatch, ItsTimesComeFromTheEnvironment)
{
    struct Case
    {
        const char *stall, *retry;
        int stallMs, retryMs;
    };
    const Case cases[] {
        { "0.25", "3", 250, 3000 },
        { "", "", SoundWatch::standardStallMs, SoundWatch::standardRetryMs },
        { "soon", "0", SoundWatch::standardStallMs, SoundWatch::standardRetryMs },
        { "-1", "1e9", SoundWatch::standardStallMs, SoundWatch::standardRetryMs },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.stall) + " / " + c.retry);
        test::ScopedEnv stall ("OMBREX_SOUND_STALL", c.stall);
        test::ScopedEnv retry ("OMBREX_SOUND_RETRY", c.retry);
        const auto s = SoundWatch::settingsFromEnvironment();
        EXPECT_EQ (s.stallMs, c.stallMs);
        EXPECT_EQ (s.retryMs, c.retryMs);
    }
}
