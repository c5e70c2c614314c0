#pragma once
#include "midi/ControllerModel.h"
#include <cstdint>
#include <map>
#include <vector>

/** The built-in controller presets: the record, the builders the preset functions
    use, the device-name matching rule and the catalogue. Built once, then read only. */
namespace ombrex::midi
{
/** One light-table entry: the control change that switches a button's light. */
struct Light
{
    int channel = 0;
    int code = 0;
    int onController = 74;
    int offController = 75;

    /// The three bytes that switch the light on or off.
    std::vector<uint8_t> message (bool on) const;
};

/** A built-in preset: the mapping, the words that recognise the device and the
    messages the device needs from the program. */
struct Preset
{
    juce::String name;
    juce::StringArray matchNames;
    juce::StringArray exclusionNames;
    Mapping mapping;
    std::vector<uint8_t> startupSysEx;
    std::vector<uint8_t> periodicSysEx;
    int periodMs = 0;
    std::map<Control, Light> lightTable;
    std::vector<std::vector<uint8_t>> shortMessages;

    /// Whether this preset serves a device of that name (exclusion words first;
    /// case-insensitive substrings; an empty word is in every name).
    bool serves (const juce::String& deviceName) const;
};

/// The 23 built-in presets in matching order; built on the first call (any thread).
const std::vector<Preset>& presets();
/// The first preset of the catalogue that serves the device, or null.
const Preset* presetFor (const juce::String& deviceName);
/// The preset of that exact name, or null.
const Preset* presetNamed (const juce::String& name);

namespace presets_detail
{
/** A mapping under construction; add keeps one binding per control. */
struct Builder
{
    Mapping mapping;

    Builder() = default;
    explicit Builder (const juce::String& name)
    {
        mapping.name = name;
        mapping.multi = true;
    }
    void add (Control control, Action::Type type, int deck = 0, int param = 0, Encoding encoding = Encoding::absolute,
              bool invert = false);
};

/** The Denon builder: bindings plus a light table and short device messages. */
struct DenonBuilder : Builder
{
    /// A binding with a light on the control's channel.
    void lit (Control control, Action::Type type, int deck, int param, int code, int on = 74, int off = 75);
    /// The short message B0|channel 4A value.
    void request (int channel, int value);
    Preset preset (const juce::String& name, juce::StringArray matchNames, juce::StringArray exclusionNames);

    /// The lights so far, by control.
    const std::map<Control, Light>& lights() const noexcept { return lightTable; }
    /// The short messages so far, in request order.
    const std::vector<std::vector<uint8_t>>& messages() const noexcept { return shortMessages; }

private:
    std::map<Control, Light> lightTable;
    std::vector<std::vector<uint8_t>> shortMessages;
};

/** The parameters of the classic Denon layout (pairs indexed by deck). */
struct DenonClassic
{
    std::array<int, 2> deckChannel {};
    std::vector<int> mixerChannels;
    std::array<int, 2> stripCC {};
    std::array<int, 2> cueNote {};
    std::array<int, 2> cueLight {};
    std::vector<int> jogCCs;
    std::vector<int> shiftNotes;
    bool litPlay = true;
    bool headphoneKnobs = true;
    bool requestOnConnect = false;
};

inline Control note (int channel, int number)
{
    return { Control::note, channel, number };
}
inline Control cc (int channel, int number)
{
    return { Control::cc, channel, number };
}
inline Control bend (int channel)
{
    return { Control::pitchBend, channel, 0 };
}

void pioneerCommon (Builder& builder, bool withHeadphoneLevel);
void pioneerHotCuePads (Builder& builder, int deck, int padChannel, int shiftChannel, int deleteOffset);
void loopAndStemPads (Builder& builder, int deck, int padChannel, int loopBase, int stemBase);
Mapping pioneer (const juce::String& name, bool isFlx4);
Mapping pioneer200();
Mapping flx2();
Mapping sb3();
Mapping rev1();
Mapping inpulse200();
Mapping inpulse300or500 (bool is500);
Mapping gamepad (const juce::String& name);
Preset denonClassic (const juce::String& name, juce::StringArray matchNames, juce::StringArray exclusionNames,
                     const DenonClassic& layout);
Preset mc4000();
Preset mcx8000();
Preset hc4500();
Preset dnSc2000();
Preset scPlayer (bool sc3900);
Preset dnSPlayer (bool s3700);
}
}
