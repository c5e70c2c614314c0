/*
 * Puts tracks in a playing order by moving each time to the cheapest next one. order picks a
 * start, then compares the tracks left with the last one placed through cost, which adds up a key,
 * a tempo and an energy term; lower is better. Missing or unusable values get a fixed charge or
 * count as 0, so a track with gaps still takes part.
 */
#include "mix/AutoMixer.h"
#include "analysis/TempoMatcher.h"
#include <algorithm>
#include <cmath>

namespace ombrex
{
namespace
{
// A tempo that is not a positive number counts as no tempo: it cannot be matched.
std::optional<double> usableTempo (const MixCandidate& c) noexcept
{
    if (c.bpm.has_value() && std::isfinite (*c.bpm) && *c.bpm > 0.0)
        return c.bpm;
    return std::nullopt;
}

double usableEnergy (const MixCandidate& c) noexcept
{
    return std::isfinite (c.energy) ? c.energy : 0.0;
}

// Steps of 7 semitones turn the pitch class into a place on the circle of fifths: C (0) stays 0, G
// (7) gives 49 % 12 = 1. A minor (9) becomes root 0 and shares C major's place.
int circlePlace (const MusicalKey& k) noexcept
{
    const int pitch = ((k.pitchClass % 12) + 12) % 12;
    const int root = k.mode == 1 ? (pitch + 3) % 12 : pitch; // a minor key's relative major
    return (root * 7) % 12;
}

double keyTerm (const std::optional<MusicalKey>& a, const std::optional<MusicalKey>& b) noexcept
{
    if (! a.has_value() || ! b.has_value())
        return 3.0;
    const int d = std::abs (circlePlace (*a) - circlePlace (*b));
    // The circle closes, so places 11 and 0 are 1 apart, not 11.
    const int distance = std::min (d, 12 - d);
    return 2.0 * (distance + (a->mode != b->mode ? 1 : 0));
}

// Orders the start candidates: lowest tempo (none ranks last), then lowest energy.
bool startsBefore (const MixCandidate& a, const MixCandidate& b) noexcept
{
    const auto ta = usableTempo (a), tb = usableTempo (b);
    if (ta.has_value() != tb.has_value())
        return ta.has_value();
    if (ta.has_value() && *ta != *tb)
        return *ta < *tb;
    return usableEnergy (a) < usableEnergy (b);
}
}

double AutoMixer::cost (const MixCandidate& last, const MixCandidate& next)
{
    double total = keyTerm (last.key, next.key);

    const auto from = usableTempo (last), to = usableTempo (next);
    // Half a point per percent of tempo change: a ratio of 1.04 adds 2.
    if (from.has_value() && to.has_value())
        total += 100.0 * std::abs (TempoMatcher::match (*to, *from, 100.0, true).ratio - 1.0) * 0.5;
    else
        total += 3.0;

    const double drop = usableEnergy (last) - usableEnergy (next);
    if (drop > 0.0)
        total += 4.0 * drop;
    return total;
}

std::vector<MixCandidate> AutoMixer::order (std::vector<MixCandidate> pool, const std::optional<juce::String>& first)
{
    std::vector<MixCandidate> result;
    if (pool.empty())
        return result;
    result.reserve (pool.size());

    // pool.size() stands for no start yet; a first id that isn't in the pool leaves it so, and
    // startsBefore then decides.
    size_t start = pool.size();
    if (first.has_value())
        for (size_t i = 0; i < pool.size() && start == pool.size(); ++i)
            if (pool[i].id == *first)
                start = i;

    if (start == pool.size())
    {
        start = 0;
        for (size_t i = 1; i < pool.size(); ++i)
            if (startsBefore (pool[i], pool[start]))
                start = i;
    }

    result.push_back (std::move (pool[start]));
    pool.erase (pool.begin() + (std::ptrdiff_t) start);

    while (! pool.empty())
    {
        size_t best = 0;
        double bestCost = cost (result.back(), pool[0]);
        for (size_t i = 1; i < pool.size(); ++i)
        {
            const double c = cost (result.back(), pool[i]);
            if (c < bestCost) // a tie keeps the earlier candidate
            {
                bestCost = c;
                best = i;
            }
        }
        result.push_back (std::move (pool[best]));
        // Erasing keeps the others in their order, which the tie rule above relies on.
        pool.erase (pool.begin() + (std::ptrdiff_t) best);
    }
    return result;
}
}
