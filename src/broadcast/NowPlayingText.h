#pragma once
#include "analysis/Waveform.h"
#include "broadcast/BroadcastTarget.h"
#include "core/JuceIncludes.h"
#include <functional>
#include <vector>

/** The texts and numbers now playing needs: tracklist lines, the stream-safe licence
    rule, the overlay's wave levels and the Icecast title request. Pure; any thread. */
namespace broadcast
{
struct TracklistEntry
{
    juce::String trackId;
    double seconds = 0; ///< from the broadcast's start to the first time it was heard
};

/// "05:07" below an hour, else clock() ("1:02:05").
juce::String tracklistTime (double seconds);

/** One line per entry whose track is still known: time, artist, " – ", title.
    `describe` gives the artist and title of a track id, or false when it is gone. */
juce::String
tracklistText (const std::vector<TracklistEntry>& entries,
               const std::function<bool (const juce::String& id, juce::String& artist, juce::String& title)>& describe);

/// Whether a licence text allows streaming (the store's DJ licence, Creative Commons, public domain).
bool isStreamSafe (const juce::String& licence);

/// 240 levels covering 6 s before to 6 s after `position`, 0.05 s each.
std::vector<float> waveLevels (const ombrex::Waveform& waveform, double position);

/** The Icecast metadata request: the address (admin/metadata with mount, mode and
    song) and the Basic authorization header of the source login. */
struct TitleRequest
{
    juce::URL address;
    juce::String authorization;
};
TitleRequest icecastTitleRequest (const Target& target, const juce::String& song);

/** Writes the tracklist as UTF-8 with CR LF line ends into folder, named after the end
    time ("Ombrex broadcast %Y-%m-%d %H.%M.%S.txt", then "_2", "_3" ...). Returns the
    file, or no file when it could not be written. */
juce::File writeTracklist (const juce::File& folder, const juce::String& text, juce::Time endTime);
}
