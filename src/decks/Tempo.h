#pragma once
#include "decks/DecksModel.h"

namespace live
{
/** The tempo side of the live decks: pitch and its range, sync and sync lock (with
    the sync control's tap and hold), key lock and the tempo blend that follows the
    crossfader. Message thread; rates and key lock reach the engine's decks. */
class Tempo
{
public:
    explicit Tempo (DecksModel& model);
    ~Tempo();

    Tempo (const Tempo&) = delete;
    Tempo& operator= (const Tempo&) = delete;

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

    /// The tick's tempo part for a deck: the sync control's hold and sync lock following.
    void tick (int deck, uint32_t time);
    /// After both decks' ticks: the phase alignment a tempo blend asked for.
    void tickBlend (uint32_t time);

private:
    /** The sync control's press. */
    struct SyncPress
    {
        uint32_t time = 0; ///< 0 = not pressed
        bool longPressHandled = false;
        bool held = false;
    };

    DecksModel& model;
    bool blend = false;
    uint32_t blendSyncAt = 0; ///< 0 = none
    std::array<SyncPress, DecksModel::numDecks> syncPresses;

    void followSyncLock (int deck, uint32_t time);
};
}
