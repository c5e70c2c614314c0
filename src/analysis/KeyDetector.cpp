/*
 * Estimates a key in two stages: overlapping frames are folded into twelve pitch-class totals, and
 * those totals are correlated with every rotation of a major and a minor profile. detect chains
 * the two stages. Silence or an unusable sample rate leaves the chroma all zero, which fromChroma
 * turns into an empty result.
 */
#include "analysis/KeyDetector.h"
#include "analysis/MagnitudeFFT.h"
#include <algorithm>
#include <cmath>

namespace ombrex::KeyDetector
{
std::array<double, 12> chroma (const std::vector<float>& samples, double sampleRate)
{
    constexpr int size = 8192;
    constexpr int hopSize = 4096;
    std::array<double, 12> total {};
    if (! (sampleRate > 0.0))
        return total;

    // Pitch class of every bin between 55 Hz and 2 kHz; -1 elsewhere.
    std::vector<int> pitchClass (size / 2, -1);
    // If no bin lands in the band, first stays above last and the bin loop never runs. At 44.1 kHz
    // a bin spans about 5.38 Hz, so the range becomes 11 to 371.
    size_t first = size / 2, last = 0;
    const auto width = sampleRate / size;
    for (int b = 1; b < size / 2; ++b)
    {
        const auto f = b * width;
        if (f < 55.0 || f > 2000.0)
            continue;
        const auto note = (int) std::round (12.0 * std::log2 (f / 440.0) + 69.0);
        pitchClass[(size_t) b] = ((note % 12) + 12) % 12;
        first = std::min (first, (size_t) b);
        last = (size_t) b;
    }

    MagnitudeFFT fft (size);
    // Start 0 is let through so that audio shorter than one frame still gets a zero-padded
    // spectrum; later frames must fit whole.
    for (size_t start = 0; start == 0 || start + size <= samples.size(); start += hopSize)
    {
        // Only the bins that have a pitch class are read: a tenth of the spectrum.
        const auto* spectrum = fft.spectrum (samples.data(), samples.size(), start);
        std::array<float, 12> c {};
        for (auto b = first; b <= last; ++b)
            if (const auto p = pitchClass[b]; p >= 0)
            {
                const float re = spectrum[b].real(), im = spectrum[b].imag();
                c[(size_t) p] += 4.0f * (re * re + im * im); // the squared magnitude of MagnitudeFFT
            }
        float sum = 0.0f;
        for (auto v : c)
            sum += v;
        // Dividing by the frame's sum gives loud and quiet frames equal weight; a silent frame
        // would divide by zero.
        if (sum > 0.0f)
            for (size_t p = 0; p < 12; ++p)
                total[p] += c[p] / sum;
    }
    return total;
}

std::optional<MusicalKey> fromChroma (const std::array<double, 12>& c)
{
    if (std::none_of (c.begin(), c.end(), [] (double v) { return v > 0.0; }))
        return std::nullopt;

    double meanC = 0.0;
    for (auto v : c)
        meanC += v;
    meanC /= 12.0;

    std::optional<MusicalKey> best;
    double bestScore = 0.0;
    for (int tonic = 0; tonic < 12; ++tonic)
        for (int mode = 0; mode < 2; ++mode)
        {
            const auto& profile = mode == 0 ? majorProfile : minorProfile;
            std::array<double, 12> q {};
            double meanQ = 0.0;
            for (int p = 0; p < 12; ++p)
            {
                // Rotates the profile onto the candidate tonic: for tonic 9, p = 9 reads entry 0
                // and p = 0 reads entry 3.
                q[(size_t) p] = profile[(size_t) (((p - tonic) % 12 + 12) % 12)];
                meanQ += q[(size_t) p];
            }
            meanQ /= 12.0;
            double cov = 0.0, varQ = 0.0, varC = 0.0;
            for (size_t p = 0; p < 12; ++p)
            {
                cov += (c[p] - meanC) * (q[p] - meanQ);
                varQ += (q[p] - meanQ) * (q[p] - meanQ);
                varC += (c[p] - meanC) * (c[p] - meanC);
            }
            // Pearson correlation; the floor keeps the division finite when a flat chroma makes
            // varC zero.
            const auto score = cov / std::max (1e-12, std::sqrt (varQ * varC));
            if (! best || score > bestScore)
            {
                best = MusicalKey { tonic, mode };
                bestScore = score;
            }
        }
    return best;
}

std::optional<MusicalKey> detect (const std::vector<float>& samples, double sampleRate)
{
    return fromChroma (chroma (samples, sampleRate));
}
}
