// The pool the program's background work runs on: jobs in order, a stop that drops what
// has not started and waits for what has, threads that sleep while there is no work, carry
// the pool's name and end when the pool is finished.
#include <gtest/gtest.h>
#include "core/ThreadStop.h"
#include "core/WorkerPool.h"
#include "TestSupport.h"
#include "ThreadWakeups.h"
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

TEST (WorkerPool, RunsJobsInOrderAndDropsTheWaitingOnesOnRemoval)
{
    ombrex::WorkerPool pool ("test order", 1);
    std::mutex lock;
    std::vector<int> ran;
    juce::WaitableEvent started, release;
    pool.addJob ([&] {
        started.signal();
        release.wait (-1);
        std::lock_guard<std::mutex> g (lock);
        ran.push_back (0);
    });
    for (int i = 1; i <= 3; ++i)
        pool.addJob ([&, i] {
            std::lock_guard<std::mutex> g (lock);
            ran.push_back (i);
        });
    ASSERT_TRUE (started.wait (30000));

    // The running job is waited for (here not at all), the three behind it are dropped.
    EXPECT_FALSE (pool.removeAllJobs (0));
    release.signal();
    EXPECT_TRUE (pool.removeAllJobs (-1));
    {
        std::lock_guard<std::mutex> g (lock);
        EXPECT_EQ (ran, std::vector<int> { 0 });
    }

    // After a removal the pool takes new jobs as before, in the order they came.
    for (int i = 4; i <= 6; ++i)
        pool.addJob ([&, i] {
            std::lock_guard<std::mutex> g (lock);
            ran.push_back (i);
        });
    juce::WaitableEvent last;
    pool.addJob ([&] { last.signal(); });
    ASSERT_TRUE (last.wait (30000));
    std::lock_guard<std::mutex> g (lock);
    EXPECT_EQ (ran, (std::vector<int> { 0, 4, 5, 6 }));
}

TEST (WorkerPool, IdleThreadsSleepUntilAJobComes)
{
    const auto before = test::contextSwitches();
    ombrex::WorkerPool pool ("test sleep", 3);
    std::vector<int> workers;
    for (const auto& [id, count] : test::contextSwitches())
        if (before.count (id) == 0)
            workers.push_back (id);
    ASSERT_EQ (workers.size(), 3u);

    // Every thread takes a job (each waits until all three run), so each has started and
    // gone back to wait for work when they are done.
    std::atomic<int> running { 0 };
    juce::WaitableEvent allRunning (true); // stays signalled: every waiter passes
    for (int i = 0; i < 3; ++i)
        pool.addJob ([&] {
            if (++running == 3)
                allRunning.signal();
            allRunning.wait (30000);
        });
    ASSERT_TRUE (allRunning.wait (30000));
    ASSERT_TRUE (pool.removeAllJobs (30000));

    // A thread that looked for work on a timeout (the framework's pool: twice a second)
    // would be switched out several times in two seconds; one that sleeps, at most once
    // more on its way back to sleep.
    EXPECT_LE (test::mostSwitchesDuring (workers, 2000), 1);

    // A job wakes one of them.
    juce::WaitableEvent ran;
    pool.addJob ([&] { ran.signal(); });
    EXPECT_TRUE (ran.wait (30000));
}

TEST (WorkerPool, GoesWithoutKillingARunningJob)
{
    std::atomic<bool> finished { false };
    juce::WaitableEvent started;
    {
        ombrex::WorkerPool pool ("test going", 2);
        pool.addJob ([&] {
            started.signal();
            juce::Thread::sleep (300);
            finished = true;
        });
        ASSERT_TRUE (started.wait (30000));
    }
    EXPECT_TRUE (finished.load());
}

TEST (WorkerPool, ThreadsCarryThePoolsNameAndEndWhenItIsFinished)
{
    ombrex::WorkerPool pool ("test names", 3);
    ombrex::WorkerPool one ("test alone", 1);
    // Named as they start: each is looked for until it shows under its name.
    for (const auto* name : { "test names 1", "test names 2", "test names 3", "test alone" })
        EXPECT_TRUE (test::waitUntil ([&] { return test::threadsNamed (name).size() == 1; }, 30000)) << name;

    // Finished, a pool keeps no thread; its next job starts them again, under the same names.
    std::atomic<bool> ran { false };
    pool.addJob ([&] { ran = true; });
    ombrex::finishPoolPatiently (pool, "the test's pool");
    // A thread that has ended may stay in the system's list for a moment on its way out.
    for (const auto* name : { "test names 1", "test names 2", "test names 3" })
        EXPECT_TRUE (test::waitUntil ([&] { return test::threadsNamed (name).empty(); }, 30000)) << name;
    EXPECT_EQ (test::threadsNamed ("test alone").size(), 1u);

    juce::WaitableEvent later;
    pool.addJob ([&] { later.signal(); });
    EXPECT_TRUE (later.wait (30000));
    for (const auto* name : { "test names 1", "test names 2", "test names 3" })
        EXPECT_TRUE (test::waitUntil ([&] { return test::threadsNamed (name).size() == 1; }, 30000)) << name;
}

TEST (WorkerPool, AJobAddedWhileThePoolIsFinishedIsNeverStranded)
{
    // Jobs come from another thread while the owner finishes the pool again and again: each
    // is either dropped with the waiting ones or run, on the threads of that round or of
    // the next; none waits in the queue with no thread left to take it.
    struct Released
    {
        explicit Released (std::atomic<int>& c) : count (c) {}
        ~Released() { ++count; }
        std::atomic<int>& count;
    };
    ombrex::WorkerPool pool ("test rounds", 2);
    std::atomic<int> added { 0 }, released { 0 };
    std::atomic<bool> adding { true };
    std::thread adder ([&] {
        while (adding.load())
        {
            auto held = std::make_shared<Released> (released);
            ++added;
            pool.addJob ([held] {});
        }
    });
    for (int round = 0; round < 50; ++round)
        ombrex::finishPoolPatiently (pool, "the test's pool");
    adding = false;
    adder.join();
    EXPECT_TRUE (test::waitUntil ([&] { return released.load() == added.load(); }, 30000))
        << released.load() << " of " << added.load() << " jobs let go";
}
