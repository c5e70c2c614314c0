/*
 * Compares the process's current signal handlers and the main thread's blocked mask with what the
 * program expects, then repairs and logs the differences. The expected handlers are kept in
 * atomics, so the check can read them from any thread; while no quit handler is stored it returns
 * at once. Handlers belong to the whole process and are restored from the calling thread, but a
 * mask belongs to one thread, so unblocking has to run on the main thread itself.
 */
#include "core/QuitSignalCheck.h"
#include "core/Log.h"
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ombrex
{
namespace
{
std::atomic<void (*) (int)> quitHandler { nullptr };
std::atomic<void (*) (int)> alarmHandler { nullptr };

const char* nameOf (int signal)
{
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGALRM";
}

juce::String describe (const struct sigaction& action)
{
    if ((action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN)
        return "ignored";
    if ((action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL)
        return "the default action";
    return "another handler";
}

void unblockHere()
{
    sigset_t quit;
    sigemptyset (&quit);
    sigaddset (&quit, SIGINT);
    sigaddset (&quit, SIGTERM);
    sigaddset (&quit, SIGALRM);
    ::pthread_sigmask (SIG_UNBLOCK, &quit, nullptr);
}
}

void QuitSignalCheck::expect (void (*quit) (int), void (*alarm) (int)) noexcept
{
    quitHandler.store (quit);
    alarmHandler.store (alarm);
}

juce::String QuitSignalCheck::blockedOnMainThread()
{
    // The main thread's id is the process's: its mask is in its own status file.
    const auto status = juce::File ("/proc/self/task/" + juce::String (::getpid()) + "/status").loadFileAsString();
    const auto line = status.fromFirstOccurrenceOf ("SigBlk:", false, false).upToFirstOccurrenceOf ("\n", false, false);
    // Signal n is bit n - 1: the hex mask 4002 has the bits of SIGINT (2) and SIGTERM (15). A
    // status that can't be read parses as 0 and so reports nothing blocked.
    const auto mask = std::strtoull (line.trim().toRawUTF8(), nullptr, 16);
    juce::StringArray blocked;
    for (int signal : { SIGINT, SIGTERM, SIGALRM })
        if ((mask & (1ull << (signal - 1))) != 0)
            blocked.add (nameOf (signal));
    return blocked.joinIntoString (", ");
}

juce::String QuitSignalCheck::afterStarting (const juce::String& library)
{
    auto* quit = quitHandler.load();
    auto* alarm = alarmHandler.load();
    if (quit == nullptr)
        return {};

    juce::StringArray faults;
    for (int signal : { SIGINT, SIGTERM, SIGALRM })
    {
        auto* ours = signal == SIGALRM ? alarm : quit;
        if (ours == nullptr)
            continue;
        struct sigaction now
        {
        };
        if (::sigaction (signal, nullptr, &now) != 0)
            continue;
        // With SA_SIGINFO set the handler is held in sa_sigaction instead, so sa_handler is
        // compared only when the flag is clear.
        if ((now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == ours)
            continue;
        faults.add (juce::String (nameOf (signal)) + " had " + describe (now));
        struct sigaction back
        {
        };
        back.sa_handler = ours;
        sigemptyset (&back.sa_mask);
        // SA_RESTART lets system calls that support it resume after the handler instead of failing
        // with EINTR.
        back.sa_flags = SA_RESTART;
        ::sigaction (signal, &back, nullptr);
    }

    const auto blocked = blockedOnMainThread();
    if (blocked.isNotEmpty())
    {
        faults.add ("the main thread blocked " + blocked);
        if ((pid_t)::syscall (SYS_gettid) == ::getpid())
            unblockHere();
        else
            juce::MessageManager::callAsync (unblockHere);
    }

    if (faults.isEmpty())
        return {};
    const auto text = faults.joinIntoString ("; ");
    log ("app", "the quit signals after " + library + " started: " + text + "; put back");
    return text;
}
}
