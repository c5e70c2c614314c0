#pragma once
#include "app_state/AppState.h"
#include "ui/SettingsForm.h"

class SettingsRegistry;

namespace live
{
class HeadphoneCue;
class Microphones;
}

/** The Audio section of the settings sheet: the speakers' output device, the headphone
    pair, the headphone level, previews in the headphones and the framework's device
    dialog. It works on the engine's device manager and the live decks' headphone cue;
    without one (null) the headphone controls change nothing. Message thread. */
class AudioSection : public SettingsForm, private juce::ChangeListener
{
public:
    /// Shows a failed switch's error; empty: a warning box.
    using Warn = std::function<void (const juce::String& title, const juce::String& message)>;

    AudioSection (AppState& state, live::HeadphoneCue* cue, Warn warn = {});
    ~AudioSection() override;

    /// Refills both choices and the controls from the engine and the controller.
    void update();
    /// What choosing speakers item i does: pause, switch the device, save, follow.
    void speakersChosen (int index);
    /// What choosing headphones item i does.
    void headphonesChosen (int index);

    /// The speakers choice's devices, in menu order.
    const juce::StringArray& speakerDevices() const noexcept { return deviceNames; }

private:
    juce::ComboBox speakers, headphones;
    juce::StringArray deviceNames;
    std::vector<int> pairChannels; ///< first channel per headphones item, -1 for "Off"
    juce::Slider level;
    SettingsSwitch preview;
    juce::TextButton deviceDialog { juce::String::fromUTF8 ("Sample rate and buffer size\xe2\x80\xa6") };
    AppState& state;
    DeckEngine& engine;
    live::HeadphoneCue* cue;
    Warn warn;

    void changeListenerCallback (juce::ChangeBroadcaster*) override { update(); }
    void openDeviceDialog();
};

namespace AudioSettings
{
/// Adds the "Audio" section (General, order 0) on the live decks' headphone cue
/// (null: none; adding again replaces it).
void registerSection (SettingsRegistry& registry, live::HeadphoneCue* headphones);
/// Adds the "Microphone" section (General, order 1) on the live decks' microphones
/// (null: none; adding again replaces it).
void registerMicSection (SettingsRegistry& registry, live::Microphones* microphones);
}
