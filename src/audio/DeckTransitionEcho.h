#pragma once
#include "audio/DelayLine.h"

/** The echo a transition swells on the outgoing deck: a beat-synced delay whose
    wet amount the transition drives, with a tail that rings out after the amount
    returns to zero. Audio thread: process, clear (prepare runs at device start). */
class DeckTransitionEcho
{
public:
    /// Sizes the delay line (allocates).
    void prepare (double deviceRate);
    /// Empties the line for a newly loaded track.
    void clear() noexcept;
    /// Runs n frames in place: amount in percent, tempo in beats per minute
    /// (0 keeps the last delay), delay length in beats.
    void process (float* left, float* right, int n, float amountPercent, double tempo, float beats) noexcept;

private:
    static constexpr float percent = 100.0f;
    static constexpr double maxDelaySeconds = 2.0;
    static constexpr float feedback = 0.55f;
    static constexpr double dampingHz = 6000.0;

    double fs = 44100.0;
    DelayLine line;
    float previousMix = 0.0f;
};
