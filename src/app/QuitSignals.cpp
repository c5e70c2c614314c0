#include "app/QuitSignals.h"
#include "core/JuceIncludes.h"
#include "core/Log.h"
#include <atomic>
#include <cerrno>
#include <csignal>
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

// Only async-signal-safe work here: a lock-free store and one write, which never blocks (a
// full pipe already holds a quit request).
void onSignal (int signal)
{
    const int saved = errno;
    lastSignal.store (signal);
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (pipeEnds[1], &byte, 1);
    errno = saved;
}

void handleBoth()
{
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction (SIGINT, &action, nullptr);
    ::sigaction (SIGTERM, &action, nullptr);

    // A parent may have blocked them; threads started from here on inherit this mask.
    sigset_t both;
    sigemptyset (&both);
    sigaddset (&both, SIGINT);
    sigaddset (&both, SIGTERM);
    ::pthread_sigmask (SIG_UNBLOCK, &both, nullptr);
}

void onPipeReadable (int fd)
{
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

void QuitSignals::catchEarly()
{
    if (pipeEnds[0] >= 0 || ::pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // From here on a signal leaves its byte in the pipe until listen() has the message loop
    // read it. (Blocking the signals until then would not do: threads that libraries start
    // before main would take them.)
    handleBoth();
}

void QuitSignals::listen()
{
    catchEarly();
    if (pipeEnds[0] < 0 || listening)
        return;
    // Again, in case anything since main put its own handler in place of this one.
    handleBoth();
    juce::LinuxEventLoop::registerFdCallback (pipeEnds[0], onPipeReadable);
    listening = true;
}

void QuitSignals::stopListening()
{
    // The handlers stay: a signal during the shutdown leaves a byte nobody reads.
    if (! listening)
        return;
    listening = false;
    juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
}
