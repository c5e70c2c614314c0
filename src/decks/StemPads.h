#pragma once
#include "core/Liveness.h"
#include "decks/DecksModel.h"

namespace live
{
/** A deck's stem mutes and the stem held solo. Only StemPads changes it. */
struct StemState
{
    std::array<bool, DecksModel::maxStems> stemMuted {}; ///< by position in the deck's stem list
    int soloStem = -1;
};

/** The stem pads of the live decks: a tap mutes or unmutes a stem (or asks for a
    split when the track has none yet), a hold solos it until it is let go. Message
    thread; the mutes reach the engine's decks through their voice gains. */
class StemPads
{
public:
    explicit StemPads (DecksModel& model);
    ~StemPads();

    StemPads (const StemPads&) = delete;
    StemPads& operator= (const StemPads&) = delete;

    /// A deck's stem mutes and solo (deck & 1).
    const StemState& state (int deck) const noexcept { return decks[(size_t) (deck & 1)]; }

    /// Mutes or unmutes a stem (position in the deck's stem list), or asks for a split.
    void stemPad (int deck, int stem);
    /// The screen's stem pad (0..5 in the deck's stem list): a tap mutes, a hold solos.
    void stemPadDown (int deck, int stem);
    void stemPadUp (int deck, int stem);
    /// A new track went onto the deck: nothing muted, nothing solo.
    void trackLoaded (int deck);
    /// The deck took new stems of its track: their mutes start off.
    void stemsReloaded (int deck);

private:
    DecksModel& model;
    std::array<StemState, DecksModel::numDecks> decks;
    std::array<std::array<int, DecksModel::maxStems>, DecksModel::numDecks> stemPadTokens {};
    ombrex::Liveness liveness;

    StemState& at (int deck) noexcept { return decks[(size_t) (deck & 1)]; }
};
}
