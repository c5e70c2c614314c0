// A real JACK server of the test's own (dummy backend) that stops answering (SIGSTOP): the
// probe tells it from one that runs, the engine's start leaves its devices out instead of
// waiting inside the JACK library, a change of device leaves the server's device as it is
// instead of closing it, and the quit's close of an open JACK device is waited for a
// bounded time only. Run with the JackAudio tests.
#include "EngineHarness.h"
#include "TestJackServer.h"
#include "audio/JackDeviceType.h"
#include <functional>
#include <gtest/gtest.h>

namespace
{
using Answer = SoundServerProbe::Answer;

/// The engine and probes of this process use `server` while this lives.
struct UsingServer
{
    explicit UsingServer (const test::JackServer& server) : name ("JACK_DEFAULT_SERVER", server.name()) {}
    test::ScopedEnv name;
    test::ScopedEnv noStart { "JACK_NO_START_SERVER", "1" };
};
}

TEST (JackAudio, TheProbeTellsAStoppedServerFromOneThatRuns)
{
    test::JackServer server;
    ASSERT_TRUE (server.isReady()) << "jackd didn't start";
    UsingServer using_ (server);
    const auto helper = SoundServerProbe().helper();
    EXPECT_EQ (SoundServerProbe (helper, 60000).ask(), Answer::answers);
    server.stop();
    EXPECT_EQ (SoundServerProbe (helper, 1000).ask(), Answer::silent);
    server.resume();
    EXPECT_EQ (SoundServerProbe (helper, 60000).ask(), Answer::answers);
}

TEST (JackAudio, AStoppedServerIsLeftOutAtTheStart)
{
    test::JackServer server;
    ASSERT_TRUE (server.isReady()) << "jackd didn't start";
    UsingServer using_ (server);
    test::TempDataFolder data;
    test::ScopedEnv wait ("OMBREX_SOUND_SERVER_WAIT", "1");
    server.stop();
    DeckEngine engine { data.folder };
    EXPECT_EQ (engine.soundServerAnswer(), Answer::silent);
    auto* jack = [&]() -> juce::AudioIODeviceType* {
        for (auto* type : engine.deviceManager().getAvailableDeviceTypes())
            if (type->getTypeName() == "JACK")
                return type;
        return nullptr;
    }();
    ASSERT_NE (jack, nullptr) << "a server's socket is there: the JACK type is offered";
    EXPECT_TRUE (jack->getDeviceNames (false).isEmpty());
    if (auto* device = engine.deviceManager().getCurrentAudioDevice())
    {
        EXPECT_NE (device->getTypeName(), "JACK");
    }
    server.resume();
}

TEST (JackAudio, AServerThatStopsAnsweringDoesNotHoldTheQuit)
{
    test::JackServer server;
    ASSERT_TRUE (server.isReady()) << "jackd didn't start";
    UsingServer using_ (server);
    test::TempDataFolder data;
    test::ScopedEnv wait ("OMBREX_SOUND_SERVER_WAIT", "1");
    auto engine = std::make_unique<DeckEngine> (data.folder);
    auto& devices = engine->deviceManager();
    if (devices.getCurrentAudioDeviceType() != "JACK")
        devices.setCurrentAudioDeviceType ("JACK", true);
    ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
    ASSERT_EQ (devices.getCurrentAudioDeviceType(), "JACK");
    EXPECT_EQ (engine->soundServerAnswer(), Answer::answers);
    ASSERT_TRUE (test::waitUntil ([&] { return engine->isRunning(); }));

    // Stopped while the device is open: its close would wait inside the JACK library for
    // as long as the server is stopped. The quit's close gives up after its wait.
    server.stop();
    engine->closeDeviceForQuit();
    EXPECT_TRUE (engine->deviceLeftBehind());
    EXPECT_EQ (devices.getCurrentAudioDevice(), nullptr);
    EXPECT_FALSE (engine->isRunning());
    EXPECT_TRUE (engine->quitCloseUnderWay());
    // The close left behind goes on once the server does, and ends.
    server.resume();
    EXPECT_TRUE (test::waitUntil ([&] { return ! engine->quitCloseUnderWay(); }));
    engine.reset();
}

TEST (JackAudio, AServerThatStopsAnsweringDoesNotHoldAChangeOfDevice)
{
    struct Case
    {
        const char* what;
        std::function<void (juce::AudioDeviceManager&)> change;
    };
    const Case cases[] {
        { "the device closed (a switch of output)", [] (juce::AudioDeviceManager& devices) { devices.closeAudioDevice(); } },
        { "its inputs opened (a microphone switched on)",
          [] (juce::AudioDeviceManager& devices) {
              auto setup = devices.getAudioDeviceSetup();
              setup.inputDeviceName = setup.outputDeviceName;
              setup.inputChannels.setRange (0, 2, true);
              setup.useDefaultInputChannels = false;
              devices.setAudioDeviceSetup (setup, true);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        test::JackServer server;
        ASSERT_TRUE (server.isReady()) << "jackd didn't start";
        UsingServer using_ (server);
        test::TempDataFolder data;
        test::ScopedEnv wait ("OMBREX_SOUND_SERVER_WAIT", "1");
        DeckEngine engine { data.folder };
        auto& devices = engine.deviceManager();
        if (devices.getCurrentAudioDeviceType() != "JACK")
            devices.setCurrentAudioDeviceType ("JACK", true);
        ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
        // Past the moment an answer is kept: the change asks the server again.
        test::pumpMessages (JackDeviceType::standardKeptMs + 200);
        server.stop();
        c.change (devices);
        EXPECT_EQ (engine.soundServerAnswer(), Answer::silent);
        EXPECT_EQ (devices.getCurrentAudioDevice(), nullptr);
        server.resume();
    }
}

TEST (JackAudio, TheQuitClosesADeviceOfAServerThatAnswers)
{
    test::JackServer server;
    ASSERT_TRUE (server.isReady()) << "jackd didn't start";
    UsingServer using_ (server);
    test::TempDataFolder data;
    DeckEngine engine { data.folder };
    auto& devices = engine.deviceManager();
    if (devices.getCurrentAudioDeviceType() != "JACK")
        devices.setCurrentAudioDeviceType ("JACK", true);
    ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
    engine.closeDeviceForQuit();
    EXPECT_FALSE (engine.deviceLeftBehind());
    EXPECT_EQ (devices.getCurrentAudioDevice(), nullptr);
}
