#include "analysis/AnalysisJob.h"
#include "analysis/BeatDetector.h"
#include "analysis/KeyDetector.h"
#include "analysis/Structure.h"
#include "analysis/TempoDrift.h"
#include "core/Log.h"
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
    float l1 = 0.0f, l2 = 0.0f, largest = 0.0f;
    const auto* x = samples.data();
    for (size_t i = 0; i < points; ++i)
    {
        float low = 0.0f, mid = 0.0f, high = 0.0f;
        for (size_t s = 0; s < perPoint; ++s)
        {
            const auto v = *x++;
            l1 += (v - l1) * a1;
            l2 += (v - l2) * a2;
            low = std::max (low, std::abs (l1));
            mid = std::max (mid, std::abs (l2 - l1));
            high = std::max (high, std::abs (v - l2));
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
    double sum = 0.0;
    for (auto v : samples)
        sum += (double) (v * v);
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
