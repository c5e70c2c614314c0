#include "audio/MicLimiter.h"
#include "audio/MicSmoothing.h"
#include <algorithm>
#include <cmath>

float MicLimiter::process (float* left, float* right, int n, double fs) noexcept
{
    const float recovery = ombrex::mic::smoothingCoefficient (recoverySeconds, fs);
    float slicePeak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        // Recover first, then check the sample with the recovered gain, so no
        // sample ever leaves above the ceiling.
        const float pk = std::max (std::abs (left[i]), std::abs (right[i]));
        if (pk * gain <= ceiling)
            gain = std::min (1.0f, gain * recovery + (1.0f - recovery));
        if (pk * gain > ceiling)
            gain = pk < silence ? 1.0f : std::min (1.0f, ceiling / pk);
        left[i] *= gain;
        right[i] *= gain;
        slicePeak = std::max (slicePeak, std::max (std::abs (left[i]), std::abs (right[i])));
    }
    return slicePeak;
}
