#include "app/QuitSignals.h"
#include "core/JuceIncludes.h"
#include "core/Log.h"
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// Made once in catchEarly, before any handler is installed, and kept open for the process's
// life: a handler may run at any moment until the process ends.
int pipeEnds[2] { -1, -1 };
bool listening = false; // message thread
std::atomic<int> lastSignal { 0 };
static_assert (std::atomic<int>::is_always_lock_free, "the handler may only touch lock-free atomics");
static_assert (std::atomic<bool>::is_always_lock_free, "the handler may only touch lock-free atomics");

// The fallback: made in catchEarly, armed by the first signal, read by the SIGALRM handler.
timer_t fallbackTimer {};
bool fallbackReady = false;
itimerspec fallbackDelay {};
std::atomic<int> armedBy { 0 };          // the signal that armed the timer (0: none yet)
std::atomic<bool> quitTakenUp { false }; // the message loop took a quit up, or shutdown began
// The lines the SIGALRM handler writes, made beforehand: a handler may not format text.
char endLine[2][200] {};
int endLineLength[2] {};

int lineIndex (int signal)
{
    return signal == SIGINT ? 0 : 1;
}

// Only async-signal-safe work here: lock-free atomics, one write, which never blocks (a
// full pipe already holds a quit request), and arming the timer once.
void onSignal (int signal)
{
    const int saved = errno;
    lastSignal.store (signal);
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (pipeEnds[1], &byte, 1);
    int none = 0;
    if (fallbackReady && ! quitTakenUp.load() && armedBy.compare_exchange_strong (none, signal))
        ::timer_settime (fallbackTimer, 0, &fallbackDelay, nullptr);
    errno = saved;
}

// The timer ran out. Another part of the process may use SIGALRM too: without a signal
// that armed the timer, or once the quit was taken up, this changes nothing.
void onFallback (int)
{
    const int signal = armedBy.load();
    if (signal == 0 || quitTakenUp.load())
        return;
    const int i = lineIndex (signal);
    [[maybe_unused]] const auto written = ::write (STDOUT_FILENO, endLine[i], (size_t) endLineLength[i]);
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
        auto& line = endLine[lineIndex (signal)];
        const int n = std::snprintf (line, sizeof (line),
                                     "[app] the quit asked by %s wasn't taken up within %g s (the program is held up): "
                                     "ending now, exit %d\n",
                                     signal == SIGINT ? "SIGINT" : "SIGTERM", grace, 128 + signal);
        endLineLength[lineIndex (signal)] = n < 0 ? 0 : juce::jmin (n, (int) sizeof (line) - 1);
    }
    sigevent event {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGALRM;
    fallbackReady = ::timer_create (CLOCK_MONOTONIC, &event, &fallbackTimer) == 0;
}

void onPipeReadable (int fd)
{
    // The loop runs: whatever comes now is the ordinary quit's to handle.
    quitTakenUp.store (true);
    char bytes[64];
    while (::read (fd, bytes, sizeof (bytes)) > 0)
    {
    }
    // After the first quit is asked, later signals (a second Ctrl+C while it saves) change nothing.
    if (! listening || juce::MessageManager::getInstance()->hasStopMessageBeenSent())
        return;
    ombrex::log ("app", juce::String ("quit asked by ") + (lastSignal.load() == SIGINT ? "SIGINT" : "SIGTERM"));
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
    else
        juce::JUCEApplicationBase::quit();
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
    // From here on a signal leaves its byte in the pipe until listen() has the message loop
    // read it. (Blocking the signals until then would not do: threads that libraries start
    // before main would take them.)
    handleAll();
}

void QuitSignals::listen()
{
    catchEarly();
    if (pipeEnds[0] < 0 || listening)
        return;
    // Again, in case anything since main put its own handler in place of this one.
    handleAll();
    juce::LinuxEventLoop::registerFdCallback (pipeEnds[0], onPipeReadable);
    listening = true;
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
    juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
}
