#pragma once
#include "core/JuceIncludes.h"
#include <functional>

namespace ombrex
{
/// Writes frames of a reader, from firstSample on, as a 16-bit stereo WAV at targetRate
/// with the INFO entries given (mono is doubled; with `resample` the source is resampled
/// from its own rate). Written under a temporary name and renamed into place: on a failure,
/// or when `stop` answers true between blocks, out is as it was. Any thread; the reader
/// stays the caller's. A failure puts its cause, for the user, in `why` when it is given.
bool writeWavClip (juce::AudioFormatReader& reader, juce::int64 firstSample, juce::int64 frames, double targetRate, bool resample,
                   const juce::File& out, const juce::StringPairArray& info, const std::function<bool()>& stop,
                   juce::String* why = nullptr);

/// The cause of a failed write of an exported file: `why` is set to the reason unless it
/// already holds one; always false.
bool writeFailed (juce::String* why, const juce::String& reason);

/// The cause given for a source that no decoder reads.
extern const char* const unreadableSource;
}
