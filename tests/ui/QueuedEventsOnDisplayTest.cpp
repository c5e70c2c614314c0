// Events that a request's wait read into Xlib's queue (changed by
// cmake/juce_patches/08-queued-events-are-taken.patch): a request that waits for the X
// server's answer reads the events that came before the answer into Xlib's queue, where the
// event loop, which looked only when the connection had data, left them. A close request
// read that way is still handled, with nothing else arriving to wake the loop, whichever
// request read it.
// Google Test first: the X11 headers define names it declares (None).
#include <gtest/gtest.h>
#include <functional>
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include "FrameTicks.h"
#include "XEventQueue.h"

namespace
{
/// A window that notes the window manager's request to close it.
struct ClosableWindow : juce::Component
{
    void userTriedToCloseWindow() override { closeAsked = true; }
    bool closeAsked = false;
};

/// Sends the window the close request a window manager sends (WM_DELETE_WINDOW), through
/// the program's own connection to the display: it comes back to it as an event.
void sendCloseRequest (juce::ComponentPeer& peer)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (::Window) (juce::pointer_sized_uint) peer.getNativeHandle();
    event.xclient.message_type = x->xInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) x->xInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    x->xSendEvent (display, event.xclient.window, False, NoEventMask, &event);
    x->xFlush (display);
}

/// Waits for the X server's answer to a request of no consequence, as a paint waiting for
/// its image to be shown does.
void roundTrip()
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    juce::X11Symbols::getInstance()->xSync (display, False);
}
}

TEST (QueuedEventsOnDisplay, ACloseRequestReadByARequestsWaitIsHandled)
{
    const struct
    {
        const char* request;
        std::function<void()> wait;
    } cases[] {
        { "a query of the pointer's position", [] { juce::ignoreUnused (juce::Desktop::getMousePosition()); } },
        { "a round trip, as a paint's wait", roundTrip },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.request);
        ClosableWindow window;
        window.setBounds (100, 100, 200, 120);
        window.addToDesktop (juce::ComponentPeer::windowHasCloseButton);
        window.setVisible (true);
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);
        // At rest: every event of its showing handled and its frame timer resting, so that
        // nothing but the request reads the connection and nothing else wakes the loop.
        ASSERT_TRUE (test::takeQueuedEvents()) << "events wait in the queue after the showing";
        ASSERT_TRUE (test::frameTimerComesToRest (*peer));
        ASSERT_TRUE (test::takeQueuedEvents());

        // Without handing the message loop a turn: the request goes out, and the answer
        // comes after it, so the wait reads the request into Xlib's queue.
        sendCloseRequest (*peer);
        c.wait();
        ASSERT_GT (test::eventsInXlibQueue(), 0) << "the wait left the close request on the connection";

        EXPECT_TRUE (test::waitUntil ([&] { return window.closeAsked; }, 30000)) << "the close request waits unseen";
        EXPECT_EQ (test::eventsInXlibQueue(), 0);
    }
}
