/*
 * Ends threads and pools by waiting a bounded time, then, after one line in the log, without
 * limit. Pools lose their waiting jobs first and their threads only once the running jobs are
 * done. The shared time-slice thread goes the same way, through its pointer's deleter.
 */
#include "core/ThreadStop.h"
#include "core/Log.h"
#include "core/WorkerPool.h"
#include <condition_variable>
#include <mutex>

namespace ombrex
{
void stopThreadPatiently (juce::Thread& thread, const juce::String& what, int patienceMs)
{
    // The flag is set before the wake-up, so a thread roused from its wait already sees that it
    // should exit.
    thread.signalThreadShouldExit();
    thread.notify();
    if (thread.waitForThreadToExit (patienceMs))
        return;
    log ("app", "still waiting for " + what + " to stop");
    thread.waitForThreadToExit (-1);
}

void finishPoolPatiently (WorkerPool& pool, const juce::String& what, int patienceMs)
{
    // Emptying the queue comes first: endThreads starts new threads if it still finds a job there.
    if (! pool.removeAllJobs (patienceMs))
    {
        log ("app", "still waiting for " + what + " to stop");
        pool.removeAllJobs (-1);
    }
    pool.endThreads();
}

namespace
{
/** Returns once every thread of the pool has run one job at the same moment, so each is
    past its start and idles in its loop. */
void waitUntilEveryThreadRuns (juce::ThreadPool& pool)
{
    struct Meeting
    {
        std::mutex lock;
        std::condition_variable arrived;
        int count = 0;
    };
    const int threads = pool.getNumThreads();
    // Shared with the jobs, since this function may return while some of them are still leaving
    // their wait and need the lock.
    auto meeting = std::make_shared<Meeting>();
    // With four threads, four jobs are added and none ends before the count is 4, so no thread can
    // take two of them.
    for (int i = 0; i < threads; ++i)
        pool.addJob ([meeting, threads] {
            std::unique_lock<std::mutex> guard (meeting->lock);
            ++meeting->count;
            meeting->arrived.notify_all();
            // Holding its thread until all have come makes each job take a thread of its own.
            meeting->arrived.wait (guard, [&] { return meeting->count >= threads; });
        });
    std::unique_lock<std::mutex> guard (meeting->lock);
    meeting->arrived.wait (guard, [&] { return meeting->count >= threads; });
}
}

void finishPoolPatiently (juce::ThreadPool& pool, const juce::String& what, int patienceMs)
{
    if (! pool.removeAllJobs (true, patienceMs))
    {
        log ("app", "still waiting for " + what + " to stop");
        pool.removeAllJobs (true, -1);
    }
    waitUntilEveryThreadRuns (pool);
    // The meeting's jobs may still be on their way out; this waits for them without asking them to
    // exit.
    pool.removeAllJobs (false, -1);
}

bool letRunningJobsEnd (WorkerPool& pool, int graceMs)
{
    return pool.removeAllJobs (graceMs);
}

std::shared_ptr<juce::TimeSliceThread> sharedTimeSliceThread (const juce::String& name, const juce::String& what)
{
    // The deleter keeps its own copy of the text, as it runs long after this call, on the thread
    // of the last holder to let go.
    return std::shared_ptr<juce::TimeSliceThread> (new juce::TimeSliceThread (name), [what] (juce::TimeSliceThread* last) {
        stopThreadPatiently (*last, what);
        delete last;
    });
}
}
