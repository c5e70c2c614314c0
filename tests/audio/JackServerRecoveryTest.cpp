// A real JACK server of the test's own (dummy backend) under a playing deck: stopped
// (SIGSTOP) the sound stalls, and that shows, until it continues; crashed and started
// again under the same name, the engine's ports come back connected as before; a server
// that answers only after the engine started gets its device opened then; and the quit's
// close doesn't wait on a stopped server or an audio thread stuck in its callback. Run
// with the JackAudio tests.
#include "EngineHarness.h"
#include "TestJackServer.h"
#include "audio/Deck.h"
#include "audio/JackDeviceType.h"
#include <gtest/gtest.h>
#include <chrono>
#include <iostream>
#include <map>
#include <thread>

namespace
{
using Answer = SoundServerProbe::Answer;
using Clock = std::chrono::steady_clock;

/// How much longer than its target a timed step may take on a loaded machine.
constexpr double loadFactor = 3.0;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

/// The engine and probes of this process use `server` while this lives.
struct UsingServer
{
    explicit UsingServer (const test::JackServer& server) : name ("JACK_DEFAULT_SERVER", server.name()) {}
    test::ScopedEnv name;
    test::ScopedEnv noStart { "JACK_NO_START_SERVER", "1" };
};

/// The server's output ports of the engine's client with what each is connected to, as
/// `jack_lsp -c` lists them (asked only of a server that answers).
std::map<juce::String, juce::StringArray> engineConnections()
{
    juce::ChildProcess lsp;
    std::map<juce::String, juce::StringArray> ports;
    if (! lsp.start ("jack_lsp -c", juce::ChildProcess::wantStdOut))
        return ports;
    juce::String port;
    for (const auto& line : juce::StringArray::fromLines (lsp.readAllProcessOutput()))
    {
        if (line.trim().isEmpty())
            continue;
        if (! line.startsWithChar (' '))
            port = line.startsWith ("JUCEJack:out_") ? line.trim() : juce::String();
        else if (port.isNotEmpty())
            ports[port].add (line.trim());
    }
    return ports;
}

/// Whether the engine's callbacks count again (a good number more than now).
bool countsAgain (const DeckEngine& engine, int ms = 60000)
{
    const auto from = engine.callbackCount();
    return test::waitUntil ([&] { return engine.callbackCount() > from + 20; }, ms);
}

/// An engine on the server's device, its deck A playing a long sine.
struct PlayingEngine
{
    explicit PlayingEngine (const test::TempDataFolder& data) : engine (std::make_unique<DeckEngine> (data.folder))
    {
        auto& devices = engine->deviceManager();
        if (devices.getCurrentAudioDeviceType() != "JACK")
            devices.setCurrentAudioDeviceType ("JACK", true);
        auto& deck = engine->deck (0);
        deck.load (test::writeSine (data.file ("sine.wav"), 44100.0, 440.0, 60.0), std::nullopt, std::nullopt);
        test::waitUntil ([&] { return deck.isLoaded(); });
        deck.play();
    }

    bool playing() const
    {
        return engine->deviceManager().getCurrentAudioDeviceType() == "JACK" && engine->deck (0).isLoaded()
            && countsAgain (*engine) && ! engine->soundStalled();
    }

    /// Where deck A's audio thread has got to (seconds into the track).
    double position() const
    {
        const auto clock = engine->deck (0).renderClock();
        return clock.has_value() ? clock->position : 0.0;
    }

    std::unique_ptr<DeckEngine> engine;
};

/** A deck's effect whose processing doesn't return until it is let go (a plug-in that
    hangs in its run()). */
struct HangingEffect : EngineSlots::InsertEffect
{
    HangingEffect (std::atomic<bool>& in, std::atomic<bool>& go) : inside (in), letGo (go) {}
    void prepareToPlay (double, int) override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override
    {
        if (! armed.load())
            return;
        inside.store (true);
        while (! letGo.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    std::atomic<bool>& inside;
    std::atomic<bool>& letGo;
    std::atomic<bool> armed { false };
};
}

TEST (JackAudio, AStoppedServerStallsThePlayingDeckUntilItContinues)
{
    test::JackServer server;
    ASSERT_TRUE (server.isReady()) << "jackd didn't start";
    UsingServer using_ (server);
    test::TempDataFolder data;
    test::ScopedEnv wait ("OMBREX_SOUND_SERVER_WAIT", "1");
    PlayingEngine playing (data);
    ASSERT_TRUE (playing.playing());
    auto* device = playing.engine->deviceManager().getCurrentAudioDevice();

    const auto stopped = Clock::now();
    server.stop();
    ASSERT_TRUE (test::waitUntil ([&] { return playing.engine->soundStalled(); }));
    std::cout << "[ measure  ] SIGSTOP to the stall shown: " << secondsSince (stopped) << " s (stall time "
              << SoundWatch::standardStallMs / 1000.0 << " s)" << std::endl;
    // While stopped the deck stands where it was.
    const double stoodAt = playing.position();
    test::pumpMessages (300);
    EXPECT_EQ (playing.position(), stoodAt);
    EXPECT_TRUE (playing.engine->soundStalled());
    EXPECT_TRUE (playing.engine->deck (0).isPlaying()) << "the deck still plays: the sound comes back by itself";

    server.resume();
    ASSERT_TRUE (test::waitUntil ([&] { return ! playing.engine->soundStalled(); }));
    ASSERT_TRUE (countsAgain (*playing.engine));
    EXPECT_GT (playing.position(), stoodAt);
    // The same device: its client went on by itself, nothing was opened again.
    EXPECT_EQ (playing.engine->deviceManager().getCurrentAudioDevice(), device);
}

TEST (JackAudio, AServerStartedAgainUnderTheSameNameGetsItsPortsBackConnected)
{
    test::JackServer server;
    ASSERT_TRUE (server.isReady()) << "jackd didn't start";
    UsingServer using_ (server);
    test::TempDataFolder data;
    test::ScopedEnv wait ("OMBREX_SOUND_SERVER_WAIT", "2");
    PlayingEngine playing (data);
    ASSERT_TRUE (playing.playing());
    const auto before = engineConnections();
    ASSERT_FALSE (before.empty()) << "the engine's ports aren't listed";
    ASSERT_TRUE (before.count ("JUCEJack:out_1") == 1 && before.at ("JUCEJack:out_1").contains ("system:playback_1"));

    server.crash();
    ASSERT_TRUE (test::waitUntil ([&] { return playing.engine->soundStalled(); }));
    const double stoodAt = playing.position();

    ASSERT_TRUE (server.startAgain()) << "jackd didn't start again";
    const auto restarted = Clock::now();
    ASSERT_TRUE (test::waitUntil ([&] { return ! playing.engine->soundStalled(); }));
    ASSERT_TRUE (countsAgain (*playing.engine));
    const double soundBack = secondsSince (restarted);
    ASSERT_TRUE (test::waitUntil ([&] { return engineConnections() == before; })) << "the ports weren't connected as before";
    std::cout << "[ measure  ] the server started again to the sound back: " << soundBack
              << " s; to the ports connected as before: " << secondsSince (restarted) << " s" << std::endl;
    // The deck goes on from where it stood.
    EXPECT_TRUE (playing.engine->deck (0).isPlaying());
    EXPECT_TRUE (test::waitUntil ([&] { return playing.position() > stoodAt + 0.5; }));
}

TEST (JackAudio, AServerThatAnswersAfterTheStartGetsItsDeviceOpened)
{
    struct Case
    {
        const char* what;
        bool runsAtStart; ///< started before the engine, stopped until it has started
        Answer atStart;
    };
    const Case cases[] {
        { "a server that doesn't answer in time at the start", true, Answer::silent },
        { "a server started after the program, which used it before", false, Answer::noServer },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        test::JackServer server (c.runsAtStart);
        ASSERT_EQ (server.isReady(), c.runsAtStart) << "jackd didn't start";
        UsingServer using_ (server);
        test::TempDataFolder data;
        test::ScopedEnv wait ("OMBREX_SOUND_SERVER_WAIT", "1");
        // The device the program used last.
        ASSERT_TRUE (data.file ("audio-device.xml")
                         .replaceWithText ("<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\"/>\n"));
        if (c.runsAtStart)
            server.stop();
        DeckEngine engine { data.folder };
        EXPECT_EQ (engine.soundServerAnswer(), c.atStart);
        EXPECT_EQ (engine.deviceManager().getCurrentAudioDevice(), nullptr);

        // Nothing asks it again but the engine itself.
        if (c.runsAtStart)
            server.resume();
        else
            ASSERT_TRUE (server.startAgain()) << "jackd didn't start";
        const auto answering = Clock::now();
        ASSERT_TRUE (test::waitUntil ([&] {
            auto* device = engine.deviceManager().getCurrentAudioDevice();
            return device != nullptr && device->getTypeName() == "JACK" && engine.isRunning();
        }));
        ASSERT_TRUE (countsAgain (engine));
        std::cout << "[ measure  ] " << c.what << ": answering to the sound: " << secondsSince (answering) << " s" << std::endl;
        EXPECT_EQ (engine.soundServerAnswer(), Answer::answers);
        EXPECT_FALSE (engine.soundStalled());
    }
}

TEST (JackAudio, TheQuitsCloseWaitsNeitherOnAStoppedServerNorOnAStuckAudioThread)
{
    struct Case
    {
        const char* what;
        bool stopServer, hangEffect;
    };
    const Case cases[] {
        { "the server stopped while a deck plays", true, false },
        { "a deck's effect that doesn't return", false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        test::JackServer server;
        ASSERT_TRUE (server.isReady()) << "jackd didn't start";
        UsingServer using_ (server);
        test::TempDataFolder data;
        // A probe of the sound watch would wait ten minutes: the quit cuts it short.
        test::ScopedEnv wait ("OMBREX_SOUND_SERVER_WAIT", "600");
        PlayingEngine playing (data);
        ASSERT_TRUE (playing.playing());
        auto& engine = *playing.engine;
        std::atomic<bool> inside { false }, letGo { false };
        auto effect = std::make_unique<HangingEffect> (inside, letGo);
        auto* hanging = effect.get();
        auto insert = std::make_unique<DeckEngine::InsertSlot>();
        insert->processor = std::move (effect);
        engine.setInsert (0, std::move (insert));

        if (c.stopServer)
            server.stop();
        if (c.hangEffect)
        {
            hanging->armed.store (true);
            ASSERT_TRUE (test::waitUntil ([&] { return inside.load(); }));
        }
        ASSERT_TRUE (test::waitUntil ([&] { return engine.soundStalled(); }));

        const auto asked = Clock::now();
        engine.closeDeviceForQuit();
        const double took = secondsSince (asked);
        std::cout << "[ measure  ] the quit's close with " << c.what << ": " << took << " s" << std::endl;
        EXPECT_LE (took, DeckEngine::quitCloseWaitMs / 1000.0 * loadFactor + 0.5)
            << "bounded at the close's wait times a load factor of " << loadFactor;
        EXPECT_TRUE (engine.deviceLeftBehind());
        EXPECT_FALSE (engine.isRunning());

        // Let go, the close left behind ends, and the engine with it.
        letGo.store (true);
        server.resume();
        EXPECT_TRUE (test::waitUntil ([&] { return ! engine.quitCloseUnderWay(); }));
        playing.engine.reset();
    }
}
