// The X11 declarations of the framework, before anything includes it without them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/DisplayLoss.h"
#include <atomic>

namespace
{
std::atomic<bool> connectionLost { false };
std::function<void()> whenLost; // message thread
int connectionSocket = -1;      // message thread

void lostOnMessageThread()
{
    // The dead connection's socket stays readable for ever: the event loop would go round
    // on it without rest until the program ends.
    if (connectionSocket >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (connectionSocket);
    connectionSocket = -1;
    if (auto lost = std::exchange (whenLost, nullptr))
        lost();
}

// Xlib's I/O error handler: on whichever thread's call found the connection gone, with the
// display locked, so it only passes the news on.
int onConnectionLost (::Display*)
{
    if (! connectionLost.exchange (true))
        juce::MessageManager::callAsync (lostOnMessageThread);
    return 0;
}

// Called by Xlib after the handler above, where its own would end the process: returning
// lets the program go on.
void goOn (::Display*, void*) {}
}

namespace DisplayLoss
{
void watch (std::function<void()> lost)
{
#if JUCE_LINUX
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr)
        return;
    whenLost = std::move (lost);
    connectionSocket = ConnectionNumber (display);
    // In place of the framework's handler, which would stop the message loop before the
    // program could save anything. The handler is the process's; the exit handler is the
    // connection's.
    XSetIOErrorHandler (onConnectionLost);
    XSetIOErrorExitHandler (display, goOn, nullptr);
#else
    juce::ignoreUnused (lost);
#endif
}

bool happened()
{
    return connectionLost.load();
}

void watchAlso (_XDisplay* connection)
{
    if (connection != nullptr)
        XSetIOErrorExitHandler (connection, goOn, nullptr);
}
}
