#pragma once
#include "analysis/BeatGrid.h"
#include "core/JuceIncludes.h"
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
    /// A failure for the user ("Something went wrong").
    std::function<void (const juce::String&)> showError;
    /// A result for the user: a one-word title and a text.
    std::function<void (const juce::String&, const juce::String&)> showInfo;
    /// The live decks' crossfader, -1 (deck A) .. 1 (deck B); empty while there are no live decks.
    std::function<double()> crossfader;
    /// The millisecond counter the undo merging and the autosave read (tests step it).
    std::function<uint32_t()> milliseconds;

    /// A library track as the groove cuts phrases from it: its title, the audio file (the
    /// stem's file when a stem was asked for) and its beat grid; `found` false when the
    /// library has no such track.
    struct TrackAudio
    {
        bool found = false;
        juce::String title;
        juce::File file;
        std::optional<ombrex::BeatGrid> grid;
    };
    /// Looks a library track (or one of its stems) up; empty: no library.
    std::function<TrackAudio (const juce::String& trackId, std::optional<ombrex::StemKind> stem)> findTrack;
    /// Adds an exported file to the library; empty: no library.
    std::function<void (const juce::File&)> importToLibrary;
    /// Asks the live decks to switch MIC 1 on (it may come on later); empty while there
    /// are no live decks.
    std::function<void()> switchMicOn;
};
