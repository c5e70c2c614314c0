#include "decks/LiveDecks.h"
#include "audio/DeckEngine.h"
#include "audio/PreviewPlayer.h"

namespace
{
LiveDecks* currentDecks = nullptr;
}

LiveDecks::LiveDecks (AppState& s) : state (s)
{
    currentDecks = this;
}

LiveDecks::~LiveDecks()
{
    broadcast.reset();
    if (currentDecks == this)
        currentDecks = nullptr;
}

LiveDecks* LiveDecks::current()
{
    return currentDecks;
}

broadcast::Controller& LiveDecks::broadcaster()
{
    if (broadcast == nullptr)
        broadcast = std::make_unique<broadcast::Controller>();
    return *broadcast;
}

// Stand-in until the deck controller is built (see the README's map): the file only
// joins the library; nothing is loaded onto the deck.
void LiveDecks::loadFile (const juce::File& file, int)
{
    bool known = false;
    for (auto& t : state.library.tracks)
        known = known || t.path == file.getFullPathName();
    if (! known)
        state.library.importFiles ({ file });
}

void LiveDecks::setCueChannel (int channel)
{
    state.engine.cue().channel.store (channel);
    state.engine.setSourceInHeadphones (state.preview.source(), state.engine.cueRunning() && previewInHeadphones);
    savePrefs();
}

void LiveDecks::savePrefs()
{
    auto* s = state.settings();
    s->setValue ("decks.cueVolume", cueVolume);
    s->setValue ("decks.cueChannel", state.engine.cue().channel.load());
    s->setValue ("decks.previewInHeadphones", previewInHeadphones);
}
