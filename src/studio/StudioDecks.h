#pragma once
#include <optional>

class StudioContext;

/** What the sampler studio reads of the live decks: which deck leads its timing and
    where that deck's next bar falls. Message thread. */
class StudioDecks
{
public:
    explicit StudioDecks (const StudioContext& context);

    /// The deck that leads the sampler's timing: 0, 1, or -1 for none.
    int leadDeck() const;
    /// The engine sample time at which the lead deck reaches its next bar; none without one.
    std::optional<long long> nextDeckBar() const;

private:
    const StudioContext& context;
};
