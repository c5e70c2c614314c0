/*
 * Connects MIDI ports and game controllers to the user's mapping and drives the button lights.
 * Input arrives on the MIDI thread, becomes an Event and is posted on to receive, which either
 * learns a binding from it or translates it into a command. Devices that produce commands become
 * active, and only active devices get lights. The timer compares the live state with a cache of
 * sent lights and repeats messages some presets need. Code that replaces the mapping or preset
 * must darken the old lights first, because send looks both up at the time.
 */
#include "midi/MidiController.h"
#include "midi/ControlEvents.h"
#include "midi/GamepadInput.h"
#include "core/ReadFile.h"
#include "core/JsonVar.h"
#include "core/UsageEvents.h"
#include <algorithm>

using namespace ombrex::midi;

namespace
{
/// Lower case without a trailing " output", " input", " out" or " in", trimmed.
juce::String looseName (juce::String name)
{
    name = name.toLowerCase();
    // The endings are tried one after another, so "Deck In Out" loses both and becomes "deck". The
    // leading space keeps a word such as "Plugin" whole.
    for (const char* suffix : { " output", " input", " out", " in" })
        if (name.endsWith (suffix))
            name = name.dropLastCharacters ((int) std::strlen (suffix));
    return name.trim();
}
}

MidiController::MidiController (juce::PropertiesFile& s, std::unique_ptr<MidiDevices> d, bool withGamepads)
    : settings (s), devices (std::move (d))
{
    // Loaded before connectAll, which would take an empty mapping as leave to load a preset.
    if (auto stored = Mapping::fromVar (ombrex::json::settingValue (settings, "midi.mapping")))
        mapping = std::move (*stored);
    lights = settings.getBoolValue ("midi.lights", true);
    devices->onChange = [this] { connectAll(); };
    connectAll();
    if (withGamepads)
        gamepad = std::make_unique<GamepadInput> (*this);
}

MidiController::~MidiController()
{
    // Posted events capture this, so they are revoked before anything goes. The gamepad follows
    // while the name and device lists its destructor edits still exist.
    alive.revoke();
    gamepad.reset();
    stopTimer();
    devices->onChange = nullptr;
    inputs.clear();
    outputs.clear();
}

void MidiController::handleIncomingMidiMessage (const juce::String& key, const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    // System messages and data without a status byte are dropped.
    if (message.getRawDataSize() < 1 || data[0] >= 0xF0 || data[0] < 0x80)
        return;
    const int status = data[0] & 0xF0;
    // Missing data bytes count as zero.
    const int d1 = message.getRawDataSize() > 1 ? data[1] & 0x7F : 0;
    const int d2 = message.getRawDataSize() > 2 ? data[2] & 0x7F : 0;
    Event e;
    e.channel = data[0] & 0x0F;
    switch (status)
    {
        case 0x90:
            e.kind = Control::note;
            e.number = d1;
            e.value = d2;
            break;
        case 0x80:
            e.kind = Control::note;
            e.number = d1;
            // Note off becomes value 0, the same as a note on with velocity 0, so both read as a
            // release.
            e.value = 0;
            break;
        case 0xB0:
            e.kind = Control::cc;
            e.number = d1;
            e.value = d2;
            break;
        case 0xE0:
            e.kind = Control::pitchBend;
            e.number = 0;
            // The low seven bits come first on the wire: bytes 00 40 give 64 * 128 + 0 = 8192, the
            // centre.
            e.value = d2 * 128 + d1;
            break;
        default:
            return;
    }
    // The event and key are copied into the lambda; the mapping and device lists are not touched
    // on this thread.
    alive.post ([this, e, key] { receive (e, key); });
}

void MidiController::receive (const Event& e, const juce::String& key)
{
    lastMessage = describe (e);

    if (learning)
    {
        // A release cannot be learned, so letting go of a button pressed earlier does not bind it.
        if (e.kind == Control::note && e.value == 0)
            return;
        Binding b;
        b.control = { e.kind, e.channel, e.number };
        b.action = learnTarget;
        if (e.kind == Control::cc && (learnTarget.type == Action::jog || learnTarget.type == Action::browse))
            b.encoding = (e.value >= 33 && e.value <= 95) ? Encoding::relativeOffset64 : Encoding::relativeTwosComplement;
        mapping.set (b);
        // A learned binding makes the mapping the user's own, so no preset's name or light table
        // applies to it any more.
        settings.setValue ("midi.preset", juce::String());
        learning = false;
        activeDevices.insert (key);
        lightCache.clear();
        save();
        updateTick();
        sendChangeMessage();
        return;
    }

    sendChangeMessage();
    std::optional<Command> command;
    // The command is a value of its own, so onCommand may change the mapping without leaving a
    // pointer into it.
    if (const auto* found = bindingFor (mapping, e))
        command = translate (*found, e);

    if (command.has_value())
    {
        activeDevices.insert (key);
        updateTick();
        if (onCommand)
            onCommand (*command);
        return;
    }
    // Reached also when a binding exists but yields no command. Releases are passed on with value
    // 0.
    if (e.kind == Control::note && onUnmappedNote)
        onUnmappedNote (e.number, e.value);
}

void MidiController::connectAll()
{
    // All ports are closed and opened again on each change of devices. Clearing outputs also
    // forgets failed lookups, so outputFor tries those again.
    inputs.clear();
    outputs.clear();
    for (const auto& port : devices->inputs())
    {
        if (port.name == "Network Session 1")
            continue;
        auto open = devices->openInput (port.identifier, [this] (const juce::String& key, const juce::MidiMessage& m) {
            handleIncomingMidiMessage (key, m);
        });
        if (open != nullptr)
            inputs.push_back ({ port.identifier, port.name, std::move (open) });
    }
    // A reconnected device may have lost its lights, so the next tick sends them all again.
    lightCache.clear();

    std::map<juce::String, const Preset*> matched;
    for (const auto& port : devices->inputs())
        if (auto* p = presetFor (port.name))
            matched[port.identifier] = p;

    for (const auto& [key, preset] : matched)
    {
        if (mapping.bindings.empty())
        {
            loadPreset (*preset);
            Analytics::event ("midi_preset", { { "controller", preset->name } });
        }
        // Startup messages go only to ports that were not matched last time. A device unplugged
        // and plugged back in gets them again, as it was missing from the map in between.
        if (devicePresets.count (key) > 0)
            continue;
        if (settings.getValue ("midi.preset") == preset->name)
            activeDevices.insert (key);
        sendStartup (key, *preset);
    }
    // Replaced only after the loop, which needs the former map to tell new ports from known ones.
    devicePresets = std::move (matched);
    updateTick();
    sendChangeMessage();
}

void MidiController::darkenButtons()
{
    for (const auto& b : mapping.bindings)
        if (! Action::isContinuous (b.action.type))
            send (b.control, false);
}

void MidiController::loadPreset (const Preset& preset)
{
    // Must run while the old mapping and preset name are still in place, since they decide which
    // lights go off and with which bytes.
    darkenButtons();
    mapping = preset.mapping;
    save();
    settings.setValue ("midi.preset", preset.name);
    lightCache.clear();
    for (const auto& [key, p] : devicePresets)
        if (p == &preset)
            activeDevices.insert (key);
    updateTick();
    sendChangeMessage();
}

juce::String MidiController::importMapping (const juce::File& file)
{
    // Mappings are a few kilobytes; a larger file, or anything but a regular file, is none.
    std::optional<Mapping> read;
    juce::String problem;
    // Files over 16 MiB are refused. The current mapping stays untouched until the new one has
    // been read; an empty return string means success.
    if (const auto text = ombrex::readWholeText (file, 16 << 20, &problem); problem.isEmpty())
        read = Mapping::fromJSON (text);
    if (! read.has_value())
        return "That file isn't a Tamberlo controller mapping.";
    darkenButtons();
    mapping = std::move (*read);
    settings.setValue ("midi.preset", juce::String());
    save();
    sendChangeMessage();
    return {};
}

void MidiController::save()
{
    settings.setValue ("midi.mapping", mapping.toJSON());
}

juce::StringArray MidiController::inputNames() const
{
    juce::StringArray names;
    for (const auto& i : inputs)
        names.add (i.name);
    names.addArray (gamepadNames);
    return names;
}

const Preset* MidiController::currentPreset() const
{
    return presetNamed (settings.getValue ("midi.preset"));
}

MidiDevices::Output* MidiController::outputFor (const juce::String& key)
{
    // Failures are cached as null too, so a device without an output is not searched for on each
    // message until connectAll clears the map. The map owns the outputs; callers only borrow the
    // pointer.
    if (auto it = outputs.find (key); it != outputs.end())
        return it->second.get();

    juce::String name;
    for (const auto& port : devices->inputs())
        if (port.identifier == key)
        {
            name = port.name;
            break;
        }

    std::unique_ptr<MidiDevices::Output> found;
    if (name.isNotEmpty())
    {
        const auto list = devices->outputs();
        for (const auto& port : list)
            if (port.name == name)
                if ((found = devices->openOutput (port.identifier)) != nullptr)
                    break;
        if (found == nullptr)
        {
            const auto loose = looseName (name);
            for (const auto& port : list)
                if (looseName (port.name) == loose)
                {
                    found = devices->openOutput (port.identifier);
                    break;
                }
        }
    }
    auto* result = found.get();
    outputs[key] = std::move (found);
    return result;
}

void MidiController::sendTo (const juce::String& key, const juce::MidiMessage& message)
{
    if (auto* out = outputFor (key))
        out->send (message);
}

void MidiController::send (const Control& control, bool on)
{
    if (control.kind == Control::pitchBend)
        return;
    // Stored before the light table is consulted, so a control without an entry there is not tried
    // again on each tick.
    lightCache[control] = on;

    juce::MidiMessage message;
    const auto* preset = currentPreset();
    if (preset != nullptr && ! preset->lightTable.empty())
    {
        auto it = preset->lightTable.find (control);
        if (it == preset->lightTable.end())
            return;
        const auto bytes = it->second.message (on);
        message = juce::MidiMessage (bytes.data(), (int) bytes.size());
    }
    else
    {
        // Without a light table the control is echoed: note 60 on channel 1 lights with 91 3C 7F
        // and darkens with 81 3C 00.
        const int channel = juce::jlimit (0, 15, control.channel);
        const int number = control.number & 0x7F;
        if (control.kind == Control::cc)
            message = juce::MidiMessage (0xB0 | channel, number, on ? 127 : 0);
        else
            message = on ? juce::MidiMessage (0x90 | channel, number, 127) : juce::MidiMessage (0x80 | channel, number, 0);
    }
    for (const auto& key : activeDevices)
        sendTo (key, message);
}

void MidiController::sendSysEx (const juce::String& key, const std::vector<uint8_t>& bytes)
{
    if (bytes.size() < 3 || bytes.front() != 0xF0 || bytes.back() != 0xF7)
        return;
    // createSysExMessage adds F0 and F7 itself, so both are cut off here; a 12-byte message passes
    // 10 bytes.
    if (auto* out = outputFor (key))
        out->send (juce::MidiMessage::createSysExMessage (bytes.data() + 1, (int) bytes.size() - 2));
}

void MidiController::sendStartup (const juce::String& key, const Preset& preset)
{
    sendSysEx (key, preset.startupSysEx);
    for (const auto& m : preset.shortMessages)
    {
        // Only channel messages of one to three bytes pass, the form the raw MidiMessage
        // constructor can take.
        if (m.empty() || m.size() > 3 || m[0] < 0x80 || m[0] > 0xEF)
            continue;
        auto* out = outputFor (key);
        if (out == nullptr)
            continue;
        const juce::MidiMessage message (m.data(), (int) m.size());
        out->send (message);
    }
}

void MidiController::timerCallback()
{
    if (lights && ! activeDevices.empty() && onLightState)
    {
        for (size_t i = 0; i < mapping.bindings.size(); ++i)
        {
            // Copied: a light query may not change the mapping, but stay safe if it does.
            const auto b = mapping.bindings[i];
            if (Action::isContinuous (b.action.type) || b.control.kind == Control::pitchBend)
                continue;
            const auto state = onLightState (b.action);
            // No state means the light is left as it was.
            if (! state.has_value())
                continue;
            auto it = lightCache.find (b.control);
            if (it == lightCache.end() || it->second != *state)
                send (b.control, *state);
            if (i >= mapping.bindings.size())
                break;
        }
    }

    ++tick;
    for (const auto& [key, preset] : devicePresets)
        if (preset->periodMs > 0 && ((juce::int64) tick * 100) % preset->periodMs == 0)
            sendSysEx (key, preset->periodicSysEx);
}

// ---- the settings page's operations --------------------------------------------------

juce::String MidiController::presetName() const
{
    return settings.getValue ("midi.preset");
}

void MidiController::addBinding (const Binding& binding)
{
    // Unlike learning, this keeps other controls of the same action and leaves the preset's name
    // in place.
    mapping.add (binding);
    save();
    sendChangeMessage();
}

void MidiController::toggleLearning (const Action& action)
{
    // Asking twice for the same action cancels learning; asking for another one moves the target
    // without stopping.
    if (learning && learnTarget == action)
        learning = false;
    else
    {
        learnTarget = action;
        learning = true;
    }
    sendChangeMessage();
}

void MidiController::setReversed (const Action& action, bool reversed)
{
    for (auto& b : mapping.bindings)
        if (b.action == action)
            b.invert = reversed;
    save();
    sendChangeMessage();
}

void MidiController::removeBindings (const Action& action)
{
    auto& list = mapping.bindings;
    for (const auto& b : list)
        if (b.action == action)
        {
            send (b.control, false);
            break;
        }
    list.erase (std::remove_if (list.begin(), list.end(), [&action] (const auto& b) { return b.action == action; }), list.end());
    save();
    sendChangeMessage();
}

void MidiController::clearMapping()
{
    // Needs the bindings that are about to go. With the mapping empty, the next connectAll may
    // load a preset again.
    darkenButtons();
    mapping.bindings.clear();
    settings.setValue ("midi.preset", juce::String());
    save();
    sendChangeMessage();
}

void MidiController::setLights (bool on)
{
    lights = on;
    settings.setValue ("midi.lights", lights);
    if (! lights)
        darkenButtons();
    // Cleared after darkening, which fills the cache with off states. Switching lights on later
    // then sends each state afresh.
    lightCache.clear();
    updateTick();
    sendChangeMessage();
}

void MidiController::activate (const juce::String& key)
{
    activeDevices.insert (key);
    updateTick();
}

void MidiController::updateTick()
{
    const bool repeats =
        std::any_of (devicePresets.begin(), devicePresets.end(), [] (const auto& entry) { return entry.second->periodMs > 0; });
    if ((lights && ! activeDevices.empty()) || repeats)
    {
        // This runs on each command, and restarting the timer would reset its countdown: a knob
        // sending faster than every 100 ms would keep it from ever firing.
        if (! isTimerRunning())
            startTimer (100);
    }
    else
        stopTimer();
}
