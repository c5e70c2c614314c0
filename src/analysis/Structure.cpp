/*
 * Divides a track into sections by how loud its 8-bar phrases are, and turns these into named cue
 * points. barEnergies averages the waveform per bar; sections compares phrase means with the
 * track's own loud level, labels the phrases from left to right and joins neighbours with the same
 * label. autoCues runs sections, names the results and trims the list to the size asked for.
 */
#include "analysis/Structure.h"
#include <algorithm>
#include <cmath>

namespace ombrex::Structure
{
namespace
{
constexpr int beatsPerBar = 4;
constexpr int barsPerPhrase = 8;

/// Mean of 0.75 × low + 0.25 × mid per bar, bar edges taken from the grid.
std::vector<double> barEnergies (const Waveform& waveform, const BeatGrid& grid)
{
    std::vector<double> energies;
    const auto points = (long) waveform.low.size();
    const auto pps = waveform.pointsPerSecond;
    for (long bar = 0;; ++bar)
    {
        const auto start = std::max (0L, (long) std::llround (grid.beatTime ((double) (beatsPerBar * bar)) * pps));
        auto end = (long) std::llround (grid.beatTime ((double) (beatsPerBar * bar + beatsPerBar)) * pps);
        // The last bar counts when its midpoint still lies inside the waveform. With 1000 points,
        // a 100-point bar starting at 949 is kept and averaged over its 51 points; one starting at
        // 950 ends the loop.
        if (end <= start || start + (end - start) / 2 >= points)
            break;
        end = std::min (end, points);
        double sum = 0.0;
        for (long i = start; i < end; ++i)
        {
            const auto mid = (size_t) i < waveform.mid.size() ? waveform.mid[(size_t) i] : 0.0f;
            sum += 0.75 * waveform.low[(size_t) i] + 0.25 * mid;
        }
        energies.push_back (end > start ? sum / (double) (end - start) : 0.0);
    }
    return energies;
}
}

std::vector<Section> sections (const Waveform& waveform, const BeatGrid& grid, int)
{
    if (waveform.low.empty() || ! (grid.bpm > 0.0) || ! (waveform.pointsPerSecond > 0.0))
        return {};

    const auto bars = barEnergies (waveform, grid);
    if (bars.empty())
        return {};

    auto sorted = bars;
    std::sort (sorted.begin(), sorted.end());
    // The upper quartile serves as the loud level, so a few extreme bars do not set it. Ten bars
    // give index 7, the eighth smallest.
    const auto reference = sorted[std::min (sorted.size() - 1, (size_t) std::floor (0.75 * (double) sorted.size()))];
    const Section whole { grid.firstBeat, 0, other };
    if (reference <= 0.000001)
        return { whole };

    // Phrase levels: 2 high, 1 middle, 0 low.
    std::vector<int> levels;
    for (size_t first = 0; first < bars.size(); first += barsPerPhrase)
    {
        // The last phrase may be short and is averaged over its own bars: 20 bars make phrases of
        // 8, 8 and 4.
        const auto last = std::min (bars.size(), first + barsPerPhrase);
        double sum = 0.0;
        for (auto b = first; b < last; ++b)
            sum += bars[b];
        const auto mean = sum / (double) (last - first);
        // With a reference of 0.8, a phrase is high from 0.6, middle from 0.44 and low below that.
        levels.push_back (mean >= 0.75 * reference ? 2 : mean >= 0.55 * reference ? 1 : 0);
    }

    const auto phrases = (long) levels.size();
    long firstHigh = -1, lastHigh = -1;
    for (long i = 0; i < phrases; ++i)
        if (levels[(size_t) i] == 2)
        {
            if (firstHigh < 0)
                firstHigh = i;
            lastHigh = i;
        }
    if (firstHigh < 0)
        return { whole };

    std::vector<int> labels ((size_t) phrases, other);
    for (long i = 0; i < firstHigh; ++i)
        labels[(size_t) i] = intro;
    // A drop needs an intro or a breakdown somewhere before it. Levels 0 0 2 2 0 2 1 become intro,
    // intro, drop, drop, breakdown, drop, outro, whereas a track that opens high starts with
    // other. A middle phrase after a breakdown leaves the flag set, so the next high phrase is
    // still a drop.
    bool dropMayStart = firstHigh > 0;
    for (long i = firstHigh; i < phrases; ++i)
    {
        const auto level = levels[(size_t) i];
        if (i > lastHigh)
            labels[(size_t) i] = outro;
        else if (level == 0)
        {
            labels[(size_t) i] = breakdown;
            dropMayStart = true;
        }
        else if (level == 2 && i != firstHigh && levels[(size_t) i - 1] == 2)
            labels[(size_t) i] = labels[(size_t) i - 1] == drop ? drop : other;
        else if (level == 2)
        {
            labels[(size_t) i] = dropMayStart ? drop : other;
            dropMayStart = false;
        }
        else
            labels[(size_t) i] = other;
    }

    std::vector<Section> result;
    for (long i = 0; i < phrases; ++i)
    {
        const auto label = labels[(size_t) i];
        const bool freshDrop = label == drop && (i == 0 || levels[(size_t) i - 1] != 2);
        if (result.empty() || result.back().kind != label || freshDrop)
        {
            const auto bar = (int) (i * barsPerPhrase);
            result.push_back ({ grid.beatTime ((double) (beatsPerBar * bar)), bar, label });
        }
    }
    return result;
}

std::vector<std::pair<double, juce::String>> autoCues (const Waveform& waveform, const BeatGrid& grid, int n)
{
    if (! (grid.bpm > 0.0))
        return {};

    std::vector<std::pair<double, juce::String>> cues { { grid.firstBeat, "Start" } };
    int drops = 0;
    bool outroAdded = false;
    for (const auto& section : sections (waveform, grid))
    {
        // The "Start" cue already marks the first section.
        if (section.bar == 0)
            continue;
        if (section.kind == drop)
            cues.emplace_back (section.time, ++drops == 1 ? juce::String ("Drop") : "Drop " + juce::String (drops));
        else if (section.kind == breakdown)
            cues.emplace_back (section.time, "Break");
        else if (section.kind == outro && ! outroAdded)
        {
            cues.emplace_back (section.time, "Outro");
            outroAdded = true;
        }
    }

    // Cues go from the end, but an outro stays and the cue before it goes instead. Start, Drop,
    // Break, Drop 2, Outro with n = 3 leaves Start, Drop, Outro. The loop runs with two or more
    // cues, so end() - 2 exists.
    while ((int) cues.size() > std::max (1, n))
    {
        if (outroAdded && cues.back().second == "Outro")
            cues.erase (cues.end() - 2);
        else
            cues.pop_back();
    }
    return cues;
}
}
