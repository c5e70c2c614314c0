#pragma once
#include "core/JuceIncludes.h"

/** Works around a gap in the X11 event loop: the loop reads the X connection only when its
    socket has data, but any call that waits for the server's answer (a window property, the
    pointer's position) also reads the events that came before it into Xlib's own queue.
    Those then wait until the next event arrives, which on a screen that repaints nothing
    can be never: a close request from the window manager stays unseen. Message thread. */
namespace WindowEvents
{
/// When events wait in the queue of the X connection of the component's window, sends
/// that window an empty message, so that the event loop wakes and handles them all.
/// Does nothing elsewhere than on X11 or without a window.
void wakeIfQueued (juce::Component& component);
}
