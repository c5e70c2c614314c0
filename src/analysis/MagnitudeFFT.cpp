/*
 * Turns one frame of samples into a spectrum, power or magnitude array. The calls are layered:
 * magnitudes takes roots of what powers writes, and powers scales the bins that spectrum returns.
 * All of them work in the single FFT object's buffers, so a new call replaces the previous
 * spectrum.
 */
#include "analysis/MagnitudeFFT.h"
#include "core/JuceBase.h"
#include <algorithm>
#include <cmath>
#include <numbers>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace ombrex
{
namespace
{
/// out[k] = 4 · |bins[k]|², in blocks of eight that the compiler does at once.
void fourNorms (const std::complex<float>* __restrict bins, float* __restrict out, size_t count) noexcept
{
    // The standard guarantees that an array of std::complex<float> can be read as alternating real
    // and imaginary floats.
    const auto* z = reinterpret_cast<const float*> (bins); // re, im pairs
    size_t k = 0;
    for (; k + 8 <= count; k += 8)
        for (size_t i = 0; i < 8; ++i)
            out[k + i] = 4.0f * (z[2 * (k + i)] * z[2 * (k + i)] + z[2 * (k + i) + 1] * z[2 * (k + i) + 1]);
    for (; k < count; ++k)
        out[k] = 4.0f * (z[2 * k] * z[2 * k] + z[2 * k + 1] * z[2 * k + 1]);
}

/// Square roots in place. The library's sqrtf checks each value for a domain error,
/// which keeps the compiler from taking four roots at once; these are sums of squares.
void squareRoots (float* values, size_t count) noexcept
{
    size_t k = 0;
#if defined(__SSE__)
    // The unaligned load and store are needed because a vector's data need not meet stricter
    // alignment; the loop below takes up to three leftovers.
    for (; k + 4 <= count; k += 4)
        _mm_storeu_ps (values + k, _mm_sqrt_ps (_mm_loadu_ps (values + k)));
#endif
    for (; k < count; ++k)
        values[k] = std::sqrt (values[k]);
}

int nextPowerOfTwo (int size)
{
    int p = 2;
    while (p < size)
        p *= 2;
    return p;
}
}

// The later initialisers read n, so it must stay declared before fft and window.
MagnitudeFFT::MagnitudeFFT (int size) : n (std::max (2, size)), fft (nextPowerOfTwo (n)), window ((size_t) n)
{
    const float twoPi = 2.0f * std::numbers::pi_v<float>;
    // Dividing by n rather than n − 1 makes the window periodic: it is 0 at i = 0 and peaks at 1
    // at i = n / 2.
    for (int i = 0; i < n; ++i)
        window[(size_t) i] = 0.5f * (1.0f - std::cos (twoPi * (float) i / (float) n));
}

const std::complex<float>* MagnitudeFFT::spectrum (const float* samples, size_t count, size_t start)
{
    auto* x = fft.signal();
    size_t frame = 0;
    if (start < count)
    {
        frame = std::min ((size_t) n, count - start);
        juce::FloatVectorOperations::multiply (x, window.data(), samples + start, (int) frame);
    }
    // The input buffer is reused, so whatever the frame did not cover must be cleared. A start at
    // or past the end leaves frame at 0 and transforms pure silence.
    std::fill (x + frame, x + fft.size(), 0.0f);
    fft.forward();
    return fft.spectrum();
}

void MagnitudeFFT::magnitudes (const std::vector<float>& samples, size_t start, std::vector<float>& out)
{
    magnitudes (samples.data(), samples.size(), start, out);
}

void MagnitudeFFT::magnitudes (const float* samples, size_t count, size_t start, std::vector<float>& out)
{
    powers (samples, count, start, out);
    squareRoots (out.data(), out.size());
}

void MagnitudeFFT::powers (const float* samples, size_t count, size_t start, std::vector<float>& out)
{
    const auto* bins = spectrum (samples, count, start);
    const auto half = (size_t) n / 2;
    out.resize (half);
    fourNorms (bins, out.data(), half);
    // Replaces the value fourNorms wrote for bin 0 so that Nyquist, which has no slot in out, is
    // counted too: dc 3 and nyquist 4 give 100, hence magnitude 10.
    const float dc = bins[0].real(), nyquist = bins[fft.size() / 2].real();
    out[0] = 4.0f * (dc * dc + nyquist * nyquist);
}
}
