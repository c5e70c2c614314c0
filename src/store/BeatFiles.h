#pragma once
#include "sampler/Kit.h"
#include "sampler/SampleAudio.h"
#include <functional>
#include <utility>
#include <vector>

namespace ombrex::store
{
/** What making a beat's files wrote into its folder. */
struct BeatFiles
{
    juce::File beat;                                        ///< "Beat.wav"
    std::vector<std::pair<juce::String, juce::File>> stems; ///< bus name and file, audible buses only
    juce::File zip;                                         ///< the stems ZIP; empty without stems
    juce::File project;                                     ///< the ".tmbokit" package; empty when not asked for
    double seconds = 0;
    juce::String error; ///< why making stopped; empty on success
};

/// A bank render: (bank, bars, loop, bus) to audio at 48000 Hz.
using BankRenderer = std::function<ombrex::sampler::Audio (int bank, int bars, bool loop, int bus)>;

/** Renders the bank into `folder` (created here): "Beat.wav", a WAV per audible bus zipped
    (stored) as "<title> stems.zip" when `stems`, and the "<title>.tmbokit" package when
    `project`. Sample files are taken from `samplesFolder`, plain names inside it only.
    Any one thread, the one `render` runs on; it blocks while the renders run. Stops at
    the first failure. */
BeatFiles makeBeatFiles (const ombrex::sampler::Kit& kit, const juce::File& samplesFolder, const BankRenderer& render, int bank,
                         int bars, bool stems, bool project, const juce::String& title, const juce::File& folder);

/// Whether some pad with a sound has a step within the bank's pattern.
bool bankHasPattern (const ombrex::sampler::Kit& kit, int bank);

/// The sample file names of the kit a package carries: distinct, plain names only, in pad order.
juce::StringArray packageSamples (const ombrex::sampler::Kit& kit);

/// A new folder "Tamberlo beat <random hex>" in the temporary folder, made with mode 0700 and
/// failing rather than reusing an existing one; an empty path when none could be made.
juce::File makeBeatFolder();
}
