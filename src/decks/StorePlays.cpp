// Counting the play time of store tracks on the decks for the store's play report.
#include "decks/StorePlays.h"
#include "app_state/AppState.h"
#include "online/StoreAccount.h"
#include <algorithm>

namespace live
{
namespace
{
/// A store track counts as played after this many seconds on a deck.
constexpr double storePlaySeconds = 30.0;
}

StorePlays::StorePlays (DecksModel& m) : model (m) {}

StorePlays::~StorePlays() = default;

void StorePlays::tick (int d)
{
    auto& record = plays[(size_t) (d & 1)];
    const double t = model.nowHiRes();
    // Only the time between two ticks that both saw the deck play counts: the ticks
    // pause while nothing plays, so the time since the last one may be all silence.
    const bool playing = model.deck (d).playing;
    const double elapsed =
        record.lastTick > 0.0 && record.playedAtLastTick ? std::clamp ((t - record.lastTick) / 1000.0, 0.0, 0.5) : 0.0;
    record.lastTick = t;
    record.playedAtLastTick = playing;

    auto* tr = model.track (d);
    if (tr == nullptr || tr->storeId.isEmpty())
    {
        record.trackId.clear();
        record.seconds = 0.0;
        record.reported = false;
        return;
    }
    if (record.trackId != tr->id)
    {
        record.trackId = tr->id;
        record.seconds = 0.0;
        record.reported = false;
    }
    if (! playing || record.reported)
        return;
    record.seconds += elapsed;
    if (record.seconds >= storePlaySeconds)
    {
        record.reported = true;
        // The store account keeps the day's reports and decides whether anything is sent.
        model.state().store()->reportDeckPlay (tr->storeId);
    }
}
}
