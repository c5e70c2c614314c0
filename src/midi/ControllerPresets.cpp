/*
 * Builds the catalogue of built-in controller presets once and finds the entry for a device by its
 * name. Bindings gather in a Builder; a DenonBuilder also gathers lights and short device
 * messages, and preset packs them into one record. Lookups walk the list from the front and stop
 * at the first hit, so the push order in build is part of the matching rule.
 */
#include "midi/ControllerPresets.h"
#include <algorithm>

namespace ombrex::midi
{
// On and off differ in the controller number, while the light's code travels as the value. With
// the default controllers, code 69 on channel 0 is B0 4A 45 for on and B0 4B 45 for off.
std::vector<uint8_t> Light::message (bool on) const
{
    return { (uint8_t) (0xB0 | juce::jlimit (0, 15, channel)), (uint8_t) ((on ? onController : offController) & 0x7F),
             (uint8_t) (code & 0x7F) };
}

bool Preset::serves (const juce::String& deviceName) const
{
    // An empty word is contained in every name; containsIgnoreCase would say no.
    auto contains = [&] (const juce::String& word) { return word.isEmpty() || deviceName.containsIgnoreCase (word); };
    // Exclusions win over any match, so an empty exclusion word would make the preset serve
    // nothing. An empty match word serves each name that is not excluded, and a preset without
    // match words serves none.
    for (const auto& word : exclusionNames)
        if (contains (word))
            return false;
    for (const auto& word : matchNames)
        if (contains (word))
            return true;
    return false;
}

namespace presets_detail
{
void Builder::add (Control control, Action::Type type, int deck, int param, Encoding encoding, bool invert)
{
    // Mapping::add replaces an earlier binding of the same control, so of two calls for one
    // control the later counts. One action may still have several controls.
    mapping.add ({ control, { type, deck, param }, encoding, invert });
}

void DenonBuilder::lit (Control control, Action::Type type, int deck, int param, int code, int on, int off)
{
    add (control, type, deck, param);
    // Keyed by the whole control, but the light message uses only its channel and the code, not
    // its number. A second call for the control overwrites the entry, just as add replaces the
    // binding.
    lightTable[control] = { control.channel, code, on, off };
}

void DenonBuilder::request (int channel, int value)
{
    // Out-of-range arguments wrap here instead of being clamped: channel 2 with value 200 gives B2
    // 4A 48.
    shortMessages.push_back ({ (uint8_t) (0xB0 | (channel & 0x0F)), 0x4A, (uint8_t) (value & 0x7F) });
}

Preset DenonBuilder::preset (const juce::String& name, juce::StringArray matchNames, juce::StringArray exclusionNames)
{
    mapping.name = name;
    mapping.multi = true;
    Preset p;
    p.name = name;
    p.matchNames = std::move (matchNames);
    p.exclusionNames = std::move (exclusionNames);
    // Copied, not moved, so the builder keeps its bindings, lights and messages after this call.
    p.mapping = mapping;
    p.lightTable = lightTable;
    p.shortMessages = shortMessages;
    return p;
}
}

namespace
{
// Leaves the light table and device messages empty. MidiController::send then lights a button by
// echoing the control's own note or cc number.
Preset record (const juce::String& name, juce::StringArray match, juce::StringArray exclude, Mapping mapping)
{
    Preset p;
    p.name = name;
    p.matchNames = std::move (match);
    p.exclusionNames = std::move (exclude);
    p.mapping = std::move (mapping);
    return p;
}

std::vector<Preset> build()
{
    using namespace presets_detail;
    std::vector<Preset> list;
    list.reserve (23);

    auto ddj400 = record ("Pioneer DDJ-400", { "DDJ-400" }, {}, pioneer ("Pioneer DDJ-400", false));
    ddj400.startupSysEx = { 0xF0, 0x00, 0x40, 0x05, 0x00, 0x00, 0x02, 0x06, 0x00, 0x03, 0x01, 0xF7 };
    list.push_back (std::move (ddj400));

    auto flx4 = record ("Pioneer DDJ-FLX4", { "DDJ-FLX4" }, {}, pioneer ("Pioneer DDJ-FLX4", true));
    flx4.startupSysEx = { 0xF0, 0x00, 0x40, 0x05, 0x00, 0x00, 0x04, 0x05, 0x00, 0x50, 0x02, 0xF7 };
    // Both must start with F0 and end with F7, or MidiController::sendSysEx drops them. The period
    // is counted in 100 ms ticks, so 200 repeats the message on each second tick.
    flx4.periodicSysEx = flx4.startupSysEx;
    flx4.periodMs = 200;
    list.push_back (std::move (flx4));

    list.push_back (record ("Hercules DJControl Inpulse 200", { "Inpulse 200" }, { "MK2", "MkII" }, inpulse200()));
    list.push_back (record ("Pioneer DDJ-200", { "DDJ-200" }, {}, pioneer200()));
    list.push_back (record ("AlphaTheta DDJ-FLX2", { "DDJ-FLX2" }, {}, flx2()));
    list.push_back (record ("Pioneer DDJ-SB3", { "DDJ-SB3" }, {}, sb3()));
    list.push_back (record ("Pioneer DDJ-REV1", { "DDJ-REV1" }, {}, rev1()));
    list.push_back (record ("Hercules DJControl Inpulse 300", { "Inpulse 300" }, { "MK2", "MkII" }, inpulse300or500 (false)));
    list.push_back (record ("Hercules DJControl Inpulse 500", { "Inpulse 500" }, {}, inpulse300or500 (true)));
    list.push_back (mc4000());
    list.push_back (mcx8000());

    DenonClassic mk2;
    mk2.deckChannel = { 0, 1 };
    mk2.mixerChannels = { 0, 1, 2, 3 };
    mk2.stripCC = { 1, 7 };
    mk2.cueNote = { 1, 2 };
    mk2.cueLight = { 69, 75 };
    mk2.jogCCs = { 81, 82 };
    mk2.shiftNotes = { 96, 97 };
    mk2.litPlay = true;
    mk2.headphoneKnobs = true;
    mk2.requestOnConnect = false;
    list.push_back (denonClassic ("Denon DJ MC6000MK2", { "MC6000MK2", "MC6000 MK2", "MC6000 MKII", "MC6000MKII" }, {}, mk2));

    DenonClassic mc6000;
    mc6000.deckChannel = { 0, 2 };
    mc6000.mixerChannels = { 0, 1, 2, 3 };
    mc6000.stripCC = { 7, 12 };
    mc6000.cueNote = { 2, 5 };
    mc6000.cueLight = { 75, 81 };
    mc6000.jogCCs = { 81 };
    mc6000.shiftNotes = { 96, 97 };
    mc6000.litPlay = true;
    mc6000.headphoneKnobs = true;
    mc6000.requestOnConnect = true;
    // "MC6000" is also part of the MK2 names above; the exclusions and the later place both keep
    // those devices off this layout.
    list.push_back (denonClassic ("Denon DJ DN-MC6000", { "MC6000" }, { "MK2", "MKII", "MK 2" }, mc6000));

    DenonClassic mc3000;
    mc3000.deckChannel = { 0, 2 };
    mc3000.mixerChannels = { 0, 1, 2, 3 };
    mc3000.stripCC = { 1, 12 };
    mc3000.cueNote = { 1, 5 };
    mc3000.cueLight = { 69, 81 };
    mc3000.jogCCs = { 81 };
    mc3000.shiftNotes = { 96, 97 };
    mc3000.litPlay = true;
    mc3000.headphoneKnobs = false;
    mc3000.requestOnConnect = true;
    list.push_back (denonClassic ("Denon DJ MC3000", { "MC3000" }, {}, mc3000));

    DenonClassic mc2000;
    mc2000.deckChannel = { 0, 1 };
    mc2000.mixerChannels = { 0, 1 };
    mc2000.stripCC = { 1, 12 };
    mc2000.cueNote = { 1, 5 };
    mc2000.cueLight = { 69, 81 };
    mc2000.jogCCs = { 81, 82, 83 };
    mc2000.shiftNotes = { 96 };
    mc2000.litPlay = false;
    mc2000.headphoneKnobs = true;
    mc2000.requestOnConnect = true;
    list.push_back (denonClassic ("Denon DJ MC2000", { "MC2000" }, {}, mc2000));

    list.push_back (hc4500());
    list.push_back (dnSc2000());
    list.push_back (scPlayer (false));
    list.push_back (scPlayer (true));
    list.push_back (dnSPlayer (true));
    list.push_back (dnSPlayer (false));
    // Must stand before the general game controller entry: GamepadInput puts "Gamepad: " before
    // each pad's name, so that entry would otherwise take these pads too.
    list.push_back (
        record ("Nintendo Switch controllers", { "Nintendo Switch", "Joy-Con" }, {}, gamepad ("Nintendo Switch controllers")));
    list.push_back (record ("Game controller", { "Gamepad: " }, {}, gamepad ("Game controller")));
    return list;
}
}

const std::vector<Preset>& presets()
{
    // The list is never changed afterwards, so pointers into it stay valid and MidiController can
    // compare presets by address.
    static const std::vector<Preset> list = build(); // thread-safe one-time construction
    return list;
}

const Preset* presetFor (const juce::String& deviceName)
{
    for (const auto& p : presets())
        if (p.serves (deviceName))
            return &p;
    return nullptr;
}

const Preset* presetNamed (const juce::String& name)
{
    // Compares case and all, unlike serves. MidiController stores this name in the settings, so
    // renaming a preset cuts the link to mappings saved under the old name.
    for (const auto& p : presets())
        if (p.name == name)
            return &p;
    return nullptr;
}
}
