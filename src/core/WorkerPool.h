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
    finishes. Threads are named "Pool" until a job names its own.

    addJob from any thread; the rest from the owner's thread (the message thread). */
class WorkerPool
{
public:
    explicit WorkerPool (int threads, juce::Thread::Priority priority = juce::Thread::Priority::normal);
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

    int getNumThreads() const noexcept { return (int) threads.size(); }

private:
    class Worker;

    std::mutex lock;
    std::condition_variable wake, idle;
    std::deque<std::function<void()>> jobs;
    int running = 0;
    bool stopping = false;
    std::vector<std::unique_ptr<Worker>> threads;

    /// Worker threads: the next job, waiting for one; empty once the pool stops.
    std::function<void()> next();
    void finished();
};
}
