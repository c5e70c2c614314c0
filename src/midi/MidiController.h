#pragma once
#include "midi/ControllerModel.h"
#include "midi/ControllerPresets.h"
#include "midi/MidiDevices.h"
#include "core/Liveness.h"
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class GamepadInput;

/** The controller input layer of the live decks: opens every MIDI input, turns
    incoming messages into commands through the user's mapping (kept in the setting
    "midi.mapping"), learns bindings, loads built-in presets and mapping files, lights
    mapped buttons and sends the device messages presets need. Game controllers feed
    receive() through the owned GamepadInput.

    Message thread, except handleIncomingMidiMessage, which runs on the device's MIDI
    thread and only posts. The settings pages read the state through const accessors
    and change it through the operations, which save and announce what they change.
    Change messages are asynchronous. */
class MidiController : public juce::ChangeBroadcaster, private juce::Timer
{
public:
    /// withGamepads false leaves game controllers alone (no SDL at all).
    MidiController (juce::PropertiesFile& settings, std::unique_ptr<MidiDevices> devices, bool withGamepads = true);
    ~MidiController() override;

    std::function<void (const ombrex::midi::Command&)> onCommand;
    /// A note (number, value) that no binding turned into a command.
    std::function<void (int note, int value)> onUnmappedNote;
    /// Whether an action's light is on; none leaves the light alone.
    std::function<std::optional<bool> (const ombrex::midi::Action&)> onLightState;

    // ---- what the settings page shows -------------------------------------------------

    const ombrex::midi::Mapping& currentMapping() const noexcept { return mapping; }
    /// The last message received, described ("Note 36 · ch 1 = 127"); empty before any.
    const juce::String& lastMessageText() const noexcept { return lastMessage; }
    bool isLearning() const noexcept { return learning; }
    /// The action the next message binds (meaningful while learning).
    const ombrex::midi::Action& learningTarget() const noexcept { return learnTarget; }
    bool lightsOn() const noexcept { return lights; }
    /// The setting "midi.preset": the loaded built-in preset's name, empty for the user's own.
    juce::String presetName() const;
    /// Whether lights and device messages go to the device with that key.
    bool isActive (const juce::String& key) const { return activeDevices.count (key) > 0; }
    const std::set<juce::String>& activeDeviceKeys() const noexcept { return activeDevices; }
    /// Display names (and device keys) of the open game controllers.
    const juce::StringArray& gamepadList() const noexcept { return gamepadNames; }

    // ---- what the settings page changes (each saves and announces) --------------------

    /// Binds a control (replacing its old binding); the mapping becomes the user's own.
    void addBinding (const ombrex::midi::Binding& binding);
    /// Learning the action's control from the next message, or stops when it already is.
    void toggleLearning (const ombrex::midi::Action& action);
    /// Reverses (or not) every binding of the action.
    void setReversed (const ombrex::midi::Action& action, bool reversed);
    /// Darkens the action's light and drops its bindings.
    void removeBindings (const ombrex::midi::Action& action);
    /// Darkens the buttons and empties the mapping.
    void clearMapping();
    /// Turns the lights on or off (stored in "midi.lights"); off darkens the buttons.
    void setLights (bool on);
    /// Treats the device with that key as served by the mapping: it gets the lights.
    void activate (const juce::String& key);

    /// Message thread: one event from the device with that key (an input's identifier
    /// or a game controller's name).
    void receive (const ombrex::midi::Event& event, const juce::String& key);
    /// Any thread: decodes a message of an input and posts it to receive().
    void handleIncomingMidiMessage (const juce::String& key, const juce::MidiMessage& message);
    /// Reopens every input and matches the presets again.
    void connectAll();
    void loadPreset (const ombrex::midi::Preset& preset);
    /// Empty on success, else the text to show.
    juce::String importMapping (const juce::File& file);
    /// Writes the mapping to "midi.mapping".
    void save();
    /// The open inputs' names, then the game controllers'.
    juce::StringArray inputNames() const;

    /// The output that belongs to an input (cached, misses too), or null.
    MidiDevices::Output* outputFor (const juce::String& key);
    /// Sends a light state of a control to every active device.
    void send (const ombrex::midi::Control& control, bool on);
    void sendSysEx (const juce::String& key, const std::vector<uint8_t>& bytes);
    /// The 100 ms tick: light refresh, then the periodic device messages. It runs only
    /// while there is something to send: lights on with a device served, or a device
    /// whose preset repeats a message.
    void timerCallback() override;
    /// Whether the tick runs.
    bool isTicking() const noexcept { return isTimerRunning(); }

    /// The built-in preset named by "midi.preset", or null.
    const ombrex::midi::Preset* currentPreset() const;
    /// Sends "off" to every control bound to a button action, in mapping order.
    void darkenButtons();
    GamepadInput* gamepads() { return gamepad.get(); }

private:
    struct OpenInput
    {
        juce::String key, name;
        std::unique_ptr<MidiDevices::Input> port;
    };

    friend class GamepadInput; // opens and closes the game controllers as devices

    juce::String lastMessage;
    ombrex::midi::Action learnTarget;
    bool learning = false;
    /// Device key → the preset that serves it (presets live for the whole process).
    std::map<juce::String, const ombrex::midi::Preset*> devicePresets;
    int tick = 0;
    juce::PropertiesFile& settings;
    ombrex::midi::Mapping mapping;
    bool lights = true;
    std::set<juce::String> activeDevices;
    std::map<ombrex::midi::Control, bool> lightCache;
    juce::StringArray gamepadNames;

    std::unique_ptr<MidiDevices> devices;
    std::vector<OpenInput> inputs;
    std::map<juce::String, std::unique_ptr<MidiDevices::Output>> outputs;
    std::unique_ptr<GamepadInput> gamepad;
    ombrex::Liveness alive;

    void sendStartup (const juce::String& key, const ombrex::midi::Preset& preset);
    /// Starts or stops the tick after the devices, their presets or the lights changed.
    void updateTick();
    void sendTo (const juce::String& key, const juce::MidiMessage& message);
};
