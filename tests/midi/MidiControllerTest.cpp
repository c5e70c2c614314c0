// The controller input layer through the fake MIDI ports: raw bytes to events and
// commands, learning, presets on connection, mapping files, and the bytes sent back
// for lights and device messages.
#include "midi/MidiController.h"
#include "FakeMidiDevices.h"
#include "TestSupport.h"
#include "core/UsageEvents.h"
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ombrex::midi;
using Bytes = std::vector<uint8_t>;

namespace
{
/** A controller on fake ports and a settings file of its own, recording what it hands on. */
struct Rig
{
    explicit Rig (std::function<void (test::FakeMidi&)> plugFirst = {})
    {
        if (plugFirst)
            plugFirst (midi);
        make();
    }

    void make()
    {
        controller = std::make_unique<MidiController> (*settings, midi.devices(), false);
        controller->onCommand = [this] (const Command& c) { commands.push_back (c); };
        controller->onUnmappedNote = [this] (int n, int v) { notes.emplace_back (n, v); };
    }

    test::TempDataFolder data;
    std::unique_ptr<juce::PropertiesFile> settings =
        std::make_unique<juce::PropertiesFile> (data.file ("settings.xml"), juce::PropertiesFile::Options());
    test::FakeMidi midi;
    std::unique_ptr<MidiController> controller;
    std::vector<Command> commands;
    std::vector<std::pair<int, int>> notes;
};

void bind (MidiController& c, Control control, Action action, Encoding e = Encoding::absolute, bool invert = false)
{
    c.addBinding ({ control, action, e, invert });
}

Control noteOf (int ch, int n)
{
    return { Control::note, ch, n };
}
Control ccOf (int ch, int n)
{
    return { Control::cc, ch, n };
}
}

TEST (MidiInput, RawBytesBecomeLastMessages)
{
    Rig r ([] (test::FakeMidi& m) { m.plug ("in1", "Keys"); });
    struct Case
    {
        Bytes bytes;
        const char* text;
    };
    const Case cases[] = {
        { { 0x90, 36, 100 }, "Note 36 \xc2\xb7 ch 1 on" },
        { { 0x90, 36, 0 }, "Note 36 \xc2\xb7 ch 1 off" },
        { { 0x80, 36, 64 }, "Note 36 \xc2\xb7 ch 1 off" },
        { { 0xB2, 7, 64 }, "CC 7 \xc2\xb7 ch 3 = 64" },
        { { 0xE0, 0x00, 0x40 }, "Pitch bend \xc2\xb7 ch 1 = 8192" },
        { { 0xEF, 0x7F, 0x7F }, "Pitch bend \xc2\xb7 ch 16 = 16383" },
    };
    for (const auto& c : cases)
    {
        r.midi.play ("in1", c.bytes);
        EXPECT_EQ (r.controller->lastMessageText(), juce::String::fromUTF8 (c.text));
    }
    // Aftertouch, program change and system messages are ignored.
    for (const Bytes& ignored : { Bytes { 0xA0, 1, 2 }, Bytes { 0xC0, 5 }, Bytes { 0xD0, 9 }, Bytes { 0xF8 } })
        r.midi.play ("in1", ignored);
    EXPECT_EQ (r.controller->lastMessageText(), juce::String::fromUTF8 ("Pitch bend \xc2\xb7 ch 16 = 16383"));
}

TEST (MidiInput, BindingsTurnEventsIntoCommands)
{
    Rig r ([] (test::FakeMidi& m) { m.plug ("in1", "Keys"); });
    auto& c = *r.controller;
    bind (c, noteOf (1, 11), { Action::play, 1, 0 });
    bind (c, ccOf (0, 7), { Action::volume, 0, 0 });
    bind (c, ccOf (0, 8), { Action::volume, 1, 0 }, Encoding::absolute, true);
    bind (c, noteOf (0, 40), { Action::eqLow, 0, 0 });
    bind (c, noteOf (0, 41), { Action::eqLow, 1, 0 }, Encoding::absolute, true);
    bind (c, ccOf (0, 33), { Action::jog, 0, 0 }, Encoding::relativeTwosComplement);
    bind (c, ccOf (0, 34), { Action::jog, 1, 0 }, Encoding::relativeOffset64);
    bind (c, ccOf (0, 35), { Action::jog, 1, 0 }, Encoding::relativeOffset64, true);
    bind (c, ccOf (0, 36), { Action::jog, 0, 0 });
    bind (c, noteOf (0, 50), { Action::jog, 0, 0 });
    bind (c, ccOf (0, 20), { Action::play, 0, 0 });
    bind (c, { Control::pitchBend, 2, 0 }, { Action::pitch, 0, 0 });

    using P = Command::Phase;
    struct Case
    {
        Bytes bytes;
        std::optional<Action::Type> type;
        P phase;
        double value;
    };
    const Case cases[] = {
        { { 0x91, 11, 100 }, Action::play, P::press, 0.0 },
        { { 0x81, 11, 0 }, Action::play, P::release, 0.0 },
        { { 0x90, 11, 100 }, std::nullopt, P::press, 0.0 }, // channel 1, not 2: unmapped note
        { { 0xB0, 7, 0 }, Action::volume, P::value, 0.0 },
        { { 0xB0, 7, 127 }, Action::volume, P::value, 1.0 },
        { { 0xB0, 8, 127 }, Action::volume, P::value, 0.0 },
        { { 0x90, 40, 9 }, Action::eqLow, P::value, 1.0 },
        { { 0x90, 40, 0 }, Action::eqLow, P::value, 0.0 },
        { { 0x90, 41, 9 }, Action::eqLow, P::value, 0.0 },
        { { 0x90, 41, 0 }, Action::eqLow, P::value, 1.0 },
        { { 0xB0, 33, 1 }, Action::jog, P::delta, 1.0 },
        { { 0xB0, 33, 127 }, Action::jog, P::delta, -1.0 },
        { { 0xB0, 33, 65 }, Action::jog, P::delta, -63.0 },
        { { 0xB0, 34, 63 }, Action::jog, P::delta, -1.0 },
        { { 0xB0, 35, 66 }, Action::jog, P::delta, -2.0 },
        { { 0xB0, 36, 127 }, Action::jog, P::delta, 8.0 },
        { { 0xB0, 36, 0 }, Action::jog, P::delta, -8.0 },
        { { 0xB0, 36, 64 }, Action::jog, P::delta, (64.0 / 127.0 - 0.5) * 16.0 },
        { { 0x90, 50, 100 }, Action::jog, P::delta, 1.0 },
        { { 0xB0, 20, 127 }, Action::play, P::press, 0.0 },
        { { 0xB0, 20, 0 }, Action::play, P::release, 0.0 },
        { { 0xB0, 20, 3 }, Action::play, P::press, 0.0 },
        { { 0xE2, 0x7F, 0x7F }, Action::pitch, P::value, 1.0 },
    };
    for (const auto& k : cases)
    {
        r.commands.clear();
        r.midi.play ("in1", k.bytes);
        const auto what = juce::String::toHexString (k.bytes.data(), (int) k.bytes.size());
        if (! k.type.has_value())
        {
            EXPECT_TRUE (r.commands.empty()) << what;
            continue;
        }
        ASSERT_EQ (r.commands.size(), 1u) << what;
        EXPECT_EQ (r.commands[0].action.type, *k.type) << what;
        EXPECT_EQ (r.commands[0].phase, k.phase) << what;
        EXPECT_NEAR (r.commands[0].value, k.value, 1e-9) << what;
    }
    EXPECT_TRUE (c.isActive ("in1"));

    // relativeOffset64 at 64 is no movement: nothing at all.
    r.commands.clear();
    r.midi.play ("in1", { 0xB0, 34, 64 });
    EXPECT_TRUE (r.commands.empty());

    // Unmapped notes and the release of a note-bound jog go to the note hook; a cc does not.
    r.notes.clear();
    r.midi.play ("in1", { 0x90, 60, 90 });
    r.midi.play ("in1", { 0x80, 60, 0 });
    r.midi.play ("in1", { 0x80, 50, 0 });
    r.midi.play ("in1", { 0xB0, 99, 5 });
    EXPECT_EQ (r.notes, (std::vector<std::pair<int, int>> { { 60, 90 }, { 60, 0 }, { 50, 0 } }));
}

TEST (MidiInput, LearningBindsTheNextControl)
{
    Rig r ([] (test::FakeMidi& m) { m.plug ("in1", "Keys"); });
    auto& c = *r.controller;
    r.settings->setValue ("midi.preset", "Pioneer DDJ-400");

    struct Case
    {
        Action target;
        Bytes bytes;
        Encoding encoding;
    };
    const Case cases[] = {
        { { Action::jog, 0, 0 }, { 0xB0, 10, 65 }, Encoding::relativeOffset64 },
        { { Action::jog, 0, 0 }, { 0xB0, 10, 1 }, Encoding::relativeTwosComplement },
        { { Action::jog, 0, 0 }, { 0xB0, 10, 127 }, Encoding::relativeTwosComplement },
        { { Action::browse, 0, 0 }, { 0xB0, 11, 40 }, Encoding::relativeOffset64 },
        { { Action::jog, 1, 0 }, { 0x90, 12, 100 }, Encoding::absolute },
        { { Action::pitch, 0, 0 }, { 0xB0, 13, 64 }, Encoding::absolute },
    };
    for (const auto& k : cases)
    {
        c.toggleLearning (k.target);
        r.midi.play ("in1", k.bytes);
        EXPECT_FALSE (c.isLearning());
        ASSERT_FALSE (c.currentMapping().bindings.empty());
        EXPECT_EQ (c.currentMapping().bindings.back().action, k.target);
        EXPECT_EQ (c.currentMapping().bindings.back().encoding, k.encoding);
    }
    EXPECT_EQ (r.settings->getValue ("midi.preset"), "");

    // A note release learns nothing and learning stays on.
    c.toggleLearning ({ Action::play, 0, 0 });
    const auto before = c.currentMapping().bindings.size();
    r.midi.play ("in1", { 0x80, 20, 0 });
    EXPECT_TRUE (c.isLearning());
    EXPECT_EQ (c.currentMapping().bindings.size(), before);

    // Learning a bound control moves it: the control's old binding and the action's go.
    r.midi.play ("in1", { 0x90, 12, 100 }); // note 12 was jog B
    EXPECT_EQ (c.currentMapping().bindings.back().action, (Action { Action::play, 0, 0 }));
    for (const auto& b : c.currentMapping().bindings)
        EXPECT_NE (b.action, (Action { Action::jog, 1, 0 }));

    // Saved: a new controller on the same settings reads the learned mapping.
    const auto saved = c.currentMapping().toJSON();
    r.controller.reset();
    r.make();
    EXPECT_EQ (r.controller->currentMapping().toJSON(), saved);
}

TEST (MidiInput, AConnectedControllerLoadsItsPresetOnlyIntoAnEmptyMapping)
{
    std::vector<juce::String> presetEvents;
    Analytics::setObserver ([&] (const juce::String& name, const juce::NamedValueSet& v) {
        if (name == "midi_preset")
            presetEvents.push_back (v["controller"].toString());
    });
    {
        Rig r;
        r.midi.plug ("nw", "Network Session 1");
        r.midi.plug ("ddj", "DDJ-400");
        r.midi.changed();
        auto& c = *r.controller;
        EXPECT_EQ (c.currentMapping().name, "Pioneer DDJ-400");
        EXPECT_EQ (r.settings->getValue ("midi.preset"), "Pioneer DDJ-400");
        EXPECT_TRUE (c.isActive ("ddj"));
        EXPECT_EQ (c.inputNames(), juce::StringArray ("DDJ-400")); // the network session stays closed
        EXPECT_FALSE (r.midi.inject ("nw", { 0x90, 1, 1 }));
        // The newly connected device got its start-up SysEx.
        const auto sent = r.midi.sentTo ("out-ddj");
        ASSERT_FALSE (sent.empty());
        EXPECT_EQ (sent.front(), (Bytes { 0xF0, 0x00, 0x40, 0x05, 0x00, 0x00, 0x02, 0x06, 0x00, 0x03, 0x01, 0xF7 }));

        // A device list change with the same device sends nothing again.
        r.midi.clearSent();
        r.midi.changed();
        EXPECT_TRUE (r.midi.sentTo ("out-ddj").empty());

        // Under the preset, a pad press reaches the decks as the table says.
        r.midi.play ("ddj", { 0x98, 2, 127 });
        ASSERT_EQ (r.commands.size(), 1u);
        EXPECT_EQ (r.commands[0].action, (Action { Action::hotCueDelete, 0, 2 }));
    }
    {
        // With a mapping of the user's own, plugging in changes no binding.
        Rig r;
        bind (*r.controller, noteOf (0, 1), { Action::play, 0, 0 });
        r.midi.plug ("mc", "Denon DJ MC2000");
        r.midi.changed();
        EXPECT_EQ (r.controller->currentMapping().bindings.size(), 1u);
        EXPECT_FALSE (r.controller->isActive ("mc"));
        // Its short messages still go out on connection.
        EXPECT_EQ (r.midi.sentTo ("out-mc"), (std::vector<Bytes> { { 0xB0, 0x4A, 0x39 }, { 0xB1, 0x4A, 0x39 } }));
    }
    Analytics::setObserver (nullptr);
    EXPECT_EQ (presetEvents, std::vector<juce::String> { "Pioneer DDJ-400" });
}

TEST (MidiInput, ImportingAndSavingMappingFiles)
{
    Rig r;
    auto& c = *r.controller;
    c.loadPreset (*presetNamed ("Hercules DJControl Inpulse 200"));
    const auto before = c.currentMapping().toJSON();

    for (const char* bad : { "not json at all", "{ \"bindings\": {} }" })
    {
        const auto file = r.data.file ("bad.json");
        file.replaceWithText (bad);
        EXPECT_EQ (c.importMapping (file), "That file isn't a Tamberlo controller mapping.");
    }
    EXPECT_EQ (c.importMapping (r.data.file ("missing.json")), "That file isn't a Tamberlo controller mapping.");
    // A FIFO or a device node blocked or filled the message thread before it was refused.
    ASSERT_EQ (::mkfifo (r.data.file ("fifo.json").getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_EQ (::symlink ("/dev/zero", r.data.file ("zero.json").getFullPathName().toRawUTF8()), 0);
    for (const char* hostile : { "fifo.json", "zero.json" })
        EXPECT_EQ (c.importMapping (r.data.file (hostile)), "That file isn't a Tamberlo controller mapping.");
    EXPECT_EQ (c.currentMapping().toJSON(), before);
    EXPECT_EQ (r.settings->getValue ("midi.preset"), "Hercules DJControl Inpulse 200");

    const auto good = r.data.file ("good.json");
    good.replaceWithText (presetNamed ("Game controller")->mapping.toJSON());
    EXPECT_EQ (c.importMapping (good), "");
    EXPECT_EQ (c.currentMapping().name, "Game controller");
    EXPECT_EQ (c.currentMapping().bindings.size(), 20u);
    EXPECT_EQ (r.settings->getValue ("midi.preset"), "");
    EXPECT_EQ (Mapping::fromJSON (r.settings->getValue ("midi.mapping"))->bindings.size(), 20u);
}

TEST (MidiLights, DefaultEchoAndPresetLightTables)
{
    Rig r ([] (test::FakeMidi& m) {
        m.plug ("in1", "My Pad In");
        m.state->outputs.clear();
        m.state->outputs.add ({ "o1", "Something else" });
        m.state->outputs.add ({ "o2", "my pad OUT" });
    });
    auto& c = *r.controller;
    std::map<Action::Type, bool> lit { { Action::play, true }, { Action::cue, false } };
    c.onLightState = [&] (const Action& a) -> std::optional<bool> {
        if (auto it = lit.find (a.type); it != lit.end())
            return it->second;
        return std::nullopt;
    };
    bind (c, noteOf (1, 11), { Action::play, 0, 0 });
    bind (c, ccOf (0, 20), { Action::cue, 0, 0 });
    bind (c, ccOf (0, 21), { Action::crossfader, 0, 0 });
    bind (c, { Control::pitchBend, 0, 0 }, { Action::sync, 0, 0 });
    bind (c, noteOf (0, 30), { Action::keyLock, 0, 0 });

    // No active device yet: nothing goes out, and the tick does not run.
    EXPECT_FALSE (c.isTicking());
    c.timerCallback();
    EXPECT_TRUE (r.midi.sentTo ("o2").empty());

    r.midi.play ("in1", { 0x91, 11, 127 }); // a mapped event makes the device active
    EXPECT_TRUE (c.isTicking());
    c.timerCallback();
    // Found by the loose name match ("my pad out" ~ "My Pad In"); continuous, pitch-bend
    // and unanswered controls are left alone.
    EXPECT_EQ (r.midi.sentTo ("o2"), (std::vector<Bytes> { { 0x91, 11, 127 }, { 0xB0, 20, 0 } }));
    EXPECT_TRUE (r.midi.sentTo ("o1").empty());

    // Only changes go out; after connectAll everything known is sent again.
    r.midi.clearSent();
    c.timerCallback();
    EXPECT_TRUE (r.midi.sentTo ("o2").empty());
    lit[Action::play] = false;
    c.timerCallback();
    EXPECT_EQ (r.midi.sentTo ("o2"), (std::vector<Bytes> { { 0x81, 11, 0 } }));
    r.midi.clearSent();
    c.connectAll();
    c.timerCallback();
    EXPECT_EQ (r.midi.sentTo ("o2").size(), 2u);

    // Under a preset with a light table, its entries decide and other controls stay dark.
    r.midi.clearSent();
    c.loadPreset (*presetNamed ("Denon DJ DN-S1200"));
    r.midi.clearSent();
    c.activate ("in1");
    lit = { { Action::play, true }, { Action::loopOut, true } };
    c.timerCallback();
    EXPECT_EQ (r.midi.sentTo ("o2"), (std::vector<Bytes> { { 0xB0, 0x4A, 39 }, { 0xB1, 0x4A, 39 } }));

    // Lights off: the refresh stops, and with no preset repeating a message, the tick.
    c.setLights (false);
    EXPECT_FALSE (c.isTicking());
    c.setLights (true);
    EXPECT_TRUE (c.isTicking());
    c.setLights (false);
    r.midi.clearSent();
    lit[Action::play] = false;
    c.timerCallback();
    EXPECT_TRUE (r.midi.sentTo ("o2").empty());
}

TEST (MidiLights, OutputsAreFoundOnceAndPeriodicMessagesFollowTheirPeriod)
{
    Rig r ([] (test::FakeMidi& m) {
        m.plug ("flx", "DDJ-FLX4");
        m.plug ("lonely", "Lonely In", false);
    });
    auto& c = *r.controller;
    EXPECT_EQ (c.outputFor ("lonely"), nullptr);
    r.midi.state->outputs.add ({ "late", "Lonely Out" });
    EXPECT_EQ (c.outputFor ("lonely"), nullptr); // the miss is remembered until connectAll
    EXPECT_EQ (c.outputFor ("Gamepad: Pad"), nullptr);

    // A preset that repeats a message keeps the tick, lights or not.
    c.setLights (false);
    EXPECT_TRUE (c.isTicking());
    r.midi.clearSent();
    int periodic = 0;
    for (int t = 0; t < 10; ++t)
    {
        c.timerCallback();
        periodic = (int) r.midi.sentTo ("out-flx").size();
    }
    EXPECT_EQ (periodic, 5); // every second 100 ms tick for a 200 ms period

    // Malformed SysEx is never sent.
    r.midi.clearSent();
    for (const Bytes& bad : { Bytes { 0xF0, 0xF7 }, Bytes { 0x01, 0x02, 0xF7 }, Bytes { 0xF0, 1, 2 } })
        c.sendSysEx ("flx", bad);
    EXPECT_TRUE (r.midi.sentTo ("out-flx").empty());
}

TEST (MidiInput, QueuedMessagesOfADeletedControllerDoNothing)
{
    Rig r ([] (test::FakeMidi& m) { m.plug ("in1", "Keys"); });
    int calls = 0;
    r.controller->onUnmappedNote = [&] (int, int) { ++calls; };
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE (r.midi.inject ("in1", { 0x90, 1, 1 }));
    r.controller.reset();
    test::drainMessages();
    EXPECT_EQ (calls, 0);
}

TEST (MidiInput, NestedMappingCrashedTheStartAndTheImportAndIsNowRefused)
{
    Rig r;
    r.settings->setValue ("midi.mapping", test::deeplyNestedJson());
    testing::internal::CaptureStdout();
    r.make();
    const auto log = juce::String (testing::internal::GetCapturedStdout());
    EXPECT_EQ (r.controller->currentMapping().toJSON(), Mapping().toJSON());
    EXPECT_EQ (test::linesWith (log, "midi.mapping").size(), 1) << log;

    const auto file = r.data.file ("nested.json");
    ASSERT_TRUE (file.replaceWithText ("{\"bindings\": " + test::deeplyNestedJson() + "}"));
    EXPECT_EQ (r.controller->importMapping (file), "That file isn't a Tamberlo controller mapping.");
    EXPECT_EQ (r.controller->currentMapping().toJSON(), Mapping().toJSON());
}
