/*
 * Measures loudness in two phases. process filters the input sample by sample and stores one mean
 * energy per 100 ms, carrying filter state and a partly filled sub-block from call to call, so
 * audio must arrive in order. integratedLoudness then builds overlapping blocks from the stored
 * energies and gates them twice, without changing any state.
 */
#include "analysis/LoudnessMeter.h"
#include <algorithm>
#include <cmath>
#include <limits>

namespace ombrex
{
LoudnessMeter::LoudnessMeter (double sampleRate, int numChannels)
    : filters ((size_t) std::max (1, numChannels)), subBlockLength ((int) (sampleRate * 0.1))
{
    ChannelFilter f;
    {
        // High shelf of about +4 dB near 1.7 kHz (the head's effect).
        const double A = 1.2589140960092773;
        // The constant is already an angular frequency in radians per second, so dividing by the
        // rate gives radians per sample.
        const double w = 10568.157157295256 / sampleRate;
        const double cw = std::cos (w);
        const double alpha = std::sin (w) / 1.4143504739108392;
        const double k = 2.2440268233773653 * alpha;
        const double a0 = (A + 1) - (A - 1) * cw + k;
        f.shelf.b0 = A * ((A + 1) + (A - 1) * cw + k) / a0;
        f.shelf.b1 = -2 * A * ((A - 1) + (A + 1) * cw) / a0;
        f.shelf.b2 = A * ((A + 1) + (A - 1) * cw - k) / a0;
        f.shelf.a1 = 2 * ((A - 1) - (A + 1) * cw) / a0;
        f.shelf.a2 = ((A + 1) - (A - 1) * cw - k) / a0;
    }
    {
        // High-pass near 38 Hz.
        const double w = 239.6122302906118 / sampleRate;
        const double cw = std::cos (w);
        const double alpha = std::sin (w) / 1.0006540746477546;
        f.highPass.b0 = (1 + cw) / 2 / (1 + alpha);
        f.highPass.b1 = -(1 + cw) / (1 + alpha);
        f.highPass.b2 = f.highPass.b0;
        f.highPass.a1 = -2 * cw / (1 + alpha);
        f.highPass.a2 = (1 - alpha) / (1 + alpha);
    }
    // Channels share coefficients, but each copy has its own delay state.
    std::fill (filters.begin(), filters.end(), f);
}

void LoudnessMeter::process (const float* const* channels, int numChannels, int numFrames)
{
    if (numFrames <= 0 || channels == nullptr || subBlockLength <= 0)
        return;
    const auto used = std::min (numChannels, (int) filters.size());
    for (int i = 0; i < numFrames; ++i)
    {
        double frame = 0.0;
        for (int c = 0; c < used; ++c)
        {
            const auto x = (double) channels[c][i];
            // The peak is taken before filtering, so it describes the input rather than the
            // weighted signal.
            largest = std::max (largest, std::abs ((float) x));
            auto& f = filters[(size_t) c];
            const auto y = f.highPass.process (f.shelf.process (x));
            frame += y * y;
        }
        sum += frame;
        // At 44.1 kHz a sub-block closes after 4410 frames. An unfinished one stays in sum and
        // count, and does not reach the loudness result.
        if (++count == subBlockLength)
        {
            subBlocks.push_back (sum / count);
            sum = 0.0;
            count = 0;
        }
    }
}

double LoudnessMeter::integratedLoudness() const
{
    constexpr auto minusInfinity = -std::numeric_limits<double>::infinity();
    if (subBlocks.size() < 4)
        return minusInfinity;

    auto lufs = [] (double z) { return 10.0 * std::log10 (std::max (z, 1e-20)) - 0.691; };

    std::vector<double> blocks;
    // Four adjacent sub-blocks form a 400 ms block and j advances by one, so neighbours share 300
    // ms; six sub-blocks give three blocks.
    for (size_t j = 0; j + 4 <= subBlocks.size(); ++j)
    {
        const auto z = 0.25 * (subBlocks[j] + subBlocks[j + 1] + subBlocks[j + 2] + subBlocks[j + 3]);
        if (z >= 1e-20 && lufs (z) > -70.0)
            blocks.push_back (z);
    }
    if (blocks.empty())
        return minusInfinity;

    double mean = 0.0;
    for (auto z : blocks)
        mean += z;
    mean /= (double) blocks.size();
    // The average is taken over energies, not decibels. If the blocks passing the absolute gate
    // average −20 LUFS, those at or below −30 are dropped from the final mean.
    const auto threshold = lufs (mean) - 10.0;

    double kept = 0.0;
    size_t keptCount = 0;
    for (auto z : blocks)
        if (lufs (z) > threshold)
        {
            kept += z;
            ++keptCount;
        }
    if (keptCount == 0)
        return minusInfinity;
    return lufs (kept / (double) keptCount);
}
}
