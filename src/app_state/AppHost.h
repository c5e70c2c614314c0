#pragma once
#include "core/JuceBase.h"
#include "audio/MicControls.h"
#include <functional>

/** What the application state asks of the live decks controller, which is built after
    the state (it plays through the state's engine) and goes before it. */
class DecksHost
{
public:
    virtual ~DecksHost() = default;

    /// Loads a library track (identifier) onto live deck 0 or 1.
    virtual void loadOnDeck (const juce::String& trackId, int deck) = 0;
    /// Switches MIC 1 on and answers on the message thread once it is on or can't be.
    virtual void switchMicOn (std::function<void (MicAnswer)> answered) = 0;
    /// The microphones' loop offset in milliseconds.
    virtual double micLoopOffsetMs() const = 0;
};

/** What the application state asks of the window that shows the screens: the operations
    of one screen that another screen or a service starts. Given to the state when it is
    built, by the component that owns both. */
class AppHost
{
public:
    virtual ~AppHost() = default;

    /// Pauses the mix editor's own playback.
    virtual void pauseMixEditor() = 0;
    /// Opens the export sheet of the mix editor's current mix.
    virtual void exportMix() = 0;
    /// Shows the info sheet of a library track (identifier).
    virtual void showTrackInfo (const juce::String& trackId) = 0;
    /// Opens the settings sheet; the target names a tab, optionally with ":find=" and a
    /// search text ("General:find=Microphone"), or is empty for the last tab.
    virtual void openSettings (const juce::String& target) = 0;
};
