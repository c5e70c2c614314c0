#include "analysis/BeatDetector.h"
#include "analysis/MagnitudeFFT.h"
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace ombrex::BeatDetector
{
namespace
{
constexpr int frameSize = 1024;
constexpr size_t bins = frameSize / 2;

/** Natural logarithm of a finite x ≥ 1, within about one unit in the last place of
    std::log: Cephes' logf polynomial, written without branches or calls so that the
    compiler runs it on several values at once (the envelope takes 26 million of
    them for five minutes of audio). */
inline float logAtLeastOne (float x) noexcept
{
    // x = 2^e · m with m in [√½, √2), found by integer steps alone (as musl's logf does).
    const auto bits = std::bit_cast<std::uint32_t> (x) + (0x3f800000u - 0x3f3504f3u);
    const auto e = (int) (bits >> 23) - 0x7f;
    const auto m = std::bit_cast<float> ((bits & 0x007fffffu) + 0x3f3504f3u);
    const float f = m - 1.0f; // log x = e · log 2 + log (1 + f)
    const float z = f * f;
    float y = 7.0376836292e-2f;
    y = y * f - 1.1514610310e-1f;
    y = y * f + 1.1676998740e-1f;
    y = y * f - 1.2420140846e-1f;
    y = y * f + 1.4249322787e-1f;
    y = y * f - 1.6668057665e-1f;
    y = y * f + 2.0000714765e-1f;
    y = y * f - 2.4999993993e-1f;
    y = y * f + 3.3333331174e-1f;
    y = y * f * z;
    const auto fe = (float) e;
    y += -2.12194440e-4f * fe;
    y += -0.5f * z;
    return f + y + 0.693359375f * fe;
}

/// log (100 · magnitude + 1) of each magnitude, in place.
void compress (float* __restrict magnitudes) noexcept
{
    for (size_t k = 0; k < bins; ++k)
        magnitudes[k] = logAtLeastOne (100.0f * magnitudes[k] + 1.0f);
}

/// The sum of the rises from previous to current, in sixteen running sums so that
/// the additions need not wait on each other.
float rises (const float* __restrict current, const float* __restrict previous) noexcept
{
    std::array<float, 16> sums {};
    for (size_t b = 0; b < bins; b += sums.size())
        for (size_t i = 0; i < sums.size(); ++i)
            sums[i] += std::max (0.0f, current[b + i] - previous[b + i]);
    float total = 0.0f;
    for (auto v : sums)
        total += v;
    return total;
}
}

std::vector<float> onsetEnvelope (const std::vector<float>& samples)
{
    const auto count = samples.size();
    if (count < (size_t) frameSize)
        return {};
    const auto frames = (count - frameSize) / hop + 1;
    if (frames <= 1)
        return {};

    MagnitudeFFT fft (frameSize);
    std::vector<float> previous (bins), current (bins);
    std::vector<float> raw (frames, 0.0f);

    for (size_t j = 0; j < frames; ++j)
    {
        fft.magnitudes (samples.data(), count, j * hop, current);
        compress (current.data());
        if (j > 0)
            raw[j] = rises (current.data(), previous.data());
        std::swap (previous, current);
    }

    std::vector<float> result (frames);
    float sum = 0.0f;
    for (size_t j = 0; j < frames; ++j)
    {
        sum += raw[j];
        float mean;
        if (j < 16)
            mean = sum / (float) (j + 1);
        else
        {
            sum -= raw[j - 16];
            mean = sum * 0.0625f;
        }
        result[j] = std::max (0.0f, raw[j] - mean);
    }
    return result;
}

namespace
{
/// Σ a[i] · b[i] over count values, in sixteen running sums so that the additions
/// need not wait on each other (a and b may overlap: both are only read).
float dot (const float* __restrict a, const float* __restrict b, size_t count) noexcept
{
    std::array<float, 16> sums {};
    size_t i = 0;
    for (; i + sums.size() <= count; i += sums.size())
        for (size_t k = 0; k < sums.size(); ++k)
            sums[k] += a[i + k] * b[i + k];
    float total = 0.0f;
    for (; i < count; ++i)
        total += a[i] * b[i];
    for (auto v : sums)
        total += v;
    return total;
}

/// Mean of the interpolated autocorrelation at the first 16 multiples of the beat lag.
double tempoScore (const std::vector<double>& ac, double framesPerMinute, double bpm)
{
    const auto lag = framesPerMinute / bpm;
    const auto size = ac.size();
    double sum = 0.0;
    int terms = 0;
    for (int k = 1; k <= 16; ++k)
    {
        const auto p = k * lag;
        const auto i = (size_t) std::floor (p);
        if (i + 1 >= size)
            break;
        const auto frac = p - (double) i;
        sum += ac[i] * (1.0 - frac) + ac[i + 1] * frac;
        ++terms;
    }
    return terms > 0 ? sum / terms : 0.0;
}
}

std::optional<BeatGrid> estimateGrid (const std::vector<float>& envelope, double sampleRate)
{
    const auto n = envelope.size();
    if (n <= 64 || ! (sampleRate > 0.0))
        return std::nullopt;

    const auto fps = sampleRate * 0.00390625;
    const auto fpm = 60.0 * fps;

    const auto lags = std::min ((double) n - 1.0, std::floor (17.0 * (fpm / 78.0)) + 2.0) + 1.0;
    const auto L = (size_t) lags;
    std::vector<float> ac (L, 0.0f);
    const auto* e = envelope.data();
    for (size_t d = 0; d < L; ++d)
    {
        const auto end = n - d;
        ac[d] = dot (e, e + d, end) / (float) std::max<size_t> (1, end);
    }
    std::vector<double> acd (ac.begin(), ac.end());

    double coarse = 78.0, bestWeighted = -1.0;
    for (int step = 0; step < 205; ++step)
    {
        const auto b = 78.0 + 0.5 * step;
        const auto octave = std::log2 (b / 128.0);
        const auto weighted = tempoScore (acd, fpm, b) * std::exp (-0.5 * octave * octave);
        if (weighted > bestWeighted)
        {
            bestWeighted = weighted;
            coarse = b;
        }
    }

    double fine = coarse - 1.0, bestScore = -1.0;
    for (double b = coarse - 1.0; b <= coarse + 1.0; b += 0.01)
    {
        const auto score = tempoScore (acd, fpm, b);
        if (score > bestScore)
        {
            bestScore = score;
            fine = b;
        }
    }

    BeatGrid grid;
    grid.bpm = std::round (100.0 * fine) / 100.0;

    const auto lag = fpm / grid.bpm;
    const auto period = (size_t) std::ceil (lag);
    size_t bestOffset = 0;
    float bestSum = -1.0f;
    for (size_t j = 0; j < std::min (n, period); ++j)
    {
        float s = 0.0f;
        for (double pos = (double) j; (size_t) pos < n; pos += lag)
            s += e[(size_t) pos];
        if (s > bestSum)
        {
            bestSum = s;
            bestOffset = j;
        }
    }
    grid.firstBeat = (double) bestOffset / fps;
    return grid;
}
}
