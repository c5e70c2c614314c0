/*
 * Chooses between the target tempo, its double and its half by the smallest change of speed, then
 * limits the resulting ratio to the range.
 */
#include "analysis/TempoMatcher.h"
#include <algorithm>
#include <cmath>

namespace ombrex
{
TempoMatcher::Result TempoMatcher::match (double tempo, double target, double rangePercent, bool allowMultiples) noexcept
{
    struct Candidate
    {
        double value;
        bool multiple;
    };
    const Candidate candidates[] = { { target, false }, { 2.0 * target, true }, { 0.5 * target, true } };
    const int count = allowMultiples ? 3 : 1;

    auto chosen = candidates[0];
    // Logarithms weigh speeding up and slowing down alike. Tempo 100 with target 170 picks 85,
    // ratio 0.85; a range of 8 % limits that to 0.92, giving tempo 92 and withinRange false.
    auto best = std::abs (std::log (chosen.value / tempo));
    for (int i = 1; i < count; ++i)
    {
        const auto distance = std::abs (std::log (candidates[i].value / tempo));
        if (distance < best) // a tie keeps the earlier candidate
        {
            best = distance;
            chosen = candidates[i];
        }
    }

    const double r = rangePercent / 100.0;
    const double unlimited = chosen.value / tempo;

    Result result;
    result.ratio = std::min (1.0 + r, std::max (1.0 - r, unlimited));
    result.tempo = tempo * result.ratio;
    result.multiple = chosen.multiple;
    result.withinRange = r + 1e-9 >= std::abs (unlimited - 1.0);
    return result;
}
}
