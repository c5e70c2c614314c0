#pragma once
#include "analysis/TempoMatcher.h"
#include <optional>
#include <string>

namespace ombrex
{
/** The shapes a transition between two mix entries can be made from. Stored in
    library.json as its word ("bassSwap"). */
enum class TransitionPreset
{
    blend = 0,
    bassSwap = 1,
    vocalOut = 2,
    drumSwap = 3,
    echoOut = 4,
    cut = 5
};

/// The preset named by exactly this word (case-sensitive, untrimmed); empty for any other text.
std::optional<TransitionPreset> presetFromRaw (const std::string& text);
/// The stored word of a preset; values out of range give "bassSwap".
const char* presetRawValue (TransitionPreset preset) noexcept;
/// Length in bars of a transition made from the preset without an explicit length:
/// 16 for blend, bassSwap and values out of range, 8 for vocalOut and drumSwap,
/// 4 for echoOut, 1 for cut.
int presetDefaultBars (TransitionPreset preset) noexcept;
/// The name the editor shows for a preset ("Bass swap"); values out of range give "Bass swap".
const char* presetTitle (TransitionPreset preset) noexcept;

/// The stored word of a tempo mode ("ramp", "instant", "hold"); values out of range give "ramp".
const char* rampModeRawValue (TempoMatcher::RampMode mode) noexcept;
/// The tempo mode named by exactly this word; empty for any other text.
std::optional<TempoMatcher::RampMode> rampModeFromRaw (const std::string& text);
}
