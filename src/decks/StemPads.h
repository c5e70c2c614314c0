#pragma once
#include "core/Liveness.h"
#include "decks/DecksModel.h"

namespace live
{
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

    /// Mutes or unmutes a stem (position in the deck's stem list), or asks for a split.
    void stemPad (int deck, int stem);
    /// The screen's stem pad (0..5 in the deck's stem list): a tap mutes, a hold solos.
    void stemPadDown (int deck, int stem);
    void stemPadUp (int deck, int stem);

private:
    DecksModel& model;
    std::array<std::array<int, DecksModel::maxStems>, DecksModel::numDecks> stemPadTokens {};
    ombrex::Liveness liveness;
};
}
