/*
 * Changes the kit's tempo in two stages: the pad engine hears of a new value at once, while the
 * costly work waits until changes stop. Setting a tempo by hand and following the lead deck both
 * stamp tempoChangedAt, and each new stamp restarts the wait. When more than 500 ms have passed
 * without another, settleIfQuiet restretches the synced pads if the kit's tempo really moved, and
 * rebuilds the groove's arrangement.
 */
#include "studio/StudioTempo.h"
#include "audio/Deck.h"
#include "audio/DeckEngine.h"
#include "sampler/Groove.h"
#include "sampler_engine/PadEngine.h"
#include "studio/GroovePlayer.h"
#include "studio/SampleStore.h"
#include "studio/StudioContext.h"
#include "studio/StudioDecks.h"
#include <cmath>

using namespace ombrex::sampler;

StudioTempo::StudioTempo (StudioContext& c, Kit& k, Groove& g, PadEngine& e, const StudioDecks& d, SampleStore& s,
                          GroovePlayer& p)
    : context (c), kit (k), groove (g), padEngine (e), decks (d), store (s), player (p)
{
}

void StudioTempo::setTempo (double newBpm)
{
    const double clamped = juce::jlimit (40.0, 250.0, newBpm);
    // An unchanged tempo leaves before the stamp, so it doesn't restart the settling wait.
    if (std::abs (clamped - kit.bpm) <= 1e-9)
        return;
    kit.bpm = clamped;
    padEngine.setBpm (kit.bpm);
    padEngine.setSwing (kit.swing);
    // Synced pads are re-stretched once the tempo has settled (the timer).
    tempoChangedAt = std::max<uint32_t> (1, context.now());
    context.markChanged();
}

void StudioTempo::typeTempo (double newBpm)
{
    // Following goes off first; otherwise the next followDecks could pull the typed tempo back to
    // the deck's.
    setPadsFollow (false);
    setTempo (newBpm);
}

bool StudioTempo::padsFollow() const
{
    return context.settings().getBoolValue ("pads.follow", true);
}

void StudioTempo::setPadsFollow (bool on)
{
    context.settings().setValue ("pads.follow", on);
    context.sendChangeMessage();
}

bool StudioTempo::grooveFollows() const
{
    return context.settings().getBoolValue ("groove.follow", true);
}

void StudioTempo::setGrooveFollow (bool on)
{
    context.settings().setValue ("groove.follow", on);
    context.sendChangeMessage();
}

void StudioTempo::setSwing (double newSwing)
{
    // Swing leaves tempoChangedAt alone, so no restretch or rebuild follows from it.
    kit.swing = juce::jlimit (0.0, 0.5, newSwing);
    padEngine.setBpm (kit.bpm);
    padEngine.setSwing (kit.swing);
    context.markChanged();
}

void StudioTempo::setVolume (double newVolume)
{
    kit.volume = juce::jlimit (0.0, 1.0, newVolume);
    padEngine.setVolume ((float) kit.volume);
    context.markChanged();
}

void StudioTempo::grooveTempoChanged()
{
    // 0 means that no change is waiting, so a counter that reads 0 is stored as 1.
    tempoChangedAt = std::max<uint32_t> (1, context.now());
}

void StudioTempo::publishTransport()
{
    padEngine.setBpm (kit.bpm);
    padEngine.setSwing (kit.swing);
    padEngine.setVolume ((float) kit.volume);
    syncedTempo = kit.bpm;
}

void StudioTempo::settleIfQuiet()
{
    // The unsigned difference survives the counter's wrap: a stamp of 4294967290 read at 500 gives
    // 506 ms, and the tempo settles.
    if (tempoChangedAt != 0 && (uint32_t) (context.now() - tempoChangedAt) > 500)
        settleTempo();
}

bool StudioTempo::waitsForTicks() const
{
    return tempoChangedAt != 0 || ((padsFollow() || grooveFollows()) && decks.leadDeck() >= 0);
}

void StudioTempo::settleTempo()
{
    tempoChangedAt = 0;
    // A tempo that went from 120 to 125 and back within the wait needs no restretch. The
    // arrangement below is rebuilt regardless, since the groove's tempo shares the same stamp.
    if (std::abs (syncedTempo - kit.bpm) > 0.01)
    {
        syncedTempo = kit.bpm;
        store.restretchSyncedPads();
    }
    player.rebuildArrangement();
    context.setChanged (true);
}

void StudioTempo::followDecks()
{
    const int d = decks.leadDeck();
    if (d < 0)
        return;
    auto& deck = context.engine()->deck (d);
    const auto clock = deck.renderClock();
    const auto& grid = deck.grid();
    if (! clock.has_value() || ! grid.has_value())
        return;
    const double secondsPerBeat = grid->secondsPerBeatAt (clock->position);
    if (secondsPerBeat <= 0)
        return;
    // The grid's tempo at the playing position times the playback rate: 0.5 seconds per beat at
    // rate 1.05 gives 126.
    const double deckTempo = 60.0 / secondsPerBeat * clock->rate;
    if (padsFollow() && std::abs (deckTempo - kit.bpm) > 0.01)
    {
        kit.bpm = juce::jlimit (40.0, 250.0, deckTempo);
        padEngine.setBpm (kit.bpm);
        padEngine.setSwing (kit.swing);
        tempoChangedAt = std::max<uint32_t> (1, context.now());
        context.sendChangeMessage();
    }
    // Checked apart from the kit, as either can follow without the other.
    if (grooveFollows() && std::abs (deckTempo - groove.bpm) > 0.01)
    {
        groove.bpm = juce::jlimit (40.0, 250.0, deckTempo);
        tempoChangedAt = std::max<uint32_t> (1, context.now());
        context.sendChangeMessage();
    }
}
