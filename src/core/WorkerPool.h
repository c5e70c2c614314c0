#pragma once
#include "core/JuceBase.h"
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ombrex
{
/** A fixed number of threads that run jobs in the order they were added. A thread
    without a job sleeps until one comes: the framework's pool has every idle thread look
    for work twice a second, which a program at rest paid for on each of its twenty pool
    threads.

    A running job is never interrupted: a job that may have to end early watches its
    own stop (a web::Stop, a liveness token), which its owner asks before the pool
    finishes. The threads carry the pool's name, numbered when there are several
    ("deck decode 2"), so that each can be told apart. Finishing the pool
    (finishPoolPatiently) ends them; a job added afterwards starts them again.

    addJob from any thread; the rest from the owner's thread (the message thread). */
class WorkerPool
{
public:
    /// name: what the threads are called (core/ThreadNames.h: cut to what the system keeps).
    WorkerPool (const juce::String& name, int threads, juce::Thread::Priority priority = juce::Thread::Priority::normal);
    /// Drops the waiting jobs, waits for the running ones to end and stops the threads,
    /// patiently (finishPoolPatiently before it says when a wait is long).
    ~WorkerPool();

    WorkerPool (const WorkerPool&) = delete;
    WorkerPool& operator= (const WorkerPool&) = delete;

    /// Queues a job; a sleeping thread wakes for it.
    void addJob (std::function<void()> job);
    /// Drops the jobs that have not started and waits up to timeoutMs (-1: however long
    /// it takes) for the running ones to end; true when none runs any more.
    bool removeAllJobs (int timeoutMs);
    /// Ends the threads once their jobs are done (finishPoolPatiently first drops the
    /// waiting ones and waits for the running ones); the next job starts them again.
    void endThreads();

    int getNumThreads() const noexcept { return size; }

private:
    class Worker;

    const juce::String name;
    const int size;
    const juce::Thread::Priority priority;
    std::mutex lock;
    std::condition_variable wake, idle;
    std::deque<std::function<void()>> jobs;
    int running = 0;
    int round = 0; ///< the threads started last; older ones end
    std::vector<std::unique_ptr<Worker>> threads;

    /// Under the lock: starts a round of threads.
    void startThreads();
    /// Worker threads of that round: the next job, waiting for one; empty once their round ends.
    std::function<void()> next (int threadsRound);
    void finished();
};
}
