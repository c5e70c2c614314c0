/*
 * Scales both channels by one shared gain that drops within the sample when a peak would pass the
 * ceiling, then creeps back toward unity and carries over from call to call.
 */
#include "sampler_engine/Limiter.h"
#include <algorithm>
#include <cmath>

namespace ombrex::sampler
{
void Limiter::prepare (double sampleRate) noexcept
{
    rate = sampleRate > 0 ? sampleRate : 48000;
    gain = 1.0f;
}

void Limiter::process (float* left, float* right, int n) noexcept
{
    const auto c = (float) std::exp (-1.0 / (0.06 * rate));
    for (int i = 0; i < n; ++i)
    {
        const float p = std::max (std::abs (left[i]), std::abs (right[i]));
        gain = std::min (1.0f, c * gain + (1.0f - c));
        // With p at 1.7825 the gain becomes about 0.5.
        if (gain * p > ceiling)
        {
            gain = ceiling / p;
            while (gain * p > ceiling) // rounding may leave the product one step above
                gain = std::nextafter (gain, 0.0f);
        }
        left[i] *= gain;
        right[i] *= gain;
    }
}
}
