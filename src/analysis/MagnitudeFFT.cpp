#include "analysis/MagnitudeFFT.h"
#include <juce_dsp/juce_dsp.h>
#include <algorithm>
#include <cmath>

namespace ombrex
{
namespace
{
int orderFor (int size)
{
    int k = 1;
    while ((1 << k) < size)
        ++k;
    return k;
}
}

MagnitudeFFT::MagnitudeFFT (int size)
    : n (std::max (2, size)),
      fft (std::make_unique<juce::dsp::FFT> (orderFor (n))),
      window ((size_t) n),
      buffer ((size_t) (2 * (1 << orderFor (n))))
{
    const float twoPi = 2.0f * juce::MathConstants<float>::pi;
    for (int i = 0; i < n; ++i)
        window[(size_t) i] = 0.5f * (1.0f - std::cos (twoPi * (float) i / (float) n));
}

MagnitudeFFT::~MagnitudeFFT() = default;

void MagnitudeFFT::magnitudes (const std::vector<float>& samples, size_t start, std::vector<float>& out)
{
    magnitudes (samples.data(), samples.size(), start, out);
}

void MagnitudeFFT::magnitudes (const float* samples, size_t count, size_t start, std::vector<float>& out)
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    if (start < count)
    {
        const auto frame = std::min ((size_t) n, count - start);
        const auto* in = samples + start;
        for (size_t j = 0; j < frame; ++j)
            buffer[j] = window[j] * in[j];
    }

    fft->performRealOnlyForwardTransform (buffer.data(), true);

    const auto half = (size_t) n / 2;
    out.resize (half);
    const float dc = 2.0f * buffer[0], nyquist = 2.0f * buffer[(size_t) n];
    out[0] = std::sqrt (dc * dc + nyquist * nyquist);
    for (size_t k = 1; k < half; ++k)
    {
        const float re = buffer[2 * k], im = buffer[2 * k + 1];
        out[k] = 2.0f * std::sqrt (re * re + im * im);
    }
}
}
