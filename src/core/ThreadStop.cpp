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
}
