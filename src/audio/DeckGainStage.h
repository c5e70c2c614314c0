#pragma once
#include "core/JuceBase.h"

/** A deck's gains after its effects: the trim, then the channel fader times the
    crossfader gain, each a ramp over the slice from the last slice's value, and the
    peak meter with its slow fall. Audio thread: every method. */
class DeckGainStage
{
public:
    /// Ramps the first n frames of both channels from the last trim to `trim`.
    void applyTrim (juce::AudioBuffer<float>& buffer, int n, float trim) noexcept;
    /// Ramps the first n frames of both channels from the last fader gain to `fader`.
    void applyFader (juce::AudioBuffer<float>& buffer, int n, float fader) noexcept;
    /// The held peak level after the first n frames of the buffer; 0 once it has fallen
    /// below silenceLevel.
    float meter (const juce::AudioBuffer<float>& buffer, int n) noexcept;

    /// Below this (-100 dBFS) the held level reads as silence: the fall reaches 0 within
    /// a second and a half instead of creeping towards it for minutes, so that a meter
    /// that fell silent shows nothing and what follows it can stop looking.
    static constexpr float silenceLevel = 1.0e-5f;

private:
    /// The held peak falls to this share every 1024 frames.
    static constexpr double meterFallPer1024 = 0.85;

    float previousTrim = 1.0f, previousFader = 0.0f, heldLevel = 0.0f;
};
