/*
 * Finds tracks and mixes by identifier with a linear search and locates the data folder. The
 * lookups return pointers into the vectors, so a pointer must not be kept across a change that
 * adds or removes elements.
 */
#include "state/Library.h"

namespace ombrex
{
Library::Library() = default;

Library::~Library()
{
    // Results of unfinished analyses must never be applied after this point.
    alive->store (false);
    // Waits up to ten seconds for running jobs, after asking them to stop.
    pool.removeAllJobs (true, 10000);
}

juce::File Library::dataFolder()
{
    juce::File folder;
    const auto env = juce::SystemStats::getEnvironmentVariable ("OMBREX_DATA", {});
    // A relative OMBREX_DATA is taken from the working directory; an absolute one is used as it
    // is.
    if (env.isNotEmpty())
        folder = juce::File::getCurrentWorkingDirectory().getChildFile (env);
    else
        folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Ombrex");
    if (! folder.isDirectory())
        folder.createDirectory();
    return folder;
}

std::atomic<bool>& Library::autoCuesFlag()
{
    static std::atomic<bool> flag { true };
    return flag;
}

Track* Library::track (const juce::String& id)
{
    for (auto& t : tracks)
        if (t.id == id)
            return &t;
    return nullptr;
}

Mix* Library::mix (const juce::String& id)
{
    for (auto& m : mixes)
        if (m.id == id)
            return &m;
    return nullptr;
}

int Library::importFiles (const juce::Array<juce::File>&)
{
    return 0;
}

juce::String Library::save()
{
    return {};
}

void Library::changed()
{
    // Saved before the broadcast, so listeners are told only after the save has returned.
    save();
    sendChangeMessage();
}
}
