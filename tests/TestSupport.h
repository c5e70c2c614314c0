#pragma once
#include "core/JuceBase.h"
#include <cstdlib>
#include <functional>
#include <unistd.h>

namespace test
{
/** A fresh data folder that OMBREX_DATA points at while this object lives. */
class TempDataFolder
{
public:
    TempDataFolder()
    {
        // ctest runs test processes side by side: a name unique to this process and
        // object, so two processes never pick (and later delete) the same folder.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("tamberlo-test-" + juce::String ((int) ::getpid()) + "-"
                                                   + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()),
                                               "", false);
        folder.createDirectory();
        const char* old = std::getenv ("OMBREX_DATA");
        if (old != nullptr)
            previous = old;
        hadPrevious = old != nullptr;
        ::setenv ("OMBREX_DATA", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TempDataFolder()
    {
        if (hadPrevious)
            ::setenv ("OMBREX_DATA", previous.toRawUTF8(), 1);
        else
            ::unsetenv ("OMBREX_DATA");
        folder.deleteRecursively();
    }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    juce::File folder;

private:
    juce::String previous;
    bool hadPrevious = false;
};

/** Sets an environment variable for the lifetime of this object. */
class ScopedEnv
{
public:
    ScopedEnv (const char* n, const juce::String& value) : name (n)
    {
        if (const char* old = std::getenv (n))
            previous = old, hadPrevious = true;
        ::setenv (n, value.toRawUTF8(), 1);
    }
    ~ScopedEnv()
    {
        if (hadPrevious)
            ::setenv (name, previous.toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    juce::String previous;
    bool hadPrevious = false;
};

/** Runs the message loop for a bounded time so posted calls and timers run. */
inline void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Pumps the message loop until the condition holds or the time is up. */
inline bool waitUntil (const std::function<bool()>& condition, int milliseconds = 60000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pumpMessages (10);
    }
    return true;
}

/** The lines of a text (the program's log, captured) that contain `part`. */
inline juce::StringArray linesWith (const juce::String& text, const juce::String& part)
{
    juce::StringArray lines;
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.contains (part))
            lines.add (line);
    return lines;
}

/** Text nested `depth` levels deep in JSON arrays: more than any reader takes. */
inline juce::String deeplyNestedJson (int depth = 100000)
{
    return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
}
}
