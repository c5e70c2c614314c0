#pragma once
#include "state/AppState.h"
#include "broadcast/BroadcastController.h"

/** The controller of the two live decks. Message thread. */
class LiveDecks
{
public:
    explicit LiveDecks (AppState& state);
    ~LiveDecks();

    /** The controller in use, or null. */
    static LiveDecks* current();

    /** The one broadcast controller, created on the first call. */
    broadcast::Controller& broadcaster();

    /** Loads the library track with that file onto a deck, importing the file first when needed. */
    void loadFile (const juce::File& file, int deck);

    void setCueChannel (int channel);
    void savePrefs();

    double cueVolume = 1.0;
    bool previewInHeadphones = false;

private:
    AppState& state;
    std::unique_ptr<broadcast::Controller> broadcast;
};
