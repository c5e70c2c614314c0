/*
 * Fills a settings page from the audio engine's present state and turns the user's choices into
 * device and headphone changes. Data goes one way round: a choice reaches the device manager or
 * the cue controller, then the page is refilled by reading the engine again, so it shows what took
 * effect rather than what was clicked. Changes made elsewhere arrive through the device manager's
 * change messages and cause the same refill. Two lists kept beside the menus translate an item's
 * index into a device name or a first output channel. The functions at the end register factories
 * that build the pages.
 */
#include "app/AudioSettings.h"
#include "audio/Deck.h"
#include "audio/DeckEngine.h"
#include "audio/PreviewPlayer.h"
#include "decks/HeadphoneCue.h"
#include "decks_ui/MicSection.h"
#include "app_state/SettingsRegistry.h"

namespace
{
// Falls back to the first type when no type bears the manager's current name; null only when there
// are no types at all.
juce::AudioIODeviceType* currentType (juce::AudioDeviceManager& manager)
{
    auto& types = manager.getAvailableDeviceTypes();
    for (auto* t : types)
        if (t->getTypeName() == manager.getCurrentAudioDeviceType())
            return t;
    return types.isEmpty() ? nullptr : types.getFirst();
}
}

AudioSection::AudioSection (AppState& s, live::HeadphoneCue* h, Warn w)
    : state (s), engine (s.engine()), cue (h), warn (std::move (w))
{
    if (! warn)
        warn = [] (const juce::String& title, const juce::String& message) {
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
        };
    speakers.onChange = [this] { speakersChosen (speakers.getSelectedItemIndex()); };
    headphones.onChange = [this] { headphonesChosen (headphones.getSelectedItemIndex()); };
    level.setSliderStyle (juce::Slider::LinearHorizontal);
    level.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    level.setRange (0.0, 1.0);
    level.setColour (juce::Slider::trackColourId, Theme::accentBlue);
    level.setColour (juce::Slider::backgroundColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x1f));
    level.setColour (juce::Slider::thumbColourId, juce::Colours::white);
    level.onValueChange = [this] {
        if (cue != nullptr)
            cue->setCueVolume (juce::jlimit (0.0, 1.0, level.getValue()));
    };
    preview.onClick = [this] {
        if (cue != nullptr)
            cue->setPreviewInHeadphones (preview.getToggleState());
    };
    deviceDialog.onClick = [this] { openDeviceDialog(); };
    for (auto* c : std::initializer_list<juce::Component*> { &speakers, &headphones, &level, &preview, &deviceDialog })
        addAndMakeVisible (c);

    addRow ("Speakers (master)", speakers, 240, 44);
    addRow ("Headphones (cue)", headphones, 240, 44);
    addRow ("Headphone level", level, 200, 44);
    addRow ("Preview library tracks in headphones only", preview, 60, 44);
    addControl (deviceDialog, 36, 230);
    addNote (juce::String::fromUTF8 (
        "Use outputs 3\xe2\x80\x93"
        "4 of a DJ interface (or any device with four or more outputs) for "
        "headphones, so you can pre-listen without the audience hearing. The speakers play on outputs 1\xe2\x80\x93"
        "2."));

    // From here a device change refills the page; the destructor must unregister it, or the
    // manager would call a destroyed object.
    engine.deviceManager().addChangeListener (this);
    update();
    setSize (520, heightFor (520));
    // A JACK server that didn't answer is asked again as the page opens: its devices
    // come into the lists once it answers.
    engine.askSoundServerAgain();
}

AudioSection::~AudioSection()
{
    engine.deviceManager().removeChangeListener (this);
}

// Every value is set without notification: a refill that notified would run the choice handlers,
// which change the engine and call this again.
void AudioSection::update()
{
    auto& manager = engine.deviceManager();
    speakers.clear (juce::dontSendNotification);
    deviceNames.clear();
    if (auto* type = currentType (manager))
        deviceNames = type->getDeviceNames (false);
    // Item ids start at 1 because a combo box keeps 0 for "nothing selected"; the handlers work
    // with indices, which match deviceNames.
    for (int i = 0; i < deviceNames.size(); ++i)
        speakers.addItem (deviceNames[i], i + 1);
    // A device name missing from the list gives -1, and the cleared box then stays without a
    // selection.
    const int chosen = deviceNames.indexOf (manager.getAudioDeviceSetup().outputDeviceName);
    if (chosen >= 0)
        speakers.setSelectedItemIndex (chosen, juce::dontSendNotification);

    headphones.clear (juce::dontSendNotification);
    pairChannels.clear();
    headphones.addItem ("Off", 1);
    pairChannels.push_back (-1);
    auto* device = manager.getCurrentAudioDevice();
    const int count = device != nullptr ? device->getOutputChannelNames().size() : 0;
    if (count > 3)
    {
        // Only whole pairs after the speakers' first two outputs are offered: with 7 channels
        // lastEven is 6, so c takes 2 and 4, giving outputs 3–4 and 5–6, and the seventh is left
        // out.
        const int lastEven = count - count % 2;
        for (int c = 2; c + 2 <= lastEven; c += 2)
        {
            headphones.addItem (juce::String::fromUTF8 ("Outputs ") + juce::String (c + 1)
                                    + juce::String::fromUTF8 ("\xe2\x80\x93") + juce::String (c + 2),
                                (int) pairChannels.size() + 1);
            // Pushed once per item added, so that an item's index finds its channel; "Off" holds
            // index 0.
            pairChannels.push_back (c);
        }
    }
    else
    {
        headphones.addSectionHeading ("This output has " + juce::String (count) + " channels");
    }
    // "Off" stays selected when the cue isn't running or its channel matches no listed pair.
    int selected = 0;
    if (engine.cueRunning())
        for (size_t i = 0; i < pairChannels.size(); ++i)
            if (pairChannels[i] == engine.cue().channel.load())
                selected = (int) i;
    headphones.setSelectedItemIndex (selected, juce::dontSendNotification);

    if (cue != nullptr)
    {
        level.setValue (cue->cueVolume(), juce::dontSendNotification);
        preview.setToggleState (cue->previewInHeadphones(), juce::dontSendNotification);
    }
    preview.setEnabled (engine.cueRunning());
    repaint();
}

void AudioSection::speakersChosen (int index)
{
    // An empty selection arrives as -1 and is ignored.
    if (index < 0 || index >= deviceNames.size())
        return;
    engine.deck (0).pause();
    engine.deck (1).pause();
    state.preview().stop();

    auto& manager = engine.deviceManager();
    auto setup = manager.getAudioDeviceSetup();
    setup.outputDeviceName = deviceNames[index];
    // With the default flag left on, the manager would replace the channel mask set below with its
    // own.
    setup.useDefaultOutputChannels = false;
    setup.outputChannels.clear();
    // Bits 0 to 7 request the first eight outputs, so that headphone pairs are opened along with
    // the speakers' outputs 1–2.
    setup.outputChannels.setRange (0, 8, true);
    // The true marks the setup as the user's explicit choice, which the manager then includes in
    // its saved state.
    const auto error = manager.setAudioDeviceSetup (setup, true);
    if (error.isNotEmpty() && warn)
    {
        const auto answer = engine.soundServerAnswer();
        const bool serverSilent = answer == SoundServerProbe::Answer::silent || answer == SoundServerProbe::Answer::failed;
        warn ("Couldn't switch output",
              serverSilent && manager.getCurrentAudioDeviceType() == "JACK"
                  ? "The JACK sound server doesn't answer. Choose the output again once it does."
                  : error);
    }
    engine.saveDeviceState();
    if (cue != nullptr)
        cue->setCueChannel (engine.cue().channel.load());
    update();
}

void AudioSection::headphonesChosen (int index)
{
    if (index < 0 || index >= (int) pairChannels.size())
        return;
    if (cue != nullptr)
        cue->setCueChannel (pairChannels[(size_t) index]);
    // The selection is read back from the engine, so without a cue controller it returns to the
    // engine's state.
    update();
}

void AudioSection::openDeviceDialog()
{
    // No inputs, 2 to 8 outputs shown as stereo pairs, no MIDI, and the advanced options visible
    // at once.
    auto selector =
        std::make_unique<juce::AudioDeviceSelectorComponent> (engine.deviceManager(), 0, 0, 2, 8, false, false, true, false);
    selector->setSize (520, 420);
    juce::DialogWindow::LaunchOptions options;
    // The dialog takes ownership of the selector, which has to outlive this method because the
    // launch returns at once.
    options.content.setOwned (selector.release());
    options.dialogTitle = "Audio device";
    options.dialogBackgroundColour = Theme::face;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    options.launchAsync();
}

namespace AudioSettings
{
void registerSection (SettingsRegistry& registry, live::HeadphoneCue* headphones)
{
    // The factory keeps the bare pointer, so the cue controller must outlive every later use of
    // this entry.
    registry.add ({ "General", "Audio", 0, [headphones] (AppState& s) -> std::unique_ptr<juce::Component> {
                       return std::make_unique<AudioSection> (s, headphones);
                   } });
}

void registerMicSection (SettingsRegistry& registry, live::Microphones* microphones)
{
    registry.add ({ "General", "Microphone", 1, [microphones] (AppState& s) -> std::unique_ptr<juce::Component> {
                       return std::make_unique<MicSection> (s, microphones);
                   } });
}
}
