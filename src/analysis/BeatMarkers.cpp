/*
 * Finds attacks in a waveform by comparing the summed level of its three bands from one point to
 * the next. One search returns the time of the strongest rise near a given moment, the other
 * averages the rises on a chosen subset of a grid's beats. Both keep no state and stop at the
 * shortest of the three bands, so bands of unequal length are not read past their end.
 */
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
    // Rounded outwards so that the window is covered whole: at 50 points per second, 10 s ± 0.05 s
    // searches points 497 to 503, and the threshold takes in 25 more on each side.
    const auto lo = clampIndex (std::floor ((time - halfWidth) * rate));
    const auto hi = clampIndex (std::ceil ((time + halfWidth) * rate));
    const auto margin = (long) std::ceil (rate * 0.5);

    std::vector<float> rises;
    for (long j = std::max (1L, lo - margin); j <= std::min (n - 1, hi + margin); ++j)
        rises.push_back (std::abs (level (j) - level (j - 1)));
    double threshold = 1e-6;
    if (! rises.empty())
    {
        // The median of the absolute changes, falls included, is barely moved by a few hard hits;
        // an onset has to exceed twice that.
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
        // Only the first candidate is held to the threshold; later ones must beat it, or tie with
        // it and lie nearer to time.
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

double attackOnBeats (const Waveform& waveform, const BeatGrid& grid, int stride, int offset)
{
    const auto rate = waveform.pointsPerSecond;
    const auto n = (long) std::min ({ waveform.low.size(), waveform.mid.size(), waveform.high.size() });
    if (n < 3 || ! (rate > 0.0) || stride < 1 || ! (grid.bpm > 0.0))
        return 0.0;
    auto level = [&] (long i) { return waveform.low[(size_t) i] + waveform.mid[(size_t) i] + waveform.high[(size_t) i]; };

    const double seconds = (double) n / rate;
    const double first = grid.beatAt (0.0), last = grid.beatAt (seconds);
    // Bounds the loop below to about a million steps, however dense the grid.
    if (! std::isfinite (first) || ! std::isfinite (last) || last - first > 1.0e6)
        return 0.0;
    // The first beat number at or after the track's start with k ≡ offset (mod stride).
    auto k = (long long) std::ceil (first);
    // The remainder can be negative, hence the added stride: k = 6, stride 4, offset 1 gives −1,
    // then 3, so counting starts at beat 9.
    k += (((long long) offset - k) % stride + stride) % stride;
    double sum = 0.0;
    int count = 0;
    for (; (double) k <= last; k += stride)
    {
        const auto centre = (long) std::lround (grid.beatTime ((double) k) * rate);
        float rise = 0.0f;
        for (long j = std::max (1L, centre - 1); j <= std::min (n - 1, centre + 1); ++j)
            rise = std::max (rise, level (j) - level (j - 1));
        sum += (double) rise;
        ++count;
    }
    return count > 0 ? sum / count : 0.0;
}
}
