#pragma once
#include "core/JuceBase.h"
#include "mix/GainCurve.h"
#include "mix/TransitionPreset.h"
#include "analysis/TempoMatcher.h"
#include "core/StemKind.h"
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrex
{
/** The effect parameters an entry can have a drawn lane for. */
enum class AutoParam
{
    volume = 0,
    pan = 1,
    filter = 2,
    echo = 3,
    reverb = 4,
    crush = 5
};

/// The stored word of a parameter ("volume"); values out of range give "volume".
const char* autoParamRawValue (AutoParam param) noexcept;
/// The parameter named by exactly this word (case-sensitive); empty for any other text.
std::optional<AutoParam> autoParamFromRaw (std::string_view text);
/// The parameter's label in lanes ("Volume").
const char* autoParamLabel (AutoParam param) noexcept;

/// A fresh random identifier in upper-case dashed UUID form, as mixes and entries use.
juce::String newMixIdentifier();

/** The transition from one mix entry into the next: a preset, its length in bars
    on the mix grid, how the tempo moves across it, and the gain curve of each stem
    of the outgoing and incoming track. A plain value. */
struct TransitionSpec
{
    TransitionPreset preset = TransitionPreset::bassSwap;
    int bars = 16;
    TempoMatcher::RampMode tempoMode = TempoMatcher::RampMode::ramp;
    std::map<StemKind, GainCurve> outgoing;
    std::map<StemKind, GainCurve> incoming;
    bool isCustom = false;

    /// A bass swap of its default length with a tempo ramp and the bass-swap curves.
    TransitionSpec();
    /// Made from a preset: the given length unchanged (neither clamped nor checked),
    /// or the preset's default length; the preset's curves; not custom.
    TransitionSpec (TransitionPreset presetToUse, std::optional<int> barCount, TempoMatcher::RampMode mode);

    bool operator== (const TransitionSpec&) const = default;
};

/** One track in a mix, with the transition into the next entry and the user's
    stem levels, drawn lanes and cue points. The same track may appear in several
    entries; the entry id tells them apart. A plain value. */
struct MixEntry
{
    juce::String id;
    juce::String track;
    TransitionSpec transition;
    int offsetBars = 0;                                ///< whole bars later (+) or earlier (-) than its automatic place
    std::map<StemKind, double> stemGains;              ///< a stem without a value plays at 1
    std::map<StemKind, StemAutomation> stemAutomation; ///< drawn level lanes
    std::map<AutoParam, StemAutomation> automation;    ///< drawn effect lanes
    std::optional<double> cueIn;                       ///< track bars from the first beat
    std::optional<double> cueOut;                      ///< track bars from the first beat
    bool joined = false;                               ///< continues the previous entry without a transition

    /// A new entry for a track appended to a mix: a fresh id, a bass swap of its
    /// default length with a tempo ramp, no offset, levels, lanes or cues.
    static MixEntry forTrack (const juce::String& trackId);

    /// Replaces the stem lanes by the given ones that have at least one dot; the
    /// effect lanes are left alone.
    void setAutomation (const std::map<StemKind, StemAutomation>& lanes);

    bool operator== (const MixEntry&) const = default;
};

/** A named, ordered list of library tracks joined by transitions. A plain value:
    a copy shares nothing, so a render thread's copy never sees later edits. */
struct Mix
{
    juce::String id;
    juce::String name;
    double masterBPM = 124.0;
    bool followTempo = false;  ///< the master tempo follows each track's own tempo
    juce::int64 createdAt = 0; ///< milliseconds since 1970-01-01 UTC
    std::vector<MixEntry> entries;

    bool operator== (const Mix&) const = default;
};
}
