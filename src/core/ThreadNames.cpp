#include "core/ThreadNames.h"
#include "core/Log.h"
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace ombrex
{
juce::String threadName (const juce::String& name)
{
    auto cut = name;
    while (cut.getNumBytesAsUTF8() > (size_t) longestThreadName)
        cut = cut.dropLastCharacters (1);
    return cut;
}

juce::String threadName (const juce::String& name, int number)
{
    const auto suffix = " " + juce::String (number);
    auto base = name;
    while (base.isNotEmpty() && (base + suffix).getNumBytesAsUTF8() > (size_t) longestThreadName)
        base = base.dropLastCharacters (1);
    return threadName (base.trimEnd() + suffix);
}

void nameThisThread (const juce::String& name)
{
    juce::Thread::setCurrentThreadName (threadName (name));
}

ThreadsMadeWithin::ThreadsMadeWithin (const juce::String& name)
{
    ::prctl (PR_GET_NAME, own, 0, 0, 0);
    nameThisThread (name);
}

ThreadsMadeWithin::~ThreadsMadeWithin()
{
    ::prctl (PR_SET_NAME, own, 0, 0, 0);
}

namespace
{
/// Whether the task has begun to end: a thread just joined may stay in the list for a moment
/// after its joiner went on, on its way out of the kernel (the flags' PF_EXITING, 0x4), and one
/// that ended since the list was read has nothing left to read.
bool ending (const juce::File& task)
{
    const auto stat = task.getChildFile ("stat").loadFileAsString();
    // "id (name) state parent group session terminal foreground flags ...": the name may hold
    // spaces and brackets, so the fields are counted from its closing one.
    const int close = stat.lastIndexOfChar (')');
    if (close < 0)
        return true;
    const auto fields = juce::StringArray::fromTokens (stat.substring (close + 1).trim(), " ", "");
    if (fields.size() < 7 || fields[0] == "Z" || fields[0] == "X" || fields[0] == "x")
        return true;
    constexpr juce::uint64 exiting = 0x4;
    return (std::strtoull (fields[6].toRawUTF8(), nullptr, 10) & exiting) != 0;
}
}

juce::StringArray otherThreadNames()
{
    const auto self = (int) ::syscall (SYS_gettid);
    std::vector<std::pair<int, juce::String>> found;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        const int id = task.getFileName().getIntValue();
        if (id == self || ending (task))
            continue;
        const auto name = task.getChildFile ("comm").loadFileAsString().trimEnd();
        if (name.isNotEmpty())
            found.emplace_back (id, name);
    }
    std::sort (found.begin(), found.end());
    juce::StringArray names;
    for (const auto& [id, name] : found)
        names.add (name);
    return names;
}

juce::StringArray threadsLeftOnceSettled (int settleMs, int boundMs)
{
    // The framework's threads are detached: their owner's wait ends once a thread's work is
    // done, a moment before the thread has left the process, and a loaded machine can make
    // that moment long. The list is read until it is empty, or has stayed the same for
    // settleMs (what is still there then stays), or boundMs have passed.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto names = otherThreadNames();
    auto sameSince = start;
    while (! names.isEmpty())
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (now - sameSince >= settleMs || now - start >= boundMs)
            break;
        juce::Thread::sleep (5);
        auto again = otherThreadNames();
        if (again != names)
        {
            names = std::move (again);
            sameSince = juce::Time::getMillisecondCounterHiRes();
        }
    }
    return names;
}

void logThreadsLeft()
{
    auto line = juce::String ("threads left at the end: the main thread");
    for (const auto& name : threadsLeftOnceSettled())
        line << ", \"" << name << "\"";
    log ("app", line);
}
}
