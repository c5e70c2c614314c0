#pragma once

/** A microphone's input gain. Audio thread: process. */
class MicInputGain
{
public:
    /// Applies gainDb (clamped to the knob's range) to n frames in place.
    void process (float* left, float* right, int n, float gainDb) noexcept;

private:
    static constexpr float minDb = -12.0f, maxDb = 24.0f;
};
