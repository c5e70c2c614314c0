/*
 * Cuts a recording into slices in time order, given in seconds, either at a beat grid's steps or
 * at the loudest rises in level. Neither way changes the audio, and unusable input gives an empty
 * list. The hit chopper works in hops of 256 frames until its last step, which turns hop numbers
 * back into seconds.
 */
#include "sampler/Chop.h"
#include <algorithm>
#include <cmath>

namespace ombrex::sampler
{
// The negated comparisons also turn away NaN for the tempo and the slice length.
std::vector<Slice> chopByBeats (const BeatGrid& grid, double duration, double start, double beatsPerSlice, int maxSlices)
{
    std::vector<Slice> slices;
    if (! (grid.bpm > 0) || ! (beatsPerSlice > 0) || maxSlices < 1)
        return slices;
    // The small allowance keeps a start that lies on a beat but computes as 4.0000004 at beat 4
    // instead of 5.
    double beat = std::ceil (grid.beatAt (start) - 0.000001);
    while ((int) slices.size() < maxSlices)
    {
        const double s = grid.beatTime (beat);
        beat += beatsPerSlice;
        const double e = grid.beatTime (beat);
        if (s < 0 || s >= duration)
            break;
        // The last slice may be shorter, as its end is cut at the duration.
        slices.push_back ({ s, std::min (e, duration) });
    }
    return slices;
}

std::vector<Slice> chopByHits (const float* samples, int count, double rate, int maxSlices, double start, double end)
{
    constexpr int window = 1024, hop = 256;
    std::vector<Slice> slices;
    if (samples == nullptr || count <= 0 || ! (rate > 0) || maxSlices < 1)
        return slices;
    const long long s0 = std::clamp<long long> ((long long) (start * rate), 0, count);
    long long e0 = (long long) (end * rate);
    if (e0 < 0)
        return slices;
    e0 = std::min<long long> (e0, count);
    if (e0 - s0 < window)
        return slices;

    std::vector<float> env;
    for (long long i = s0; i + window <= e0; i += hop)
    {
        double sum = 0;
        for (int k = 0; k < window; ++k)
            sum += (double) samples[i + k] * samples[i + k];
        env.push_back ((float) std::sqrt (sum / window));
    }

    struct Candidate
    {
        float strength;
        int frame;
    };
    std::vector<Candidate> candidates;
    const int frames = (int) env.size();
    for (int k = 1; k + 1 < frames; ++k)
    {
        const float rise = env[(size_t) k] - env[(size_t) k - 1];
        // Keeps a rise only if the next one is not larger: levels 0.1, 0.4, 0.5 rise by 0.3 and
        // then 0.1, so the first counts.
        if (rise > 0 && rise >= env[(size_t) k + 1] - env[(size_t) k])
            candidates.push_back ({ rise, k });
    }
    // The first window has no earlier one to rise from, so its own level serves as its strength.
    if (frames > 0 && env[0] > 0.01f)
        candidates.push_back ({ env[0], 0 });
    std::sort (candidates.begin(), candidates.end(),
               [] (const Candidate& a, const Candidate& b) { return a.strength > b.strength; });

    // Picks stay at least 0.09 s apart: 16 hops at 44100 Hz.
    const int gap = (int) std::ceil (rate * 0.09 / hop);
    std::vector<int> picked;
    for (const auto& c : candidates)
    {
        // Strongest come first, so no later candidate could pass once one is too weak.
        if ((int) picked.size() >= maxSlices || c.strength <= 1e-4f)
            break;
        const bool tooClose = std::any_of (picked.begin(), picked.end(), [&] (int f) { return std::abs (f - c.frame) < gap; });
        if (! tooClose)
            picked.push_back (c.frame);
    }
    // Back to time order, because each slice ends where the next pick starts.
    std::sort (picked.begin(), picked.end());
    for (size_t k = 0; k < picked.size(); ++k)
    {
        const double from = (double) (s0 + (long long) hop * picked[k]) / rate;
        const double to = k + 1 < picked.size() ? (double) (s0 + (long long) hop * picked[k + 1]) / rate : (double) e0 / rate;
        slices.push_back ({ from, to });
    }
    return slices;
}
}
