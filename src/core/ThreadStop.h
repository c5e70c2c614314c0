#pragma once
#include "core/JuceBase.h"
#include <memory>

namespace ombrex
{
class WorkerPool;

/** Asks a thread to exit, wakes it and waits until it has ended; never kills it.
    A thread killed by force takes the whole program down (and whatever it was
    writing with it), so a slow stop is only waited for longer: after patienceMs
    the wait is said once in the log. Message thread, from the owner's destructor. */
void stopThreadPatiently (juce::Thread& thread, const juce::String& what, int patienceMs = 10000);

/** The same for a pool: drops its waiting jobs, waits until the running ones have ended
    and ends its threads (a later job starts them again). The owner first asks its jobs' own
    stop (a web::Stop, a flag) for what they wait on. Message thread, from the owner's
    destructor or the quit. */
void finishPoolPatiently (WorkerPool& pool, const juce::String& what, int patienceMs = 10000);

/** Removes the pool's waiting jobs and gives the running ones up to graceMs to end by
    themselves, without asking them to exit; true when none runs any more. Kills nothing:
    an owner that lets a last job finish calls it before asking its jobs' stop, then
    finishes the pool with finishPoolPatiently. Message thread. */
bool letRunningJobsEnd (WorkerPool& pool, int graceMs);

/** The same for one of the framework's pools, whose destructor kills a thread that does not
    end within half a second: besides waiting for the running jobs, it waits until every
    thread of the pool has run (one only just made may not have had the processor yet on a
    loaded machine), so each ends as soon as the destructor wakes it. */
void finishPoolPatiently (juce::ThreadPool& pool, const juce::String& what, int patienceMs = 10000);

/** A time-slice thread (not started yet) for several holders, as a recording's writer keeps
    the thread it writes on: the last holder to let go stops it with stopThreadPatiently,
    where the thread's own destructor would kill a client still writing after two seconds. */
std::shared_ptr<juce::TimeSliceThread> sharedTimeSliceThread (const juce::String& name, const juce::String& what);
}
