/*
 * Runs a stereo delay with an interpolated read position and works out biquad coefficients.
 * prepare() has to size the delay line first; until then process() leaves the audio as it is. The
 * filter functions keep no state: each returns coefficients for runBiquad().
 */
#include "audio/DeckDsp.h"
#include <algorithm>
#include <cmath>

namespace deckdsp
{
void Delay::prepare (double fs, double dampingHz)
{
    const auto length = (size_t) std::floor (2.1 * fs) + 4;
    lineL.assign (length, 0.0f);
    lineR.assign (length, 0.0f);
    writeIndex = 0;
    stateL = stateR = 0.0f;
    damping = (float) (1.0 - std::exp (-2.0 * M_PI * dampingHz / fs));
}

void Delay::clear() noexcept
{
    std::fill (lineL.begin(), lineL.end(), 0.0f);
    std::fill (lineR.begin(), lineR.end(), 0.0f);
    stateL = stateR = 0.0f;
}

void Delay::process (float* left, float* right, int n, float previousMix, float mix, float feedback) noexcept
{
    const int length = (int) lineL.size();
    if (length < 4 || n <= 0)
        return;
    const double target = std::clamp (targetDelay, 1.0, (double) length - 3.0);
    for (int j = 1; j <= n; ++j)
    {
        // Closes 1/2000 of the gap per sample, a time constant of about 42 ms at 48 kHz, so a new
        // delay bends the pitch instead of clicking.
        currentDelay += (target - currentDelay) * 0.0005;
        double r = writeIndex - currentDelay;
        // With length 100, writeIndex 10 and a delay of 30.25, r goes from -20.25 to 79.75: i is
        // 79 and t is 0.75.
        if (r < 0.0)
            r += length;
        int i = (int) r;
        if (i >= length)
            i -= length;
        const int next = i + 1 == length ? 0 : i + 1;
        const float t = (float) (r - i);
        // j starts at 1, so the last frame reaches mix and the next block can start from there.
        const float m = previousMix + (mix - previousMix) * (float) j / (float) n;

        const float dl = lineL[(size_t) i] + (lineL[(size_t) next] - lineL[(size_t) i]) * t;
        const float dr = lineR[(size_t) i] + (lineR[(size_t) next] - lineR[(size_t) i]) * t;
        stateL += (dl - stateL) * damping;
        stateR += (dr - stateR) * damping;
        const float inL = left[j - 1], inR = right[j - 1];
        // Written after the read. The damped state is what goes back in, so each repeat is duller;
        // feedback must stay below 1 for the repeats to die away.
        lineL[(size_t) writeIndex] = inL + feedback * stateL;
        lineR[(size_t) writeIndex] = inR + feedback * stateR;
        left[j - 1] = stateL * m + inL * (1.0f - m);
        right[j - 1] = stateR * m + inR * (1.0f - m);
        writeIndex = (writeIndex + 1) % length;
    }
}

namespace
{
Coefficients normalise (double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}
}

Coefficients lowShelf (double fs, double f0, double gainDb) noexcept
{
    // A is the square root of the shelf's gain: 6 dB gives about 1.41, a gain of about 2. At 0 dB
    // the signal passes unchanged.
    const double A = std::pow (10.0, gainDb / 40.0), w = 2.0 * M_PI * f0 / fs;
    const double cw = std::cos (w), alpha = std::sin (w) / 2.0 * std::sqrt (2.0), k = 2.0 * std::sqrt (A) * alpha;
    return normalise (A * ((A + 1) - (A - 1) * cw + k), 2 * A * ((A - 1) - (A + 1) * cw), A * ((A + 1) - (A - 1) * cw - k),
                      (A + 1) + (A - 1) * cw + k, -2 * ((A - 1) + (A + 1) * cw), (A + 1) + (A - 1) * cw - k);
}

Coefficients highShelf (double fs, double f0, double gainDb) noexcept
{
    const double A = std::pow (10.0, gainDb / 40.0), w = 2.0 * M_PI * f0 / fs;
    const double cw = std::cos (w), alpha = std::sin (w) / 2.0 * std::sqrt (2.0), k = 2.0 * std::sqrt (A) * alpha;
    return normalise (A * ((A + 1) + (A - 1) * cw + k), -2 * A * ((A - 1) + (A + 1) * cw), A * ((A + 1) + (A - 1) * cw - k),
                      (A + 1) - (A - 1) * cw + k, 2 * ((A - 1) - (A + 1) * cw), (A + 1) - (A - 1) * cw - k);
}

Coefficients peak (double fs, double f0, double gainDb, double octaves) noexcept
{
    const double A = std::pow (10.0, gainDb / 40.0), w = 2.0 * M_PI * f0 / fs;
    // f0 must lie strictly between 0 and fs / 2: towards either end sin (w), the divisor here,
    // goes to zero.
    const double alpha = std::sin (w) * std::sinh (std::log (2.0) / 2.0 * octaves * w / std::sin (w));
    const double cw = std::cos (w);
    return normalise (1 + alpha * A, -2 * cw, 1 - alpha * A, 1 + alpha / A, -2 * cw, 1 - alpha / A);
}

Coefficients passFilter (double fs, double frequency, bool highPass) noexcept
{
    const double w = 2.0 * M_PI * frequency / fs, cw = std::cos (w), alpha = std::sin (w) / 1.4142;
    if (highPass)
        return normalise ((1 + cw) / 2, -(1 + cw), (1 + cw) / 2, 1 + alpha, -2 * cw, 1 - alpha);
    // Before the division both coefficient sums are 2 - 2 * cw, so the gain at 0 Hz is 1.
    return normalise ((1 - cw) / 2, 1 - cw, (1 - cw) / 2, 1 + alpha, -2 * cw, 1 - alpha);
}
}
