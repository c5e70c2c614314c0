#pragma once
#include "core/JuceBase.h"

namespace ombrex
{
class WorkerPool;

/** Asks a thread to exit, wakes it and waits until it has ended; never kills it.
    A thread killed by force takes the whole program down (and whatever it was
    writing with it), so a slow stop is only waited for longer: after patienceMs
    the wait is said once in the log. Message thread, from the owner's destructor. */
void stopThreadPatiently (juce::Thread& thread, const juce::String& what, int patienceMs = 10000);

/** The same for a pool: drops its waiting jobs and waits until the running ones have
    ended. The owner first asks its jobs' own stop (a web::Stop, a flag) for what they
    wait on. Message thread, from the owner's destructor. */
void finishPoolPatiently (WorkerPool& pool, const juce::String& what, int patienceMs = 10000);
}
