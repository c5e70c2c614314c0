// The pads screen under a display for end-to-end tests: a library of one generated click
// track to chop onto the pads, the steps run in turn, and where the screenshots go.
#pragma once
#include <gtest/gtest.h>
#include "DecksEndToEnd.h"
#include "library/LibraryFile.h"

namespace pads_e2e
{
/// A library in the data folder holding "Pad Loop", forty seconds of clicks at 120 BPM.
inline bool padLoopLibrary (const test::TempDataFolder& data)
{
    const auto music = data.file ("music");
    const auto file = music.getChildFile ("Pad Loop.wav");
    return music.createDirectory() && decks_e2e::writeClickTrack (file, 120.0)
        && ombrex::LibraryFile::save (data.file ("library.json"), { decks_e2e::libraryTrack (file, "Pad Loop", 120.0) }, {})
               .isEmpty();
}

/// Runs `steps` in turn, each until the program says it is done: a step naming a control
/// waits until that control shows, for at most `ms`. Fails on the first that does not finish.
inline testing::AssertionResult runSteps (e2e::Program& app, const juce::StringArray& steps, int ms = 60000)
{
    for (const auto& step : steps)
        if (! app.step (step, ms))
            return testing::AssertionFailure() << "step " << step << " did not finish\n" << app.output;
    return testing::AssertionSuccess();
}

/// Where a screenshot of the pads screen is kept: build/pads-screenshots/<name>.
inline juce::String shotPath (const juce::String& name)
{
    const auto folder = juce::File (TAMBERLO_BINARY_DIR).getChildFile ("pads-screenshots");
    folder.createDirectory();
    return folder.getChildFile (name).getFullPathName();
}
}
