#include "stems/DemucsSeparator.h"
#include "analysis/AudioLoader.h"
#include "analysis/Resample.h"
#include "analysis/FFT.h"
#include "analysis/LargeBuffer.h"
#include "core/ThreadNames.h"
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>
#include <utility>
#include <sched.h>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace ombrex
{
namespace
{
constexpr int outputOffset = DemucsSeparator::fftSize / 2 + DemucsSeparator::padStart; // 3584
constexpr float spectrumScale = 64.0f;                                                 // √4096: the spectrogram is normalised

std::vector<float> resample (const float* input, int length, double fromRate, double toRate)
{
    const auto count = Resample::lengthAt ((size_t) length, fromRate, toRate);
    return Resample::channel (input, (size_t) length, fromRate, toRate, count).value_or (std::vector<float>());
}

constexpr int maxWorkers = 4;

/// The CPUs this process may run on (fewer than the machine's under taskset or a cpuset).
int usableCpus()
{
    cpu_set_t set;
    if (sched_getaffinity (0, sizeof (set), &set) == 0)
        return juce::jmax (1, CPU_COUNT (&set));
    return juce::SystemStats::getNumCpus();
}

/** Frames transformed together. The spectrogram is bin-major (a row per bin, a
        column per frame), so a tile's values of one bin are 16 neighbouring floats,
        a cache line: the tiles read and write the planes in whole lines. */
constexpr int tile = 16;
static_assert (DemucsSeparator::frames % tile == 0 && tile % 4 == 0 && DemucsSeparator::bins % 4 == 0);
constexpr int tiles = DemucsSeparator::frames / tile;

/** Bins 0 … 2047 of a tile's spectra, times scale, into the rows of the bin-major
        planes re and im (which start at the tile's first frame, 16-byte aligned). The
        block moves in squares of 4 bins × 4 frames turned in registers, so both sides
        are read and written four floats at a time. (The squares are spelt out value by
        value: arrays of vectors would live on the stack.) */
void spectraToRows (const std::complex<float>* const* spectra, float* re, float* im, float scale) noexcept
{
    constexpr auto stride = (size_t) DemucsSeparator::frames;
#if defined(__SSE__)
    const auto gain = _mm_set1_ps (scale);
    for (int k = 0; k < DemucsSeparator::bins; k += 4)
        for (int j = 0; j < tile; j += 4)
        {
            auto get = [k] (const std::complex<float>* spectrum, __m128& r, __m128& i) {
                const auto* z = reinterpret_cast<const float*> (spectrum + k);
                const auto a = _mm_loadu_ps (z), b = _mm_loadu_ps (z + 4);
                r = _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
                i = _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
            };
            __m128 r0, r1, r2, r3, i0, i1, i2, i3;
            get (spectra[j], r0, i0);
            get (spectra[j + 1], r1, i1);
            get (spectra[j + 2], r2, i2);
            get (spectra[j + 3], r3, i3);
            _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
            _MM_TRANSPOSE4_PS (i0, i1, i2, i3);
            // Straight to memory: the planes are far larger than the caches, and
            // the four stores of a row fill its cache line without reading it.
            float* reRow = re + (size_t) k * stride + (size_t) j;
            float* imRow = im + (size_t) k * stride + (size_t) j;
            _mm_stream_ps (reRow, _mm_mul_ps (r0, gain));
            _mm_stream_ps (reRow + stride, _mm_mul_ps (r1, gain));
            _mm_stream_ps (reRow + 2 * stride, _mm_mul_ps (r2, gain));
            _mm_stream_ps (reRow + 3 * stride, _mm_mul_ps (r3, gain));
            _mm_stream_ps (imRow, _mm_mul_ps (i0, gain));
            _mm_stream_ps (imRow + stride, _mm_mul_ps (i1, gain));
            _mm_stream_ps (imRow + 2 * stride, _mm_mul_ps (i2, gain));
            _mm_stream_ps (imRow + 3 * stride, _mm_mul_ps (i3, gain));
        }
    _mm_sfence();
#else
    for (int k = 0; k < DemucsSeparator::bins; ++k)
        for (int j = 0; j < tile; ++j)
        {
            re[(size_t) k * stride + (size_t) j] = spectra[j][k].real() * scale;
            im[(size_t) k * stride + (size_t) j] = spectra[j][k].imag() * scale;
        }
#endif
}

/** The reverse of spectraToRows without the scale: rows of the planes into bins
        0 … 2047 of the tile's spectra. */
void rowsToSpectra (const float* re, const float* im, std::complex<float>* const* spectra) noexcept
{
    constexpr auto stride = (size_t) DemucsSeparator::frames;
#if defined(__SSE__)
    for (int k = 0; k < DemucsSeparator::bins; k += 4)
    {
        const float* reRow = re + (size_t) k * stride;
        const float* imRow = im + (size_t) k * stride;
        // The rows lie 1344 bytes apart, too far apart for the processor to guess:
        // ask for the rows eight squares ahead.
        for (const float* row : { reRow, imRow })
            for (size_t b = 32; b < 36; ++b)
                _mm_prefetch ((const char*) (row + b * stride), _MM_HINT_T0);
        for (int j = 0; j < tile; j += 4)
        {
            auto r0 = _mm_loadu_ps (reRow + j), r1 = _mm_loadu_ps (reRow + stride + j);
            auto r2 = _mm_loadu_ps (reRow + 2 * stride + j), r3 = _mm_loadu_ps (reRow + 3 * stride + j);
            auto i0 = _mm_loadu_ps (imRow + j), i1 = _mm_loadu_ps (imRow + stride + j);
            auto i2 = _mm_loadu_ps (imRow + 2 * stride + j), i3 = _mm_loadu_ps (imRow + 3 * stride + j);
            _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
            _MM_TRANSPOSE4_PS (i0, i1, i2, i3);
            auto put = [k] (std::complex<float>* spectrum, __m128 r, __m128 i) {
                auto* z = reinterpret_cast<float*> (spectrum + k);
                _mm_storeu_ps (z, _mm_unpacklo_ps (r, i));
                _mm_storeu_ps (z + 4, _mm_unpackhi_ps (r, i));
            };
            put (spectra[j], r0, i0);
            put (spectra[j + 1], r1, i1);
            put (spectra[j + 2], r2, i2);
            put (spectra[j + 3], r3, i3);
        }
    }
#else
    for (int k = 0; k < DemucsSeparator::bins; ++k)
        for (int j = 0; j < tile; ++j)
            spectra[j][k] = { re[(size_t) k * stride + (size_t) j], im[(size_t) k * stride + (size_t) j] };
#endif
}

/** One thread's working buffers. */
struct Scratch
{
    Scratch()
    {
        for (auto& fft : ffts)
            fft = std::make_unique<FFT> (DemucsSeparator::fftSize);
    }

    std::array<std::unique_ptr<FFT>, tile> ffts; // one transform per frame of a tile
    /// The overlap-add from a tile's first frame on: its frames reach three hops past its end.
    std::vector<float> overlap = std::vector<float> ((size_t) (DemucsSeparator::hop * (tile + 3)));
};

/** The frames of one channel's segment reflect-padded, 1536 samples before it and
        1620 after (the frames' centres then run from sample −1536 in steps of a hop).
        Only the first two and last two frames reach into the padding: they read it from
        two short edges, and the frames between read the segment itself. */
class PaddedFrames
{
public:
    static constexpr int reach = DemucsSeparator::hop + DemucsSeparator::fftSize; // two frames' samples
    static constexpr int lastInside = DemucsSeparator::frames - 3;
    static_assert (2 * DemucsSeparator::hop >= DemucsSeparator::padStart
                   && lastInside * DemucsSeparator::hop + DemucsSeparator::fftSize
                       <= DemucsSeparator::padStart + DemucsSeparator::segmentLength);

    /// Pads x, the segment's L samples; x must outlive the frames read.
    void pad (const float* x)
    {
        segment = x;
        for (int j = 0; j < reach; ++j)
        {
            head[(size_t) j] = at (j);
            tail[(size_t) j] = at ((lastInside + 1) * DemucsSeparator::hop + j);
        }
    }

    /// The fftSize samples of frame t.
    const float* frame (int t) const noexcept
    {
        if (t <= 1)
            return head.data() + DemucsSeparator::hop * t;
        if (t > lastInside)
            return tail.data() + DemucsSeparator::hop * (t - lastInside - 1);
        return segment + DemucsSeparator::hop * t - DemucsSeparator::padStart;
    }

private:
    const float* segment = nullptr;
    std::array<float, reach> head {}, tail {};

    /// Sample j of the padded segment.
    float at (int j) const noexcept
    {
        constexpr int L = DemucsSeparator::segmentLength, start = DemucsSeparator::padStart;
        if (j < start)
            return segment[start - j];
        if (j < start + L)
            return segment[j - start];
        return segment[L - 2 - (j - start - L)];
    }
};

/** acc[k] (+)= (wave[k] + overlap[k] · inverseEnvelope[k]) · ramp for k < count, adding
        when add is set and replacing otherwise; the ramp at segment sample first + k is
        (a + b · (first + k)) ÷ half. In blocks of eight that the compiler does at once. */
template <bool add>
void weightedSum (float* __restrict acc, const float* __restrict wave, const float* __restrict overlap,
                  const float* __restrict inverseEnvelope, float a, float b, float perHalf, int first, int count) noexcept
{
    const auto n = (size_t) count;
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (size_t k = i; k < i + 8; ++k)
        {
            const float ramp = (a + b * (float) (first + (int) k)) * perHalf;
            const float v = (wave[k] + overlap[k] * inverseEnvelope[k]) * ramp;
            acc[k] = add ? acc[k] + v : v;
        }
    for (; i < n; ++i)
    {
        const float ramp = (a + b * (float) (first + (int) i)) * perHalf;
        const float v = (wave[i] + overlap[i] * inverseEnvelope[i]) * ramp;
        acc[i] = add ? acc[i] + v : v;
    }
}

/// Σ m and Σ m² of the mono mix m = (left + right) ÷ 2, in four running sums of
/// each so that the additions need not wait on each other.
std::pair<double, double> monoSums (const float* left, const float* right, int count) noexcept
{
    double sums[4] {}, squares[4] {};
    int i = 0;
    for (; i + 4 <= count; i += 4)
        for (int k = 0; k < 4; ++k)
        {
            const double m = ((double) left[i + k] + (double) right[i + k]) * 0.5;
            sums[k] += m;
            squares[k] += m * m;
        }
    double sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    double sumSquares = (squares[0] + squares[1]) + (squares[2] + squares[3]);
    for (; i < count; ++i)
    {
        const double m = ((double) left[i] + (double) right[i]) * 0.5;
        sum += m;
        sumSquares += m * m;
    }
    return { sum, sumSquares };
}

/// out[k] (+)= (a + b · (first + k)) ÷ half for k < count: the ramp of weightedSum.
template <bool add>
void addRamp (float* __restrict out, float a, float b, float perHalf, int first, int count) noexcept
{
    const auto n = (size_t) count;
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (size_t k = i; k < i + 8; ++k)
        {
            const float ramp = (a + b * (float) (first + (int) k)) * perHalf;
            out[k] = add ? out[k] + ramp : ramp;
        }
    for (; i < n; ++i)
    {
        const float ramp = (a + b * (float) (first + (int) i)) * perHalf;
        out[i] = add ? out[i] + ramp : ramp;
    }
}

/// out[i] = (in[i] − mean) · scale, in blocks of eight.
void normalise (float* __restrict out, const float* __restrict in, float mean, float scale, int count) noexcept
{
    const auto n = (size_t) count;
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (size_t k = i; k < i + 8; ++k)
            out[k] = (in[k] - mean) * scale;
    for (; i < n; ++i)
        out[i] = (in[i] - mean) * scale;
}

/// out[i] = numerator ÷ max (in[i], 1e-8), in blocks of eight.
void divideInto (float* __restrict out, const float* __restrict in, float numerator, int count) noexcept
{
    const auto n = (size_t) count;
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (size_t k = i; k < i + 8; ++k)
            out[k] = numerator / std::max (in[k], 1e-8f);
    for (; i < n; ++i)
        out[i] = numerator / std::max (in[i], 1e-8f);
}

/// out[i] = acc[i] · gain[i] + offset, in blocks of eight.
void scaleAndOffset (float* __restrict out, const float* __restrict acc, const float* __restrict gain, float offset,
                     int count) noexcept
{
    const auto n = (size_t) count;
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (size_t k = 0; k < 8; ++k)
            out[i + k] = acc[i + k] * gain[i + k] + offset;
    for (; i < n; ++i)
        out[i] = acc[i] * gain[i] + offset;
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
    audio.left = LargeBuffer::vectorWithRoomFor ((size_t) length);
    audio.right = LargeBuffer::vectorWithRoomFor ((size_t) length);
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
        audio.left = resample (audio.left.data(), length, rate, sampleRate);
        audio.right = resample (audio.right.data(), length, rate, sampleRate);
    }
    audio.sampleRate = sampleRate;
    return audio;
}

bool DemucsSeparator::separate (const StereoAudio& audio, const Run& run, const Sink& sink, const Progress& progress,
                                int sourceCount)
{
    if (! run || ! sink)
        throw std::invalid_argument ("the separator needs a network and a sink");

    constexpr int L = segmentLength;
    const int S = sourceCount >= 6 ? 6 : 4;
    const int N = (int) juce::jmin (audio.left.size(), audio.right.size());
    const float* channels[2] = { audio.left.data(), audio.right.data() };

    // Whole-track statistics of the mono signal.
    const auto [sum, sumSquares] = monoSums (audio.left.data(), audio.right.data(), N);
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
    const auto inverseSigma = (float) (1.0 / sigmaD);

    // Every buffer is allocated once here and reused for each segment.
    LargeBuffer mix { (size_t) mixSize };
    LargeBuffer spec { (size_t) specSize };
    LargeBuffer specOut { (size_t) S * specSize };
    LargeBuffer waveOut { (size_t) S * mixSize };
    PaddedFrames padded[2];
    std::vector<float> window ((size_t) fftSize);
    std::vector<float> synthesis ((size_t) fftSize);         // the window with the inverse's scale: √4096 ÷ 4096
    std::vector<float> inverseEnvelope ((size_t) (2 * hop)); // two periods of 1 ÷ the windows' summed squares
    std::vector<LargeBuffer> accumulators;
    for (int a = 0; a < 2 * S; ++a)
        accumulators.emplace_back ((size_t) L);
    LargeBuffer weightSum { (size_t) L };
    std::vector<float> emitLeft ((size_t) segmentStride), emitRight ((size_t) segmentStride);
    std::vector<float> emitGain ((size_t) segmentStride); // σ ÷ the summed ramps
    // The transforms of the two input channels, and of each output source and
    // channel, are independent: a few threads share them while the network rests.
    std::vector<Scratch> scratch ((size_t) juce::jlimit (1, maxWorkers, usableCpus()));
    auto parallelFor = [&scratch] (int jobs, const std::function<void (int, Scratch&)>& body) {
        std::atomic<int> next { 0 };
        auto worker = [&] (Scratch& w) {
            for (int job = next++; job < jobs; job = next++)
                body (job, w);
        };
        std::vector<std::thread> threads;
        const int helpers = juce::jmin (jobs, (int) scratch.size()) - 1;
        for (int h = 0; h < helpers; ++h)
            threads.emplace_back ([&worker, &own = scratch[(size_t) h + 1], h] {
                ombrex::nameThisThread (ombrex::threadName ("stems helper", h + 1));
                worker (own);
            });
        worker (scratch[0]);
        for (auto& t : threads)
            t.join();
    };

    window[0] = 0.0f;
    for (int k = 1; k < fftSize; ++k)
        window[(size_t) k] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * k / fftSize));
    for (int k = 0; k < fftSize; ++k)
        synthesis[(size_t) k] = window[(size_t) k] * (spectrumScale / (float) fftSize);
    // The inverse divides by the summed squares of the windows of the frames 0 … 339
    // (as if the spectrogram went on two frames each side). Every output sample lies
    // under four of them, so the sum repeats every hop: a table of one hop, twice so a
    // run of up to a hop reads it without wrapping.
    static_assert (outputOffset >= fftSize - hop && outputOffset + L <= (frames + 4) * hop);
    for (int q = 0; q < hop; ++q)
    {
        float e = 0.0f;
        for (int n = q + fftSize - hop; n >= 0; n -= hop) // earlier frames first, as the sum runs
            e += window[(size_t) n] * window[(size_t) n];
        inverseEnvelope[(size_t) q] = inverseEnvelope[(size_t) (q + hop)] = e > 1e-11f ? 1.0f / e : 0.0f;
    }

    // The cross-fade ramp of a segment: (i + 1) ÷ half rising, then (L − i) ÷ half.
    constexpr int half = L / 2; // 171990
    constexpr float perHalf = 1.0f / (float) half;
    int carried = 0; // samples at the start of the accumulators and weights that hold the previous segment's tail

    // Calls body (i, end, add, a, b) for the runs of from … to of at most a hop that
    // stay on one side of the ramp's peak, (a + b · i) ÷ half, and of carried.
    auto forRuns = [&carried] (int from, int to, auto&& body) {
        for (int i = from; i < to;)
        {
            const int end = juce::jmin (to, i + hop, i < half ? half : to, i < carried ? carried : to);
            const bool rising = i < half;
            body (i, end, i < carried, rising ? 1.0f : (float) L, rising ? 1.0f : -1.0f);
            i = end;
        }
    };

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
            normalise (dest, channels[ch] + o, mean, inverseSigma, length);
            std::fill (dest + length, dest + L, 0.0f);
        }

        // Spectrogram: planes left re, left im, right re, right im; bin-major. A job
        // is one tile of frames of one channel.
        padded[0].pad (mix.data());
        padded[1].pad (mix.data() + L);
        parallelFor (2 * tiles, [&] (int job, Scratch& w) {
            const int ch = job / tiles, first = (job % tiles) * tile;
            const std::complex<float>* spectra[tile];
            for (int j = 0; j < tile; ++j)
            {
                auto& fft = *w.ffts[(size_t) j];
                juce::FloatVectorOperations::multiply (fft.signal(), padded[ch].frame (first + j), window.data(), fftSize);
                fft.forward();
                spectra[j] = fft.spectrum();
            }
            float* re = spec.data() + (size_t) (2 * ch) * specPlane + first;
            float* im = re + specPlane;
            spectraToRows (spectra, re, im, 1.0f / spectrumScale);
            std::fill (im, im + tile, 0.0f); // bin 0 is real
        });

        run (mix.data(), spec.data(), specOut.data(), waveOut.data());

        // Each source and channel: inverse STFT of its spectral branch plus its waveform
        // branch, weighted by the ramp. The samples a tile's frames finish are added to
        // the accumulator at once, while the overlap-add is still in the cache.
        parallelFor (2 * S, [&] (int job, Scratch& w) {
            const int s = job / 2, ch = job % 2;
            const float* re = specOut.data() + (size_t) s * specSize + (size_t) (2 * ch) * specPlane;
            const float* im = re + specPlane;
            const float* wave = waveOut.data() + (size_t) s * mixSize + (size_t) ch * L;
            float* acc = accumulators[(size_t) job].data();
            float* overlap = w.overlap.data();
            std::fill (w.overlap.begin(), w.overlap.end(), 0.0f);
            std::complex<float>* spectra[tile];
            for (int j = 0; j < tile; ++j)
                spectra[j] = w.ffts[(size_t) j]->spectrum();
            for (int first = 0; first < frames; first += tile)
            {
                // overlap[0] is position hop · (first + 2) of the whole overlap-add, where
                // output sample i sits at outputOffset + i. Positions before the next
                // tile's first frame are final after this tile; after the last, all are.
                const int base = hop * (first + 2);
                const bool lastTile = first + tile == frames;
                const int final = hop * (lastTile ? tile + 3 : tile);
                const int from = juce::jmax (0, base - outputOffset), to = juce::jmin (length, base + final - outputOffset);
#if defined(__SSE__)
                // The accumulator and waveform samples the tile finishes come in while it transforms.
                for (int i = from; i < to; i += 16)
                {
                    _mm_prefetch ((const char*) (acc + i), _MM_HINT_T1);
                    _mm_prefetch ((const char*) (wave + i), _MM_HINT_T1);
                }
#endif

                rowsToSpectra (re + first, im + first, spectra);
                for (int j = 0; j < tile; ++j)
                {
                    // Bin 0's imaginary part and the Nyquist bin are zero.
                    spectra[j][0].imag (0.0f);
                    spectra[j][bins] = {};
                    auto& fft = *w.ffts[(size_t) j];
                    fft.inverse();
                    juce::FloatVectorOperations::addWithMultiply (overlap + hop * j, fft.signal(), synthesis.data(), fftSize);
                }

                const float* ready = overlap + (outputOffset - base);
                forRuns (from, to, [&] (int i, int end, bool add, float a, float b) {
                    const float* inverse = inverseEnvelope.data() + (outputOffset + i) % hop;
                    if (add)
                        weightedSum<true> (acc + i, wave + i, ready + i, inverse, a, b, perHalf, i, end - i);
                    else
                        weightedSum<false> (acc + i, wave + i, ready + i, inverse, a, b, perHalf, i, end - i);
                });
                if (! lastTile)
                {
                    std::memmove (overlap, overlap + hop * tile, sizeof (float) * 3 * hop);
                    std::fill (overlap + 3 * hop, overlap + hop * (tile + 3), 0.0f);
                }
            }
        });
        forRuns (0, length, [&] (int i, int end, bool add, float a, float b) {
            if (add)
                addRamp<true> (weightSum.data() + i, a, b, perHalf, i, end - i);
            else
                addRamp<false> (weightSum.data() + i, a, b, perHalf, i, end - i);
        });
        carried = juce::jmax (carried, length);

        const bool last = c == segments - 1;
        const int ready = last ? N : juce::jmin (o + segmentStride, N);
        const int count = ready - emitted;
        if (count > 0)
        {
            divideInto (emitGain.data(), weightSum.data(), sigma, count);
            for (int s = 0; s < S; ++s)
            {
                scaleAndOffset (emitLeft.data(), accumulators[(size_t) (2 * s)].data(), emitGain.data(), mean / (float) S, count);
                scaleAndOffset (emitRight.data(), accumulators[(size_t) (2 * s + 1)].data(), emitGain.data(), mean / (float) S,
                                count);
                sink (s, emitLeft.data(), emitRight.data(), count);
            }

            // The accumulators start at the next segment's first sample.
            const int keep = juce::jmax (0, length - count);
            for (auto& acc : accumulators)
                std::memmove (acc.data(), acc.data() + count, sizeof (float) * (size_t) keep);
            std::memmove (weightSum.data(), weightSum.data() + count, sizeof (float) * (size_t) keep);
            carried = keep;
            emitted = ready;
        }

        if (progress && ! progress ((double) (c + 1) / (double) segments))
            return false;
    }
    return true;
}
}
