#pragma once
#include "core/JuceIncludes.h"

/** The text every drag of library tracks inside the program carries: "track:" and one
    id or several joined by ",". Track ids never hold "," or ":". Writers and readers of
    every screen use these functions. Any thread (pure). */
namespace TrackDrag
{
/// "track:" and the ids joined by ","; a void value when there are none (no drag starts).
juce::var describe (const juce::StringArray& trackIds);

/// Whether a drag carries tracks: its description, as text, starts with "track:".
bool isTrackDrag (const juce::var& description);
/// Every id of a track-list drag (the text after "track:" split at ","); empty for
/// anything else.
juce::StringArray trackIds (const juce::var& description);
/// The one track a single-track target takes: the text after "track:" up to the first ",".
juce::String firstTrackId (const juce::var& description);
}
