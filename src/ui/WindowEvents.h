#pragma once
#include "core/JuceIncludes.h"

/** Works around a gap in the X11 event loop: the loop reads the X connection only when its
    socket has data, but any call that waits for the server's answer (a window property, the
    pointer's position) also reads the events that came before it into Xlib's own queue.
    Those then wait until the next event arrives, which on a screen that repaints nothing
    can be never: a close request from the window manager stays unseen. The framework's own
    query of the pointer's position wakes the loop itself
    (cmake/juce_patches/03-pointer-query-wakes-event-loop.patch); the program's other
    queries call wakeIfQueued. Message thread. */
namespace WindowEvents
{
/// When events wait in the queue of the X connection of the component's window, sends
/// that window an empty message, so that the event loop wakes and handles them all.
/// Does nothing elsewhere than on X11 or without a window.
void wakeIfQueued (juce::Component& component);

/// Asks the X server to send a held key's auto-repeat as presses alone (its detectable
/// auto-repeat), for every window of the program. Otherwise each repeat is a release and a
/// press, and the framework takes the release for a repeat's only when the press has
/// already arrived with it; one read a moment before its press made a held key look let go
/// and pressed again (a held pad key started its pad again with every repeat). Whether the
/// server does so; false without an X display.
bool sendKeyRepeatsAsPresses();
/// Whether the X server sends the program's windows a held key's auto-repeat as presses alone.
bool keyRepeatsComeAsPresses();
}
