#pragma once
#include "analysis/BeatGrid.h"
#include "analysis/Waveform.h"
#include <utility>
#include <vector>

namespace ombrex
{
/** The coarse form of a dance track (intro, breakdowns, drops, outro) read from its
    overview waveform and beat grid in 8-bar phrases, and the named cue points made
    from it. Pure functions, safe on any thread. */
namespace Structure
{
enum Kind
{
    intro = 0,
    breakdown = 1,
    drop = 2,
    outro = 3,
    other = 4
};

struct Section
{
    double time = 0.0; ///< seconds: the grid time of the section's first bar
    int bar = 0;       ///< first bar, counted from the grid's first beat; a multiple of 8
    int kind = other;

    bool operator== (const Section&) const = default;
};

/// The track's sections in time order. The phrase length is always 8 bars; the
/// argument is kept for callers that pass it.
std::vector<Section> sections (const Waveform& waveform, const BeatGrid& grid, int phraseBars = 8);

/// At most n named cue points (seconds, name): "Start", "Drop", "Drop 2" …, "Break",
/// "Outro"; in time order, except that a kept "Outro" is always last.
std::vector<std::pair<double, juce::String>> autoCues (const Waveform& waveform, const BeatGrid& grid, int n);
}
}
