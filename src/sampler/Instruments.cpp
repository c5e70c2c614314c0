/*
 * Keeps the fixed data of the instrument engines: their knobs with captions and defaults, their
 * presets and their names, in tables indexed by the engine's number. params() is the base, as
 * defaultPatch() fills a patch from it and presets() lays each recipe over such a patch. Lookups
 * check the number first, so one outside the list gives an empty result.
 */
#include "sampler/Instruments.h"
#include <algorithm>

namespace ombrex::inst
{
namespace
{
// An Engine cast from an integer can hold a number without an enumerator, so both ends are checked
// before it is used as an index.
bool valid (Engine engine) noexcept
{
    return (int) engine >= 0 && (int) engine < engineCount;
}

struct PresetRecipe
{
    const char* name;
    // By position, in the order of the engine's list in params().
    std::vector<float> knobs;
};
}

const std::vector<ParamInfo>& params (Engine engine)
{
    // The rows must follow the order of Engine. A knob's place in its row is its index in
    // Patch::knobs, and the presets and drum kits rely on it, so a knob inserted in the middle
    // would shift their values.
    static const std::array<std::vector<ParamInfo>, engineCount> lists { {
        { { "Wave", 0.0f },
          { "Cutoff", 0.35f },
          { "Reso", 0.4f },
          { "Env", 0.5f },
          { "Decay", 0.35f },
          { "Drive", 0.3f },
          { "Glide", 0.1f } },
        { { "Wave", 0.0f },
          { "Detune", 0.25f },
          { "Cutoff", 0.55f },
          { "Reso", 0.2f },
          { "Attack", 0.05f },
          { "Release", 0.35f } },
        { { "Ratio", 0.2f },
          { "Index", 0.4f },
          { "Index decay", 0.4f },
          { "Feedback", 0.1f },
          { "Attack", 0.02f },
          { "Release", 0.3f } },
        { { "Position", 0.3f }, { "Pos env", 0.3f }, { "Cutoff", 0.7f }, { "Attack", 0.02f }, { "Release", 0.3f } },
        { { "Material", 0.3f }, { "Brightness", 0.5f }, { "Decay", 0.5f }, { "Hardness", 0.5f } },
        { { "Tone", 0.5f }, { "Noise", 0.3f }, { "Decay", 0.3f }, { "Pitch drop", 0.4f } },
        { { "Pitch", 0.4f }, { "Punch", 0.6f }, { "Decay", 0.5f }, { "Click", 0.3f }, { "Drive", 0.3f } },
        { { "Tone", 0.5f }, { "Snappy", 0.6f }, { "Decay", 0.4f }, { "Colour", 0.5f } },
        { { "Spread", 0.5f }, { "Decay", 0.4f }, { "Colour", 0.5f } },
        { { "Decay", 0.2f }, { "Tone", 0.6f }, { "Open", 0.0f } },
        { { "Tone", 0.5f }, { "Decay", 0.3f } },
        { { "Pitch", 0.4f }, { "Decay", 0.5f }, { "Sweep", 0.4f } },
        { { "Pitch", 0.5f }, { "Decay", 0.6f }, { "Brightness", 0.5f } },
    } };
    // A static empty list, because the function returns a reference that has to outlive the call.
    static const std::vector<ParamInfo> none;
    return valid (engine) ? lists[(size_t) engine] : none;
}

Patch defaultPatch (Engine engine)
{
    Patch patch;
    patch.engine = engine;
    const auto& list = params (engine);
    // Stops at the shorter of the list and the patch; slots past the engine's last knob keep the
    // value a new Patch has. An invalid engine has an empty list, so nothing is set.
    for (size_t k = 0; k < list.size() && k < (size_t) knobCount; ++k)
        patch.knobs[k] = list[k].defaultValue;
    return patch;
}

// The recipes are kept, but the patches are built anew at each call, so the caller owns the
// result.
std::vector<Preset> presets (Engine engine)
{
    static const std::array<std::vector<PresetRecipe>, engineCount> recipes { {
        { { "Round", { 0, 0.3f, 0.3f, 0.4f, 0.4f, 0.2f, 0.1f } },
          { "Acid", { 0, 0.2f, 0.85f, 0.8f, 0.3f, 0.5f, 0.2f } },
          { "Square", { 1, 0.4f, 0.2f, 0.3f, 0.5f, 0.3f, 0 } } },
        { { "Warm pad", { 0, 0.3f, 0.45f, 0.15f, 0.5f, 0.6f } },
          { "Stab", { 0.5f, 0.2f, 0.6f, 0.3f, 0, 0.15f } },
          { "Soft keys", { 1, 0.1f, 0.4f, 0.1f, 0.02f, 0.4f } } },
        { { "E piano", { 0.13f, 0.35f, 0.5f, 0, 0, 0.4f } },
          { "Bell", { 0.6f, 0.6f, 0.3f, 0, 0, 0.6f } },
          { "Growl", { 0.05f, 0.8f, 0.7f, 0.4f, 0, 0.2f } } },
        { { "Sweep", { 0.1f, 0.7f, 0.7f, 0.1f, 0.4f } }, { "Hollow", { 0.85f, 0, 0.5f, 0.05f, 0.3f } } },
        { { "Marimba", { 0.1f, 0.4f, 0.4f, 0.6f } },
          { "Vibes", { 0.6f, 0.5f, 0.8f, 0.3f } },
          { "Glass", { 0.9f, 0.8f, 0.6f, 0.4f } } },
        { { "Conga", { 0.45f, 0.1f, 0.35f, 0.3f } },
          { "Shaker", { 0.8f, 0.95f, 0.15f, 0 } },
          { "Zap", { 0.7f, 0.05f, 0.25f, 0.95f } } },
        { { "Punchy", { 0.4f, 0.7f, 0.4f, 0.4f, 0.3f } },
          { "Long sub", { 0.2f, 0.5f, 0.9f, 0.1f, 0.2f } },
          { "Dusty", { 0.45f, 0.5f, 0.35f, 0.2f, 0.7f } } },
        { { "Crack", { 0.6f, 0.8f, 0.3f, 0.7f } }, { "Fat", { 0.35f, 0.5f, 0.6f, 0.4f } } },
        { { "Tight", { 0.3f, 0.3f, 0.6f } }, { "Wide", { 0.8f, 0.6f, 0.4f } } },
        { { "Closed", { 0.15f, 0.65f, 0 } }, { "Open", { 0.6f, 0.6f, 1 } }, { "Dark", { 0.25f, 0.3f, 0 } } },
        { { "Click", { 0.6f, 0.2f } }, { "Wood", { 0.35f, 0.4f } } },
        { { "Low", { 0.2f, 0.6f, 0.4f } }, { "Mid", { 0.45f, 0.5f, 0.4f } }, { "High", { 0.7f, 0.45f, 0.4f } } },
        { { "Bright", { 0.6f, 0.7f, 0.8f } }, { "Soft", { 0.4f, 0.5f, 0.3f } } },
    } };
    std::vector<Preset> result;
    if (! valid (engine))
        return result;
    for (const auto& recipe : recipes[(size_t) engine])
    {
        // Each recipe now sets all the knobs of its engine; the defaults would show through for a
        // knob added to the end of params() but not here.
        auto patch = defaultPatch (engine);
        std::copy_n (recipe.knobs.begin(), std::min (recipe.knobs.size(), (size_t) knobCount), patch.knobs.begin());
        result.push_back ({ recipe.name, patch });
    }
    return result;
}

juce::String engineName (Engine engine)
{
    // In the order of Engine. The check below compares with engineCount and not with this array's
    // length, so a new engine needs its name here as well.
    static const char* const names[] = { "Bass",  "Poly", "FM",   "Wave", "Mallet", "Perc", "Kick",
                                         "Snare", "Clap", "Hats", "Rim",  "Tom",    "Bell" };
    return valid (engine) ? juce::String (names[(int) engine]) : juce::String();
}

// Makes "Index decay" into "index_decay", so a new caption also means a new key. Several engines
// have a "Decay" knob; a key identifies a knob only together with its engine.
juce::String paramKey (const char* caption)
{
    return juce::String (caption).toLowerCase().replaceCharacter (' ', '_');
}
}
