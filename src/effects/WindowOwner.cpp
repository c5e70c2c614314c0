#include "effects/WindowOwner.h"
#include "ui/DisplayLoss.h"
// After the framework's headers: the X11 headers define macros that clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace WindowOwner
{
bool set (juce::Component& window, juce::Component& owner)
{
    auto* peer = window.getPeer();
    auto* ownerPeer = owner.getTopLevelComponent()->getPeer();
    if (peer == nullptr || ownerPeer == nullptr || peer == ownerPeer)
        return false;
    // A connection of our own: the property lives on the server's window, whoever sets it.
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    // A server that goes meanwhile ends the program the ordinary way, not here.
    DisplayLoss::watchAlso (display);
    XSetTransientForHint (display, (::Window) (juce::pointer_sized_uint) peer->getNativeHandle(),
                          (::Window) (juce::pointer_sized_uint) ownerPeer->getNativeHandle());
    XSync (display, False);
    XCloseDisplay (display);
    return true;
}
}
