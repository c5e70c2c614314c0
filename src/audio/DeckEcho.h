#pragma once
#include "audio/DelayLine.h"

/** A deck's echo effect: a beat-synced feedback delay; switched off, its wet share
    fades over one slice and the line is emptied at the next start. Audio thread:
    process (prepare runs at device start). */
class DeckEcho
{
public:
    /// Sizes the delay line (allocates).
    void prepare (double deviceRate);
    /// Runs n frames in place: amount 0..1 sets wet share and feedback, tempo in
    /// beats per minute (0 when unknown), delay length in beats.
    void process (float* left, float* right, int n, bool on, float amount, double tempo, float beats) noexcept;

private:
    static constexpr float minWet = 0.15f, wetRange = 0.45f;
    static constexpr float minFeedback = 0.25f, feedbackRange = 0.45f;
    /// The tempo of a track without a beat grid.
    static constexpr double fallbackTempo = 120.0;
    static constexpr double minDelaySeconds = 0.01, maxDelaySeconds = 2.0;
    static constexpr double dampingHz = 9000.0;

    double fs = 44100.0;
    DelayLine line;
    float previousWet = 0.0f;
};
