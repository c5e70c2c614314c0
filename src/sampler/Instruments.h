#pragma once
#include <juce_core/juce_core.h>
#include <array>
#include <vector>

/** The built-in instrument engines a pad can play instead of a sample: their names,
    knobs with captions and defaults, and presets. Constants; any thread. */
namespace ombrex::inst
{
/// Engines 0..3 are pitched synthesizers that sound while held; 4..12 are one-shot models.
enum class Engine : int
{
    bass,
    poly,
    fm,
    wave,
    mallet,
    perc,
    kick,
    snare,
    clap,
    hats,
    rim,
    tom,
    bell
};
constexpr int engineCount = 13;
constexpr int knobCount = 8;

/// One instrument sound: an engine and its eight knobs 0..1 (knobs beyond the engine's
/// parameter count are 0).
struct Patch
{
    Engine engine = Engine::bass;
    std::array<float, knobCount> knobs {};

    bool operator== (const Patch&) const = default;
};

struct ParamInfo
{
    const char* name;
    float defaultValue;
};

struct Preset
{
    const char* name;
    Patch patch;
};

/// The engine's knobs in order, with captions and defaults; empty for an engine outside
/// 0..12. Built once on first use; safe to read from any thread, the audio thread included.
const std::vector<ParamInfo>& params (Engine engine);

/// The engine's named presets (a new list each call; empty for an engine outside 0..12).
std::vector<Preset> presets (Engine engine);

/// "Bass", "Poly", "FM", … "Bell"; empty text for an engine outside 0..12.
juce::String engineName (Engine engine);

/// The key under which a knob is stored in a kit file: its caption in lower case with
/// blanks as "_" ("Index decay" → "index_decay").
juce::String paramKey (const char* caption);

/// The engine's defaults in the first knobs, zeros after them.
Patch defaultPatch (Engine engine);
}
