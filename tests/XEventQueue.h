#pragma once
// Xlib's own queue of the program's X connection. Include after the framework's GUI module
// with its X11 declarations (JUCE_GUI_BASICS_INCLUDE_XHEADERS), and after Google Test: the
// X11 headers define names it declares (None).
#include "TestSupport.h"
#include "ui/WindowEvents.h"

namespace test
{
/// How many events wait in Xlib's queue, read from the connection but not yet handled.
inline int eventsInXlibQueue()
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    return juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
}

/** Waits (bounded) until the loop has taken every event waiting in Xlib's queue, waking it
    for them as the program does (a request's answer can leave events there, which the loop
    would only find at the connection's next data). False when some still wait. */
inline bool takeQueuedEvents (juce::Component& window, int milliseconds = 30000)
{
    return waitUntil (
        [&] {
            WindowEvents::wakeIfQueued (window);
            return eventsInXlibQueue() == 0;
        },
        milliseconds);
}
}
