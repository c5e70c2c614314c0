#include "core/WorkerPool.h"
#include "core/ThreadStop.h"

namespace ombrex
{
class WorkerPool::Worker : public juce::Thread
{
public:
    explicit Worker (WorkerPool& p) : juce::Thread ("Pool"), pool (p) {}

    void run() override
    {
        while (auto job = pool.next())
        {
            job();
            // The job's captures go before the pool counts it as done.
            job = nullptr;
            pool.finished();
        }
    }

private:
    WorkerPool& pool;
};

WorkerPool::WorkerPool (int count, juce::Thread::Priority priority)
{
    for (int i = 0; i < std::max (1, count); ++i)
        threads.push_back (std::make_unique<Worker> (*this));
    for (auto& t : threads)
        t->startThread (priority);
}

WorkerPool::~WorkerPool()
{
    finishPoolPatiently (*this, "a pool's jobs");
    {
        std::lock_guard<std::mutex> g (lock);
        stopping = true;
    }
    wake.notify_all();
    for (auto& t : threads)
        stopThreadPatiently (*t, "a pool's thread");
}

void WorkerPool::addJob (std::function<void()> job)
{
    if (job == nullptr)
        return;
    {
        std::lock_guard<std::mutex> g (lock);
        jobs.push_back (std::move (job));
    }
    wake.notify_one();
}

bool WorkerPool::removeAllJobs (int timeoutMs)
{
    std::deque<std::function<void()>> dropped;
    std::unique_lock<std::mutex> g (lock);
    dropped.swap (jobs);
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

std::function<void()> WorkerPool::next()
{
    std::unique_lock<std::mutex> g (lock);
    wake.wait (g, [this] { return stopping || ! jobs.empty(); });
    if (stopping)
        return {};
    auto job = std::move (jobs.front());
    jobs.pop_front();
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
