/*
 * Computes one linear factor per call and scales both channels by it: 20 dB multiplies samples by
 * 10.
 */
#include "audio/MicInputGain.h"
#include <algorithm>
#include <cmath>

void MicInputGain::process (float* left, float* right, int n, float gainDb) noexcept
{
    const float gain = (float) std::pow (10.0, std::clamp (gainDb, minDb, maxDb) / 20.0);
    for (int i = 0; i < n; ++i)
    {
        left[i] *= gain;
        right[i] *= gain;
    }
}
