#pragma once
#include "core/JuceBase.h"
#include <chrono>
#include <map>
#include <thread>

namespace test
{
/** How often each of this process's threads has been switched out so far (voluntary and
    involuntary context switches, /proc/self/task/<id>/status), by thread id. A thread that
    sleeps until it is woken adds nothing while nothing wakes it; one that looks for work
    on a timeout adds at least one each time. */
inline std::map<int, long long> contextSwitches()
{
    std::map<int, long long> switches;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        long long count = 0;
        for (const auto& line : juce::StringArray::fromLines (task.getChildFile ("status").loadFileAsString()))
            if (line.startsWith ("voluntary_ctxt_switches:") || line.startsWith ("nonvoluntary_ctxt_switches:"))
                count += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        switches[task.getFileName().getIntValue()] = count;
    }
    return switches;
}

/** The ids of this process's threads named `name` (as the system shows it: 15 characters at most). */
inline std::vector<int> threadsNamed (const juce::String& name)
{
    std::vector<int> ids;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim() == name)
            ids.push_back (task.getFileName().getIntValue());
    return ids;
}

/** Waits (bounded) until none of the threads is switched out over a tenth of a second:
    they have gone to sleep. False when they never do. */
inline bool waitUntilAsleep (const std::vector<int>& threads, int milliseconds = 30000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
    {
        const auto before = contextSwitches();
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        const auto after = contextSwitches();
        bool quiet = true;
        for (int id : threads)
            quiet = quiet && before.count (id) > 0 && after.count (id) > 0 && before.at (id) == after.at (id);
        if (quiet)
            return true;
    }
    return false;
}

/** The most times any of the threads was switched out over `milliseconds` of sleep here. */
inline long long mostSwitchesDuring (const std::vector<int>& threads, int milliseconds)
{
    const auto before = contextSwitches();
    std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
    const auto after = contextSwitches();
    long long most = 0;
    for (int id : threads)
        if (before.count (id) > 0 && after.count (id) > 0)
            most = std::max (most, after.at (id) - before.at (id));
    return most;
}
}
