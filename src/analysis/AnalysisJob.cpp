#include "analysis/AnalysisJob.h"
#include "analysis/BeatDetector.h"
#include "analysis/KeyDetector.h"
#include "analysis/Structure.h"
#include "analysis/TempoDrift.h"
#include "core/Log.h"
#include <array>
#include <cmath>
#include <cstdio>

namespace ombrex
{
namespace TrackAnalyser
{
Waveform overview (const std::vector<float>& samples, double sampleRate)
{
    Waveform w;
    w.pointsPerSecond = pointsPerSecond;
    const auto perPoint = (size_t) std::max (1, (int) (sampleRate / pointsPerSecond));
    const auto points = samples.size() / perPoint;
    if (points == 0 || ! (sampleRate > 0.0))
        return w;

    w.low.resize (points);
    w.mid.resize (points);
    w.high.resize (points);
    const auto a1 = (float) (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 200.0 / sampleRate));
    const auto a2 = (float) (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 2500.0 / sampleRate));
    // The one-pole low passes l ← l + (v − l) · a run two samples a step: the second
    // value follows from the step's start as b² · l + (b · a · v₁ + a · v₂), b = 1 − a,
    // so each step waits on one multiplication and one addition instead of three
    // operations per sample (the recursions set the pace of the whole pass).
    const auto b1 = 1.0f - a1, b2 = 1.0f - a2;
    const auto bb1 = b1 * b1, bb2 = b2 * b2, ba1 = b1 * a1, ba2 = b2 * a2;
    float l1 = 0.0f, l2 = 0.0f, largest = 0.0f;
    const auto* x = samples.data();
    for (size_t i = 0; i < points; ++i)
    {
        float low = 0.0f, mid = 0.0f, high = 0.0f;
        auto take = [&] (float v, float f1, float f2) {
            low = std::max (low, std::abs (f1));
            mid = std::max (mid, std::abs (f2 - f1));
            high = std::max (high, std::abs (v - f2));
        };
        size_t s = 0;
        for (; s + 2 <= perPoint; s += 2, x += 2)
        {
            const auto v1 = x[0], v2 = x[1];
            const auto first1 = b1 * l1 + a1 * v1, first2 = b2 * l2 + a2 * v1;
            l1 = bb1 * l1 + (ba1 * v1 + a1 * v2);
            l2 = bb2 * l2 + (ba2 * v1 + a2 * v2);
            take (v1, first1, first2);
            take (v2, l1, l2);
        }
        for (; s < perPoint; ++s, ++x)
        {
            l1 = b1 * l1 + a1 * *x;
            l2 = b2 * l2 + a2 * *x;
            take (*x, l1, l2);
        }
        w.low[i] = low;
        w.mid[i] = mid;
        w.high[i] = high;
        largest = std::max ({ largest, low, mid, high });
    }
    const auto m = std::max (largest, 1e-6f);
    for (auto* band : { &w.low, &w.mid, &w.high })
        for (auto& v : *band)
            v = std::min (1.0f, v / m);
    return w;
}

double energy (const std::vector<float>& samples)
{
    if (samples.empty())
        return 0.0;
    // Four running sums, so that the additions need not wait on each other.
    std::array<double, 4> sums {};
    const auto count = samples.size();
    const auto* x = samples.data();
    size_t i = 0;
    for (; i + sums.size() <= count; i += sums.size())
        for (size_t k = 0; k < sums.size(); ++k)
            sums[k] += (double) (x[i + k] * x[i + k]);
    double sum = 0.0;
    for (; i < count; ++i)
        sum += (double) (x[i] * x[i]);
    for (auto v : sums)
        sum += v;
    const auto rms = std::sqrt (sum / (double) samples.size());
    if (rms < 1e-6)
        return 0.0;
    return std::min (1.0, std::max (0.0, (20.0 * std::log10 (rms) + 30.0) / 24.0));
}

Result analyse (const MonoAudio& audio)
{
    Result result;
    const auto& samples = audio.samples;
    const auto rate = audio.sampleRate;
    if (samples.empty())
        return result;

    TrackAnalysis analysis;
    analysis.duration = rate > 0.0 ? (double) samples.size() / rate : 0.0;
    const auto envelope = BeatDetector::onsetEnvelope (samples);
    analysis.grid = BeatDetector::estimateGrid (envelope, rate);
    analysis.key = KeyDetector::detect (samples, rate);
    analysis.waveform = overview (samples, rate);
    analysis.energy = energy (samples);

    if (analysis.grid)
    {
        // The envelope is kept from the tempo estimate (a float per 256 samples)
        // rather than computed a second time: the same values for half the work.
        result.driftAnchors = TempoDrift::anchors (envelope, rate, *analysis.grid);
        auto bent = *analysis.grid;
        bent.anchors = result.driftAnchors;
        result.cues = Structure::autoCues (analysis.waveform, bent, 4);
    }
    result.analysis = std::move (analysis);
    return result;
}

Result analyseFile (const juce::File& audioFile)
{
    if (auto mono = AudioLoader::loadMono (audioFile, 44100.0))
        return analyse (*mono);
    return {};
}
}
}
