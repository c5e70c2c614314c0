// The quit signals' fallback for a start held up before its message loop runs: a process
// that caught the signals early and never reads their pipe ends once the grace runs out,
// with the shell's code for the signal; an alarm that no quit signal armed changes nothing.
// Each case runs in a process of its own (the test program started again for it).
#include "app/QuitSignals.h"
#include "TestSupport.h"
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace
{
/// What a start held up inside a library call does: nothing, for ever.
[[noreturn]] void holdUp()
{
    for (;;)
        ::pause();
}
}

TEST (QuitSignals, AStartHeldUpEndsOnceTheGraceRunsOut)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    test::ScopedEnv grace ("OMBREX_SIGNAL_GRACE", "0.5");
    struct Case
    {
        int signal, code;
    };
    for (const Case c : { Case { SIGINT, 130 }, Case { SIGTERM, 143 } })
    {
        SCOPED_TRACE (c.signal == SIGINT ? "SIGINT" : "SIGTERM");
        EXPECT_EXIT (
            {
                QuitSignals::catchEarly();
                ::kill (::getpid(), c.signal);
                holdUp();
            },
            ::testing::ExitedWithCode (c.code), "");
    }
}

TEST (QuitSignals, AnAlarmNoQuitSignalArmedChangesNothing)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            QuitSignals::catchEarly();
            // Someone else's alarm: without a quit signal before it, the program goes on.
            ::kill (::getpid(), SIGALRM);
            ::usleep (100000);
            ::_exit (7);
        },
        ::testing::ExitedWithCode (7), "");
}

TEST (QuitSignals, TheGraceTakesPositiveSeconds)
{
    struct Case
    {
        const char* setting;
        double seconds;
    };
    const Case cases[] {
        { nullptr, 1.0 }, { "", 1.0 },   { "0.25", 0.25 }, { "30", 30.0 }, { "0", 1.0 },
        { "-1", 1.0 },    { "2s", 1.0 }, { "inf", 1.0 },   { "nan", 1.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (QuitSignals::graceSeconds (c.setting), c.seconds) << (c.setting == nullptr ? "(none)" : c.setting);
}
