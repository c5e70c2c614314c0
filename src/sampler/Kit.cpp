/*
 * Gives a kit its starting state, recalls scenes into it and turns its settings into the forms
 * other code takes: a packed word per step lock, a bit mask of the banks that play, and display
 * text. Apart from the constructor and apply, the functions change nothing and work from their
 * arguments, the kit's values and fixed tables. The tables are read by enum value or slot number,
 * so their order has to follow the declarations in Kit.h. Modulation targets carry one flat index;
 * targetName takes it apart into bank, pad, knob or slot, clampTargetIndex bounds it, and
 * targetInRange is built on that clamp.
 */
#include "sampler/Kit.h"
#include "analysis/MusicalKey.h"
#include <algorithm>
#include <cmath>

namespace ombrex::sampler
{
namespace arp
{
// The position in each table is the enum value: the kit writer indexes by it and the reader casts
// the found position back. Reordering a table without its enum would give stored kits another
// meaning.
const char* const patternKeys[patternCount] = { "up",       "down",    "updown", "random", "played",     "chord",
                                                "converge", "diverge", "pinky",  "thumb",  "updown_ends" };
const char* const rateTexts[rateCount] = { "1/4", "1/8", "1/16", "1/32", "1/4T", "1/8T", "1/16T" };
const char* const scaleKeys[scaleCount] = { "chromatic",        "major",  "minor",          "dorian",
                                            "phrygian",         "lydian", "mixolydian",     "minor_pentatonic",
                                            "major_pentatonic", "blues",  "harmonic_minor", "melodic_minor" };
// Runs parallel to scaleKeys, so both must be changed together.
const char* const scaleNames[scaleCount] = { "Chromatic",        "Major",  "Minor",          "Dorian",
                                             "Phrygian",         "Lydian", "Mixolydian",     "Minor pentatonic",
                                             "Major pentatonic", "Blues",  "Harmonic minor", "Melodic minor" };
}

// Each field is shifted to start at 0 and gets just enough bits for its range: pitch 0..24 takes
// bits 0 to 4, filter 0..200 takes bits 5 to 12, len 0..383 takes bits 39 to 47. Clamping first
// keeps a stray value from spilling into its neighbour. The cast to 64 bits must come before the
// shifts, which go past bit 31. A default len of 24 is stored as 23.
uint64_t StepLock::pack() const noexcept
{
    auto field = [] (int value, int lo, int hi, int offset) { return (uint64_t) (std::clamp (value, lo, hi) + offset); };
    return field (pitch, -12, 12, 12) | field (filter, -100, 100, 100) << 5 | field (pan, -100, 100, 100) << 13
        | field (fx, 0, 100, 0) << 21 | field (chance, 0, 100, 0) << 28 | field (ratchet, 1, 4, -1) << 35
        | field (when, 0, 2, 0) << 37 | field (len, 1, 384, -1) << 39 | field (nudge, -11, 11, 11) << 48;
}

Kit::Kit() : buses (defaultBuses())
{
    // Keeps the rule that a kit has at least one bank.
    banks.emplace_back();
}

std::array<Bus, busCount> Kit::defaultBuses()
{
    std::array<Bus, busCount> result;
    for (int i = 0; i < busCount; ++i)
        result[(size_t) i].name = defaultBusName (i);
    return result;
}

// The name is set aside because the whole bus is overwritten, and an empty scene slot has empty
// names. scene.used is not looked at, so applying an empty slot puts buses, master and modulators
// back to their defaults.
void Kit::apply (const Scene& scene)
{
    for (size_t i = 0; i < buses.size(); ++i)
    {
        auto name = buses[i].name;
        buses[i] = scene.buses[i];
        buses[i].name = std::move (name);
    }
    master = scene.master;
    mods = scene.mods;
}

// With bank 2 selected and bank 0 a layer the mask is 1 + 4 = 5. A selected index outside the
// banks sets no bit, leaving just the layers.
uint32_t Kit::patternBanks (int selectedBank) const noexcept
{
    uint32_t mask = 0;
    const int count = std::min ((int) banks.size(), maxBanks);
    for (int j = 0; j < count; ++j)
        if (j == selectedBank || banks[(size_t) j].layer)
            mask |= 1u << j;
    return mask;
}

juce::String Kit::targetName (const ModTarget& target) const
{
    const int i = target.index;
    auto bankLetter = [] (int bank) {
        return juce::String::charToString ((juce::juce_wchar) ('A' + std::min (bank, maxBanks - 1)));
    };
    switch (target.kind)
    {
        case ModTargetKind::none:
            return "No target";
        case ModTargetKind::padPitch:
        case ModTargetKind::padCutoff:
        case ModTargetKind::padResonance:
        case ModTargetKind::padPan:
        case ModTargetKind::padLevel:
        {
            // Indexed by the distance from the first kind of the group, so the words must keep the
            // order of the enum and the group must stay contiguous; the bus words below work the
            // same way.
            static const char* const words[] = { "pitch", "cutoff", "resonance", "pan", "level" };
            const int pad = std::max (i, 0);
            return bankLetter (pad / padsPerBank) + juce::String (pad % padsPerBank + 1) + " "
                + words[(int) target.kind - (int) ModTargetKind::padPitch];
        }
        case ModTargetKind::busLow:
        case ModTargetKind::busMid:
        case ModTargetKind::busHigh:
        case ModTargetKind::busLevel:
        case ModTargetKind::busPan:
        {
            static const char* const words[] = { " low", " mid", " high", " level", " pan" };
            return buses[(size_t) std::clamp (i, 0, busCount - 1)].name + words[(int) target.kind - (int) ModTargetKind::busLow];
        }
        case ModTargetKind::effectAmount:
        {
            // Index 4 is bus 4 / 3 = 1, slot 4 % 3 = 1, shown as "FX 2" after the bus name,
            // followed by the caption of that effect's amount knob.
            const int index = std::max (i, 0);
            const int bus = std::min (index / chainLength, busCount - 1);
            const int slot = index % chainLength;
            const auto& b = buses[(size_t) bus];
            return b.name + " FX " + juce::String (slot + 1) + " "
                + effectParamNames (b.chain[(size_t) slot].kind).first.toLowerCase();
        }
        case ModTargetKind::instParam:
        {
            // The reverse of bank × 128 + pad × 8 + knob: 285 gives knob 5, pad 35 % 16 = 3 and
            // bank 2, so "C4 knob 6". The knob's caption replaces the number if the bank exists,
            // the pad plays an instrument and its engine has that knob.
            const int index = std::max (i, 0);
            const int knob = index % knobCount;
            const int pad = (index / knobCount) % padsPerBank;
            const int bank = index / (padsPerBank * knobCount);
            juce::String label = "knob " + juce::String (knob + 1);
            if (bank < (int) banks.size())
            {
                const auto& p = banks[(size_t) bank].pads[(size_t) pad];
                const auto& list = inst::params (p.engine);
                if (p.instrument && knob < (int) list.size())
                    label = juce::String (list[(size_t) knob].name).toLowerCase();
            }
            return bankLetter (bank) + juce::String (pad + 1) + " " + label;
        }
        case ModTargetKind::rackLevel:
            return rackName (std::clamp (i, 0, rackSlotCount - 1)) + " level";
    }
    return {};
}

int clampTargetIndex (ModTargetKind kind, int index) noexcept
{
    switch (kind)
    {
        case ModTargetKind::padPitch:
        case ModTargetKind::padCutoff:
        case ModTargetKind::padResonance:
        case ModTargetKind::padPan:
        case ModTargetKind::padLevel:
            return std::clamp (index, 0, maxPadIndex);
        case ModTargetKind::busLow:
        case ModTargetKind::busMid:
        case ModTargetKind::busHigh:
        case ModTargetKind::busLevel:
        case ModTargetKind::busPan:
            return std::clamp (index, 0, busCount - 1);
        case ModTargetKind::effectAmount:
            return std::clamp (index, 0, busCount * chainLength - 1);
        case ModTargetKind::instParam:
            return std::clamp (index, 0, maxBanks * padsPerBank * knobCount - 1);
        case ModTargetKind::rackLevel:
            return std::clamp (index, 0, rackSlotCount - 1);
        case ModTargetKind::none:
            break;
    }
    return -1;
}

// The test for a negative index matters for a kind outside the enum: the clamp returns -1 there,
// which would equal an index of -1.
bool targetInRange (const ModTarget& target) noexcept
{
    return target.kind != ModTargetKind::none && target.index >= 0
        && clampTargetIndex (target.kind, target.index) == target.index;
}

juce::String effectName (EffectKind kind)
{
    static const char* const names[] = { "Empty", "Filter",      "Drive",          "Compressor", "Chorus", "Phaser",
                                         "Crush", "Tape wobble", "Gate / stutter", "Echo",       "Reverb" };
    const int k = (int) kind;
    return k >= 0 && k < effectKindCount ? juce::String (names[k]) : juce::String();
}

std::pair<juce::String, juce::String> effectParamNames (EffectKind kind)
{
    static const char* const names[][2] = { { "Amount", "Tone" },    { "Cutoff", "Reso" }, { "Drive", "Tone" },
                                            { "Squash", "Release" }, { "Depth", "Rate" },  { "Depth", "Rate" },
                                            { "Bits", "Rate" },      { "Depth", "Speed" }, { "Depth", "Length" },
                                            { "Repeats", "Time" },   { "Size", "Damping" } };
    const int k = (int) kind;
    if (k < 0 || k >= effectKindCount)
        return {};
    return { names[k][0], names[k][1] };
}

juce::String rackName (int slot)
{
    static const char* const names[] = { "Filter", "Echo", "Reverb", "Crush" };
    return names[std::clamp (slot, 0, rackSlotCount - 1)];
}

juce::String rackId (int slot)
{
    return rackName (slot).toLowerCase();
}

juce::String defaultBusName (int bus)
{
    static const char* const names[] = { "Drums", "Bass", "Music", "Vox" };
    return names[std::clamp (bus, 0, busCount - 1)];
}

// Tries a straight value, then a dotted one, then falls back to plain beats. 0.25 gives 4 / 0.25 =
// 16, so "1/16"; 1.5 gives 2.67, not whole, but 4 / (1.5 / 1.5) = 4, so "1/4."; 2.5 fits neither.
// The negated comparison also turns away NaN, and the upper bound keeps huge or infinite quotients
// out of the integer cast.
juce::String noteName (double beats)
{
    constexpr double tolerance = 0.000001;
    if (! (beats > 0.0))
        return {};
    if (std::abs (beats - 4.0) < tolerance)
        return "1 bar";
    const double straight = 4.0 / beats;
    const double n = std::round (straight);
    constexpr double largest = 1.0e15; // beyond this a length has no note value worth naming
    if (n < largest && std::abs (straight - n) < tolerance)
        return "1/" + juce::String ((juce::int64) n);
    const double dotted = 4.0 / (beats / 1.5);
    const double m = std::round (dotted);
    if (m < largest && std::abs (dotted - m) < tolerance)
        return "1/" + juce::String ((juce::int64) m) + ".";
    return juce::String (beats, 2) + " beats";
}

// Trimming and upper case let typed text such as " 8a" match.
std::optional<int> tonic (const juce::String& keyText)
{
    if (const auto key = MusicalKey::fromCamelot (keyText.trim().toUpperCase().toStdString()))
        return key->pitchClass;
    return std::nullopt;
}
}
