// The Audio and Microphone sections on the engine's real device manager, with a device
// type of virtual devices of 2, 5 and 8 outputs and one that refuses to open beside the
// framework's own types.
#include "app/AudioSettings.h"
#include "decks/MicSection.h"
#include "decks/DecksHarness.h"
#include <gtest/gtest.h>

namespace
{
/** A named virtual device with a number of outputs; "Busy" refuses to open. */
class VirtualDevice : public test::RoutedDevice
{
public:
    VirtualDevice (const juce::String& deviceName, int outs, int ins) : test::RoutedDevice (48000.0, outs, ins)
    {
        name = deviceName;
    }
    juce::String open (const juce::BigInteger& in, const juce::BigInteger& out, double rate, int block) override
    {
        if (getName() == "Busy")
            return "The device is in use by another program";
        return test::RoutedDevice::open (in, out, rate, block);
    }
};

class VirtualType : public juce::AudioIODeviceType
{
public:
    VirtualType() : juce::AudioIODeviceType ("Virtual") {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { "Two", "Five", "Eight", "Busy" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool) const override { return d == nullptr ? -1 : getDeviceNames (false).indexOf (d->getName()); }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& out, const juce::String&) override
    {
        const int outs = out == "Two" ? 2 : out == "Five" ? 5 : out == "Eight" ? 8 : 2;
        return new VirtualDevice (out, outs, 3);
    }
};

struct AudioSettingsFixture
{
    test::DecksHarness h { 48000.0, 2, 2 };
    juce::StringArray warnings;

    AudioSettingsFixture()
    {
        AudioSection::warn() = [this] (const juce::String& title, const juce::String& message) { warnings.add (title + ": " + message); };
        auto& dm = h.engine().deviceManager();
        dm.addAudioDeviceType (std::make_unique<VirtualType>());
        dm.setCurrentAudioDeviceType ("Virtual", true);
        test::pumpMessages (20);
    }
    ~AudioSettingsFixture() { AudioSection::warn() = nullptr; }

    juce::StringArray items (juce::ComboBox& box)
    {
        juce::StringArray a;
        for (int i = 0; i < box.getNumItems(); ++i)
            a.add (box.getItemText (i));
        return a;
    }
};

const juce::String dash = juce::String::fromUTF8 ("\xe2\x80\x93");
}

TEST (AudioSettings, SwitchingDevicesOffersTheHeadphonePairsOfEach)
{
    AudioSettingsFixture f;
    AudioSection section (*f.h.state);
    EXPECT_EQ (section.deviceNames, juce::StringArray ({ "Two", "Five", "Eight", "Busy" }));

    struct Case { int index; juce::StringArray pairs; };
    const Case cases[] = {
        { 0, { "Off" } },
        { 1, { "Off", "Outputs 3" + dash + "4" } },
        { 2, { "Off", "Outputs 3" + dash + "4", "Outputs 5" + dash + "6", "Outputs 7" + dash + "8" } },
    };
    for (auto& c : cases)
    {
        section.speakersChosen (c.index);
        EXPECT_EQ (f.h.engine().deviceManager().getCurrentAudioDevice()->getName(), section.deviceNames[c.index]);
        EXPECT_EQ (section.speakers.getSelectedItemIndex(), c.index);
        EXPECT_EQ (f.items (section.headphones), c.pairs);
        EXPECT_EQ (section.headphones.getSelectedItemIndex(), 0);
    }
    EXPECT_TRUE (f.warnings.isEmpty());
    // The chosen device is stored for the next start.
    EXPECT_TRUE (f.h.state->library.dataFolder().getChildFile ("audio-device.xml").loadFileAsString().contains ("Eight"));

    // A headphone pair on the 8-output device: the cue runs and the preview switch wakes.
    EXPECT_FALSE (section.preview.isEnabled());
    section.headphonesChosen (2);
    EXPECT_EQ (f.h.engine().cue().channel.load(), 4);
    EXPECT_TRUE (f.h.engine().cueRunning());
    EXPECT_EQ (section.headphones.getSelectedItemIndex(), 2);
    EXPECT_TRUE (section.preview.isEnabled());

    // Reopening the section shows the device and pair as they are.
    AudioSection again (*f.h.state);
    EXPECT_EQ (again.speakers.getText(), "Eight");
    EXPECT_EQ (again.headphones.getSelectedItemIndex(), 2);

    // On a device that lacks the pair, the cue stops and "Off" shows.
    section.speakersChosen (1);
    EXPECT_FALSE (f.h.engine().cueRunning());
    EXPECT_EQ (section.headphones.getSelectedItemIndex(), 0);
    EXPECT_FALSE (section.preview.isEnabled());
    section.headphonesChosen (7); // out of range: ignored
    section.speakersChosen (-1);
    EXPECT_EQ (f.h.engine().deviceManager().getCurrentAudioDevice()->getName(), "Five");
}

TEST (AudioSettings, AFailedSwitchWarnsAndStillPausesTheDecks)
{
    AudioSettingsFixture f;
    AudioSection section (*f.h.state);
    section.speakersChosen (3);
    ASSERT_EQ (f.warnings.size(), 1);
    EXPECT_TRUE (f.warnings[0].startsWith ("Couldn't switch output: "));
    EXPECT_TRUE (f.warnings[0].contains ("in use"));
    EXPECT_FALSE (f.h.deck (0).isPlaying());
    EXPECT_FALSE (f.h.deck (1).isPlaying());
    // The section shows what the manager really has.
    EXPECT_EQ (f.items (section.headphones), juce::StringArray ({ "Off" }));
}

TEST (AudioSettings, HeadphoneLevelAndPreviewReachTheControllerAndItsKeys)
{
    AudioSettingsFixture f;
    AudioSection section (*f.h.state);
    section.speakersChosen (2);
    section.headphonesChosen (1);
    section.level.setValue (0.3, juce::sendNotificationSync);
    EXPECT_NEAR (f.h.decks->cueVolume, 0.3, 1e-9);
    EXPECT_NEAR (f.h.engine().cue().volume.load(), 0.3f, 1e-6f);
    EXPECT_NEAR (f.h.state->settings()->getDoubleValue ("decks.cueVolume"), 0.3, 1e-9);
    section.preview.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (f.h.decks->previewInHeadphones);
    EXPECT_FALSE (f.h.state->settings()->getBoolValue ("decks.previewInHeadphones", true));
}

TEST (MicSettings, ChannelChoicesFollowTheDeviceAndWriteTheController)
{
    AudioSettingsFixture f;
    f.h.decks->mics[0].left = 0;
    f.h.decks->mics[0].right = 5; // no such pair
    {
        AudioSection audio (*f.h.state);
        audio.speakersChosen (1); // three inputs
    }
    MicSection page (*f.h.state);
    juce::StringArray expected { "in 1 (mono)", "in 2 (mono)", "in 3 (mono)", "in 1 + in 2 (stereo)" };
    EXPECT_EQ (f.items (page.mics[0].input), expected);
    EXPECT_EQ (page.mics[0].input.getSelectedItemIndex(), -1);
    page.mics[0].input.setSelectedItemIndex (3, juce::sendNotificationSync);
    EXPECT_EQ (f.h.decks->mics[0].left, 0);
    EXPECT_EQ (f.h.decks->mics[0].right, 1);

    // Sliders store their values, EQ in twelfths, gain clamped by its range.
    page.mics[1].eqMid.setValue (6.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (f.h.decks->mics[1].params.eqMid, 0.5f);
    page.mics[1].gain.setValue (40.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (f.h.decks->mics[1].params.gainDb, 24.0f);
    page.mics[1].speakers.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (f.h.decks->mics[1].speakers);
    page.talkoverDepth.setValue (18.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (f.h.decks->talkoverDepth, 18.0);
    page.loopTiming.setValue (-20.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (f.h.decks->loopOffsetMs, -20.0);

    // A new page shows what was set.
    MicSection again (*f.h.state);
    EXPECT_EQ (again.mics[0].input.getSelectedItemIndex(), 3);
    EXPECT_DOUBLE_EQ (again.mics[1].eqMid.getValue(), 6.0);
    EXPECT_TRUE (again.mics[1].speakers.getToggleState());
    EXPECT_EQ (again.device.getItemText (0), "Same as the speakers' device");

    // Choosing the input device while both mics are off only stores the name.
    again.device.setSelectedItemIndex (2, juce::sendNotificationSync);
    EXPECT_EQ (f.h.decks->micDevice, "Five");
}

TEST (MicSettings, MeterFollowsThePublishedLevelAndState)
{
    AudioSettingsFixture f;
    struct Case { float u; float width; bool red; };
    const Case cases[] = { { -0.5f, 0, false }, { 0.0f, 0, false }, { 0.25f, 100, false }, { 0.95f, 200 * std::sqrt (0.95f), true },
                           { 1.5f, 200, true } };
    for (auto& c : cases)
    {
        const auto [w, colour] = InputMeter::bar (c.u, 200);
        EXPECT_NEAR (w, c.width, 1e-3) << c.u;
        EXPECT_EQ (colour == Theme::actionRed, c.red) << c.u;
    }
    InputMeter meter (f.h.engine(), 0);
    EXPECT_EQ (meter.stateText(), "OFF");
    f.h.engine().mic (0).signal.store (true);
    EXPECT_EQ (meter.stateText(), "SIGNAL");
    f.h.engine().mic (0).on.store (true);
    EXPECT_EQ (meter.stateText(), "LIVE");
    f.h.engine().mic (0).on.store (false);
    f.h.engine().mic (0).signal.store (false);
}
