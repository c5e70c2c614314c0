#pragma once
#include "decks/DecksModel.h"

namespace live
{
/** How long a store track has played on each deck: after 30 seconds of playing it is
    reported once to the store account (which keeps the day's reports and decides
    whether anything is sent). Message thread; the owner's tick drives it. */
class StorePlays
{
public:
    explicit StorePlays (DecksModel& model);
    ~StorePlays();

    StorePlays (const StorePlays&) = delete;
    StorePlays& operator= (const StorePlays&) = delete;

    /// Counts the time since the last call while the deck plays its store track.
    void tick (int deck);
    /// Whether the deck's current store track was reported.
    bool reported (int deck) const noexcept { return plays[(size_t) (deck & 1)].reported; }

private:
    struct Play
    {
        juce::String trackId;
        double seconds = 0.0;
        bool reported = false;
        double lastTick = 0.0; ///< high-resolution milliseconds, 0 = none yet
        bool playedAtLastTick = false;
    };

    DecksModel& model;
    std::array<Play, DecksModel::numDecks> plays;
};
}
