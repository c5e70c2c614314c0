// The library as the live decks' screens see it and the changes they make to it.
#include "decks/DeckLibrary.h"
#include "app_state/AppState.h"
#include "audio/PreviewPlayer.h"
#include "stems/StemService.h"
#include <algorithm>

namespace live
{
// Passes each call straight to the application state's library, stem service, preview player or
// mix setting and keeps no copy of what they hold. The object owns only a reference, so the
// application state must outlive it. Track changes therefore show in the next read, and a listener
// added here is registered with the library itself and must be removed before it is destroyed.
DeckLibrary::DeckLibrary (AppState& s) : app (s) {}

DeckLibrary::~DeckLibrary() = default;

const ombrex::Library& DeckLibrary::library() const noexcept
{
    return app.library();
}

const std::vector<ombrex::SmartCrate>& DeckLibrary::smartCrates() const noexcept
{
    return app.smartCrates();
}

const StemService& DeckLibrary::stems() const noexcept
{
    return app.stems();
}

const ombrex::Waveform& DeckLibrary::waveform (const juce::String& trackId)
{
    return app.library().waveform (trackId);
}

void DeckLibrary::addListener (juce::ChangeListener* listener)
{
    app.library().addChangeListener (listener);
}

void DeckLibrary::removeListener (juce::ChangeListener* listener)
{
    app.library().removeChangeListener (listener);
}

void DeckLibrary::rate (const juce::String& trackId, int stars)
{
    app.library().rate (trackId, stars);
}

void DeckLibrary::togglePreview (const juce::String& trackId)
{
    // The const view selects the read-only lookup. An id the library doesn't know gives null, and
    // the call then leaves the preview as it is.
    if (const auto* t = std::as_const (app.library()).track (trackId))
        app.preview().toggle (trackId, juce::File (t->path));
}

bool DeckLibrary::previewing (const juce::String& trackId) const
{
    // Both tests are needed: the id tells which track was previewed, not whether it is sounding
    // now.
    return app.preview().previewedId() == trackId && app.preview().isPlaying();
}

void DeckLibrary::measureVocals (const juce::StringArray& trackIds)
{
    app.stems().measureVocals (trackIds);
}

const juce::String& DeckLibrary::currentMix() const noexcept
{
    return app.currentMix();
}

void DeckLibrary::setCurrentMix (const juce::String& mixId)
{
    app.setCurrentMix (mixId);
}
}
