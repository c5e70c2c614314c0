/*
 * Runs a stereo block through up to five filters in series, in place. Settings and offsets are
 * first combined into effective gains; the filters are redesigned only when these differ from the
 * cached set, and only stages that have something to do are run. Both channels must be present.
 */
#include "sampler_engine/BusEq.h"
#include <algorithm>

namespace ombrex::sampler
{
void BusEq::prepare (double sampleRate) noexcept
{
    rate = sampleRate > 0 ? sampleRate : 44100;
    for (auto& channel : stages)
        for (auto& stage : channel)
            stage.resetState();
    // Gains are limited to ±24 dB, so 99 can never match: the first block that is not neutral
    // always computes its coefficients.
    const double invalid[6] { -1, -1, 99, 99, -1, 99 };
    std::copy (invalid, invalid + 6, cached);
}

void BusEq::process (float* left, float* right, int n, const Bus& bus, double lowOffset, double midOffset,
                     double highOffset) noexcept
{
    const double low = std::clamp (bus.low + lowOffset, -24.0, 24.0);
    const double mid = std::clamp (bus.mid + midOffset, -24.0, 24.0);
    const double high = std::clamp (bus.high + highOffset, -24.0, 24.0);
    // Cuts at the ends of the range count as off.
    const bool lowCut = bus.lowCut > 20.5, highCut = bus.highCut < 19999;
    if (! lowCut && ! highCut && low == 0 && mid == 0 && high == 0)
        return;
    const double wanted[6] { bus.lowCut, bus.highCut, low, mid, bus.midHz, high };
    if (! std::equal (wanted, wanted + 6, cached))
    {
        // Keeps the cut corners below half the sample rate, at 21600 Hz for 48 kHz.
        const double top = 0.45 * rate;
        for (auto& s : stages)
        {
            s[0].highPass (rate, std::clamp (bus.lowCut, 20.0, top), 0.7071);
            s[1].lowShelf (rate, 120, low);
            s[2].peak (rate, std::clamp (bus.midHz, 200.0, 5000.0), 0.9, mid);
            s[3].highShelf (rate, std::min (0.4 * rate, 8000.0), high);
            s[4].lowPass (rate, std::clamp (bus.highCut, 20.0, top), 0.7071);
        }
        std::copy (wanted, wanted + 6, cached);
    }
    const bool run[5] { lowCut, low != 0, mid != 0, high != 0, highCut };
    float* channels[2] = { left, right };
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
        {
            float x = channels[c][i];
            for (int s = 0; s < 5; ++s)
                if (run[s])
                    x = (float) stages[c][s].process (x);
            channels[c][i] = x;
        }
}
}
