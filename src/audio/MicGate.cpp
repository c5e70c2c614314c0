/*
 * A peak envelope shared by both channels decides open or closed, a hold counter delays the
 * closing, and a smoothed gain follows that decision so the level glides instead of jumping.
 */
#include "audio/MicGate.h"
#include "audio/MicSmoothing.h"
#include <algorithm>
#include <cmath>

using ombrex::mic::smoothingCoefficient;

void MicGate::reset() noexcept
{
    envelope = 0.0f;
    // Starts fully open, so sound right after a reset isn't faded in.
    gain = 1.0f;
    hold = 0;
}

void MicGate::process (float* left, float* right, int n, double fs, float thresholdDb) noexcept
{
    const float threshold = (float) std::pow (10.0, thresholdDb / 20.0);
    const float attack = smoothingCoefficient (envelopeAttackSeconds, fs),
                release = smoothingCoefficient (envelopeReleaseSeconds, fs);
    const float opening = smoothingCoefficient (openSeconds, fs), closing = smoothingCoefficient (closeSeconds, fs);
    const int holdLength = (int) (fs * holdSeconds);
    for (int i = 0; i < n; ++i)
    {
        const float pk = std::max (std::abs (left[i]), std::abs (right[i]));
        const float c = pk > envelope ? attack : release;
        envelope = (1.0f - c) * pk + c * envelope;
        bool open;
        if (envelope > threshold)
        {
            // Refilled on each frame above the threshold, so the count runs only once the envelope
            // has dropped.
            hold = holdLength;
            open = hold > 0;
        }
        else if (hold > 0)
        {
            // Counted down before the test: a hold of 3 keeps two more frames open and closes on
            // the third.
            --hold;
            open = hold > 0;
        }
        else
            open = false;
        const float g = open ? 1.0f : 0.0f;
        const float cg = gain < g ? opening : closing;
        gain = (1.0f - cg) * g + cg * gain;
        left[i] *= gain;
        right[i] *= gain;
    }
}
