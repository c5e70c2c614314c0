#include "stems/DemucsSeparator.h"
#include "analysis/AudioLoader.h"
#include <juce_dsp/juce_dsp.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace ombrex
{
namespace
{
    constexpr int paddedLength = DemucsSeparator::hop * (DemucsSeparator::frames + 7); // 351232
    constexpr int firstPadded = DemucsSeparator::segmentLength + DemucsSeparator::padStart + DemucsSeparator::padEnd; // 347136
    constexpr int outputOffset = DemucsSeparator::fftSize / 2 + DemucsSeparator::padStart; // 3584
    constexpr float spectrumScale = 64.0f; // √4096: the spectrogram is normalised

    std::vector<float> resample (const float* input, int length, double ratio)
    {
        const auto outLength = (int) std::floor ((double) length / ratio);
        std::vector<float> out ((size_t) juce::jmax (0, outLength));
        juce::Interpolators::WindowedSinc interpolator;
        if (! out.empty())
            interpolator.process (ratio, input, out.data(), outLength, length, 0);
        return out;
    }

    /** Reflect-pads one channel's L samples twice (1536/1620, then 2048 each side). */
    void reflectPad (const float* x, float* single, float* padded)
    {
        constexpr int L = DemucsSeparator::segmentLength;
        for (int j = 0; j < DemucsSeparator::padStart; ++j)
            single[j] = x[DemucsSeparator::padStart - j];
        std::memcpy (single + DemucsSeparator::padStart, x, sizeof (float) * (size_t) L);
        for (int j = 0; j < DemucsSeparator::padEnd; ++j)
            single[DemucsSeparator::padStart + L + j] = x[L - 2 - j];

        constexpr int edge = DemucsSeparator::fftSize / 2;
        for (int j = 0; j < edge; ++j)
            padded[j] = single[edge - j];
        std::memcpy (padded + edge, single, sizeof (float) * (size_t) firstPadded);
        for (int j = 0; j < edge; ++j)
            padded[edge + firstPadded + j] = single[firstPadded - 2 - j];
    }
}

std::optional<StereoAudio> DemucsSeparator::loadStereo (const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (AudioLoader::formats().createReaderFor (file));
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels < 1)
        return std::nullopt;
    // A 32-bit count: longer files than about 13 hours at 44.1 kHz are refused, not truncated.
    if (reader->lengthInSamples > std::numeric_limits<int>::max())
        return std::nullopt;

    const auto length = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();
    if (! reader->read (&buffer, 0, length, 0, true, reader->numChannels > 1))
        return std::nullopt;
    if (reader->numChannels == 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, length);

    StereoAudio audio;
    const double rate = reader->sampleRate;
    if (std::abs (rate - sampleRate) < 0.5)
    {
        audio.left.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + length);
        audio.right.assign (buffer.getReadPointer (1), buffer.getReadPointer (1) + length);
    }
    else
    {
        if (rate <= 0.0)
            return std::nullopt;
        const double ratio = rate / sampleRate;
        audio.left = resample (buffer.getReadPointer (0), length, ratio);
        audio.right = resample (buffer.getReadPointer (1), length, ratio);
    }
    audio.sampleRate = sampleRate;
    return audio;
}

bool DemucsSeparator::separate (const StereoAudio& audio, const Run& run, const Sink& sink,
                                const Progress& progress, int sourceCount)
{
    if (! run || ! sink)
        throw std::invalid_argument ("the separator needs a network and a sink");

    constexpr int L = segmentLength;
    const int S = sourceCount >= 6 ? 6 : 4;
    const int N = (int) juce::jmin (audio.left.size(), audio.right.size());
    const float* channels[2] = { audio.left.data(), audio.right.data() };

    // Whole-track statistics of the mono signal.
    double sum = 0.0, sumSquares = 0.0;
    for (int i = 0; i < N; ++i)
    {
        const double m = ((double) audio.left[(size_t) i] + (double) audio.right[(size_t) i]) * 0.5;
        sum += m;
        sumSquares += m * m;
    }
    double meanD = 0.0, sigmaD = 1e-8;
    if (N > 0)
    {
        meanD = sum / N;
        const double variance = sumSquares / N - meanD * meanD;
        if (variance > 0.0 && std::sqrt (variance) > 1e-8)
            sigmaD = std::sqrt (variance);
    }
    const auto mean = (float) meanD;
    const auto sigma = (float) sigmaD;

    // Every buffer is allocated once here and reused for each segment.
    std::vector<float> mix ((size_t) mixSize);
    std::vector<float> spec ((size_t) specSize);
    std::vector<float> specOut ((size_t) S * specSize);
    std::vector<float> waveOut ((size_t) S * mixSize);
    std::vector<float> single ((size_t) firstPadded);
    std::vector<float> padded ((size_t) paddedLength);
    std::vector<float> window ((size_t) fftSize);
    std::vector<float> work ((size_t) fftSize * 2);
    std::vector<float> envelope ((size_t) paddedLength, 0.0f);
    std::vector<float> overlap ((size_t) paddedLength);
    std::vector<float> ramp ((size_t) L);
    std::vector<std::vector<float>> accumulators ((size_t) (2 * S), std::vector<float> ((size_t) L, 0.0f));
    std::vector<float> weightSum ((size_t) L, 0.0f);
    std::vector<float> emitLeft ((size_t) segmentStride), emitRight ((size_t) segmentStride);
    juce::dsp::FFT fft (fftOrder);

    window[0] = 0.0f;
    for (int k = 1; k < fftSize; ++k)
        window[(size_t) k] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * k / fftSize));
    for (int f = 0; f < frames + 4; ++f)
        for (int n = 0; n < fftSize; ++n)
            envelope[(size_t) (f * hop + n)] += window[(size_t) n] * window[(size_t) n];

    constexpr int half = L / 2; // 171990
    for (int i = 0; i < L; ++i)
        ramp[(size_t) i] = (float) (i < half ? i + 1 : L - i) / (float) half;

    int segments = 0;
    for (int o = 0; o < juce::jmax (N, 1); o += segmentStride)
        ++segments;

    int emitted = 0;
    for (int c = 0; c < segments; ++c)
    {
        const int o = c * segmentStride;
        const int length = juce::jmax (0, juce::jmin (L, N - o));

        // Normalised mix, zero after the track's end.
        for (int ch = 0; ch < 2; ++ch)
        {
            float* dest = mix.data() + (size_t) ch * L;
            for (int i = 0; i < length; ++i)
                dest[i] = (channels[ch][o + i] - mean) / sigma;
            std::fill (dest + length, dest + L, 0.0f);
        }

        // Spectrogram: planes left re, left im, right re, right im; bin-major.
        for (int ch = 0; ch < 2; ++ch)
        {
            reflectPad (mix.data() + (size_t) ch * L, single.data(), padded.data());
            float* re = spec.data() + (size_t) (2 * ch) * specPlane;
            float* im = re + specPlane;
            for (int t = 0; t < frames; ++t)
            {
                const float* frame = padded.data() + fftSize / 2 + hop * t;
                for (int n = 0; n < fftSize; ++n)
                    work[(size_t) n] = frame[n] * window[(size_t) n];
                std::fill (work.begin() + fftSize, work.end(), 0.0f);
                fft.performRealOnlyForwardTransform (work.data(), true);
                for (int k = 0; k < bins; ++k)
                {
                    re[k * frames + t] = work[(size_t) (2 * k)] / spectrumScale;
                    im[k * frames + t] = k == 0 ? 0.0f : work[(size_t) (2 * k + 1)] / spectrumScale;
                }
            }
        }

        run (mix.data(), spec.data(), specOut.data(), waveOut.data());

        for (int s = 0; s < S; ++s)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                const float* re = specOut.data() + (size_t) s * specSize + (size_t) (2 * ch) * specPlane;
                const float* im = re + specPlane;
                std::fill (overlap.begin(), overlap.end(), 0.0f);
                for (int t = 0; t < frames; ++t)
                {
                    for (int k = 0; k < bins; ++k)
                    {
                        work[(size_t) (2 * k)] = re[k * frames + t];
                        work[(size_t) (2 * k + 1)] = k == 0 ? 0.0f : im[k * frames + t];
                    }
                    work[(size_t) (2 * bins)] = 0.0f;
                    work[(size_t) (2 * bins + 1)] = 0.0f;
                    fft.performRealOnlyInverseTransform (work.data());
                    float* dest = overlap.data() + hop * (t + 2);
                    for (int n = 0; n < fftSize; ++n)
                        dest[n] += work[(size_t) n] * spectrumScale * window[(size_t) n];
                }

                const float* wave = waveOut.data() + (size_t) s * mixSize + (size_t) ch * L;
                float* acc = accumulators[(size_t) (2 * s + ch)].data();
                for (int i = 0; i < length; ++i)
                {
                    const float e = envelope[(size_t) (outputOffset + i)];
                    const float spectral = e > 1e-11f ? overlap[(size_t) (outputOffset + i)] / e : 0.0f;
                    acc[i] += (wave[i] + spectral) * ramp[(size_t) i];
                }
            }
        }
        for (int i = 0; i < length; ++i)
            weightSum[(size_t) i] += ramp[(size_t) i];

        const bool last = c == segments - 1;
        const int ready = last ? N : juce::jmin (o + segmentStride, N);
        const int count = ready - emitted;
        if (count > 0)
        {
            for (int s = 0; s < S; ++s)
            {
                const float* accL = accumulators[(size_t) (2 * s)].data();
                const float* accR = accumulators[(size_t) (2 * s + 1)].data();
                for (int i = 0; i < count; ++i)
                {
                    const float w = juce::jmax (weightSum[(size_t) i], 1e-8f);
                    emitLeft[(size_t) i] = accL[i] / w * sigma + mean / (float) S;
                    emitRight[(size_t) i] = accR[i] / w * sigma + mean / (float) S;
                }
                sink (s, emitLeft.data(), emitRight.data(), count);
            }

            // The accumulators start at the next segment's first sample.
            const int keep = juce::jmax (0, length - count);
            for (auto& acc : accumulators)
            {
                std::memmove (acc.data(), acc.data() + count, sizeof (float) * (size_t) keep);
                std::fill (acc.begin() + keep, acc.end(), 0.0f);
            }
            std::memmove (weightSum.data(), weightSum.data() + count, sizeof (float) * (size_t) keep);
            std::fill (weightSum.begin() + keep, weightSum.end(), 0.0f);
            emitted = ready;
        }

        if (progress && ! progress ((double) (c + 1) / (double) segments))
            return false;
    }
    return true;
}
}
