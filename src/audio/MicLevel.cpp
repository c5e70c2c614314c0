/*
 * Applies the fader as a linear gain ramp and keeps a falling peak meter, both carrying their
 * state from slice to slice.
 */
#include "audio/MicLevel.h"
#include <algorithm>
#include <cmath>

float MicLevel::meterDecay (int n) noexcept
{
    // The exponent makes the fall independent of slice size: two slices of 512 frames multiply to
    // 0.85, as one of 1024 does.
    return (float) std::pow (meterFallPer1024, n / 1024.0);
}

void MicLevel::process (juce::AudioBuffer<float>& buffer, int n, float targetGain) noexcept
{
    float* l = buffer.getWritePointer (0);
    float* r = buffer.getWritePointer (1);
    const float stepGain = (targetGain - current) / (float) n;
    for (int i = 0; i < n; ++i)
    {
        // The last frame stays one step short of targetGain, which the next slice starts on.
        const float g = current + (float) i * stepGain;
        l[i] *= g;
        r[i] *= g;
    }
    current = targetGain;
}

float MicLevel::meter (const juce::AudioBuffer<float>& buffer, int n, float decay) noexcept
{
    const float outPeak = std::max (buffer.getMagnitude (0, 0, n), buffer.getMagnitude (1, 0, n));
    meterState = std::max (decay * meterState, outPeak);
    return meterState;
}
