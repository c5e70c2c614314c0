/*
 * One envelope follows the louder channel and sets one gain for both, which keeps the stereo
 * balance.
 */
#include "audio/MicCompressor.h"
#include "audio/MicSmoothing.h"
#include <algorithm>
#include <cmath>

void MicCompressor::process (float* left, float* right, int n, double fs) noexcept
{
    const float attack = ombrex::mic::smoothingCoefficient (attackSeconds, fs);
    const float release = ombrex::mic::smoothingCoefficient (releaseSeconds, fs);
    for (int i = 0; i < n; ++i)
    {
        const float pk = std::max (std::abs (left[i]), std::abs (right[i]));
        const float c = pk > envelope ? attack : release;
        envelope = (1.0f - c) * pk + c * envelope;
        float exponent = 0.0f;
        if (envelope > silence)
        {
            // A steady peak of 0.5 is about -6 dB, 14 above the threshold: 9.3 dB are taken off
            // and the make-up adds 5, leaving about -10.3 dB.
            const float e = 20.0f * std::log10 (envelope);
            if (e > thresholdDb)
                exponent = -((e - thresholdDb) * reduction) / 20.0f;
        }
        const float g = std::pow (10.0f, exponent) * makeUpGain;
        left[i] *= g;
        right[i] *= g;
    }
}
