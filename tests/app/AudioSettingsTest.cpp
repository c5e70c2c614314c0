// The Audio and Microphone sections on the engine's real device manager, opened on the
// test harness's device with 2, 5 and 8 outputs.
#include "app/AudioSettings.h"
#include "ui_script/UiControls.h"
#include "decks_ui/MicSection.h"
#include "../ui/TestImages.h"
#include "ui_script/UiControls.h"
#include "decks/DecksHarness.h"
#include <gtest/gtest.h>

namespace
{
// Returns the item texts in display order, so one comparison covers wording, order and count.
juce::StringArray items (juce::ComboBox& box)
{
    juce::StringArray a;
    for (int i = 0; i < box.getNumItems(); ++i)
        a.add (box.getItemText (i));
    return a;
}

// An en dash, decoded explicitly because juce::String does not take plain char literals beyond
// ASCII as UTF-8.
const juce::String dash = juce::String::fromUTF8 ("\xe2\x80\x93");
}

// Opens the section on devices of different widths and checks the pairs offered, then uses the
// widest one to follow a headphone choice into the engine's cue and back to off.
TEST (AudioSettings, HeadphonePairsFollowTheDevicesOutputs)
{
    struct Case
    {
        int outputs;
        juce::StringArray pairs;
    };
    // Outputs 1 and 2 are not offered for headphones, so two outputs leave just Off. With five,
    // output 5 has no partner and is left out; eight give three pairs.
    const Case cases[] = {
        { 2, { "Off" } },
        { 5, { "Off", "Outputs 3" + dash + "4" } },
        { 8, { "Off", "Outputs 3" + dash + "4", "Outputs 5" + dash + "6", "Outputs 7" + dash + "8" } },
    };
    for (auto& c : cases)
    {
        test::DecksHarness h (48000.0, c.outputs, 2);
        AudioSection section (*h.state, &h.decks->headphones());
        EXPECT_EQ (section.speakerDevices(), juce::StringArray ({ "Offline" }));
        EXPECT_EQ (uitest::named<juce::ComboBox> (section, "Speakers").getText(), "Offline");
        EXPECT_EQ (items (uitest::named<juce::ComboBox> (section, "Headphones")), c.pairs) << c.outputs;
        EXPECT_EQ (uitest::named<juce::ComboBox> (section, "Headphones").getSelectedItemIndex(), 0);
        // No headphone pair is chosen yet, so previewing in the headphones has nowhere to play and
        // the switch is disabled.
        EXPECT_FALSE (uitest::named<SettingsSwitch> (section, "Preview library tracks").isEnabled());
        // The steps below choose item 2, which the narrower devices don't offer.
        if (c.outputs < 8)
            continue;

        // A headphone pair: the cue runs and the preview switch wakes; a new section shows it.
        section.headphonesChosen (2);
        // Item 2 is outputs 5 and 6. The cue holds the zero-based first channel of the pair, so 2
        // x 2 = 4.
        EXPECT_EQ (h.engine().cue().channel.load(), 4);
        EXPECT_TRUE (h.engine().cueRunning());
        EXPECT_EQ (uitest::named<juce::ComboBox> (section, "Headphones").getSelectedItemIndex(), 2);
        EXPECT_TRUE (uitest::named<SettingsSwitch> (section, "Preview library tracks").isEnabled());
        // A second section on the same controller starts with the pair selected, which shows that
        // the choice lives outside the widgets.
        AudioSection again (*h.state, &h.decks->headphones());
        EXPECT_EQ (uitest::named<juce::ComboBox> (again, "Headphones").getSelectedItemIndex(), 2);

        // Choosing the speakers' device keeps it on all eight outputs and the cue follows.
        section.speakersChosen (0);
        EXPECT_EQ (h.engine().deviceManager().getAudioDeviceSetup().outputDeviceName, "Offline");
        EXPECT_EQ (h.engine().deviceManager().getCurrentAudioDevice()->getActiveOutputChannels().countNumberOfSetBits(), 8);
        EXPECT_TRUE (h.engine().cueRunning());
        section.headphonesChosen (0);
        EXPECT_FALSE (h.engine().cueRunning());
        EXPECT_EQ (uitest::named<juce::ComboBox> (section, "Headphones").getSelectedItemIndex(), 0);
        section.headphonesChosen (7); // out of range: ignored
        // The speaker list has one device, so 0 is its sole valid index; -1 is also what a combo
        // box reports when nothing is selected.
        section.speakersChosen (-1);
        section.speakersChosen (3);
        EXPECT_EQ (uitest::named<juce::ComboBox> (section, "Headphones").getSelectedItemIndex(), 0);
    }
}

// Moves the speakers through a working device, one that fails to open and back again, checking the
// open device, the saved file, the headphone list and the warnings after each move.
TEST (AudioSettings, SwitchingDevicesMovesTheOutputsAndAFailedSwitchWarnsAndKeepsTheSavedDevice)
{
    test::DecksHarness h (48000.0, 2, 2);
    h.addOutputDevice ("Interface", 8);
    // The last argument is the error the device gives when opened; the warning text is expected to
    // repeat it word for word.
    h.addOutputDevice ("Busy", 4, "The device is in use by another program");
    std::vector<std::pair<juce::String, juce::String>> warnings;
    // Reads the file afresh on each call, so a comparison before and after a switch sees what is
    // really on disk.
    const auto savedDevice = [&h] { return h.data.file ("audio-device.xml").loadFileAsString(); };

    // Warnings are collected here so they can be counted. The callback holds a reference to the
    // vector, which is declared first and so outlives the section.
    AudioSection section (*h.state, &h.decks->headphones(), [&warnings] (const juce::String& title, const juce::String& text) {
        warnings.push_back ({ title, text });
    });
    // speakersChosen takes an index into this list: 1 is Interface and 2 is Busy.
    EXPECT_EQ (section.speakerDevices(), juce::StringArray ({ "Offline", "Interface", "Busy" }));
    EXPECT_EQ (items (uitest::named<juce::ComboBox> (section, "Headphones")), juce::StringArray ({ "Off" }));

    // To the eight-output interface: all eight outputs open, its headphone pairs are offered,
    // and the choice is saved for the next start.
    section.speakersChosen (1);
    auto& manager = h.engine().deviceManager();
    // Has to be an ASSERT, as the next lines dereference the device.
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getName(), "Interface");
    EXPECT_EQ (manager.getCurrentAudioDevice()->getActiveOutputChannels().countNumberOfSetBits(), 8);
    EXPECT_EQ (uitest::named<juce::ComboBox> (section, "Speakers").getText(), "Interface");
    // Off plus the pairs 3 and 4, 5 and 6, 7 and 8.
    EXPECT_EQ (items (uitest::named<juce::ComboBox> (section, "Headphones")).size(), 4);
    EXPECT_TRUE (warnings.empty());
    EXPECT_TRUE (savedDevice().contains ("Interface")) << savedDevice();
    // Item 3 is outputs 7 and 8, whose zero-based first channel is 6.
    section.headphonesChosen (3);
    EXPECT_EQ (h.engine().cue().channel.load(), 6);

    // A device that refuses to open: the warning carries the device's own text, the file
    // still names the last device that worked, and the section shows what is really open.
    const auto before = savedDevice();
    section.speakersChosen (2);
    ASSERT_EQ (warnings.size(), 1u);
    EXPECT_EQ (warnings[0].first, "Couldn't switch output");
    EXPECT_EQ (warnings[0].second, "The device is in use by another program");
    // The failed switch does not go back to Interface: no device is open, so the headphone list
    // shrinks to Off and the preview switch is disabled, although a pair was chosen before.
    EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (savedDevice(), before);
    EXPECT_EQ (items (uitest::named<juce::ComboBox> (section, "Headphones")), juce::StringArray ({ "Off" }));
    EXPECT_FALSE (uitest::named<SettingsSwitch> (section, "Preview library tracks").isEnabled());

    // Back to a working device: sound again, no further warning.
    section.speakersChosen (0);
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getName(), "Offline");
    // Still the one warning from Busy; a successful switch adds none.
    EXPECT_EQ (warnings.size(), 1u);
    EXPECT_EQ (uitest::named<juce::ComboBox> (section, "Speakers").getText(), "Offline");
}

// Follows each control from the widget to the controller and on to the stored setting, and the
// level also to the engine.
TEST (AudioSettings, HeadphoneLevelAndPreviewReachTheControllerAndItsKeys)
{
    test::DecksHarness h (48000.0, 4, 2);
    AudioSection section (*h.state, &h.decks->headphones());
    section.headphonesChosen (1);
    // The synchronous notification runs the listeners before setValue returns, so the checks can
    // follow without waiting.
    uitest::named<juce::Slider> (section, "Headphone level").setValue (0.3, juce::sendNotificationSync);
    EXPECT_NEAR (h.decks->headphones().cueVolume(), 0.3, 1e-9);
    // The tolerance is wider than for the doubles because 0.3 as a float is already about 1.2e-8
    // off, more than 1e-9.
    EXPECT_NEAR (h.engine().cue().volume.load(), 0.3f, 1e-6f);
    EXPECT_NEAR (h.state->settings()->getDoubleValue ("decks.cueVolume"), 0.3, 1e-9);
    uitest::named<SettingsSwitch> (section, "Preview library tracks").setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (h.decks->headphones().previewInHeadphones());
    // The default passed is true, so a key that was never written would fail here; false has to
    // have been stored.
    EXPECT_FALSE (h.state->settings()->getBoolValue ("decks.previewInHeadphones", true));
}

// Drives the microphone page through its widgets, reads each value back from the controller, then
// builds a second page to see the same values shown.
TEST (MicSettings, ChannelChoicesFollowTheDeviceAndWriteTheController)
{
    struct
    {
        test::DecksHarness h { 48000.0, 2, 3 };
    } f;
    // The device has three inputs, so channel 5 does not exist. The input box then shows no
    // selection (-1) instead of some other input.
    f.h.decks->microphones().setInput (0, 0, 5); // no such pair
    MicSection page (*f.h.state, &f.h.decks->microphones());
    // One mono entry for each input, then the stereo pair. Input 3 has no partner, so it appears
    // in mono alone.
    juce::StringArray expected { "in 1 (mono)", "in 2 (mono)", "in 3 (mono)", "in 1 + in 2 (stereo)" };
    EXPECT_EQ (items (uitest::named<juce::ComboBox> (page, "MIC 1 input")), expected);
    EXPECT_EQ (uitest::named<juce::ComboBox> (page, "MIC 1 input").getSelectedItemIndex(), -1);
    // Item 3 is the stereo pair, stored as the zero-based channels 0 and 1.
    uitest::named<juce::ComboBox> (page, "MIC 1 input").setSelectedItemIndex (3, juce::sendNotificationSync);
    EXPECT_EQ (f.h.decks->microphones().mic (0).left, 0);
    EXPECT_EQ (f.h.decks->microphones().mic (0).right, 1);

    // Sliders store their values, EQ in twelfths, gain clamped by its range.
    uitest::named<juce::Slider> (page, "MIC 2 EQ mid").setValue (6.0, juce::sendNotificationSync);
    // The slider's 6 is stored as 6 / 12 = 0.5; the second page below turns it back into 6.
    EXPECT_FLOAT_EQ (f.h.decks->microphones().mic (1).params.eqMid, 0.5f);
    // 40 lies beyond the slider's range, so the slider itself limits it to 24 before the
    // controller gets it.
    uitest::named<juce::Slider> (page, "MIC 2 gain").setValue (40.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (f.h.decks->microphones().mic (1).params.gainDb, 24.0f);
    uitest::named<SettingsSwitch> (page, "MIC 2 in the speakers").setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (f.h.decks->microphones().mic (1).speakers);
    uitest::named<juce::Slider> (page, "Talkover depth").setValue (18.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (f.h.decks->microphones().talkoverDepth(), 18.0);
    uitest::named<juce::Slider> (page, "Looper timing").setValue (-20.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (f.h.decks->microphones().loopOffsetMs(), -20.0);

    // A new page shows what was set.
    MicSection again (*f.h.state, &f.h.decks->microphones());
    EXPECT_EQ (uitest::named<juce::ComboBox> (again, "MIC 1 input").getSelectedItemIndex(), 3);
    EXPECT_DOUBLE_EQ (uitest::named<juce::Slider> (again, "MIC 2 EQ mid").getValue(), 6.0);
    EXPECT_TRUE (uitest::named<SettingsSwitch> (again, "MIC 2 in the speakers").getToggleState());
    EXPECT_EQ (uitest::named<juce::ComboBox> (again, "Input device").getItemText (0), "Same as the speakers' device");

    // Choosing the input device while both mics are off only stores the name.
    uitest::named<juce::ComboBox> (again, "Input device").setSelectedItemIndex (1, juce::sendNotificationSync);
    // Item 0 is the fixed entry for the speakers' device, so the real devices start at item 1.
    EXPECT_EQ (f.h.decks->microphones().micDevice(), "Offline");
    uitest::named<juce::ComboBox> (again, "Input device").setSelectedItemIndex (0, juce::sendNotificationSync);
    // The fixed entry is stored as an empty name, not as the name of the device the speakers use
    // at the moment.
    EXPECT_TRUE (f.h.decks->microphones().micDevice().isEmpty());
}

TEST (MicSettings, MeterFollowsThePublishedLevelAndState)
{
    struct
    {
        test::DecksHarness h { 48000.0, 2, 2 };
    } f;
    struct Case
    {
        float u;
        float width;
        bool red;
    };
    // The width is 200 times the square root of the level, so 0.25 fills 200 x 0.5 = 100. Levels
    // below 0 give no bar and levels above 1 stop at the full 200.
    const Case cases[] = { { -0.5f, 0, false },
                           { 0.0f, 0, false },
                           { 0.25f, 100, false },
                           { 0.95f, 200 * std::sqrt (0.95f), true },
                           { 1.5f, 200, true } };
    for (auto& c : cases)
    {
        const auto [w, colour] = InputMeter::bar (c.u, 200);
        EXPECT_NEAR (w, c.width, 1e-3) << c.u;
        EXPECT_EQ (colour == Theme::actionRed, c.red) << c.u;
    }
    InputMeter meter (f.h.engine(), 0);
    EXPECT_EQ (meter.stateText(), "OFF");
    f.h.engine().mic (0).setSignal (true);
    EXPECT_EQ (meter.stateText(), "SIGNAL");
    // The signal flag is still set, so this also shows that being on takes precedence over having
    // a signal.
    f.h.engine().mic (0).setOn (true);
    EXPECT_EQ (meter.stateText(), "LIVE");
    f.h.engine().mic (0).setOn (false);
    f.h.engine().mic (0).setSignal (false);
}

TEST (MicSettings, TheMeterRestsWhenNoDeviceRuns)
{
    // A level read while the device ran is not shown once it has stopped, and the meter stops
    // looking until the device changes.
    test::DecksHarness h { 48000.0, 2, 2 };
    InputMeter meter (h.engine(), 0);
    // Without a size there would be nothing to paint. At 0.8 a 200-wide bar is about 179 wide, so
    // the pixel sampled at x = 20 lies well inside it.
    meter.setSize (200, 30);
    h.engine().mic (0).setOn (true);
    ASSERT_TRUE (h.engine().isRunning());
    h.engine().mic (0).setMeter (0.8f); // as the audio thread publishes it
    // The bar is opaque; the empty meter a faint veil.
    ASSERT_TRUE (test::waitUntil ([&] { return test::paintComponent (meter).getPixelAt (20, 15).getAlpha() > 200; }, 30000))
        << "the level is shown while the device runs";
    EXPECT_TRUE (meter.isWatching());

    // The device stops (unplugged, or another program took it).
    h.engine().audioDeviceStopped();
    ASSERT_FALSE (h.engine().isRunning());
    EXPECT_TRUE (test::waitUntil ([&] { return ! meter.isWatching(); }, 30000)) << "it rests";
    // The test never publishes a lower level after 0.8, so the faint pixel has to come from the
    // stop.
    EXPECT_LT (test::paintComponent (meter).getPixelAt (20, 15).getAlpha(), 100) << "no frozen level";
    h.engine().mic (0).setOn (false);
}
