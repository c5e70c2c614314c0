#pragma once
#include "core/JuceBase.h"

/** A microphone's level: the fader as a ramp over each slice, and the meter with
    its slow fall. Audio thread: every method. */
class MicLevel
{
public:
    /// The gain a fader level gives: a level of 0.8 is unity.
    static float target (bool on, float level) noexcept { return on ? levelScale * level : 0.0f; }
    /// The meter's fall over a slice of n frames.
    static float meterDecay (int n) noexcept;

    void reset() noexcept { current = 0.0f, meterState = 0.0f; }
    /// Faded out and staying there: nothing to render.
    bool isSilent (float targetGain) const noexcept { return targetGain == 0.0f && current == 0.0f; }
    bool isFadedOut() const noexcept { return current == 0.0f; }
    /// Ramps the first n frames of both channels from the last gain to targetGain.
    void process (juce::AudioBuffer<float>& buffer, int n, float targetGain) noexcept;
    /// The meter after the slice's first n frames (falling by decay, held by the peak).
    float meter (const juce::AudioBuffer<float>& buffer, int n, float decay) noexcept;
    /// The meter after a slice that was not rendered.
    float fall (float decay) noexcept { return meterState *= decay; }

private:
    static constexpr float levelScale = 1.25f;
    static constexpr double meterFallPer1024 = 0.85;

    float current = 0.0f, meterState = 0.0f;
};
