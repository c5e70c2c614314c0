#pragma once
#include "sampler/Kit.h"
#include "sampler/SamplerJson.h"

/** The JSON records of the kit's sections: a bus chain, a bus with its ducking, an effect
    rack, the master section, a modulator, and the list of saved chains (chains.json).
    Writers set keys in a fixed order; readers start from the defaults, clamp numbers,
    map unknown names to the first value of their kind and never fail. Message thread
    (kit save and load, scenes, chain presets), though nothing here is thread-bound.
    Readers take a framework value or a value of a parsed document (json::In). */
namespace ombrex::sampler
{
juce::var chainToVar (const Chain& chain);
/// The first three elements; slots beyond the array keep the default effect.
Chain chainFromVar (const json::In& value);

juce::var busToVar (const Bus& bus);
/// `position` (the bus's place in the kit) chooses the default name.
Bus busFromVar (const json::In& value, int position);

juce::var rackToVar (const FxRack& rack);
FxRack rackFromVar (const json::In& value);

juce::var masterToVar (const Master& master);
Master masterFromVar (const json::In& value);

juce::var modToVar (const Modulator& mod);
Modulator modFromVar (const json::In& value);

/// The chains.json object: { "chains": [ { "name", "chain" }, … ] }.
juce::var chainPresetsToVar (const std::vector<ChainPreset>& presets);
/// The saved chains in file order; entries without a name are skipped.
std::vector<ChainPreset> chainPresetsFromVar (const json::In& value);

/// The file texts of the effect kinds ("none" … "reverb") and target kinds ("none" …
/// "rackLevel"), also used by the kit's automation lanes.
extern const char* const effectKindKeys[effectKindCount];
extern const char* const targetKindKeys[modTargetKindCount];
}
