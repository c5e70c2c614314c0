#include "app/QuitSignals.h"
#include "core/JuceIncludes.h"
#include "core/Log.h"
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
std::atomic<int> handlerPipe { -1 };

constexpr char quitByte = 1, stopByte = 0;

// Only async-signal-safe calls here: one write to the pipe.
void onSignal (int)
{
    const int fd = handlerPipe.load();
    if (fd >= 0)
    {
        const char byte = quitByte;
        [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
    }
}

void handle (int signal, void (*handler) (int))
{
    struct sigaction action
    {
    };
    action.sa_handler = handler;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction (signal, &action, nullptr);
}
}

QuitSignals::QuitSignals()
{
    if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return;
    handlerPipe.store (pipeEnds[1]);
    watcher = std::thread ([fd = pipeEnds[0]] {
        char byte = stopByte;
        while (::read (fd, &byte, 1) == 1 && byte == quitByte)
        {
            ombrex::log ("app", "quit asked by a signal");
            // Posting wakes the event loop, which the framework's own flag does not.
            juce::MessageManager::callAsync ([] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
    });
    handle (SIGINT, onSignal);
    handle (SIGTERM, onSignal);
}

QuitSignals::~QuitSignals()
{
    if (pipeEnds[0] < 0)
        return;
    handle (SIGINT, SIG_DFL);
    handle (SIGTERM, SIG_DFL);
    handlerPipe.store (-1);
    const char byte = stopByte;
    [[maybe_unused]] const auto written = ::write (pipeEnds[1], &byte, 1);
    watcher.join();
    ::close (pipeEnds[0]);
    ::close (pipeEnds[1]);
}
