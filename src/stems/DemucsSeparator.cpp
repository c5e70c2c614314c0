#include "stems/DemucsSeparator.h"
#include "analysis/AudioLoader.h"
#include <juce_dsp/juce_dsp.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <atomic>
#include <stdexcept>
#include <thread>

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

    constexpr int maxWorkers = 4;

    using Complex = juce::dsp::Complex<float>;

    /** One thread's working buffers. */
    struct Scratch
    {
        std::vector<float> planes = std::vector<float> ((size_t) DemucsSeparator::specSize); // four frame-major planes
        std::vector<float> overlapLeft = std::vector<float> ((size_t) paddedLength);
        std::vector<float> overlapRight = std::vector<float> ((size_t) paddedLength);
        std::vector<Complex> in = std::vector<Complex> ((size_t) DemucsSeparator::fftSize);
        std::vector<Complex> out = std::vector<Complex> ((size_t) DemucsSeparator::fftSize);
        juce::dsp::FFT fft { DemucsSeparator::fftOrder }; // one per thread: a transform object serialises its callers
    };

    /** Blocked transpose of a rows × cols matrix into cols × rows; keeps the
        spectrogram's bin-major planes from being walked with a large stride. */
    void transpose (const float* in, float* out, int rows, int cols)
    {
        constexpr int block = 32;
        for (int r0 = 0; r0 < rows; r0 += block)
            for (int c0 = 0; c0 < cols; c0 += block)
                for (int r = r0; r < juce::jmin (rows, r0 + block); ++r)
                    for (int c = c0; c < juce::jmin (cols, c0 + block); ++c)
                        out[(size_t) c * (size_t) rows + (size_t) r] = in[(size_t) r * (size_t) cols + (size_t) c];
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
    auto reader = AudioLoader::openReader (file);
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels < 1)
        return std::nullopt;
    // Longer files are refused rather than allocated for: a header can claim any length.
    if ((double) reader->lengthInSamples > maxSeconds * juce::jmax (reader->sampleRate, 1.0)
        || reader->lengthInSamples > std::numeric_limits<int>::max())
        return std::nullopt;

    const auto length = (int) reader->lengthInSamples;
    StereoAudio audio;
    audio.left.resize ((size_t) length);
    audio.right.resize ((size_t) length);
    float* const channels[] = { audio.left.data(), audio.right.data() };
    if (! reader->read (channels, reader->numChannels > 1 ? 2 : 1, 0, length))
        return std::nullopt;
    if (reader->numChannels == 1)
        audio.right = audio.left;

    const double rate = reader->sampleRate;
    if (std::abs (rate - sampleRate) >= 0.5)
    {
        if (rate <= 0.0)
            return std::nullopt;
        const double ratio = rate / sampleRate;
        audio.left = resample (audio.left.data(), length, ratio);
        audio.right = resample (audio.right.data(), length, ratio);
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
    std::vector<float> paddedLeft ((size_t) paddedLength), paddedRight ((size_t) paddedLength);
    std::vector<float> window ((size_t) fftSize);
    std::vector<float> envelope ((size_t) paddedLength, 0.0f);
    std::vector<float> ramp ((size_t) L);
    std::vector<std::vector<float>> accumulators ((size_t) (2 * S), std::vector<float> ((size_t) L, 0.0f));
    std::vector<float> weightSum ((size_t) L, 0.0f);
    std::vector<float> emitLeft ((size_t) segmentStride), emitRight ((size_t) segmentStride);
    // The transforms of the two input channels, and of each output source and
    // channel, are independent: a few threads share them while the network rests.
    std::vector<Scratch> scratch ((size_t) juce::jlimit (1, maxWorkers, juce::SystemStats::getNumCpus()));
    auto parallelFor = [&scratch] (int jobs, const std::function<void (int, Scratch&)>& body) {
        std::atomic<int> next { 0 };
        auto worker = [&] (Scratch& w) {
            for (int job = next++; job < jobs; job = next++)
                body (job, w);
        };
        std::vector<std::thread> threads;
        const int helpers = juce::jmin (jobs, (int) scratch.size()) - 1;
        for (int h = 0; h < helpers; ++h)
            threads.emplace_back (worker, std::ref (scratch[(size_t) h + 1]));
        worker (scratch[0]);
        for (auto& t : threads)
            t.join();
    };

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

        // Spectrogram: planes left re, left im, right re, right im; bin-major. Both
        // channels go through one complex transform (left real, right imaginary).
        reflectPad (mix.data(), single.data(), paddedLeft.data());
        reflectPad (mix.data() + L, single.data(), paddedRight.data());
        float* framePlanes = scratch[0].planes.data();
        constexpr int frameChunks = 8;
        parallelFor (frameChunks, [&] (int chunk, Scratch& w) {
            const int from = chunk * frames / frameChunks, to = (chunk + 1) * frames / frameChunks;
            for (int t = from; t < to; ++t)
            {
                const float* l = paddedLeft.data() + fftSize / 2 + hop * t;
                const float* r = paddedRight.data() + fftSize / 2 + hop * t;
                for (int n = 0; n < fftSize; ++n)
                    w.in[(size_t) n] = { l[n] * window[(size_t) n], r[n] * window[(size_t) n] };
                w.fft.perform (w.in.data(), w.out.data(), false);
                float* rows[4];
                for (int p = 0; p < 4; ++p)
                    rows[p] = framePlanes + (size_t) p * specPlane + (size_t) t * bins;
                for (int k = 0; k < bins; ++k)
                {
                    const Complex z = w.out[(size_t) k], m = w.out[(size_t) ((fftSize - k) & (fftSize - 1))];
                    rows[0][k] = (z.real() + m.real()) * 0.5f / spectrumScale;
                    rows[1][k] = (z.imag() - m.imag()) * 0.5f / spectrumScale;
                    rows[2][k] = (z.imag() + m.imag()) * 0.5f / spectrumScale;
                    rows[3][k] = (m.real() - z.real()) * 0.5f / spectrumScale;
                }
                rows[1][0] = 0.0f;
                rows[3][0] = 0.0f;
            }
        });
        parallelFor (4, [&] (int p, Scratch&) {
            transpose (framePlanes + (size_t) p * specPlane, spec.data() + (size_t) p * specPlane, frames, bins);
        });

        run (mix.data(), spec.data(), specOut.data(), waveOut.data());

        // Each source: inverse STFT of its spectral branch (both channels in one complex
        // transform) plus its waveform branch, weighted by the ramp.
        parallelFor (S, [&] (int s, Scratch& w) {
            const float* source = specOut.data() + (size_t) s * specSize;
            for (int p = 0; p < 4; ++p)
                transpose (source + (size_t) p * specPlane, w.planes.data() + (size_t) p * specPlane, bins, frames);
            std::fill (w.overlapLeft.begin(), w.overlapLeft.end(), 0.0f);
            std::fill (w.overlapRight.begin(), w.overlapRight.end(), 0.0f);
            for (int t = 0; t < frames; ++t)
            {
                const float* lr = w.planes.data() + (size_t) t * bins;
                const float* li = lr + specPlane;
                const float* rr = li + specPlane;
                const float* ri = rr + specPlane;
                // Z = A + iB, with A and B the two channels' Hermitian spectra; bin 0's
                // imaginary parts and the Nyquist bin are zero.
                w.in[0] = { lr[0], rr[0] };
                for (int k = 1; k < bins; ++k)
                {
                    w.in[(size_t) k] = { lr[k] - ri[k], li[k] + rr[k] };
                    w.in[(size_t) (fftSize - k)] = { lr[k] + ri[k], rr[k] - li[k] };
                }
                w.in[(size_t) bins] = { 0.0f, 0.0f };
                w.fft.perform (w.in.data(), w.out.data(), true);
                float* destL = w.overlapLeft.data() + hop * (t + 2);
                float* destR = w.overlapRight.data() + hop * (t + 2);
                for (int n = 0; n < fftSize; ++n)
                {
                    const float g = spectrumScale * window[(size_t) n];
                    destL[n] += w.out[(size_t) n].real() * g;
                    destR[n] += w.out[(size_t) n].imag() * g;
                }
            }

            for (int ch = 0; ch < 2; ++ch)
            {
                const float* overlap = (ch == 0 ? w.overlapLeft : w.overlapRight).data();
                const float* wave = waveOut.data() + (size_t) s * mixSize + (size_t) ch * L;
                float* acc = accumulators[(size_t) (2 * s + ch)].data();
                for (int i = 0; i < length; ++i)
                {
                    const float e = envelope[(size_t) (outputOffset + i)];
                    const float spectral = e > 1e-11f ? overlap[(size_t) (outputOffset + i)] / e : 0.0f;
                    acc[i] += (wave[i] + spectral) * ramp[(size_t) i];
                }
            }
        });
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
