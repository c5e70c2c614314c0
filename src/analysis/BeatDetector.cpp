#include "analysis/BeatDetector.h"
#include "analysis/MagnitudeFFT.h"
#include <algorithm>
#include <cmath>

namespace ombrex::BeatDetector
{
std::vector<float> onsetEnvelope (const std::vector<float>& samples)
{
    constexpr int frameSize = 1024;
    const auto count = samples.size();
    if (count < (size_t) frameSize)
        return {};
    const auto frames = (count - frameSize) / hop + 1;
    if (frames <= 1)
        return {};

    MagnitudeFFT fft (frameSize);
    std::vector<float> previous, current;
    std::vector<float> raw (frames, 0.0f);

    for (size_t j = 0; j < frames; ++j)
    {
        fft.magnitudes (samples, j * hop, current);
        for (auto& m : current)
            m = std::log (100.0f * m + 1.0f);
        if (j > 0)
        {
            float flux = 0.0f;
            for (size_t b = 0; b < current.size(); ++b)
                flux += std::max (0.0f, current[b] - previous[b]);
            raw[j] = flux;
        }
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
        float s = 0.0f;
        const auto end = n - d;
        for (size_t i = 0; i < end; ++i)
            s += e[i] * e[i + d];
        ac[d] = s / (float) std::max<size_t> (1, end);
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
