// The pool the program's background work runs on: jobs in order, a stop that drops what
// has not started and waits for what has, and threads that sleep while there is no work.
#include <gtest/gtest.h>
#include "core/WorkerPool.h"
#include "ThreadWakeups.h"
#include <atomic>
#include <mutex>
#include <vector>

TEST (WorkerPool, RunsJobsInOrderAndDropsTheWaitingOnesOnRemoval)
{
    ombrex::WorkerPool pool (1);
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
    ombrex::WorkerPool pool (3);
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
        ombrex::WorkerPool pool (2);
        pool.addJob ([&] {
            started.signal();
            juce::Thread::sleep (300);
            finished = true;
        });
        ASSERT_TRUE (started.wait (30000));
    }
    EXPECT_TRUE (finished.load());
}
