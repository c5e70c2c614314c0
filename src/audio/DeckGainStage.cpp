/*
 * Each gain ramp starts on the value the last one ended on, so slices join without a step; the
 * meter keeps a peak that sinks as frames pass.
 */
#include "audio/DeckGainStage.h"
#include <algorithm>
#include <cmath>

namespace
{
void ramp (juce::AudioBuffer<float>& buffer, int n, float& previous, float gain) noexcept
{
    // At unity throughout the buffer stays untouched.
    if (! (gain == 1.0f && previous == 1.0f))
        for (int c = 0; c < 2; ++c)
            buffer.applyGainRamp (c, 0, n, previous, gain);
    // Stored even when the ramp was skipped, as the next slice starts from it.
    previous = gain;
}
}

void DeckGainStage::applyTrim (juce::AudioBuffer<float>& buffer, int n, float trim) noexcept
{
    ramp (buffer, n, previousTrim, trim);
}

void DeckGainStage::applyFader (juce::AudioBuffer<float>& buffer, int n, float fader) noexcept
{
    ramp (buffer, n, previousFader, fader);
}

float DeckGainStage::meter (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    const float peak = std::max (buffer.getMagnitude (0, 0, n), buffer.getMagnitude (1, 0, n));
    // The exponent makes the fall independent of slice size: 512 frames multiply by 0.85^0.5,
    // about 0.92.
    heldLevel = std::max (peak, heldLevel * (float) std::pow (meterFallPer1024, n / 1024.0));
    if (heldLevel < silenceLevel)
        heldLevel = 0.0f;
    return heldLevel;
}
