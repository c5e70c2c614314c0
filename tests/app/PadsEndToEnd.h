// What the pads screen's end-to-end tests share: the environment of a program run that
// plays into the test's JACK server and follows a UI script, and the screenshot folder.
#pragma once
#include "DecksEndToEnd.h"

namespace pads_e2e
{
inline juce::StringPairArray environment (const decks_e2e::JackServer& jack, const juce::String& script)
{
    juce::StringPairArray environment;
    environment.set ("JACK_DEFAULT_SERVER", jack.name);
    environment.set ("JACK_NO_START_SERVER", "1");
    environment.set ("OMBREX_SILENT", "1");
    environment.set ("OMBREX_WINDOW", "1440x900");
    environment.set ("OMBREX_DEMO_UI", script);
    return environment;
}

/// A file in the build folder's "pads-screenshots" folder.
inline juce::String shotPath (const juce::String& name)
{
    const auto folder = juce::File (TAMBERLO_BINARY_DIR).getChildFile ("pads-screenshots");
    folder.createDirectory();
    return folder.getChildFile (name).getFullPathName();
}
}
