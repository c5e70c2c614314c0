/*
 * Translates effect parameters to and from their stored words and builds new identifiers,
 * transitions and entries. One table serves both directions of the translation. A transition made
 * from a preset takes its curves from presetCurves(), so a new entry arrives with a ready bass
 * swap.
 */
#include "mix/Mix.h"

namespace ombrex
{
namespace
{
struct ParamWords
{
    const char* raw;
    const char* label;
};
// Rows are indexed by the numeric value of AutoParam, so their order has to follow the enum, and a
// new row also needs the 6 in wordsFor() and autoParamFromRaw() raised.
constexpr ParamWords paramWords[] = {
    { "volume", "Volume" }, { "pan", "Pan" },       { "filter", "Filter" },
    { "echo", "Echo" },     { "reverb", "Reverb" }, { "crush", "Crush" },
};

const ParamWords& wordsFor (AutoParam param) noexcept
{
    const auto index = (int) param;
    return paramWords[(index >= 0 && index < 6) ? index : 0];
}
}

const char* autoParamRawValue (AutoParam param) noexcept
{
    return wordsFor (param).raw;
}
const char* autoParamLabel (AutoParam param) noexcept
{
    return wordsFor (param).label;
}

std::optional<AutoParam> autoParamFromRaw (std::string_view text)
{
    for (int i = 0; i < 6; ++i)
        if (text == paramWords[i].raw)
            return (AutoParam) i;
    return std::nullopt;
}

juce::String newMixIdentifier()
{
    return juce::Uuid().toDashedString().toUpperCase();
}

//==============================================================================
TransitionSpec::TransitionSpec() : TransitionSpec (TransitionPreset::bassSwap, std::nullopt, TempoMatcher::RampMode::ramp) {}

TransitionSpec::TransitionSpec (TransitionPreset presetToUse, std::optional<int> barCount, TempoMatcher::RampMode mode)
    : preset (presetToUse), bars (barCount.has_value() ? *barCount : presetDefaultBars (presetToUse)), tempoMode (mode)
{
    presetCurves (preset, outgoing, incoming);
}

//==============================================================================
MixEntry MixEntry::forTrack (const juce::String& trackId)
{
    MixEntry e;
    e.id = newMixIdentifier();
    e.track = trackId;
    return e;
}

void MixEntry::setAutomation (const std::map<StemKind, StemAutomation>& lanes)
{
    stemAutomation.clear();
    // Lanes without dots are dropped, so the entry compares equal to one that never had them.
    for (const auto& [stem, lane] : lanes)
        if (! lane.points.empty())
            stemAutomation[stem] = lane;
}
}
