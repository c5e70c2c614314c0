#pragma once
// Xlib's own queue of the program's X connection. Include after the framework's GUI module
// with its X11 declarations (JUCE_GUI_BASICS_INCLUDE_XHEADERS), and after Google Test: the
// X11 headers define names it declares (None).
#include "TestSupport.h"

namespace test
{
/// How many events wait in Xlib's queue, read from the connection but not yet handled.
inline int eventsInXlibQueue()
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    return juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
}

/** Waits (bounded) until the loop has taken every event waiting in Xlib's queue (a
    request's answer can leave events there). False when some still wait. */
inline bool takeQueuedEvents (int milliseconds = 30000)
{
    return waitUntil ([] { return eventsInXlibQueue() == 0; }, milliseconds);
}
}
