/*
 * Reads a circular stereo buffer at a fractional distance behind the write index, low-passes the
 * result and feeds it back into the line with the input. Until prepare has sized the line, process
 * leaves the audio as it is.
 */
#include "audio/DelayLine.h"
#include <algorithm>
#include <cmath>

void DelayLine::prepare (double fs, double dampingHz)
{
    // At 48000 Hz this is 100800 + 4 frames.
    const auto length = (size_t) std::floor (lengthSeconds * fs) + guardFrames;
    lineL.assign (length, 0.0f);
    lineR.assign (length, 0.0f);
    writeIndex = 0;
    stateL = stateR = 0.0f;
    damping = (float) (1.0 - std::exp (-2.0 * M_PI * dampingHz / fs));
}

void DelayLine::clear() noexcept
{
    std::fill (lineL.begin(), lineL.end(), 0.0f);
    std::fill (lineR.begin(), lineR.end(), 0.0f);
    stateL = stateR = 0.0f;
}

void DelayLine::process (float* left, float* right, int n, float previousMix, float mix, float feedback) noexcept
{
    const int length = (int) lineL.size();
    if (length < (int) guardFrames || n <= 0)
        return;
    const double target = std::clamp (targetDelay, 1.0, (double) length - 3.0);
    for (int j = 1; j <= n; ++j)
    {
        // Covers a fixed share of the rest: 1000 samples away, the first step is 0.5.
        currentDelay += (target - currentDelay) * glidePerFrame;
        double r = writeIndex - currentDelay;
        if (r < 0.0)
            r += length;
        int i = (int) r;
        if (i >= length)
            i -= length;
        const int next = i + 1 == length ? 0 : i + 1;
        const float t = (float) (r - i);
        const float m = previousMix + (mix - previousMix) * (float) j / (float) n;

        const float dl = lineL[(size_t) i] + (lineL[(size_t) next] - lineL[(size_t) i]) * t;
        const float dr = lineR[(size_t) i] + (lineR[(size_t) next] - lineR[(size_t) i]) * t;
        stateL += (dl - stateL) * damping;
        stateR += (dr - stateR) * damping;
        // The input is kept because the output overwrites it below.
        const float inL = left[j - 1], inR = right[j - 1];
        // Feeding back the damped state makes each repeat duller than the one before.
        lineL[(size_t) writeIndex] = inL + feedback * stateL;
        lineR[(size_t) writeIndex] = inR + feedback * stateR;
        left[j - 1] = stateL * m + inL * (1.0f - m);
        right[j - 1] = stateR * m + inR * (1.0f - m);
        writeIndex = (writeIndex + 1) % length;
    }
}
