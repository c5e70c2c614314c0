#pragma once
#include "decks/DecksModel.h"

namespace live
{
/** A deck's pitch, its range, sync, sync lock and key lock. Only Tempo changes it. */
struct TempoState
{
    bool synced = false;
    bool syncLock = false;
    bool keyLock = true;
    double pitchRange = 8.0; ///< percent: 8, 16 or 50
    double pitch = 0.0;      ///< percent; the rate is 1 + pitch / 100
};

/** The tempo side of the live decks: pitch and its range, sync and sync lock (with
    the sync control's tap and hold), key lock, the jog's short rate bends, the rates a
    stored mix sets and the tempo blend that follows the crossfader. The one owner of
    each deck's tempo state and of its rate. Message thread; rates and key lock reach
    the engine's decks. */
class Tempo
{
public:
    explicit Tempo (DecksModel& model);
    ~Tempo();

    Tempo (const Tempo&) = delete;
    Tempo& operator= (const Tempo&) = delete;

    /// A deck's tempo state (deck & 1).
    const TempoState& state (int deck) const noexcept { return decks[(size_t) (deck & 1)]; }

    std::optional<double> effectiveBPM (int deck) const;
    void setPitch (int deck, double percent);
    /// The pitch fader's range in percent (8, 16 or 50); saved.
    void setPitchRange (int deck, double percent);
    void sync (int deck);
    void setSyncLock (int deck, bool on);
    /// Key lock on or off for a deck; saved.
    void setKeyLock (int deck, bool on);

    /// The sync control pressed: with shift it switches sync lock; else it syncs now,
    /// and held long enough it turns sync lock on.
    void syncDown (int deck, bool withShift);
    /// The sync control let go: a tap on a locked deck unlocks it.
    void syncUp (int deck);

    bool tempoBlend() const noexcept { return blend; }
    /// Tempo blend on or off (saved); turning it on blends at once.
    void setTempoBlend (bool on);
    /// Both playing decks meet at a tempo between theirs, by the crossfader's position.
    void applyTempoBlend();

    /// Bends the rate by factor for a moment (the jog): the rate comes back shortly
    /// after the last bend; a tempo change or a load ends the bend at once.
    void nudge (int deck, double factor);
    /// The deck started playing: a sync-locked deck aligns its phase shortly after.
    void deckStarted (int deck);
    /// A new track went onto the deck: rate 1, no pitch, not synced, no bend; a
    /// sync-locked deck aligns its phase at the next tick.
    void trackLoaded (int deck);
    /// A stored mix sets the deck's rate; the pitch shows it.
    void followMix (int deck, double ratio);
    /// A deck takes an entry of a stored mix at that rate and counts as synced.
    void joinMix (int deck, double ratio);

    /// The tick's tempo part for a deck: an ended bend gives the rate back, the sync
    /// control's hold and sync lock following.
    void tick (int deck, uint32_t time);
    /// After both decks' ticks: the phase alignment a tempo blend asked for.
    void tickBlend (uint32_t time);
    /// Whether a tick has something to finish on its own: a bend to end, a held sync
    /// control to tell as a long press, a tempo blend's alignment.
    bool waitsForTicks() const noexcept;

private:
    /** The sync control's press. */
    struct SyncPress
    {
        uint32_t time = 0; ///< 0 = not pressed
        bool longPressHandled = false;
        bool held = false;
    };

    /** A jog movement's temporary rate change. */
    struct Bend
    {
        double baseRate = 1.0;
        uint32_t restoreAt = 0;
        bool active = false;
    };

    DecksModel& model;
    std::array<TempoState, DecksModel::numDecks> decks;
    std::array<Bend, DecksModel::numDecks> bends;
    /// When a sync-locked deck aligns its phase: 0 none, 1 at the next tick, else the
    /// millisecond counter time.
    std::array<uint32_t, DecksModel::numDecks> phaseSyncAt {};
    bool blend = false;
    uint32_t blendSyncAt = 0; ///< 0 = none
    std::array<SyncPress, DecksModel::numDecks> syncPresses;

    TempoState& at (int deck) noexcept { return decks[(size_t) (deck & 1)]; }
    void followSyncLock (int deck, uint32_t time);
};
}
