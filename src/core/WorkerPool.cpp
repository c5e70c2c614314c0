/*
 * Runs queued jobs on threads that can be ended and started again. Workers fetch jobs with next
 * and report back with finished; one lock guards the queue, the running count, the threads and the
 * round. Raising the round makes the current workers leave, while those started afterwards carry
 * the new number and serve later jobs.
 */
#include "core/WorkerPool.h"
#include "core/ThreadNames.h"
#include "core/ThreadStop.h"

namespace ombrex
{
class WorkerPool::Worker : public juce::Thread
{
public:
    Worker (WorkerPool& p, const juce::String& name, int r) : juce::Thread (name), pool (p), round (r) {}

    void run() override
    {
        // An empty function ends the loop. As addJob refuses empty jobs, it can only mean that
        // this worker's round is over.
        while (auto job = pool.next (round))
        {
            job();
            // The job's captures go before the pool counts it as done.
            job = nullptr;
            pool.finished();
        }
    }

private:
    WorkerPool& pool;
    const int round;
};

WorkerPool::WorkerPool (const juce::String& poolName, int count, juce::Thread::Priority p)
    : name (poolName), size (std::max (1, count)), priority (p)
{
    std::lock_guard<std::mutex> g (lock);
    startThreads();
}

WorkerPool::~WorkerPool()
{
    finishPoolPatiently (*this, "a pool's jobs");
}

// The caller holds the lock, so new workers wait in next until it is released.
void WorkerPool::startThreads()
{
    for (int i = 1; i <= size; ++i)
        threads.push_back (std::make_unique<Worker> (*this, size == 1 ? threadName (name) : threadName (name, i), round));
    for (auto& t : threads)
        t->startThread (priority);
}

void WorkerPool::endThreads()
{
    // The old workers are moved out and stopped outside the lock, because they need it to leave
    // next.
    std::vector<std::unique_ptr<Worker>> ending;
    {
        std::lock_guard<std::mutex> g (lock);
        ++round;
        ending.swap (threads);
        // A job added since the jobs were dropped finds threads of the next round.
        if (! jobs.empty())
            startThreads();
    }
    // Workers sleep on this condition, not on their thread's own event, so the notify in
    // stopThreadPatiently would not wake them.
    wake.notify_all();
    for (auto& t : ending)
        stopThreadPatiently (*t, "a pool's thread");
}

void WorkerPool::addJob (std::function<void()> job)
{
    if (job == nullptr)
        return;
    {
        std::lock_guard<std::mutex> g (lock);
        jobs.push_back (std::move (job));
        if (threads.empty())
            startThreads(); // the pool was finished: its threads start again
    }
    wake.notify_one();
}

bool WorkerPool::removeAllJobs (int timeoutMs)
{
    std::deque<std::function<void()>> dropped;
    std::unique_lock<std::mutex> g (lock);
    dropped.swap (jobs);
    // Running counts jobs from being taken until their captures are gone, so zero means nothing of
    // them is left.
    const auto none = [this] { return running == 0; };
    if (timeoutMs < 0)
        idle.wait (g, none);
    else
        idle.wait_for (g, std::chrono::milliseconds (timeoutMs), none);
    const bool done = none();
    g.unlock();
    // The dropped jobs' captures are released outside the lock: one may own the pool's owner.
    dropped.clear();
    return done;
}

std::function<void()> WorkerPool::next (int threadsRound)
{
    std::unique_lock<std::mutex> g (lock);
    wake.wait (g, [&] { return round != threadsRound || ! jobs.empty(); });
    // The round is tested before the queue, so a worker of an ended round leaves waiting jobs to
    // its successors.
    if (round != threadsRound)
        return {};
    auto job = std::move (jobs.front());
    jobs.pop_front();
    // Counted under the same lock that takes it off the queue, so removeAllJobs cannot miss a job
    // between the two.
    ++running;
    return job;
}

void WorkerPool::finished()
{
    {
        std::lock_guard<std::mutex> g (lock);
        --running;
    }
    idle.notify_all();
}
}
