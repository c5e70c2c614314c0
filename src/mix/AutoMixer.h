#pragma once
#include "core/JuceBase.h"
#include "analysis/MusicalKey.h"
#include <optional>
#include <vector>

namespace ombrex
{
/** One track (or mix entry) to be put in order. */
struct MixCandidate
{
    juce::String id;               ///< returned unchanged
    std::optional<double> bpm;     ///< empty when the track has no tempo
    std::optional<MusicalKey> key; ///< empty when the track has no key
    double energy = 0.0;

    bool operator== (const MixCandidate&) const = default;
};

/** Puts tracks into a playing order that keeps key changes, tempo changes and
    drops in energy small: a first track, then greedily the cheapest next one.
    Pure functions; message thread in practice, safe on any. */
struct AutoMixer
{
    /// Every candidate exactly once, in playing order. The candidate whose id is
    /// first (the first such one) starts; otherwise the lowest tempo, then the
    /// lowest energy, then input order.
    static std::vector<MixCandidate> order (std::vector<MixCandidate> candidates,
                                            const std::optional<juce::String>& first = std::nullopt);

    /// The cost of playing next after last: key distance, tempo change and energy drop.
    static double cost (const MixCandidate& last, const MixCandidate& next);
};
}
