#pragma once
#include "sampler/Instruments.h"
#include <array>
#include <vector>

/** The eight built-in drum kits: every pad plays an instrument engine with knobs chosen
    for the kit's style, so they need no samples. Constants; any thread. */
namespace ombrex::sampler::kits
{
struct KitPad
{
    juce::String name;
    inst::Engine engine = inst::Engine::kick;
    std::array<float, inst::knobCount> knobs {}; ///< the engine's defaults where the kit sets none
    int choke = 0;                               ///< choke group, 0 = none
    double gain = 1.0;                           ///< linear
    double pan = 0.0;                            ///< -1 left .. 1 right
};

struct DrumKit
{
    juce::String name;        ///< shown in the kit menu
    juce::String key;         ///< lower-case identifier
    std::vector<KitPad> pads; ///< 12, or 13 with a sub kick
};

/// The eight kits in menu order ("Boom" … "Classic analog"); built once on first use.
const std::vector<DrumKit>& all();
}
