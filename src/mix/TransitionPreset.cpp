/*
 * Translates transition presets and tempo modes to and from their stored words, and gives presets
 * their default length and title. The enum's number is the index into the parallel tables, so a
 * new or reordered value must change the tables and the hard-coded counts together.
 */
#include "mix/TransitionPreset.h"

namespace ombrex
{
namespace
{
constexpr const char* presetWords[] = { "blend", "bassSwap", "vocalOut", "drumSwap", "echoOut", "cut" };
constexpr int presetBars[] = { 16, 16, 8, 8, 4, 1 };
constexpr const char* rampWords[] = { "ramp", "instant", "hold" };

// Guards the table lookups below: a value cast from an arbitrary number, such as 9, would
// otherwise index past the end.
bool isKnown (TransitionPreset preset) noexcept
{
    return (int) preset >= 0 && (int) preset < 6;
}
}

std::optional<TransitionPreset> presetFromRaw (const std::string& text)
{
    for (int i = 0; i < 6; ++i)
        if (text == presetWords[i])
            return (TransitionPreset) i;
    return std::nullopt;
}

const char* presetRawValue (TransitionPreset preset) noexcept
{
    return presetWords[isKnown (preset) ? (int) preset : (int) TransitionPreset::bassSwap];
}

int presetDefaultBars (TransitionPreset preset) noexcept
{
    return isKnown (preset) ? presetBars[(int) preset] : 16;
}

const char* presetTitle (TransitionPreset preset) noexcept
{
    static const char* const titles[] { "Blend", "Bass swap", "Vocal out", "Drum swap", "Echo out", "Cut" };
    return titles[isKnown (preset) ? (int) preset : 1];
}

const char* rampModeRawValue (TempoMatcher::RampMode mode) noexcept
{
    const auto index = (int) mode;
    return rampWords[(index >= 0 && index < 3) ? index : 0];
}

// The match is exact, so "Ramp" or "ramp " gives an empty result.
std::optional<TempoMatcher::RampMode> rampModeFromRaw (const std::string& text)
{
    for (int i = 0; i < 3; ++i)
        if (text == rampWords[i])
            return (TempoMatcher::RampMode) i;
    return std::nullopt;
}
}
