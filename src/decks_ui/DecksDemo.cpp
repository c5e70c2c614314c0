/*
 * Picks tracks from the library, works out beat and bar positions from grids and clocks, and
 * rewrites a mix in place. Nothing is kept between calls: each result comes from the arguments
 * alone. The id list made by candidates is what firstWithTitle searches, in the same order.
 */
#include "decks_ui/DecksDemo.h"
#include "mix/TransitionPreset.h"
#include <algorithm>
#include <cmath>

namespace DecksDemo
{
juce::StringArray candidates (const ombrex::Library& library)
{
    juce::StringArray ids;
    for (const auto& t : library.tracks())
        if (t.analysis == ombrex::AnalysisState::done && t.bpm.has_value())
            ids.add (t.id);
    return ids;
}

juce::String firstWithTitle (const ombrex::Library& library, const juce::StringArray& ids, const juce::String& text)
{
    for (const auto& id : ids)
        if (const auto* t = library.track (id); t != nullptr && t->title.containsIgnoreCase (text))
            return id;
    return {};
}

int mutePadSlot (ombrex::StemKind stem, const std::vector<ombrex::StemKind>& loaded, bool stemsLoaded)
{
    if (! stemsLoaded)
        return (int) stem <= (int) ombrex::StemKind::other ? (int) stem : -1;
    const auto at = std::find (loaded.begin(), loaded.end(), stem);
    return at == loaded.end() ? -1 : (int) (at - loaded.begin());
}

double barPhase (const ombrex::BeatGrid& grid, double position)
{
    // A bar is four beats, so at 120 bpm it lasts 2 s and a position 5 s after the first beat
    // gives x = 2.5, phase 0.5. Taking the floor keeps positions before the first beat in range: x
    // = -0.25 gives 0.75.
    const double x = (position - grid.firstBeat) / (60.0 / grid.bpm * 4.0);
    return x - std::floor (x);
}

double phaseOffsetMs (const PhaseInput& a, const PhaseInput& b, double sampleRate)
{
    const auto t = std::max (a.clock.sampleTime, b.clock.sampleTime);
    double fraction[2] {}, secondsPerBeat[2] {};
    const PhaseInput* decks[2] { &a, &b };
    for (int d = 0; d < 2; ++d)
    {
        const auto& c = decks[d]->clock;
        // The clock that was published earlier is run forward at its own rate, so both beats are
        // read at one moment.
        const double p = c.position + (double) (t - c.sampleTime) / sampleRate * c.rate;
        const double beat = decks[d]->grid.beatAt (p);
        fraction[d] = beat - std::floor (beat);
        secondsPerBeat[d] = decks[d]->grid.secondsPerBeatAt (p) / c.rate;
    }
    // Fractions 0.05 and 0.95 differ by -0.9, which wraps to 0.1: A is a tenth of a beat ahead
    // across the beat line.
    double diff = fraction[0] - fraction[1];
    if (diff > 0.5)
        diff -= 1.0;
    else if (diff < -0.5)
        diff += 1.0;
    return diff * secondsPerBeat[0] * 1000.0;
}

double skipTarget (const ombrex::MixTimeline& timeline, int item, int transition, double lead, double rate)
{
    const auto& it = timeline.items()[(size_t) item];
    const double trackTime =
        (timeline.transitions()[(size_t) transition].startBar - it.gridBar) * 4.0 * 60.0 / it.bpm + it.firstBeat;
    // The lead is real time, so at rate 1.1 a lead of 10 s uses up 11 s of the track.
    return std::max (0.0, trackTime - lead * rate);
}

void reshapeTransitions (ombrex::Mix& mix, const juce::String& presetRaw, int bars, bool follow)
{
    if (const auto preset = ombrex::presetFromRaw (presetRaw.toStdString()))
        for (auto& e : mix.entries)
            e.transition = ombrex::TransitionSpec (*preset, std::nullopt, e.transition.tempoMode);
    // This follows the preset step because that step replaces the whole transition, its length
    // included.
    if (bars > 0)
        for (auto& e : mix.entries)
            e.transition.bars = bars;
    if (follow)
        mix.followTempo = true;
}

bool silenceFirstVocals (ombrex::Mix& mix)
{
    if (mix.entries.empty())
        return false;
    auto& first = mix.entries.front();
    auto lanes = first.stemAutomation;
    lanes[ombrex::StemKind::vocals] = ombrex::StemAutomation ({ { 0.0, 0.0 } });
    first.setAutomation (lanes);
    return true;
}
}
