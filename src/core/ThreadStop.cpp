#include "core/ThreadStop.h"
#include "core/Log.h"
#include "core/WorkerPool.h"

namespace ombrex
{
void stopThreadPatiently (juce::Thread& thread, const juce::String& what, int patienceMs)
{
    thread.signalThreadShouldExit();
    thread.notify();
    if (thread.waitForThreadToExit (patienceMs))
        return;
    log ("app", "still waiting for " + what + " to stop");
    thread.waitForThreadToExit (-1);
}

void finishPoolPatiently (WorkerPool& pool, const juce::String& what, int patienceMs)
{
    if (pool.removeAllJobs (patienceMs))
        return;
    log ("app", "still waiting for " + what + " to stop");
    pool.removeAllJobs (-1);
}

bool letRunningJobsEnd (WorkerPool& pool, int graceMs)
{
    return pool.removeAllJobs (graceMs);
}

std::shared_ptr<juce::TimeSliceThread> sharedTimeSliceThread (const juce::String& name, const juce::String& what)
{
    return std::shared_ptr<juce::TimeSliceThread> (new juce::TimeSliceThread (name), [what] (juce::TimeSliceThread* last) {
        stopThreadPatiently (*last, what);
        delete last;
    });
}
}
