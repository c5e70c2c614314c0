#pragma once
#include <cstdint>

namespace ombrex::sampler
{
struct Kit;
struct Groove;
class PadEngine;
}
class StudioContext;
class StudioDecks;
class SampleStore;
class GroovePlayer;

/** The kit's and the groove's tempo: set by hand or following the lead deck, published
    to the pad engine at once; synced pads are stretched again and the groove rearranged
    once the tempo has settled. Message thread. */
class StudioTempo
{
public:
    StudioTempo (StudioContext& context, ombrex::sampler::Kit& kit, ombrex::sampler::Groove& groove,
                 ombrex::sampler::PadEngine& padEngine, const StudioDecks& decks, SampleStore& store, GroovePlayer& player);

    /// The kit's tempo (40..250): published, and synced pads follow it.
    void setTempo (double bpm);
    /// The kit's tempo typed in: the kit stops following the decks, then as setTempo.
    void typeTempo (double bpm);
    /// The kit's swing (0..0.5 of a step), published with the tempo.
    void setSwing (double swing);
    /// The kit's volume (0..1), published at once.
    void setVolume (double volume);
    /// Publishes the kit's tempo, swing and volume as they stand (a kit just loaded).
    void publishTransport();
    /// The groove's tempo was set by hand: the groove catches up once it has settled.
    void grooveTempoChanged();
    /// Whether the kit ("pads.follow") and the groove ("groove.follow") take the lead
    /// deck's tempo and start on its bars; on unless switched off. A switch sends a
    /// change message.
    bool padsFollow() const;
    void setPadsFollow (bool on);
    bool grooveFollows() const;
    void setGrooveFollow (bool on);

    /// The timer's steps: the kit and the groove follow the lead deck's tempo (with
    /// "pads.follow" and "groove.follow"), and half a second after the last change the
    /// synced pads and the groove catch up.
    void followDecks();
    void settleIfQuiet();
    /// Whether the timer has to go on for the tempo: a change waits to settle, or a lead
    /// deck plays that the kit or the groove follows.
    bool waitsForTicks() const;

private:
    StudioContext& context;
    ombrex::sampler::Kit& kit;
    ombrex::sampler::Groove& groove;
    ombrex::sampler::PadEngine& padEngine;
    const StudioDecks& decks;
    SampleStore& store;
    GroovePlayer& player;
    double syncedTempo = 0;      ///< the kit tempo synced pad sounds were built at
    uint32_t tempoChangedAt = 0; ///< millisecond counter of the last tempo change; 0 none

    void settleTempo();
};
