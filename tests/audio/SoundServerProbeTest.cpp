// The sound server probe with stand-in helpers (shell scripts): what each way the helper
// ends means, what the helper gets of the asking process, a helper that doesn't end within
// the wait ended by its process id, and the wait setting.
#include "audio/SoundServerProbe.h"
#include "TestSupport.h"
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
using Answer = SoundServerProbe::Answer;

/// A stand-in helper: a shell script with that body, in the folder.
std::string writeHelper (const juce::File& folder, const juce::String& body)
{
    const auto file = folder.getNonexistentChildFile ("helper", ".sh", false);
    EXPECT_TRUE (file.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n"));
    ::chmod (file.getFullPathName().toRawUTF8(), 0755);
    return file.getFullPathName().toStdString();
}

/// Whether a process of that id is there (and not only waiting to be collected).
bool alive (pid_t pid)
{
    const auto stat = juce::File ("/proc/" + juce::String ((int) pid) + "/stat").loadFileAsString();
    return stat.isNotEmpty() && ! stat.fromLastOccurrenceOf (")", false, false).trim().startsWith ("Z");
}
}

TEST (SoundServerProbe, EachWayTheHelperEndsHasItsAnswer)
{
    test::TempDataFolder data;
    // Left open across exec on purpose, as a descriptor the program forgot to mark: the
    // helper must not hold it (a held data-folder lock would outlive the program).
    const int open = ::open (data.file ("held").getFullPathName().toRawUTF8(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE (open, 0);
    const auto self = juce::String ((int) ::getpid());
    struct Case
    {
        const char* what;
        juce::String body;
        Answer answer;
    };
    const Case cases[] {
        { "a client opened and closed", "exit 0", Answer::answers },
        { "no server", "exit 2", Answer::noServer },
        { "no JACK library", "exit 3", Answer::noServer },
        { "another code", "exit 1", Answer::failed },
        { "a crash", "kill -SEGV $$", Answer::failed },
        { "told who asked", "[ \"$1\" = " + self + " ] || exit 1", Answer::answers },
        { "nothing of the asking process's but its pipe",
          "[ -e /proc/$$/fd/" + juce::String (open) + " ] && exit 1; [ \"$(readlink /proc/$$/fd/1)\" = /dev/null ] || exit 1",
          Answer::answers },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SoundServerProbe probe (writeHelper (data.folder, c.body), 60000);
        EXPECT_EQ (probe.ask(), c.answer);
    }
    ::close (open);

    SoundServerProbe missing (data.file ("no helper").getFullPathName().toStdString(), 60000);
    EXPECT_EQ (missing.ask(), Answer::unchecked);
}

TEST (SoundServerProbe, AHelperThatDoesNotAnswerIsEndedByItsId)
{
    test::TempDataFolder data;
    const auto pidFile = data.file ("pid");
    // The helper says who it is, then waits far longer than the probe (as one inside a
    // stopped server's library does).
    const auto helper = writeHelper (data.folder, "echo $$ > '" + pidFile.getFullPathName() + "'; exec sleep 600");
    SoundServerProbe probe (helper, 500);
    EXPECT_EQ (probe.ask(), Answer::silent);
    const auto pid = pidFile.loadFileAsString().trim().getIntValue();
    ASSERT_GT (pid, 0);
    // Ended and collected before ask returned.
    EXPECT_FALSE (alive ((pid_t) pid));
}

TEST (SoundServerProbe, AProbeNobodyWaitsForEndsItsHelper)
{
    test::TempDataFolder data;
    const auto pidFile = data.file ("pid");
    const auto helper = writeHelper (data.folder, "echo $$ > '" + pidFile.getFullPathName() + "'; exec sleep 600");
    int pid = 0;
    {
        auto running = SoundServerProbe (helper, 600000).start();
        ASSERT_TRUE (test::waitUntil ([&] { return (pid = pidFile.loadFileAsString().trim().getIntValue()) > 0; }));
        EXPECT_TRUE (alive ((pid_t) pid));
    }
    EXPECT_FALSE (alive ((pid_t) pid));
}

TEST (SoundServerProbe, AProbeStartedAheadServesTheNextAskWhileFresh)
{
    test::TempDataFolder data;
    // No server of that name runs: a probe started now says so.
    test::ScopedEnv server ("JACK_DEFAULT_SERVER", "tamberlo-none-" + juce::String ((int) ::getpid()));
    test::ScopedEnv noStart ("JACK_NO_START_SERVER", "1");
    const SoundServerProbe answering (writeHelper (data.folder, "exit 0"), 60000);

    SoundServerProbe::startAhead (answering);
    EXPECT_EQ (SoundServerProbe::askUsingAhead (600000), Answer::answers);
    // Taken once only.
    EXPECT_EQ (SoundServerProbe::askUsingAhead (600000), Answer::noServer);
    // Too old to serve.
    SoundServerProbe::startAhead (answering);
    EXPECT_EQ (SoundServerProbe::askUsingAhead (0), Answer::noServer);
}

TEST (SoundServerProbe, TheWaitSettingTakesPositiveSeconds)
{
    struct Case
    {
        const char* setting;
        int ms;
    };
    const Case cases[] {
        { nullptr, SoundServerProbe::standardWaitMs },
        { "", SoundServerProbe::standardWaitMs },
        { "0.5", 500 },
        { "30", 30000 },
        { "0", SoundServerProbe::standardWaitMs },
        { "-2", SoundServerProbe::standardWaitMs },
        { "2s", SoundServerProbe::standardWaitMs },
        { "soon", SoundServerProbe::standardWaitMs },
        { "nan", SoundServerProbe::standardWaitMs },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SoundServerProbe::waitFromSetting (c.setting), c.ms) << (c.setting == nullptr ? "(none)" : c.setting);
}
