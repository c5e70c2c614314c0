#pragma once
#include "decks/DecksModel.h"

namespace live
{
/** A deck's hot cues, its pending start and its platter. Only Transport changes it. */
struct TransportState
{
    std::array<std::optional<double>, DecksModel::numHotCues> hotCues {};     ///< seconds
    std::array<std::optional<double>, DecksModel::numHotCues> hotCueLoops {}; ///< beats
    bool armedStart = false; ///< a start on the other deck's next beat or bar is pending
    bool armedOnBar = false;
    double platterAngle = 0.0; ///< degrees, for the jog wheel drawing
};

/** Transport of the live decks: play and pause, the cue point, hot cues, the jog
    wheel and platter, the brake, the start on the other deck's next beat or bar and
    the quantize switch. The one owner of each deck's transport state; the jog bends
    the rate through Tempo. Message thread; it reaches the audio thread through the
    decks' commands. */
class Transport
{
public:
    Transport (DecksModel& model, Loops& loops, Tempo& tempo);
    ~Transport();

    Transport (const Transport&) = delete;
    Transport& operator= (const Transport&) = delete;

    /// A deck's transport state (deck & 1).
    const TransportState& state (int deck) const noexcept { return decks[(size_t) (deck & 1)]; }

    void togglePlay (int deck);
    /// The cue point in seconds: the track's, else its grid's first beat, else 0.
    double cueTime (int deck) const;
    void cue (int deck);
    void setCue (int deck);
    /// Jog movement in the controller's units (positive forward).
    void jog (int deck, double delta);
    /// The platter turned by degrees, its edge travelling arc: a nudge while playing, a scrub when stopped.
    void turnPlatter (int deck, double degrees, double arc);
    /// The platter pressed (down) or let go: holding it stops a playing deck, letting go plays on.
    void holdPlatter (int deck, bool down);
    /// Moves a deck to a position, held inside the track (a drag on its waveform).
    void moveTo (int deck, double seconds);
    void hotCue (int deck, int slot);
    void clearCue (int deck, int slot);
    /// Starts on the other deck's next beat (or bar), or cancels a pending start.
    void playOnNextBeat (int deck, bool onBar);
    /// A vinyl stop of a playing deck.
    void brake (int deck);

    bool quantize() const noexcept { return model.quantize(); }
    /// Switches quantize for both decks and saves it.
    void setQuantize (bool on);

    /// A new track went onto the deck: its hot cues and their saved loops.
    void trackLoaded (int deck, const ombrex::Track& track);

    /// The tick's transport part for a deck: a pending start that cannot happen any
    /// more goes and the platter turns.
    void tick (int deck, double dt);

private:
    /** The decaying sum of jog movements. */
    struct JogAccumulator
    {
        double amount = 0.0;
        double lastTime = 0.0; ///< high-resolution milliseconds
    };

    DecksModel& model;
    Loops& loops;
    Tempo& tempo;
    std::array<TransportState, DecksModel::numDecks> decks;
    std::array<JogAccumulator, DecksModel::numDecks> jogs;
    std::array<bool, DecksModel::numDecks> heldByPlatter {};

    TransportState& at (int deck) noexcept { return decks[(size_t) (deck & 1)]; }
    void copyCuesToTrack (int deck);
};
}
