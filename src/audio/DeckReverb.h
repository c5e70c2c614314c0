#pragma once
#include "audio/SliceFrames.h"
#include "core/JuceBase.h"
#include <array>

/** A deck's reverb: the framework's reverb, fully wet, blended in with a per-slice
    ramp; switched off, it fades over one slice and starts clean the next time.
    Audio thread: process (prepare runs at device start). */
class DeckReverb
{
public:
    void prepare (double deviceRate);
    /// Runs n (at most sliceFrames) frames in place; amount 0..1 sets the wet share.
    void process (float* left, float* right, int n, bool on, float amount) noexcept;

private:
    static constexpr float roomSize = 0.88f, damping = 0.35f, wetLevel = 1.0f / 3.0f;
    static constexpr float minWet = 0.1f, wetRange = 0.7f;

    juce::Reverb reverb;
    std::array<std::array<float, ombrex::sliceFrames>, 2> scratch {};
    float previousWet = 0.0f;
};
