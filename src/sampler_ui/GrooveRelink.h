#pragma once
#include "sampler/SampleAudio.h"
#include <functional>
#include <utility>
#include <vector>

namespace samplerui
{
/** Finding missing phrase audio again: the chosen file is copied into the phrases folder
    under the phrase's file name, and every other missing phrase whose file sits beside
    the chosen one comes along. Runs on any thread; it touches only the files named. */
struct RelinkResult
{
    juce::String error; ///< empty when the chosen phrase was relinked
    /// The phrase file names written, with their audio: the chosen phrase's first.
    std::vector<std::pair<juce::String, ombrex::sampler::Audio>> written;
    bool stopped = false;
};

/// A bare file name: not empty, no folder separator, not "." or "..".
bool plainFileName (const juce::String& name);

/// `shouldStop` is asked between files; `progress` hears 0..1.
RelinkResult relinkPhraseFiles (const juce::File& phrasesFolder, const juce::File& chosen, const juce::String& fileName,
                                const juce::StringArray& otherMissing, const std::function<bool()>& shouldStop,
                                const std::function<void (double)>& progress);
}
