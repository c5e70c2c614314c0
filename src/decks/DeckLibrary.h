#pragma once
#include "decks/DecksModel.h"
#include "library/SmartCrate.h"
#include <vector>

namespace ombrex
{
class Library;
struct Waveform;
}
class StemService;

namespace live
{
/** The library as the live decks' screens use it: the tracks, mixes and smart crates
    they list and the stem splits they show (read-only), the waveforms they draw, and
    the few changes they make outside the decks: a track's rating, the library preview,
    measuring vocals for what fits next and the mix the mix editor opens. Message thread. */
class DeckLibrary
{
public:
    explicit DeckLibrary (AppState& state);
    ~DeckLibrary();

    DeckLibrary (const DeckLibrary&) = delete;
    DeckLibrary& operator= (const DeckLibrary&) = delete;

    const ombrex::Library& library() const noexcept;
    const std::vector<ombrex::SmartCrate>& smartCrates() const noexcept;
    /// The splits waiting and running.
    const StemService& stems() const noexcept;
    /// A track's waveform, read from its file on first use.
    const ombrex::Waveform& waveform (const juce::String& trackId);
    /// The library's change messages reach the listener from now on (or no more).
    void addListener (juce::ChangeListener* listener);
    void removeListener (juce::ChangeListener* listener);

    /// Sets a track's rating (0 none .. 5 stars) and saves it.
    void rate (const juce::String& trackId, int stars);
    /// Starts the library preview of a track, or stops it when it plays that track.
    void togglePreview (const juce::String& trackId);
    /// Whether the library preview plays the track now.
    bool previewing (const juce::String& trackId) const;
    /// Measures the vocal presence of tracks that have stems, in the background.
    void measureVocals (const juce::StringArray& trackIds);
    /// The mix the mix editor opens.
    const juce::String& currentMix() const noexcept;
    void setCurrentMix (const juce::String& mixId);

private:
    AppState& app;
};
}
