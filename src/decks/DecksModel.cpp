// The state the live decks' feature objects share and the small reads they all use.
#include "decks/DecksModel.h"
#include "audio/Deck.h"
#include "app_state/AppState.h"
#include "audio/DeckEngine.h"
#include "stems/StemService.h"
#include <algorithm>
#include <cmath>

namespace live
{
namespace
{
/// Status texts go away this long after they were set.
constexpr uint32_t statusMilliseconds = 3000;
}

DecksModel::DecksModel (AppState& s, Clock c) : app (s), deckEngine (s.engine()), times (std::move (c))
{
    // Each state carries its own deck number, so code handed only a DeckState can tell which deck
    // it belongs to.
    for (int d = 0; d < numDecks; ++d)
        decks[(size_t) d].index = d;
}

DecksModel::~DecksModel() = default;

juce::String DecksModel::deckKey (const char* name, int deck)
{
    return juce::String ("decks.") + name + (deck == 0 ? "A" : "B");
}

Deck& DecksModel::engineDeck (int d)
{
    // The mask keeps every int inside the two decks: 2 gives deck 0, and 3 or -1 gives deck 1.
    return deckEngine.deck (d & 1);
}

const Deck& DecksModel::engineDeck (int d) const
{
    return std::as_const (deckEngine).deck (d & 1);
}

const ombrex::Track* DecksModel::track (int d) const
{
    const auto& id = deck (d).trackId;
    // Null therefore has two causes: an empty deck, or an id the library no longer finds.
    return id.isEmpty() ? nullptr : std::as_const (app.library()).track (id);
}

void DecksModel::setStatus (int d, const juce::String& text)
{
    auto& s = at (d);
    s.status = text;
    // A new text restarts the display time, even when it replaces one still showing.
    s.statusTime = now();
    wake();
}

void DecksModel::clearStatus (int d)
{
    at (d).status.clear();
}

void DecksModel::mirror (int d)
{
    auto& s = at (d);
    const auto& engineSide = engineDeck (d);
    s.position = engineSide.position();
    // Must be refreshed before waitingForSound, which is worked out from it.
    s.playing = engineSide.isPlaying();
    // The level the audio thread left behind when its callbacks stopped is not heard.
    s.waitingForSound = s.playing && deckEngine.soundStalled();
    s.level = deckEngine.soundStalled() ? 0.0f : engineSide.controls().level.load();
    wake();
}

void DecksModel::tick (int d, uint32_t time)
{
    mirror (d);
    auto& s = at (d);
    // Unsigned subtraction stays right when the millisecond counter wraps: set at 4294967000 and
    // read at 704, the age is 1000.
    if (s.status.isNotEmpty() && time - s.statusTime > statusMilliseconds)
        s.status.clear();
}

void DecksModel::setTrack (int d, const juce::String& trackId)
{
    at (d).trackId = trackId;
    wake();
}

void DecksModel::savePrefs() const
{
    if (prefsWriter)
        prefsWriter();
}

double DecksModel::clampRate (double rate)
{
    // NaN would pass through std::clamp unchanged, so any non-finite rate becomes normal speed.
    if (! std::isfinite (rate))
        return 1.0;
    return std::clamp (rate, DeckControls::minRate, DeckControls::maxRate);
}

std::optional<double> DecksModel::nativeTempo (int deck) const
{
    auto& d = engineDeck (deck);
    // The grid wins over the track's stored tempo because it gives the tempo at the current
    // position: 0.5 seconds per beat is 60 / 0.5 = 120.
    if (d.grid().has_value())
        return 60.0 / d.grid()->secondsPerBeatAt (d.position());
    if (auto* t = track (deck); t != nullptr && t->bpm.has_value() && *t->bpm > 0.0)
        return *t->bpm;
    return std::nullopt;
}

double DecksModel::phaseKept (int deck, const ombrex::BeatGrid& grid, double c) const
{
    // Takes how far the deck is into its beat and adds that to the whole beat nearest c. At beat
    // 10.25 with c at beat 32.6, the target rounds to 33 and the jump lands on 33.25, so it can
    // end up after c.
    const double beat = grid.beatAt (engineDeck (deck).position());
    // With floor the fraction stays in 0..1 for negative beats too: -0.25 gives 0.75.
    const double fraction = beat - std::floor (beat);
    return grid.beatTime (std::round (grid.beatAt (c)) + fraction);
}

int DecksModel::splitStemCount() const
{
    return StemService::countFor (app.stems().stemCount());
}
}
