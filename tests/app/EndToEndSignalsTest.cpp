// SIGINT and SIGTERM to the real program under a display. Sent while it started (after main
// began, while the framework, the window and the first screen were being made), SIGINT was
// lost, the window staying up, and SIGTERM ended the process without saving (143): both now
// end in the ordinary quit, exit code 0, however early after main they come, also where the
// parent left SIGINT ignored (a script shell's background job).
#include <gtest/gtest.h>
#include "EndToEndSupport.h"
#include "ManyTracks.h"
#include "library/LibraryFile.h"
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

namespace
{
using e2e::Program;
using e2e::TestDisplay;

/// Whether the process runs the program's main: it is the program's executable (not the
/// test's fork before its exec) and catches SIGINT and SIGTERM, which nothing before main
/// does (one after the other: a SIGTERM sent once only SIGINT was caught ended the
/// process before its handler was in place).
bool inMain (pid_t pid)
{
    const auto proc = "/proc/" + juce::String (pid);
    char exe[4096];
    const auto n = ::readlink ((proc + "/exe").toRawUTF8(), exe, sizeof (exe) - 1);
    if (n <= 0
        || juce::File (juce::String::fromUTF8 (exe, (int) n)).getFileName() != juce::File (TAMBERLO_EXECUTABLE).getFileName())
        return false;
    const auto status = juce::File (proc + "/status").loadFileAsString();
    // Only that line's digits: getHexValue64 would take every hex digit of the lines after it.
    const auto line = status.fromFirstOccurrenceOf ("SigCgt:", false, false).upToFirstOccurrenceOf ("\n", false, false);
    const auto caught = std::strtoull (line.trim().toRawUTF8(), nullptr, 16);
    const auto both = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
    return (caught & both) == both;
}

/// Looks every millisecond, for at most `ms`: the moments below count from main's start.
bool waitForMain (pid_t pid, int ms)
{
    for (auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms; juce::Time::getMillisecondCounter() < end;)
    {
        if (inMain (pid))
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return false;
}

/// A library of many tracks (their files need not exist), which makes the start longer.
void writeLargeLibrary (const test::TempDataFolder& data, int count)
{
    auto tracks = e2e::manyTracks (data.folder.getChildFile ("music"), count);
    for (auto& t : tracks)
        t.duration = 200;
    ASSERT_TRUE (ombrex::LibraryFile::save (data.file ("library.json"), tracks, {}).isEmpty());
}

/// These starts are slow at most (a large library, a loaded machine), never held up: the
/// quit the signal asks for is the ordinary one however long the start takes, not the end
/// a start held up past the grace gets.
juce::StringPairArray patientGrace()
{
    juce::StringPairArray env;
    env.set ("OMBREX_SIGNAL_GRACE", "600");
    return env;
}

const char* nameOf (int signal)
{
    return signal == SIGINT ? "SIGINT" : "SIGTERM";
}

/// SIGINT ignored in this process while one child is started, which keeps it across exec.
class SigintIgnored
{
public:
    SigintIgnored()
    {
        struct sigaction ignore
        {
        };
        ignore.sa_handler = SIG_IGN;
        sigemptyset (&ignore.sa_mask);
        ::sigaction (SIGINT, &ignore, &previous);
    }
    ~SigintIgnored() { ::sigaction (SIGINT, &previous, nullptr); }

private:
    struct sigaction previous
    {
    };
};
}

TEST (EndToEndSignals, EarlySigintAndSigtermQuitTheOrdinaryWay)
{
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    struct Moment
    {
        int signal, ms;
        bool largeLibrary, sigintIgnoredByParent;
    };
    const Moment moments[] {
        { SIGINT, 0, false, false },   { SIGINT, 20, false, false },   { SIGINT, 50, false, false },
        { SIGINT, 100, false, false }, { SIGINT, 200, false, false },  { SIGINT, 400, false, false },
        { SIGTERM, 0, false, false },  { SIGTERM, 100, false, false }, { SIGINT, 50, true, false },
        { SIGTERM, 150, true, false }, { SIGINT, 0, false, true },     { SIGINT, 100, false, true },
    };
    for (const auto& m : moments)
    {
        SCOPED_TRACE (juce::String (nameOf (m.signal)) + " " + juce::String (m.ms) + " ms after main"
                      + (m.largeLibrary ? ", 20,000 tracks" : "")
                      + (m.sigintIgnoredByParent ? ", SIGINT ignored by the parent" : ""));
        test::TempDataFolder data;
        if (m.largeLibrary)
            writeLargeLibrary (data, 20000);
        std::optional<SigintIgnored> ignored;
        if (m.sigintIgnoredByParent)
            ignored.emplace();
        Program app (data.folder, {}, patientGrace());
        ignored.reset();
        ASSERT_TRUE (waitForMain (app.pid, 60000)) << app.output;
        std::this_thread::sleep_for (std::chrono::milliseconds (m.ms));
        ASSERT_EQ (::kill (app.pid, m.signal), 0);
        EXPECT_EQ (app.waitForExit (60000), 0) << app.output;
        EXPECT_TRUE (app.output.contains (juce::String ("[app] quit asked by ") + nameOf (m.signal))) << app.output;
        EXPECT_TRUE (app.output.contains ("[app] quitting")) << app.output;
        EXPECT_EQ (e2e::unexpectedThreadsLeft (app.output), "") << app.output;
    }
}

TEST (EndToEndSignals, SignalsDuringTheQuitChangeNothing)
{
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;
    Program app (data.folder, {}, patientGrace());
    ASSERT_NE (display.waitFor ("Tamberlo", app.pid, 60000), 0u) << app.output;
    ASSERT_TRUE (app.waitForOutput ("[app] screen ", 60000)) << app.output;

    // The first asks for the quit; the rest come while it runs, until the process has ended.
    ASSERT_EQ (::kill (app.pid, SIGTERM), 0);
    int code = -1;
    const auto end = juce::Time::getMillisecondCounter() + 60000;
    for (int i = 0; ! app.ended() && juce::Time::getMillisecondCounter() < end; ++i)
    {
        ::kill (app.pid, i % 2 == 0 ? SIGINT : SIGTERM);
        code = app.waitForExit (2);
    }
    ASSERT_TRUE (app.ended()) << app.output;
    EXPECT_EQ (code, 0) << app.output;
    EXPECT_EQ (app.output.indexOf ("[app] quitting"), app.output.lastIndexOf ("[app] quitting")) << app.output;
    EXPECT_EQ (e2e::unexpectedThreadsLeft (app.output), "") << app.output;
}
