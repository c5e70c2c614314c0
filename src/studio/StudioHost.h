#pragma once
#include "analysis/BeatGrid.h"
#include "audio/MicControls.h"
#include "core/JuceBase.h"
#include "core/Notice.h"
#include "core/StemKind.h"
#include <cstdint>
#include <functional>
#include <optional>

class DeckEngine;

/** What the sampler studio uses of the rest of the program: the live engine it adds its
    engines and taps to, the data folder, the settings file, the message boxes and the
    live decks' crossfader. The application state fills it; tests give a private engine,
    a temporary folder and recorders. Message thread only. */
struct StudioHost
{
    /// The live engine; null when there is none (the engines then run only offline).
    DeckEngine* engine = nullptr;
    /// The folder "Sampler" and "Groove" are made in.
    juce::File dataFolder;
    /// settings.xml; null keeps the settings in memory only.
    juce::PropertiesFile* settings = nullptr;
    /// Shows a box to the user: guidance, a failure or a result.
    std::function<void (const ombrex::Notice&)> show;
    /// The live decks' crossfader, -1 (deck A) .. 1 (deck B); empty while there are no live decks.
    std::function<double()> crossfader;
    /// The key (Camelot text) of the library track loaded on deck 0 or 1; empty when
    /// none is loaded or it has no key.
    std::function<juce::String (int deck)> deckKey;
    /// What loads and chops read of a library track.
    struct Track
    {
        juce::String title;
        juce::File file;                      ///< the track's audio file
        double duration = 0;                  ///< seconds
        double bpm = 0;                       ///< 0 without a tempo
        juce::String key;                     ///< Camelot text, empty when unknown
        std::optional<ombrex::BeatGrid> grid; ///< present when the track has a tempo
    };
    /// The library's track with that identifier; none when the library holds none (or there is no library).
    std::function<std::optional<Track> (const juce::String&)> track;
    /// The file of a track's stem in the stem cache (it need not exist).
    std::function<juce::File (const juce::String&, ombrex::StemKind)> stemFile;
    /// The millisecond counter the undo merging and the autosave read (tests step it).
    std::function<uint32_t()> milliseconds;
    /// Adds a finished recording or export to the library; false when it was not added. A
    /// tempo given is the file's own (a groove's export, whose grid starts at its first
    /// sample): the library keeps it rather than detect another. Empty in tests that leave
    /// the library out.
    std::function<bool (const juce::File&, std::optional<double> tempo)> importFile;
    /// Asks the live decks to switch MIC 1 on; the answer comes on the message thread once
    /// it is on or can't be (at once when it is on already). Empty while there are no
    /// live decks.
    std::function<void (std::function<void (MicAnswer)> answered)> switchMicOn;
};
