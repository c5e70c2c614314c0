/*
 * Picks the deck that sets the timing and turns its next bar line into an engine sample time. With
 * both decks playing on a grid, a crossfader reading above 0 picks deck 1, otherwise deck 0 leads.
 */
#include "studio/StudioDecks.h"
#include "audio/Deck.h"
#include "audio/DeckEngine.h"
#include "studio/StudioContext.h"
#include <cmath>

StudioDecks::StudioDecks (const StudioContext& c) : context (c) {}

int StudioDecks::leadDeck() const
{
    const auto& host = context.host();
    if (host.engine == nullptr)
        return -1;
    int candidates[2];
    int count = 0;
    for (int d = 0; d < 2; ++d)
    {
        auto& deck = host.engine->deck (d);
        if (deck.isPlaying() && deck.grid().has_value())
            candidates[count++] = d;
    }
    if (count == 2)
        return host.crossfader && host.crossfader() > 0 ? 1 : 0;
    return count == 1 ? candidates[0] : -1;
}

std::optional<long long> StudioDecks::nextDeckBar() const
{
    const int d = leadDeck();
    if (d < 0)
        return std::nullopt;
    auto* engine = context.engine();
    auto& deck = engine->deck (d);
    const auto clock = deck.renderClock();
    const auto& grid = deck.grid();
    if (! clock.has_value() || ! grid.has_value() || clock->rate <= 0)
        return std::nullopt;
    // The 0.05 skips a bar line that is almost reached: at beat 7.97 the result is beat 12, at
    // beat 7.9 it is beat 8.
    const double beat = std::ceil (grid->beatAt (clock->position) + 0.05);
    const double bar = std::ceil (beat * 0.25);
    const double t = grid->beatTime (bar * 4);
    return (long long) clock->sampleTime
        + std::llround (engine->deviceRate() * std::max (t - clock->position, 0.0) / clock->rate);
}
