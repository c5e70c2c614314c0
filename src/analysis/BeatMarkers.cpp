#include "analysis/BeatMarkers.h"
#include <algorithm>
#include <cmath>
#include <vector>

namespace ombrex::BeatMarkers
{
std::optional<double> onsetNear (const Waveform& waveform, double time, double halfWidth)
{
    const auto rate = waveform.pointsPerSecond;
    const auto n = (long) std::min ({ waveform.low.size(), waveform.mid.size(), waveform.high.size() });
    if (waveform.low.size() < 2 || n < 2 || ! (rate > 0.0) || ! std::isfinite (time) || ! std::isfinite (halfWidth))
        return std::nullopt;

    auto level = [&] (long i) { return waveform.low[(size_t) i] + waveform.mid[(size_t) i] + waveform.high[(size_t) i]; };

    // Far-away requests are clamped before conversion so the indices stay in range.
    const auto clampIndex = [n] (double v) { return (long) std::clamp (v, -2.0 * (double) n - 2.0, 2.0 * (double) n + 2.0); };
    const auto lo = clampIndex (std::floor ((time - halfWidth) * rate));
    const auto hi = clampIndex (std::ceil ((time + halfWidth) * rate));
    const auto margin = (long) std::ceil (rate * 0.5);

    std::vector<float> rises;
    for (long j = std::max (1L, lo - margin); j <= std::min (n - 1, hi + margin); ++j)
        rises.push_back (std::abs (level (j) - level (j - 1)));
    double threshold = 1e-6;
    if (! rises.empty())
    {
        const auto mid = rises.begin() + (std::ptrdiff_t) (rises.size() / 2);
        std::nth_element (rises.begin(), mid, rises.end());
        threshold = std::max (1e-6, 2.0 * (double) *mid);
    }

    std::optional<double> best;
    double bestRise = 0.0;
    for (long f = std::max (1L, lo); f <= std::min (n - 1, hi); ++f)
    {
        const auto rise = (double) (level (f) - level (f - 1));
        const auto candidate = (double) f / rate;
        if (! best)
        {
            if (rise > threshold + 1e-9)
                best = candidate, bestRise = rise;
        }
        else if (rise > bestRise + 1e-9)
            best = candidate, bestRise = rise;
        else if (std::abs (rise - bestRise) <= 1e-9 && std::abs (candidate - time) < std::abs (*best - time))
            best = candidate, bestRise = rise;
    }
    return best;
}
}
