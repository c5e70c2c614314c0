#pragma once
#include "core/JuceBase.h"
#include <atomic>
#include <optional>
#include <vector>

namespace ombrex
{
/** A whole file decoded to one channel at a chosen rate. */
struct MonoAudio
{
    std::vector<float> samples;
    double sampleRate = 44100.0; ///< always the rate that was asked for
};

/** Audio file decoding shared by analysis, decks, preview and stems. */
namespace AudioLoader
{
/** The one process-wide format manager: the framework's basic formats plus the
    FFmpeg-backed reader for M4A, AAC, ALAC and CAF. Created on first use, never
    destroyed. Thread-safe to read from. */
juce::AudioFormatManager& formats();

/// A reader for a regular file (never a FIFO or device node, which would block), or null
/// when it is not one or no format reads it. Every audio file is opened through this. Any thread.
std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file);
/// The same with the formats of another manager.
std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file, juce::AudioFormatManager& manager);

/// Decodes a whole file, averages its channels and resamples it to the rate;
/// empty when no format reads the file, it holds no samples, or `cancel` was set
/// meanwhile (checked once per block, so a quit never waits for a long file). Any thread.
std::optional<MonoAudio> loadMono (const juce::File& file, double rate, const std::atomic<bool>* cancel = nullptr);

/// The longest file loadMono accepts, in seconds: a reader that claims more is
/// treated as unreadable rather than allowed to allocate without bound.
constexpr double maxSeconds = 4.0 * 3600.0;
}
}
