// The quit signals in a process of their own (each case runs in the test program started
// again for it, so that its handlers and masks stay there):
// - the forced end is only for a start held inside a library call: a start that is merely
//   busy (under load, a large library) waits for its loop however long, and the forced end
//   names the call that held the start;
// - a quit signal waits its turn in a message queue that never empties (the framework's loop
//   read the signals' pipe only once its queue was empty, so a busy program never took up a
//   SIGINT);
// - a library that puts its own handler in place of the program's, leaves a quit signal
//   ignored (as C's system() does with SIGINT while it waits) or blocks the signals on the
//   main thread is caught by the check made after it starts, and the program's handling is
//   put back.
#include "app/QuitSignals.h"
#include "core/LibraryCall.h"
#include "core/QuitSignalCheck.h"
#include "core/JuceIncludes.h"
#include "TestSupport.h"
#include <chrono>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

/// What a start held up inside a library call does: nothing, for ever.
[[noreturn]] void holdUp()
{
    for (;;)
        ::pause();
}

/// What a busy start does: works (here: spins) for that long, outside any library call.
void busyFor (double seconds)
{
    const auto end = Clock::now() + std::chrono::duration<double> (seconds);
    while (Clock::now() < end)
    {
    }
}

/// The child's standard output goes where the death test reads (its standard error).
void outputToTheTest()
{
    ::dup2 (STDERR_FILENO, STDOUT_FILENO);
}

/// Fails the child with a word on standard error, which the test shows.
[[noreturn]] void failChild (const char* why)
{
    std::fprintf (stderr, "%s\n", why);
    std::fflush (stderr);
    ::_exit (1);
}

void otherHandler (int) {}

/// In the child: the library's change is found by the check after it, and put back.
[[noreturn]] void checkAfterALibrary (void (*library)(), const char* expected, bool checkFromAnotherThread)
{
    QuitSignals::catchEarly();
    struct sigaction ours[3] {};
    const int signals[] { SIGINT, SIGTERM, SIGALRM };
    for (int i = 0; i < 3; ++i)
        ::sigaction (signals[i], nullptr, &ours[i]);
    if (ombrex::QuitSignalCheck::afterStarting ("nothing").isNotEmpty())
        failChild ("a fault was found before any library changed anything");

    library();
    juce::String found;
    if (checkFromAnotherThread)
    {
        std::thread starter ([&] { found = ombrex::QuitSignalCheck::afterStarting ("a test library"); });
        starter.join();
        // The message thread unblocks them at its next message.
        test::waitUntil ([] { return ombrex::QuitSignalCheck::blockedOnMainThread().isEmpty(); }, 30000);
    }
    else
    {
        found = ombrex::QuitSignalCheck::afterStarting ("a test library");
    }
    if (! found.contains (expected))
        failChild (("the check found \"" + found + "\"").toRawUTF8());

    for (int i = 0; i < 3; ++i)
    {
        struct sigaction now
        {
        };
        ::sigaction (signals[i], nullptr, &now);
        if (now.sa_handler != ours[i].sa_handler)
            failChild ("a handler wasn't put back");
    }
    if (ombrex::QuitSignalCheck::blockedOnMainThread().isNotEmpty())
        failChild ("the quit signals are still blocked on the main thread");
    if (ombrex::QuitSignalCheck::afterStarting ("again").isNotEmpty())
        failChild ("a fault was found again after it was put back");
    ::_exit (0);
}
}

TEST (QuitSignals, OnlyAStartHeldInsideALibraryCallEndsByForce)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // A grace far shorter than the busy spells: the old fallback ended every one of them.
    test::ScopedEnv grace ("OMBREX_SIGNAL_GRACE", "0.2");
    enum class Start
    {
        heldSinceBefore, ///< inside a call since before the signal, for ever
        busyThenHeld,    ///< busy when the signal comes, then inside a call for ever
        busyOnly,        ///< busy for ten graces, then its loop would run
        callEndsInTime,  ///< inside a call that returns within the grace, then busy
        nestedOuterHeld, ///< an inner call returns, the outer one holds for ever
    };
    struct Case
    {
        const char* what;
        int signal;
        Start start;
        int code;
        const char* line; // the forced end's line, or "" when the start goes on
    };
    const Case cases[] {
        { "held since before a SIGINT", SIGINT, Start::heldSinceBefore, 130,
          "the quit asked by SIGINT wasn't taken up within 0.2 s: the start is held inside the outer call; ending now, exit "
          "130" },
        { "held since before a SIGTERM", SIGTERM, Start::heldSinceBefore, 143,
          "the quit asked by SIGTERM wasn't taken up within 0.2 s: the start is held inside the outer call; ending now, exit "
          "143" },
        { "busy, then held", SIGTERM, Start::busyThenHeld, 143, "the start is held inside the outer call; ending now, exit 143" },
        { "busy only (SIGINT)", SIGINT, Start::busyOnly, 7, "" },
        { "busy only (SIGTERM)", SIGTERM, Start::busyOnly, 7, "" },
        { "a call that ends within the grace", SIGTERM, Start::callEndsInTime, 7, "" },
        { "an inner call ends, the outer holds", SIGINT, Start::nestedOuterHeld, 130,
          "the start is held inside the outer call; ending now, exit 130" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EXIT (
            {
                outputToTheTest();
                QuitSignals::catchEarly();
                switch (c.start)
                {
                    case Start::heldSinceBefore:
                    {
                        const ombrex::LibraryCall call ("the outer call");
                        ::kill (::getpid(), c.signal);
                        holdUp();
                    }
                    case Start::busyThenHeld:
                    {
                        ::kill (::getpid(), c.signal);
                        busyFor (0.6);
                        const ombrex::LibraryCall call ("the outer call");
                        holdUp();
                    }
                    case Start::busyOnly:
                        ::kill (::getpid(), c.signal);
                        busyFor (2.0);
                        ::_exit (7);
                    case Start::callEndsInTime:
                    {
                        {
                            const ombrex::LibraryCall call ("the outer call");
                            ::kill (::getpid(), c.signal);
                            busyFor (0.05);
                        }
                        busyFor (2.0);
                        ::_exit (7);
                    }
                    case Start::nestedOuterHeld:
                    {
                        const ombrex::LibraryCall outer ("the outer call");
                        {
                            const ombrex::LibraryCall inner ("the inner call");
                            ::kill (::getpid(), c.signal);
                            busyFor (0.05);
                        }
                        holdUp();
                    }
                }
                ::_exit (99);
            },
            ::testing::ExitedWithCode (c.code), c.line);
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

TEST (QuitSignals, AQuitSignalIsTakenUpWhileTheMessageQueueNeverEmpties)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // A message that posts another keeps the framework's queue from ever being empty, as
    // results pouring in at a loaded start can; the signal comes while the queue is being
    // worked through, and its quit is asked within the bound.
    EXPECT_EXIT (
        {
            QuitSignals::catchEarly();
            QuitSignals::listen();
            static const auto bound = Clock::now() + std::chrono::seconds (60);
            static int messages = 0;
            struct Flood
            {
                static void next()
                {
                    if (juce::MessageManager::getInstance()->hasStopMessageBeenSent())
                        ::_exit (0);
                    if (Clock::now() > bound)
                        failChild ("the quit asked by SIGINT was never taken up while messages kept coming");
                    if (++messages == 200)
                        ::kill (::getpid(), SIGINT);
                    juce::MessageManager::callAsync (next);
                }
            };
            juce::MessageManager::callAsync (Flood::next);
            juce::MessageManager::getInstance()->runDispatchLoop();
            failChild ("the loop ended without the flood seeing the quit");
        },
        ::testing::ExitedWithCode (0), "");
}

TEST (QuitSignals, AHandlerOrMaskALibraryChangedIsFoundAndPutBack)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    struct Case
    {
        const char* what;
        void (*library)(); // what the library does to the process
        const char* found;
        bool checkFromAnotherThread;
    };
    const Case cases[] {
        { "SIGINT ignored, as system() leaves it while its command runs", [] { ::signal (SIGINT, SIG_IGN); },
          "SIGINT had ignored", false },
        { "a handler of the library's own for SIGTERM",
          [] {
              struct sigaction own
              {
              };
              own.sa_handler = otherHandler;
              sigemptyset (&own.sa_mask);
              ::sigaction (SIGTERM, &own, nullptr);
          },
          "SIGTERM had another handler", false },
        { "the fallback's alarm set back to the default", [] { ::signal (SIGALRM, SIG_DFL); }, "SIGALRM had the default action",
          false },
        { "both quit signals blocked on the calling (main) thread",
          [] {
              sigset_t quit;
              sigemptyset (&quit);
              sigaddset (&quit, SIGINT);
              sigaddset (&quit, SIGTERM);
              ::pthread_sigmask (SIG_BLOCK, &quit, nullptr);
          },
          "the main thread blocked SIGINT, SIGTERM", false },
        { "SIGTERM blocked on the main thread, checked from the library's thread",
          [] {
              sigset_t quit;
              sigemptyset (&quit);
              sigaddset (&quit, SIGTERM);
              ::pthread_sigmask (SIG_BLOCK, &quit, nullptr);
          },
          "the main thread blocked SIGTERM", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EXIT (checkAfterALibrary (c.library, c.found, c.checkFromAnotherThread), ::testing::ExitedWithCode (0), "");
    }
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
