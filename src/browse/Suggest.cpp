/*
 * Scores candidate tracks against a reference track and chooses which of two decks to take as the
 * reference. The ranking first drops candidates that fail on tempo, key or vocals, then adds up
 * key, tempo and energy closeness and sorts by the sum, using wheel positions to measure key
 * distance. Results depend on the arguments alone; no state is kept between calls.
 */
#include "browse/Suggest.h"
#include <algorithm>
#include <cmath>

namespace ombrex::Suggest
{
int wheelPosition (const MusicalKey& key) noexcept
{
    const int major = key.mode == 1 ? (key.pitchClass + 3) % 12 : key.pitchClass;
    // Multiplying by 7 puts keys a fifth apart side by side: C major gives 7, G major 8, and A
    // minor (9 + 3 wraps to 0) also 7.
    return ((7 * major) % 12 + 7) % 12;
}

std::vector<std::pair<std::string, double>> rank (const SuggestCandidate& reference,
                                                  const std::vector<SuggestCandidate>& candidates, const SuggestOptions& options)
{
    std::vector<std::pair<std::string, double>> out;
    const bool refTempo = reference.tempo.has_value() && *reference.tempo > 0.0;
    for (const auto& c : candidates)
    {
        if (c.id == reference.id)
            continue;

        double y;
        if (refTempo)
        {
            if (! c.tempo || *c.tempo <= 0.0)
                continue;
            const double r = *c.tempo / *reference.tempo;
            const double d = 100.0 * std::min ({ std::abs (r - 1.0), std::abs (r / 2.0 - 1.0), std::abs (2.0 * r - 1.0) });
            // Against 128 BPM, 64 has distance 0 and 132 has 3.125. The tiny excess over 6 lets an
            // exact 6 % through despite rounding.
            if (d > 6.000000001)
                continue;
            y = 1.0 - d / 6.0;
        }
        else
            y = c.tempo ? 0.5 : 0.3;

        double x = 0.3;
        if (reference.key)
        {
            if (! c.key || ! reference.key->isCompatible (*c.key))
                continue;
            const int a = wheelPosition (*reference.key), b = wheelPosition (*c.key);
            // Takes the shorter way round the wheel: positions 0 and 11 are 1 apart, not 11.
            const int n = std::min (std::abs (a - b), 12 - std::abs (a - b)) + (reference.key->mode != c.key->mode ? 1 : 0);
            x = std::max (0.0, 1.0 - 0.25 * n);
        }

        // An unmeasured track fails both vocal choices, as does a presence from 0.1 up to but not
        // including 0.25.
        if (options.vocals == 1 && ! (c.vocalPresence && *c.vocalPresence >= 0.25))
            continue;
        if (options.vocals == 2 && ! (c.vocalPresence && *c.vocalPresence < 0.1))
            continue;

        const double diff = std::abs (c.energy - reference.energy);
        const double e = diff < 1.0 ? 0.2 * (1.0 - diff) : 0.0;
        out.emplace_back (c.id, 0.45 * x + 0.35 * y + e);
    }
    // std::string's ordering compares bytes as unsigned characters, a prefix first.
    std::stable_sort (out.begin(), out.end(), [] (const auto& p, const auto& q) {
        if (p.second != q.second)
            return p.second > q.second;
        return p.first < q.first;
    });
    return out;
}

int referenceDeck (double crossfader, const DeckHearing& a, const DeckHearing& b) noexcept
{
    const double x = std::clamp (crossfader, -1.0, 1.0);
    constexpr double halfPi = 1.5707963267948966;
    const double theta = (x + 1.0) / 2.0 * halfPi;
    // At the centre both gains reach 1, and the cap holds the favoured side there as the other
    // fades.
    const double gains[2] = { std::min (std::sqrt (2.0) * std::cos (theta), 1.0),
                              std::min (std::sqrt (2.0) * std::sin (theta), 1.0) };
    auto score = [&] (const DeckHearing& d, int i) { return gains[i] * (d.playing ? 1.0 : 0.01) * d.volume + 0.001; };
    if (a.loaded && ! (b.loaded && score (b, 1) > score (a, 0)))
        return 0;
    return b.loaded ? 1 : -1;
}
}
