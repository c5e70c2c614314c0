// SIGINT and SIGTERM to the real program under a display. Sent while it started (after main
// began, while the framework, the window and the first screen were being made), SIGINT was
// lost, the window staying up, and SIGTERM ended the process without saving (143): both now
// end in the ordinary quit, exit code 0, however early after main they come, also where the
// parent left SIGINT ignored (a script shell's background job). A start that is only busy
// (a large library, busy loops on every core, a grace far shorter than the start) is never
// ended by force: SIGTERM right after the window showed once ended 2 starts of 10 with 143.
#include <gtest/gtest.h>
#include "EndToEndSupport.h"
#include "ManyTracks.h"
#include "library/LibraryFile.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <sys/wait.h>
#include <thread>
#include <vector>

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

/// These starts are slow at most (a large library, a loaded machine), never held inside a
/// library call: the quit the signal asks for is the ordinary one however long the start
/// takes, even with a grace far shorter than the start.
juce::StringPairArray shortGrace()
{
    juce::StringPairArray env;
    env.set ("OMBREX_SIGNAL_GRACE", "0.5");
    return env;
}

/// Busy loops in processes of their own, `perCore` for each core, while it lives.
class BusyLoops
{
public:
    explicit BusyLoops (int perCore)
    {
        const int count = perCore * (int) std::max (1u, std::thread::hardware_concurrency());
        for (int i = 0; i < count; ++i)
        {
            const pid_t pid = ::fork();
            if (pid == 0)
                for (;;)
                    spins.fetch_add (1, std::memory_order_relaxed);
            if (pid > 0)
                loops.push_back (pid);
        }
    }
    ~BusyLoops()
    {
        for (auto pid : loops)
            ::kill (pid, SIGKILL);
        for (auto pid : loops)
            ::waitpid (pid, nullptr, 0);
    }
    BusyLoops (const BusyLoops&) = delete;
    BusyLoops& operator= (const BusyLoops&) = delete;

private:
    std::vector<pid_t> loops;
    std::atomic<unsigned> spins { 0 }; // what a child's loop counts, so that it stays a loop
};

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
        int signal;
        int ms; // after main; -1: once the window shows
        bool largeLibrary, sigintIgnoredByParent;
        int busyLoopsPerCore;
    };
    const Moment moments[] {
        { SIGINT, 0, false, false, 0 },   { SIGINT, 20, false, false, 0 },   { SIGINT, 50, false, false, 0 },
        { SIGINT, 100, false, false, 0 }, { SIGINT, 200, false, false, 0 },  { SIGINT, 400, false, false, 0 },
        { SIGTERM, 0, false, false, 0 },  { SIGTERM, 100, false, false, 0 }, { SIGINT, 50, true, false, 0 },
        { SIGTERM, 150, true, false, 0 }, { SIGINT, 0, false, true, 0 },     { SIGINT, 100, false, true, 0 },
        { SIGTERM, -1, false, false, 4 }, { SIGINT, -1, true, false, 4 },    { SIGTERM, -1, true, false, 4 },
    };
    for (const auto& m : moments)
    {
        SCOPED_TRACE (juce::String (nameOf (m.signal)) + " "
                      + (m.ms < 0 ? juce::String ("once the window shows") : juce::String (m.ms) + " ms after main")
                      + (m.largeLibrary ? ", 20,000 tracks" : "")
                      + (m.sigintIgnoredByParent ? ", SIGINT ignored by the parent" : "")
                      + (m.busyLoopsPerCore > 0 ? ", " + juce::String (m.busyLoopsPerCore) + " busy loops a core" : ""));
        test::TempDataFolder data;
        if (m.largeLibrary)
            writeLargeLibrary (data, 20000);
        std::optional<BusyLoops> load;
        if (m.busyLoopsPerCore > 0)
            load.emplace (m.busyLoopsPerCore);
        std::optional<SigintIgnored> ignored;
        if (m.sigintIgnoredByParent)
            ignored.emplace();
        Program app (data.folder, {}, shortGrace());
        ignored.reset();
        ASSERT_TRUE (waitForMain (app.pid, 60000)) << app.output;
        if (m.ms >= 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (m.ms));
        else
            ASSERT_NE (display.waitFor ("Tamberlo", app.pid, 120000), 0u) << app.output;
        ASSERT_EQ (::kill (app.pid, m.signal), 0);
        EXPECT_EQ (app.waitForExit (120000), 0) << app.output;
        load.reset();
        EXPECT_TRUE (app.output.contains (juce::String ("[app] quit asked by ") + nameOf (m.signal))) << app.output;
        EXPECT_TRUE (app.output.contains ("[app] quitting")) << app.output;
        EXPECT_FALSE (app.output.contains ("wasn't taken up")) << app.output;
        EXPECT_EQ (e2e::unexpectedThreadsLeft (app.output), "") << app.output;
    }
}

TEST (EndToEndSignals, SignalsDuringTheQuitChangeNothing)
{
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;
    Program app (data.folder, {}, shortGrace());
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
