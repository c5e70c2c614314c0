#pragma once
#include "core/JuceBase.h"

namespace ombrex
{
/// The longest thread name the system keeps (Linux: 15 bytes). It refuses a longer one
/// whole, and the thread then keeps the name of the thread that made it.
constexpr int longestThreadName = 15;

/// The name as the system keeps it: cut to longestThreadName bytes at a character's start.
juce::String threadName (const juce::String& name);

/// The name of a pool's thread `number` (from 1): "name number", the name cut where needed so
/// that the number stays and every thread of the pool can be told apart.
juce::String threadName (const juce::String& name, int number);

/// Names the calling thread: the first thing a std::thread or a std::async job does, as a
/// juce::Thread is named by its constructor.
void nameThisThread (const juce::String& name);

/** While it lives, the calling thread carries `name`, and so do the threads that code we
    don't control makes meanwhile (a thread starts with its maker's name): for a library whose
    threads are made inside a call of ours (the JACK client's), so that each can be told apart
    from the program's own. The calling thread's name comes back when it goes. */
class ThreadsMadeWithin
{
public:
    explicit ThreadsMadeWithin (const juce::String& name);
    ~ThreadsMadeWithin();
    ThreadsMadeWithin (const ThreadsMadeWithin&) = delete;
    ThreadsMadeWithin& operator= (const ThreadsMadeWithin&) = delete;

private:
    char own[longestThreadName + 1] {};
};

/// The names of this process's threads besides the calling one, from the system's own
/// list (/proc/self/task), in the order of their ids: what still runs (a thread already on
/// its way out, joined a moment ago, is left out).
juce::StringArray otherThreadNames();

/// What otherThreadNames finds once threads ended a moment ago have left: read again until
/// the list is empty or has stayed the same for settleMs, for at most boundMs.
juce::StringArray threadsLeftOnceSettled (int settleMs = 250, int boundMs = 2000);

/// Logs what threadsLeftOnceSettled finds, as the last word of the quit:
/// `[app] threads left at the end: the main thread, "name", ...`. From the main thread.
void logThreadsLeft();
}
