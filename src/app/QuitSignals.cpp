#include "app/QuitSignals.h"
#include "core/JuceIncludes.h"
#include "core/LibraryCall.h"
#include "core/Log.h"
#include "core/QuitSignalCheck.h"
#include "core/ThreadNames.h"
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace
{
// Made once in catchEarly, before any handler is installed, and kept open for the process's
// life: a handler may run at any moment until the process ends.
int pipeEnds[2] { -1, -1 };
bool listening = false; // message thread
// Reads the pipe and posts the quit to the message queue: started by listen, joined by
// stopListening (message thread).
std::thread watcher;
std::atomic<bool> watching { false };
std::atomic<int> lastSignal { 0 };
static_assert (std::atomic<int>::is_always_lock_free, "the handler may only touch lock-free atomics");
static_assert (std::atomic<bool>::is_always_lock_free, "the handler may only touch lock-free atomics");

// The fallback: made in catchEarly, armed while a quit waits and the start is held inside a
// library call (ombrex::LibraryCall), read by the SIGALRM handler.
timer_t fallbackTimer {};
bool fallbackReady = false;
itimerspec fallbackDelay {};
std::atomic<int> waiting { 0 };          // the first quit signal the loop hasn't taken up (0: none)
std::atomic<unsigned> armedFor { 0 };    // the library call the timer was armed in (its entry's count)
std::atomic<bool> quitTakenUp { false }; // the message loop took a quit up, or shutdown began
std::atomic<bool> loopRuns { false };    // the message loop has run: every quit is the ordinary one
// The lines the SIGALRM handler writes around the call's name, made beforehand: a handler
// may not format text.
char endStart[2][120] {}, endEnd[2][80] {};
int endStartLength[2] {}, endEndLength[2] {};

int lineIndex (int signal)
{
    return signal == SIGINT ? 0 : 1;
}

void writeAll (const char* text, size_t length)
{
    while (length > 0)
    {
        const auto n = ::write (STDOUT_FILENO, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= (size_t) n;
    }
}

// A quit waits and the main thread is inside a library call: the end comes once the grace
// has passed with the main thread still inside that call. From the quit signals' handler,
// and from the main thread as it enters a call. Async-signal-safe.
void armWhileHeld()
{
    if (! fallbackReady || waiting.load() == 0 || quitTakenUp.load() || loopRuns.load())
        return;
    if (ombrex::LibraryCall::holdingMainThread() == nullptr)
        return;
    armedFor.store (ombrex::LibraryCall::entered());
    ::timer_settime (fallbackTimer, 0, &fallbackDelay, nullptr);
}

// Only async-signal-safe work here: lock-free atomics, one write, which never blocks (a
// full pipe already holds a quit request), and arming the timer.
void onSignal (int signal)
{
    const int saved = errno;
    lastSignal.store (signal);
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (pipeEnds[1], &byte, 1);
    int none = 0;
    if (! quitTakenUp.load() && ! loopRuns.load())
    {
        waiting.compare_exchange_strong (none, signal);
        armWhileHeld();
    }
    errno = saved;
}

// The timer ran out. Another part of the process may use SIGALRM too: without a waiting
// quit, once the quit was taken up, or when the call it was armed in has ended (a busy start
// reads the pipe once its loop runs; a later call arms the timer again), this changes nothing.
void onFallback (int)
{
    const int saved = errno;
    const int signal = waiting.load();
    const char* call = ombrex::LibraryCall::holdingMainThread();
    if (signal == 0 || quitTakenUp.load() || loopRuns.load() || call == nullptr
        || ombrex::LibraryCall::entered() != armedFor.load())
    {
        errno = saved;
        return;
    }
    const int i = lineIndex (signal);
    size_t callLength = 0;
    while (call[callLength] != 0 && callLength < 200)
        ++callLength;
    writeAll (endStart[i], (size_t) endStartLength[i]);
    writeAll (call, callLength);
    writeAll (endEnd[i], (size_t) endEndLength[i]);
    ::_exit (128 + signal);
}

void handleAll()
{
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction (SIGINT, &action, nullptr);
    ::sigaction (SIGTERM, &action, nullptr);
    action.sa_handler = onFallback;
    ::sigaction (SIGALRM, &action, nullptr);

    // A parent may have blocked them; threads started from here on inherit this mask.
    sigset_t all;
    sigemptyset (&all);
    sigaddset (&all, SIGINT);
    sigaddset (&all, SIGTERM);
    sigaddset (&all, SIGALRM);
    ::pthread_sigmask (SIG_UNBLOCK, &all, nullptr);
}

void makeFallback()
{
    const double grace = QuitSignals::graceSeconds (std::getenv ("OMBREX_SIGNAL_GRACE"));
    double whole = 0.0;
    const double part = std::modf (grace, &whole);
    fallbackDelay.it_value.tv_sec = (time_t) whole;
    fallbackDelay.it_value.tv_nsec = (long) (part * 1.0e9);
    for (int signal : { SIGINT, SIGTERM })
    {
        const int i = lineIndex (signal);
        const int n = std::snprintf (endStart[i], sizeof (endStart[i]),
                                     "[app] the quit asked by %s wasn't taken up within %g s: the start is held inside ",
                                     signal == SIGINT ? "SIGINT" : "SIGTERM", grace);
        endStartLength[i] = n < 0 ? 0 : juce::jmin (n, (int) sizeof (endStart[i]) - 1);
        const int m = std::snprintf (endEnd[i], sizeof (endEnd[i]), "; ending now, exit %d\n", 128 + signal);
        endEndLength[i] = m < 0 ? 0 : juce::jmin (m, (int) sizeof (endEnd[i]) - 1);
    }
    sigevent event {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGALRM;
    fallbackReady = ::timer_create (CLOCK_MONOTONIC, &event, &fallbackTimer) == 0;
}

// Message thread: a quit signal's turn in the message queue.
void takeUpQuit()
{
    // The loop runs: whatever comes now is the ordinary quit's to handle.
    quitTakenUp.store (true);
    // After the first quit is asked, later signals (a second Ctrl+C while it saves) change nothing.
    if (! listening || juce::MessageManager::getInstance()->hasStopMessageBeenSent())
        return;
    ombrex::log ("app", juce::String ("quit asked by ") + (lastSignal.load() == SIGINT ? "SIGINT" : "SIGTERM"));
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
    else
        juce::JUCEApplicationBase::quit();
}

// The signal watcher: the framework's loop calls a descriptor's callback only once the
// message queue is empty, and a busy program (a message that posts another, results pouring
// in at a loaded start) can keep it from ever being empty. Posted as a message, a quit waits
// its turn among the others instead. Sleeps in poll until a signal or the end writes a byte.
void watch()
{
    ombrex::nameThisThread ("signal watcher");
    for (;;)
    {
        pollfd readable { pipeEnds[0], POLLIN, 0 };
        if (::poll (&readable, 1, -1) < 0 && errno != EINTR)
            return;
        bool signalled = false;
        char bytes[64];
        while (::read (pipeEnds[0], bytes, sizeof (bytes)) > 0)
            signalled = true;
        if (! watching.load())
            return;
        if (signalled)
            juce::MessageManager::callAsync (takeUpQuit);
    }
}
}

double QuitSignals::graceSeconds (const char* setting)
{
    constexpr double standard = 1.0;
    if (setting == nullptr || *setting == 0)
        return standard;
    char* end = nullptr;
    const double seconds = std::strtod (setting, &end);
    if (end == setting || *end != 0 || ! std::isfinite (seconds) || seconds <= 0.0 || seconds > 1.0e6)
        return standard;
    return seconds;
}

void QuitSignals::catchEarly()
{
    if (pipeEnds[0] >= 0 || ::pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    makeFallback();
    ombrex::LibraryCall::onEnter (armWhileHeld);
    // From here on a signal leaves its byte in the pipe until listen() has the message loop
    // read it. (Blocking the signals until then would not do: threads that libraries start
    // before main would take them.)
    handleAll();
    ombrex::QuitSignalCheck::expect (onSignal, onFallback);
}

void QuitSignals::listen()
{
    catchEarly();
    if (pipeEnds[0] < 0 || listening)
        return;
    // In case the framework put its own handler in place of this one, or blocked the signals.
    ombrex::QuitSignalCheck::afterStarting ("the framework");
    handleAll();
    listening = true;
    watching.store (true);
    watcher = std::thread (watch);
    // From the loop's first message on, a quit waits for the loop however busy it is: only a
    // start held inside a library call before that ends by force.
    juce::MessageManager::callAsync ([] { loopRuns.store (true); });
}

void QuitSignals::stopListening()
{
    // The quit is under way: a signal from now on neither asks for it nor ends the program.
    quitTakenUp.store (true);
    if (fallbackReady)
    {
        const itimerspec disarmed {};
        ::timer_settime (fallbackTimer, 0, &disarmed, nullptr);
    }
    // The handlers stay: a signal during the shutdown leaves a byte nobody reads.
    if (! listening)
        return;
    listening = false;
    watching.store (false);
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write (pipeEnds[1], &byte, 1);
    if (watcher.joinable())
        watcher.join();
}
