// The X11 declarations of the framework, before anything includes it without them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/WindowEvents.h"

namespace WindowEvents
{
void wakeIfQueued (juce::Component& component)
{
#if JUCE_LINUX
    auto* peer = component.getPeer();
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (peer == nullptr || system == nullptr || system->getDisplay() == nullptr)
        return;
    auto* display = system->getDisplay();
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    if (x->xEventsQueued (display, QueuedAlready) == 0)
        return;
    // A client message of no type: it wakes the loop and is ignored by the window.
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    event.xclient.message_type = None;
    event.xclient.format = 32;
    x->xSendEvent (display, event.xclient.window, False, NoEventMask, &event);
    x->xFlush (display);
#else
    juce::ignoreUnused (component);
#endif
}

bool sendKeyRepeatsAsPresses()
{
#if JUCE_LINUX
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (system == nullptr || system->getDisplay() == nullptr)
        return false;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    Bool supported = False;
    return XkbSetDetectableAutoRepeat (system->getDisplay(), True, &supported) && supported;
#else
    return false;
#endif
}

bool keyRepeatsComeAsPresses()
{
#if JUCE_LINUX
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (system == nullptr || system->getDisplay() == nullptr)
        return false;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    Bool supported = False;
    return XkbGetDetectableAutoRepeat (system->getDisplay(), &supported) && supported;
#else
    return false;
#endif
}
}
