#pragma once

/** A deck's bit crusher: holds every sample for a fixed count (a lower sample
    rate) and rounds it to a few levels. Audio thread: process (prepare runs at
    device start). */
class DeckCrush
{
public:
    void prepare (double deviceRate) noexcept;
    /// Runs n frames in place when on; amount 0..1 sets the wet share.
    void process (float* left, float* right, int n, bool on, float amount) noexcept;

private:
    static constexpr float minWet = 0.2f, wetRange = 0.8f;
    /// The rate the held samples make (seven frames at 48 kHz).
    static constexpr double heldRateHz = 7350.0;
    /// Levels on each side of zero.
    static constexpr float steps = 24.0f;
    /// The frame counter wraps after this many holds, keeping the hold phase.
    static constexpr int holdsPerWrap = 1000000;

    double fs = 44100.0;
    int counter = 0;
    float held[2] {};
};
