#pragma once
#include "generator/Generate.h"

namespace test
{
/// A pad with a sample id (so it has a sound) and a name.
inline ombrex::sampler::Pad soundPad (const juce::String& name, const juce::String& sample = {})
{
    ombrex::sampler::Pad pad;
    pad.name = name;
    pad.sample = sample.isEmpty() ? name.toLowerCase().replaceCharacter (' ', '_') + ".wav" : sample;
    return pad;
}

/// A one-bank kit whose first pads carry the given names (each with its own sample).
inline ombrex::sampler::Kit namedKit (std::initializer_list<const char*> names, int length = 16)
{
    ombrex::sampler::Kit kit;
    int p = 0;
    for (auto* name : names)
        kit.banks[0].pads[(size_t) p++] = soundPad (name);
    kit.banks[0].length = length;
    return kit;
}

/// The usual six-piece drum kit on pads 0..5.
inline ombrex::sampler::Kit drumKit (int length = 16)
{
    return namedKit ({ "Kick", "Snare", "Clap", "Hat", "Open Hat", "Perc" }, length);
}

/// Every byte of two banks' patterns and locks compared (pads and automation too).
inline bool sameBank (const ombrex::sampler::Bank& a, const ombrex::sampler::Bank& b)
{
    return a == b;
}

inline int rowHits (const ombrex::sampler::Bank& bank, int pad)
{
    int n = 0;
    for (auto v : bank.steps[(size_t) pad])
        n += v != 0 ? 1 : 0;
    return n;
}

/// A row as text: "x" for a step on, "." for off, over the first `length` steps.
inline juce::String rowText (const ombrex::sampler::Bank& bank, int pad, int length)
{
    juce::String s;
    for (int j = 0; j < length; ++j)
        s << (bank.steps[(size_t) pad][(size_t) j] != 0 ? "x" : ".");
    return s;
}
}
