#pragma once
#include "core/JuceIncludes.h"
#include "sampler/SampleAudio.h"
#include <array>
#include <memory>

/** The cover picture of a beat listing: 1400 × 1400, the first channel's waveform in 280
    columns, the mark, the title and "Prod. " + the artist. Drawn on the sell job's worker
    thread from a copy of the beat's audio; touches no component. */
namespace BeatCover
{
/// The peak of each of the 280 columns over the first channel (0 for a cleared buffer).
std::array<float, 280> columnPeaks (const juce::AudioBuffer<float>& audio);

juce::Image draw (const ombrex::sampler::Audio& beat, const juce::String& title, const juce::String& artist);

/// Draws and writes the PNG; false when the file can't be written.
bool write (const juce::File& file, const ombrex::sampler::Audio& beat, const juce::String& title, const juce::String& artist);
}
