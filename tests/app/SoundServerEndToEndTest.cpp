// The real program beside a JACK server of the test's own (dummy backend) that stops
// answering (SIGSTOP), as a server several clients used at once was seen to: the start
// leaves its devices out after the probe's wait and shows the window with a sentence that
// says so and offers the audio settings, which ask the server again (a server answering
// again gets its device back); SIGINT and SIGTERM while the start waits on the server end
// the program with the shell's code for the signal, leaving the user's files as they were;
// a server that stops answering while the program runs doesn't hold the quit; and under a
// playing deck a stopped server shows on the decks until it continues, and one crashed and
// started again under the same name gets the sound back.
#include <gtest/gtest.h>
#include "DecksEndToEnd.h"
#include "EndToEndSupport.h"
#include "ManyTracks.h"
#include "TestJackServer.h"
#include "library/LibraryFile.h"
#include <chrono>
#include <iostream>

namespace
{
using e2e::Program;
using e2e::TestDisplay;
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

/// The program's environment beside the server, with the probe's wait in seconds.
juce::StringPairArray besideServer (const test::JackServer& server, const juce::String& waitSeconds)
{
    auto env = server.environment();
    env.set ("OMBREX_SOUND_SERVER_WAIT", waitSeconds);
    return env;
}

/// A process's state letter and parent from /proc (' ' and -1 once it is gone).
std::pair<char, int> stateOf (pid_t pid)
{
    const auto stat = juce::File ("/proc/" + juce::String ((int) pid) + "/stat").loadFileAsString();
    if (stat.isEmpty())
        return { ' ', -1 };
    const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");
    return { fields[0][0] == 0 ? ' ' : (char) fields[0][0], fields[1].getIntValue() };
}

bool alive (pid_t pid)
{
    const auto state = stateOf (pid).first;
    return state != ' ' && state != 'Z';
}

/// The sound server probe's helper that `parent` started, or -1.
pid_t probeOf (pid_t parent)
{
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto pid = entry.getFile().getFileName().getIntValue();
        if (pid <= 0 || stateOf (pid).second != (int) parent)
            continue;
        const auto name = entry.getFile().getChildFile ("comm").loadFileAsString().trim();
        if (juce::String ("tamberlo_sound_server_probe").startsWith (name) && name.length() >= 8)
            return pid;
    }
    return -1;
}

/// A user's library and settings, written before the program starts.
struct UserFiles
{
    explicit UserFiles (const test::TempDataFolder& data)
        : library (data.file ("library.json")), settings (data.file ("settings.xml"))
    {
        auto tracks = e2e::manyTracks (data.folder.getChildFile ("music"), trackCount);
        EXPECT_TRUE (ombrex::LibraryFile::save (library, tracks, {}).isEmpty());
        EXPECT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                                               "  <VALUE name=\"settingsTab\" val=\"General\"/>\n</PROPERTIES>\n"));
    }

    /// Both still read whole, with what they held.
    void expectIntact() const
    {
        const auto read = ombrex::LibraryFile::read (library);
        EXPECT_FALSE (read.damaged) << read.problem;
        EXPECT_EQ ((int) read.tracks.size(), trackCount);
        const auto xml = juce::parseXML (settings);
        ASSERT_NE (xml, nullptr) << settings.loadFileAsString();
        EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
        auto* value = xml->getChildByAttribute ("name", "settingsTab");
        ASSERT_NE (value, nullptr);
        EXPECT_EQ (value->getStringAttribute ("val"), "General");
    }

    static constexpr int trackCount = 300;
    juce::File library, settings;
};
}

TEST (EndToEndSoundServer, AStoppedServerLeavesTheWindowUpSayingSoWithTheAudioSettings)
{
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::JackServer server;
    ASSERT_TRUE (server.isReady()) << "jackd didn't start";
    server.stop();

    test::TempDataFolder data;
    const auto started = Clock::now();
    Program app (data.folder, {}, besideServer (server, "3"));
    ASSERT_NE (display.waitFor ("Tamberlo", app.pid, 60000), 0u) << app.output;
    std::cout << "[ measure  ] start to window with a stopped server: " << secondsSince (started) << " s" << std::endl;
    ASSERT_TRUE (app.waitForOutput ("[app] message box \"The sound server doesn't answer\": Tamberlo waited 3 seconds", 60000))
        << app.output;
    EXPECT_TRUE (app.output.contains ("[audio] the JACK server: doesn't answer")) << app.output;

    // The sentence's box, with its offer.
    ASSERT_TRUE (app.step ("find:@Audio+Settings")) << app.output;
    e2e::screenshot ("sound-server-stopped");
    ASSERT_TRUE (app.stepUntil ("click:@Audio+Settings", "[settings] sections: Audio")) << app.output;
    ASSERT_TRUE (app.step ("find:@Sample+rate+and+buffer+size")) << app.output;
    e2e::screenshot ("sound-server-stopped-audio-settings");

    // The server answers again: the audio settings ask it (as they opened, and again when
    // opened anew, should that check have ended first) and open its device.
    server.resume();
    const int from = app.output.length();
    ASSERT_TRUE (app.stepUntil ("cmdkey:,", "[settings] opened")) << app.output;
    EXPECT_TRUE (app.waitForOutputAfter (from, "[audio] the JACK server: answers", 60000)) << app.output;
    EXPECT_TRUE (app.waitForOutputAfter (from, "[engine] the JACK server answers again; opening its default device", 60000))
        << app.output;

    // The ordinary quit, with the default grace.
    ASSERT_EQ (::kill (app.pid, SIGTERM), 0);
    EXPECT_EQ (app.waitForExit (60000), 0) << app.output;
    EXPECT_TRUE (app.output.contains ("[app] quit asked by SIGTERM")) << app.output;
    EXPECT_EQ (e2e::unexpectedThreadsLeft (app.output), "") << app.output;
}

TEST (EndToEndSoundServer, SignalsEndAStartHeldUpByTheServer)
{
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::JackServer server;
    ASSERT_TRUE (server.isReady()) << "jackd didn't start";
    server.stop();
    struct Case
    {
        int signal, code;
        const char* name;
    };
    for (const auto& c : { Case { SIGINT, 130, "SIGINT" }, Case { SIGTERM, 143, "SIGTERM" } })
    {
        SCOPED_TRACE (c.name);
        test::TempDataFolder data;
        UserFiles files (data);
        // The probe would wait ten minutes: the start is held up while the signal comes.
        Program app (data.folder, {}, besideServer (server, "600"));
        pid_t probe = -1;
        ASSERT_TRUE (e2e::waitUntil ([&] { return (probe = probeOf (app.pid)) > 0; }, 60000)) << app.output;

        const auto sent = Clock::now();
        ASSERT_EQ (::kill (app.pid, c.signal), 0);
        EXPECT_EQ (app.waitForExit (60000), c.code) << app.output;
        std::cout << "[ measure  ] " << c.name << " to the end of a start held up by the server: " << secondsSince (sent) << " s"
                  << std::endl;
        // The log names the library call that held the start.
        EXPECT_TRUE (app.output.contains (juce::String ("[app] the quit asked by ") + c.name
                                          + " wasn't taken up within 1 s: the start is held inside the wait for the JACK "
                                            "server's answer; ending now, exit "
                                          + juce::String (c.code)))
            << app.output;
        // The probe's helper goes with the program.
        EXPECT_TRUE (e2e::waitUntil ([&] { return ! alive (probe); }, 30000));
        files.expectIntact();
    }
}

TEST (EndToEndSoundServer, AServerThatStopsAnsweringDoesNotHoldTheQuit)
{
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::JackServer server;
    ASSERT_TRUE (server.isReady()) << "jackd didn't start";
    test::TempDataFolder data;
    UserFiles files (data);
    Program app (data.folder, {}, besideServer (server, "2"));
    ASSERT_NE (display.waitFor ("Tamberlo", app.pid, 60000), 0u) << app.output;
    ASSERT_TRUE (app.waitForOutput ("[app] screen ", 60000)) << app.output;
    EXPECT_TRUE (app.output.contains ("[audio] the JACK server: answers")) << app.output;

    server.stop();
    const auto sent = Clock::now();
    ASSERT_EQ (::kill (app.pid, SIGTERM), 0);
    EXPECT_EQ (app.waitForExit (60000), 0) << app.output;
    std::cout << "[ measure  ] SIGTERM to the end, the server stopped while the device is open: " << secondsSince (sent) << " s"
              << std::endl;
    EXPECT_TRUE (app.output.contains ("[audio] the audio device didn't close within 0.5 s")) << app.output;
    // The close held by the server is the one thread left, and the log says so.
    EXPECT_EQ (e2e::unexpectedThreadsLeft (app.output), "") << app.output;
    server.resume();
    files.expectIntact();
}

TEST (EndToEndSoundServer, APlayingDeckWaitsForAStalledServerAndPlaysOnWhenItIsBack)
{
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::JackServer server;
    ASSERT_TRUE (server.isReady()) << "jackd didn't start";
    test::TempDataFolder data;
    const auto music = data.file ("music");
    ASSERT_TRUE (music.createDirectory());
    std::vector<ombrex::Track> tracks;
    for (const auto& title : { "Night Drive", "Morning Glow" })
    {
        const auto file = music.getChildFile (juce::String (title) + ".wav");
        ASSERT_TRUE (decks_e2e::writeClickTrack (file, 120.0));
        tracks.push_back (decks_e2e::libraryTrack (file, title, 120.0));
    }
    ASSERT_TRUE (ombrex::LibraryFile::save (data.file ("library.json"), tracks, {}).isEmpty());

    auto env = besideServer (server, "2");
    env.set ("OMBREX_SILENT", "1");
    env.set ("OMBREX_DEMO_DECKS", "1");
    env.set ("OMBREX_DEMO_PLAY", "A");
    Program app (data.folder, "decks", env);
    ASSERT_NE (display.waitFor ("Tamberlo", app.pid, 90000), 0u) << app.output;
    // Deck A plays: its key offers the pause.
    ASSERT_TRUE (app.step ("find:@Pause", 60000)) << app.output;

    // Stopped: the log says so, and the deck waits for sound instead of showing "playing".
    int from = app.output.length();
    const auto stopped = Clock::now();
    server.stop();
    ASSERT_TRUE (app.waitForOutputAfter (from, "[audio] no sound: the audio device hasn't called back for", 60000)) << app.output;
    std::cout << "[ measure  ] SIGSTOP to the stall in the log: " << secondsSince (stopped) << " s" << std::endl;
    ASSERT_TRUE (app.step ("find:@Waiting+for+sound", 60000)) << app.output;
    e2e::screenshot ("sound-server-stalled-decks");

    // Continued: the sound comes back by itself, the same device playing on.
    from = app.output.length();
    server.resume();
    ASSERT_TRUE (app.waitForOutputAfter (from, "[audio] the sound is back after", 60000)) << app.output;
    ASSERT_TRUE (app.step ("find:@Pause", 60000)) << app.output;
    EXPECT_FALSE (app.output.substring (from).contains ("is open again")) << app.output;

    // Crashed and started again under the same name: the device opens again by itself.
    from = app.output.length();
    server.crash();
    ASSERT_TRUE (app.waitForOutputAfter (from, "[audio] no sound: the audio device hasn't called back for", 60000)) << app.output;
    ASSERT_TRUE (server.startAgain()) << "jackd didn't start again";
    const auto restarted = Clock::now();
    ASSERT_TRUE (app.waitForOutputAfter (from, "[audio] \"system\" is open again", 60000)) << app.output;
    ASSERT_TRUE (app.waitForOutputAfter (from, "[audio] the sound is back after", 60000)) << app.output;
    std::cout << "[ measure  ] the server started again to the sound back in the real program: " << secondsSince (restarted)
              << " s" << std::endl;
    ASSERT_TRUE (app.step ("find:@Pause", 60000)) << app.output;

    // Stopped again under the playing deck, the quit doesn't wait for it.
    from = app.output.length();
    server.stop();
    ASSERT_TRUE (app.waitForOutputAfter (from, "[audio] no sound:", 60000)) << app.output;
    const auto sent = Clock::now();
    ASSERT_EQ (::kill (app.pid, SIGTERM), 0);
    EXPECT_EQ (app.waitForExit (60000), 0) << app.output;
    const double quit = secondsSince (sent);
    std::cout << "[ measure  ] SIGTERM to the end, the server stopped under a playing deck: " << quit << " s" << std::endl;
    // Two seconds, with a load factor of 3 for a loaded machine.
    EXPECT_LE (quit, 2.0 * 3.0);
    EXPECT_TRUE (app.output.contains ("[audio] the audio device didn't close within 0.5 s: the sound server doesn't answer"))
        << app.output;
    EXPECT_EQ (e2e::unexpectedThreadsLeft (app.output), "") << app.output;
    server.resume();
}
