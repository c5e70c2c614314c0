// Real time: the engine opens the framework's JACK device (a private server with the
// dummy backend, started by tests/run_with_jack.sh) and plays a deck through it.
#include "EngineHarness.h"
#include "audio/Deck.h"
#include <gtest/gtest.h>

TEST (JackAudio, PlaysADeckInRealTimeAtTheRightSpeed)
{
    test::TempDataFolder data;
    auto file = test::writeSine (data.file ("sine.wav"), 44100.0, 440.0, 20.0);
    DeckEngine engine { data.folder };
    auto& dm = engine.deviceManager();
    // The engine may have opened a device of another type, or none. Switching the type can open
    // one by itself; the defaults, with no inputs and two outputs, are asked for only if it did
    // not.
    if (dm.getCurrentAudioDevice() == nullptr || dm.getCurrentAudioDeviceType() != "JACK")
    {
        dm.setCurrentAudioDeviceType ("JACK", true);
        if (dm.getCurrentAudioDevice() == nullptr)
            dm.initialiseWithDefaultDevices (0, 2);
    }
    auto* device = dm.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr) << "no JACK device: run through tests/run_with_jack.sh";
    EXPECT_EQ (dm.getCurrentAudioDeviceType(), "JACK");
    test::pumpMessages (200);
    ASSERT_TRUE (engine.isRunning());
    EXPECT_DOUBLE_EQ (engine.sampleRate(), 48000.0);

    // Atomic because the tap counts on the audio thread while the test reads it here.
    std::atomic<int> loudSlices { 0 };
    engine.setMasterTap (0, [&] (const juce::AudioBuffer<float>& b, juce::int64) {
        if (b.getMagnitude (0, 0, b.getNumSamples()) > 0.1f)
            loudSlices.fetch_add (1);
    });

    auto& deck = engine.deck (0);
    deck.load (file, std::nullopt, std::nullopt);
    deck.setRate (1.1);
    deck.controls().rate.store (1.1);
    // Waits at most about 30 seconds, and only for the deck to be loaded, not for the whole file
    // to be decoded.
    for (int i = 0; i < 6000 && ! deck.isLoaded(); ++i)
        test::pumpMessages (5);
    ASSERT_TRUE (deck.isLoaded());
    deck.play();

    const auto startClock = engine.sampleClock();
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    test::pumpMessages (3000);
    const double wallSeconds = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
    const double engineSeconds = (double) (engine.sampleClock() - startClock) / 48000.0;

    // The server's clock paces the callbacks in real time.
    EXPECT_NEAR (engineSeconds, wallSeconds, 0.15 * wallSeconds);
    // The deck moves 1.1 track seconds per engine second, with the key lock on.
    auto clock = deck.renderClock();
    ASSERT_TRUE (clock.has_value());
    // The clock pairs a position with the sample time it belongs to, so reading it late does not
    // skew the ratio.
    EXPECT_NEAR (clock->position / ((double) (clock->sampleTime - startClock) / 48000.0), 1.1, 0.02);
    EXPECT_GT (clock->position, 2.0);
    // Three seconds at 48000 Hz are 144000 frames, at least 281 slices of up to 512; over 100 must
    // be loud.
    EXPECT_GT (loudSlices.load(), 100);
    // The tap refers to loudSlices, which is destroyed before the engine while the device still
    // runs, so it has to go first.
    engine.setMasterTap (0, {});
    engine.saveDeviceState();
}

TEST (JackAudio, ReopensTheStoredOutputDeviceWithoutItsInputs)
{
    test::TempDataFolder data;
    {
        DeckEngine engine { data.folder };
        engine.deviceManager().setCurrentAudioDeviceType ("JACK", true);
        auto setup = engine.deviceManager().getAudioDeviceSetup();
        // Opens inputs on purpose, so that the stored state names an input device for the second
        // engine to leave out.
        setup.inputChannels.setRange (0, 2, true);
        setup.useDefaultInputChannels = false;
        setup.inputDeviceName = setup.outputDeviceName;
        // setAudioDeviceSetup returns an error text, empty on success.
        ASSERT_TRUE (engine.deviceManager().setAudioDeviceSetup (setup, true).isEmpty());
        test::pumpMessages (100);
        ASSERT_NE (engine.deviceManager().getCurrentAudioDevice(), nullptr);
        engine.saveDeviceState();
    }
    auto stored = juce::parseXML (data.file ("audio-device.xml"));
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getStringAttribute ("deviceType"), "JACK");
    EXPECT_TRUE (stored->getStringAttribute ("audioInputDeviceName").isNotEmpty());

    // The first engine is gone by now; this one has only the stored file to go by and must have
    // its device open once constructed.
    DeckEngine engine { data.folder };
    auto* device = engine.deviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (engine.deviceManager().getCurrentAudioDeviceType(), "JACK");
    EXPECT_TRUE (device->getActiveInputChannels().isZero());
    EXPECT_FALSE (device->getActiveOutputChannels().isZero());
}
