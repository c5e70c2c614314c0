#pragma once
#include "core/JuceIncludes.h"
#include "core/StemKind.h"
#include <optional>

/** The text every drag of library tracks inside the program carries: "track:" and one
    id or several joined by ",", or one id with ":" and a stem's raw name or "full".
    Track ids never hold "," or ":". Writers and readers of every screen use these
    functions. Any thread (pure). */
namespace TrackDrag
{
/// "track:" and the ids joined by ","; a void value when there are none (no drag starts).
juce::var describe (const juce::StringArray& trackIds);
/// "track:", the id, ":" and the stem's raw name.
juce::var describeStem (const juce::String& trackId, ombrex::StemKind stem);
/// "track:", the id and ":full".
juce::var describeFullMix (const juce::String& trackId);

/// Whether a drag carries tracks: its description, as text, starts with "track:".
bool isTrackDrag (const juce::var& description);
/// Every id of a track-list drag (the text after "track:" split at ","); empty for
/// anything else.
juce::StringArray trackIds (const juce::var& description);
/// The one track a single-track target takes: the text after "track:" up to the first ",".
juce::String firstTrackId (const juce::var& description);

/** What a target that takes one stem reads: the id, and the stem when one is named. */
struct StemChoice
{
    juce::String trackId;
    bool fullMix = false;                 ///< ":full"
    std::optional<ombrex::StemKind> stem; ///< a raw stem name after ":"
};
/// The id and stem part of a drag; empty when it is no track drag.
std::optional<StemChoice> stemChoice (const juce::var& description);
}
