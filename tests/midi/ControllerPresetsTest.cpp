// The built-in presets: the catalogue's order, sizes and device messages, device-name
// matching, and for every preset a handful of its real controls with the actions they
// must reach.
#include "midi/ControllerPresets.h"
#include <gtest/gtest.h>
#include <set>

using namespace ombrex::midi;
using namespace ombrex::midi::presets_detail;

namespace
{
// The pointer refers into the preset's own binding list and holds as long as that list is neither
// changed nor destroyed. A control without a binding gives null, which the tests below use to
// assert absence.
const Binding* bindingOf (const Preset& p, Control c)
{
    for (const auto& b : p.mapping.bindings)
        if (b.control == c)
            return &b;
    return nullptr;
}
}

TEST (ControllerPresets, CatalogueOrderSizesAndMessages)
{
    struct Entry
    {
        const char* name;
        size_t bindings, lights, shortMessages;
    };
    // The order is part of the contract, since a device goes to the first preset that serves it.
    // Adding or removing a control in a preset means changing its count here.
    const Entry entries[] = {
        { "Pioneer DDJ-400", 100, 0, 0 },
        { "Pioneer DDJ-FLX4", 100, 0, 0 },
        { "Hercules DJControl Inpulse 200", 73, 0, 0 },
        { "Pioneer DDJ-200", 59, 0, 0 },
        { "AlphaTheta DDJ-FLX2", 80, 0, 0 },
        { "Pioneer DDJ-SB3", 101, 0, 0 },
        { "Pioneer DDJ-REV1", 100, 0, 0 },
        { "Hercules DJControl Inpulse 300", 73, 0, 0 },
        { "Hercules DJControl Inpulse 500", 74, 0, 0 },
        { "Denon DJ MC4000", 69, 0, 0 },
        { "Denon DJ MCX8000", 73, 0, 0 },
        { "Denon DJ MC6000MK2", 132, 54, 0 },
        { "Denon DJ DN-MC6000", 130, 54, 2 },
        { "Denon DJ MC3000", 122, 54, 2 },
        { "Denon DJ MC2000", 80, 36, 2 },
        { "Denon DJ DN-HC4500", 24, 14, 2 },
        { "Denon DJ DN-SC2000", 30, 22, 0 },
        { "Denon DJ SC2900", 38, 24, 2 },
        { "Denon DJ SC3900", 32, 22, 2 },
        { "Denon DJ DN-S3700", 34, 18, 2 },
        { "Denon DJ DN-S1200", 18, 8, 2 },
        { "Nintendo Switch controllers", 20, 0, 0 },
        { "Game controller", 20, 0, 0 },
    };
    const auto& list = presets();
    // Both lists are indexed together below, so a differing length has to end the test first.
    ASSERT_EQ (list.size(), std::size (entries));
    // Repeated calls have to return the same list object, not a fresh copy, so that pointers to
    // presets stay usable between calls.
    EXPECT_EQ (&presets(), &list);
    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto& p = list[i];
        EXPECT_EQ (p.name, entries[i].name);
        EXPECT_EQ (p.mapping.name, p.name);
        EXPECT_TRUE (p.mapping.multi) << p.name;
        EXPECT_EQ (p.mapping.bindings.size(), entries[i].bindings) << p.name;
        EXPECT_EQ (p.lightTable.size(), entries[i].lights) << p.name;
        EXPECT_EQ (p.shortMessages.size(), entries[i].shortMessages) << p.name;
        // Inserting into the set reports false for a control that is already there. With two
        // bindings on one control, a lookup that stops at the first match would never reach the
        // second.
        std::set<Control> controls;
        for (const auto& b : p.mapping.bindings)
            EXPECT_TRUE (controls.insert (b.control).second) << p.name << " binds a control twice";
    }

    // The messages are stored complete, with the opening 0xF0 and closing 0xF7, so the comparison
    // covers the framing as well as the contents.
    const std::vector<uint8_t> ddj400 { 0xF0, 0x00, 0x40, 0x05, 0x00, 0x00, 0x02, 0x06, 0x00, 0x03, 0x01, 0xF7 };
    const std::vector<uint8_t> flx4 { 0xF0, 0x00, 0x40, 0x05, 0x00, 0x00, 0x04, 0x05, 0x00, 0x50, 0x02, 0xF7 };
    EXPECT_EQ (list[0].startupSysEx, ddj400);
    // The first preset sends its message just at startup. The second one repeats the startup
    // message with a period of 200 ms, so its two fields have to hold the same bytes.
    EXPECT_TRUE (list[0].periodicSysEx.empty());
    EXPECT_EQ (list[1].startupSysEx, flx4);
    EXPECT_EQ (list[1].periodicSysEx, flx4);
    EXPECT_EQ (list[1].periodMs, 200);

    // The low half of the first byte is the channel: 0xB0 is a control change on channel 0 and
    // 0xB2 one on channel 2. The four-channel mixers ask on channels 0 and 2, while the MC2000 and
    // the players ask on 0 and 1. The order within a list is compared too.
    const std::vector<std::vector<uint8_t>> mc6000 { { 0xB0, 0x4A, 0x39 }, { 0xB2, 0x4A, 0x39 } };
    const std::vector<std::vector<uint8_t>> mc2000 { { 0xB0, 0x4A, 0x39 }, { 0xB1, 0x4A, 0x39 } };
    const std::vector<std::vector<uint8_t>> players { { 0xB0, 0x4A, 0x3C }, { 0xB1, 0x4A, 0x3C } };
    EXPECT_EQ (presetNamed ("Denon DJ DN-MC6000")->shortMessages, mc6000);
    EXPECT_EQ (presetNamed ("Denon DJ MC2000")->shortMessages, mc2000);
    for (const char* name :
         { "Denon DJ DN-HC4500", "Denon DJ SC2900", "Denon DJ SC3900", "Denon DJ DN-S3700", "Denon DJ DN-S1200" })
        EXPECT_EQ (presetNamed (name)->shortMessages, players) << name;

    // The MC6000MK2's deck A headphone cue on mixer channel 2 lights with 0x50/0x51.
    const auto& cueLight = presetNamed ("Denon DJ MC6000MK2")->lightTable.at (note (2, 1));
    // The note's channel 2 goes into the status byte, giving 0xB2, and the light's code 0x45 comes
    // last. Between on and off just the middle byte differs.
    EXPECT_EQ (cueLight.message (true), (std::vector<uint8_t> { 0xB2, 0x50, 0x45 }));
    EXPECT_EQ (cueLight.message (false), (std::vector<uint8_t> { 0xB2, 0x51, 0x45 }));
    // The same note has light code 82 on one player and 9 on the other, so a light table cannot be
    // shared between presets on the strength of matching controls.
    EXPECT_EQ (presetNamed ("Denon DJ SC2900")->lightTable.at (note (1, 107)).code, 82);
    EXPECT_EQ (presetNamed ("Denon DJ DN-SC2000")->lightTable.at (note (1, 107)).code, 9);
}

TEST (ControllerPresets, DeviceNamesSelectTheFirstServingPreset)
{
    struct Case
    {
        const char* device;
        const char* preset;
    };
    // Matching ignores case and accepts extra text around the name, so "DDJ-4000" is served by the
    // DDJ-400 preset because it contains that name. The rows with no preset guard against this
    // being too generous: an MK2 or MkII Inpulse has to stay unmatched. The Switch preset stands
    // before the general game controller in the catalogue, and Switch devices have to reach it.
    const Case cases[] = {
        { "DDJ-400", "Pioneer DDJ-400" },
        { "pioneer ddj-400 midi 1", "Pioneer DDJ-400" },
        { "DDJ-4000", "Pioneer DDJ-400" },
        { "DDJ-FLX4 MIDI 1", "Pioneer DDJ-FLX4" },
        { "DJControl Inpulse 200 MK2", nullptr },
        { "DJControl Inpulse 300 MkII", nullptr },
        { "DJControl Inpulse 500", "Hercules DJControl Inpulse 500" },
        { "Denon DJ MC6000MK2", "Denon DJ MC6000MK2" },
        { "DN-MC6000", "Denon DJ DN-MC6000" },
        { "MC6000 MK 2", nullptr },
        { "Gamepad: Nintendo Switch Controller", "Nintendo Switch controllers" },
        { "Gamepad: Joy-Con (L)", "Nintendo Switch controllers" },
        { "Gamepad: USB Gamepad", "Game controller" },
        { "Arturia KeyStep", nullptr },
    };
    for (const auto& c : cases)
    {
        const auto* p = presetFor (c.device);
        // The name is read inside the failure message just when a preset was found, so a null
        // result does not get dereferenced.
        if (c.preset == nullptr)
            EXPECT_EQ (p, nullptr) << c.device << " got " << (p != nullptr ? p->name : juce::String());
        else
        {
            ASSERT_NE (p, nullptr) << c.device;
            EXPECT_EQ (p->name, c.preset) << c.device;
        }
    }
    Preset anything;
    anything.matchNames = { "" };
    EXPECT_TRUE (anything.serves ("whatever"));
    // An exclusion outranks a match: the same preset accepted this device a moment ago and refuses
    // it once "what" is found in its name.
    anything.exclusionNames = { "what" };
    EXPECT_FALSE (anything.serves ("whatever"));
}

TEST (ControllerPresets, RealControlsReachTheirActions)
{
    // A row without an action states that the control has to stay unbound. Encoding and inversion
    // default to the plain case, so rows name them just for jog wheels, browse knobs and the
    // inverted pitch fader.
    struct Case
    {
        const char* preset;
        Control control;
        std::optional<Action> action;
        Encoding encoding = Encoding::absolute;
        bool invert = false;
    };
    // Short names for the two relative encodings keep the table readable. Rows that leave the
    // column out expect absolute.
    const auto rel64 = Encoding::relativeOffset64, twos = Encoding::relativeTwosComplement;
    // Many rows come in pairs that separate closely related devices. The FX channel switch is note
    // 20 on channel 4 for the DDJ-400 but note 17 on channel 5 for the FLX4, and the row for the
    // other device's control expects nothing. Note 51 on channel 6 gives stem 3 on the Inpulse 200
    // and stem 4 on the 300, so copying one preset's table to its neighbour would fail here.
    const Case cases[] = {
        { "Pioneer DDJ-400", note (8, 2), Action { Action::hotCueDelete, 0, 2 } },
        { "Pioneer DDJ-400", note (10, 2), Action { Action::hotCueDelete, 1, 2 } },
        { "Pioneer DDJ-400", note (8, 9), std::nullopt },
        { "Pioneer DDJ-400", cc (0, 33), Action { Action::jog, 0, 0 }, rel64 },
        { "Pioneer DDJ-400", cc (6, 64), Action { Action::browse, 0, 0 }, twos },
        { "Pioneer DDJ-400", note (4, 20), Action { Action::beatFxDeck, 0, 2 } },
        { "Pioneer DDJ-400", note (5, 17), std::nullopt },
        { "Pioneer DDJ-400", note (9, 102), Action { Action::loop, 1, 16 } },
        { "Pioneer DDJ-FLX4", note (5, 17), Action { Action::beatFxDeck, 0, 1 } },
        { "Pioneer DDJ-FLX4", note (5, 71), Action { Action::effect, 2, 3 } },
        { "Pioneer DDJ-FLX4", note (4, 20), std::nullopt },
        { "Pioneer DDJ-SB3", note (8, 9), Action { Action::hotCueDelete, 1, 1 } },
        { "Pioneer DDJ-SB3", note (5, 73), Action { Action::effect, 1, 2 } },
        { "Pioneer DDJ-SB3", note (1, 26), Action { Action::keyLock, 1, 0 } },
        { "Pioneer DDJ-REV1", note (0, 20), Action { Action::loop, 0, 4 } },
        { "Pioneer DDJ-REV1", note (7, 20), Action { Action::loop, 0, 16 } },
        { "Pioneer DDJ-REV1", note (6, 63), Action { Action::shift, 0, 0 } },
        { "Pioneer DDJ-REV1", note (0, 63), std::nullopt },
        { "AlphaTheta DDJ-FLX2", note (7, 4), Action { Action::stem, 0, 0 } },
        { "AlphaTheta DDJ-FLX2", note (7, 48), Action { Action::stem, 0, 0 } },
        { "AlphaTheta DDJ-FLX2", cc (6, 64), std::nullopt },
        { "Pioneer DDJ-200", cc (6, 64), std::nullopt },
        { "Pioneer DDJ-200", note (1, 63), Action { Action::shift, 0, 0 } },
        { "Hercules DJControl Inpulse 200", note (1, 6), Action { Action::cue, 0, 0 } },
        { "Hercules DJControl Inpulse 200", note (4, 6), Action { Action::setCue, 0, 0 } },
        { "Hercules DJControl Inpulse 300", note (4, 6), std::nullopt },
        { "Hercules DJControl Inpulse 500", note (4, 6), Action { Action::setCue, 0, 0 } },
        { "Hercules DJControl Inpulse 300", note (7, 18), Action { Action::loop, 1, 4 } },
        { "Hercules DJControl Inpulse 200", note (2, 11), Action { Action::loop, 1, 4 } },
        { "Hercules DJControl Inpulse 200", note (6, 51), Action { Action::stem, 0, 3 } },
        { "Hercules DJControl Inpulse 300", note (6, 51), Action { Action::stem, 0, 4 } },
        { "Hercules DJControl Inpulse 200", note (6, 53), std::nullopt },
        { "Hercules DJControl Inpulse 500", note (6, 53), Action { Action::stem, 0, 3 } },
        { "Hercules DJControl Inpulse 200", note (6, 33), Action { Action::effect, 0, 1 } },
        { "Hercules DJControl Inpulse 500", note (6, 33), std::nullopt },
        { "Hercules DJControl Inpulse 500", cc (0, 5), Action { Action::cueMix, 0, 0 } },
        { "Hercules DJControl Inpulse 300", cc (0, 5), std::nullopt },
        { "Hercules DJControl Inpulse 300", cc (1, 9), Action { Action::jog, 0, 0 }, twos },
        { "Denon DJ MC4000", cc (9, 2), Action { Action::effectAmount, 1, 0 } },
        { "Denon DJ MC4000", note (15, 36), Action { Action::soundPad, 0, 3 } },
        { "Denon DJ MCX8000", note (5, 27), Action { Action::stem, 1, 3 } },
        { "Denon DJ MCX8000", note (15, 50), std::nullopt },
        { "Denon DJ MC6000MK2", note (3, 97), Action { Action::shift, 0, 0 } },
        { "Denon DJ MC6000MK2", cc (1, 82), Action { Action::jog, 1, 0 }, rel64 },
        { "Denon DJ DN-MC6000", cc (2, 13), Action { Action::eqHigh, 1, 0 } },
        { "Denon DJ MC3000", cc (0, 67), std::nullopt },
        { "Denon DJ MC2000", note (1, 67), Action { Action::play, 1, 0 } },
        { "Denon DJ DN-HC4500", bend (1), Action { Action::pitch, 1, 0 }, Encoding::absolute, true },
        { "Denon DJ DN-S1200", note (0, 57), Action { Action::loopOut, 0, 0 } },
        { "Denon DJ DN-S3700", note (1, 27), Action { Action::hotCueDelete, 1, 1 } },
        { "Denon DJ SC2900", cc (0, 87), Action { Action::jog, 0, 0 }, rel64 },
        { "Denon DJ SC3900", cc (0, 87), std::nullopt },
        { "Game controller", note (0, 21), Action { Action::play, 1, 0 } },
        { "Game controller", cc (0, 10), Action { Action::crossfader, 0, 0 } },
        { "Game controller", note (0, 13), std::nullopt },
        { "Nintendo Switch controllers", note (0, 3), Action { Action::loop, 0, 4 } },
    };
    for (const auto& c : cases)
    {
        // A misspelt preset name in the table gives null and has to end the test before the lookup
        // uses it.
        const auto* p = presetNamed (c.preset);
        ASSERT_NE (p, nullptr) << c.preset;
        const auto* b = bindingOf (*p, c.control);
        // The table has several rows per preset, so the failure text carries the control's kind,
        // channel and number to tell them apart.
        const auto where = juce::String (c.preset) + " kind " + juce::String (c.control.kind) + " ch "
            + juce::String (c.control.channel) + " #" + juce::String (c.control.number);
        if (! c.action.has_value())
        {
            EXPECT_EQ (b, nullptr) << where;
            continue;
        }
        // The checks that follow read through the pointer, so a missing binding has to stop the
        // test here.
        ASSERT_NE (b, nullptr) << where;
        EXPECT_EQ (b->action, *c.action) << where << " → " << b->action.title();
        // Reaching the right action is not enough: a jog wheel read with the wrong encoding, or a
        // fader with the wrong inversion, would still pass the action check.
        EXPECT_EQ (b->encoding, c.encoding) << where;
        EXPECT_EQ (b->invert, c.invert) << where;
    }
    // The MC2000's play buttons are mapped but have no light; the DN-S1200's loop out neither.
    EXPECT_EQ (presetNamed ("Denon DJ MC2000")->lightTable.count (note (0, 67)), 0u);
    // The loop out button is bound in the table above, so a binding does not imply a light.
    // Counting avoids at(), which would throw for the absent key.
    EXPECT_EQ (presetNamed ("Denon DJ DN-S1200")->lightTable.count (note (0, 57)), 0u);
    // The name passed in must not influence which controls are mapped.
    EXPECT_EQ (gamepad ("A").bindings.size(), gamepad ("B").bindings.size());
}

TEST (ControllerPresets, BuildersReplaceByControl)
{
    DenonBuilder b;
    // One call stores both a binding and a light under the same control. The repeat below has to
    // replace both, leaving a single binding and code 38 instead of 39.
    b.lit (note (0, 1), Action::play, 0, 0, 39);
    b.lit (note (0, 1), Action::cue, 0, 0, 38);
    ASSERT_EQ (b.mapping.bindings.size(), 1u);
    EXPECT_EQ (b.lights().at (note (0, 1)).code, 38);
    b.add (note (0, 2), Action::sync);
    // Replacing the binding of note 1 takes the old one out and appends the new one, so keyLock
    // ends up behind sync. This call gives no light code, and the stored light has to survive it.
    b.add (note (0, 1), Action::keyLock);
    ASSERT_EQ (b.mapping.bindings.size(), 2u);
    EXPECT_EQ (b.mapping.bindings.back().action.type, Action::keyLock);
    EXPECT_EQ (b.lights().at (note (0, 1)).code, 38); // the light stays with the control
    // The channel goes into the first byte and the value into the last: 0xB0 plus 2 is 0xB2, and
    // 57 is 0x39.
    b.request (2, 57);
    EXPECT_EQ (b.messages().back(), (std::vector<uint8_t> { 0xB2, 0x4A, 0x39 }));
    // The name is handed on to the mapping as well, and several controls per action are switched
    // on, as the catalogue test requires of each built-in preset.
    const auto p = b.preset ("X", { "x" }, {});
    EXPECT_EQ (p.mapping.name, "X");
    EXPECT_TRUE (p.mapping.multi);
    // A channel outside 0 to 15 is clamped, not masked: 16 gives 0xBF and -2 gives 0xB0. Masking
    // the low four bits would give 0xB0 and 0xBE instead, lighting something on an unrelated
    // channel.
    EXPECT_EQ ((Light { 16, 5, 74, 75 }).message (true)[0], 0xBF);
    EXPECT_EQ ((Light { -2, 5, 74, 75 }).message (true)[0], 0xB0);
}
