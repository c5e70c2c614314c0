#!/usr/bin/env python3
"""Writes three of the framework's files with the program's changes to them.

Usage: juce_patches.py <modules folder> <output folder>

Two GUI files are about a program at rest waking for nothing:

- The Linux window peer repaints on a timer at the display's refresh rate (100 Hz when
  the display tells none, as under Xvfb) that never stopped: the program woke a hundred
  times a second to find nothing to paint. Now the timer stops once nothing waits to be
  painted or released and no one listens for it, and a repaint starts it again. The
  backing image is kept three seconds after a paint for the next one: once a paint is
  sent and only that wait is left, the timer looks once, when the image is due to go
  (the server's word that the paint is done comes as an event, which the event loop
  takes), so that a small repaint a few times a second no longer keeps it at the
  display's rate throughout; a paint asked for at once leaves it at that too.
- The desktop polls the pointer ten times a second while any global mouse listener
  exists, which every text field is: each poll a timer message and a round trip to the
  X server. Now a pointer that has not moved for a second is looked at once a second;
  a move inside the program's windows (an event) or one found by the poll makes it fast
  again.

And a query of the pointer's position reads the events that came before its answer into
Xlib's queue, where the event loop looks only when more arrive; with nothing else drawing,
a window manager's close request could wait there unseen, so the query now wakes the
loop when events still wait after the message being handled.

The third is about a quit that waits: a web stream waits for its server in a select()
of up to 980 ms that cancelling the stream cannot wake, so a request cut at the quit
(a store checkout left pending) held the program for up to a second. The wait is now at
most a tenth of a second at a time, and a cancelled stream ends within that.

Each change replaces one piece of text that must be found exactly once; a framework
version that differs fails the configuration instead of building something else. The
output folder gets the changed files, named *.changed.cpp, and copies of the modules'
unity files (juce_gui_basics.cpp, juce_core.cpp) that include them by those names; the
modules' other files are included from the modules folder. The new names matter: a compiler cache does not notice a
file of the same name put earlier on the include path, and would hand back an object built
from the original."""

import pathlib
import sys

WINDOWING = "juce_gui_basics/native/juce_linux_Windowing.cpp"
DESKTOP = "juce_gui_basics/desktop/juce_Desktop.cpp"

WINDOWING_CHANGES = [
    (
        """        void repaint (Rectangle<int> area)
        {
            regionsNeedingRepaint.add (area * peer.currentScaleFactor);
        }
""",
        """        void repaint (Rectangle<int> area)
        {
            regionsNeedingRepaint.add (area * peer.currentScaleFactor);
        }

        /// Nothing waits to be painted (paints sent may still be finishing: the server's
        /// word that one has comes as an event, which the event loop takes).
        bool hasNothingToPaint() const
        {
            return regionsNeedingRepaint.isEmpty();
        }

        /// Nothing to paint, the server has finished the paints sent, and the backing
        /// image has been let go.
        bool isIdle() const
        {
            return hasNothingToPaint() && image.isNull()
                && XWindowSystem::getInstance()->getNumPaintsPendingForWindow (peer.windowH) == 0;
        }

        /// Milliseconds until dispatchDeferredRepaints lets the backing image go (0 or
        /// less: at its next call).
        int millisecondsUntilImageGoes() const
        {
            return (int) (lastTimeImageUsed + 3000 - Time::getApproximateMillisecondCounter());
        }
""",
    ),
    (
        """    void repaint (const Rectangle<int>& area) override
    {
        if (repainter != nullptr)
            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));
    }
""",
        """    void repaint (const Rectangle<int>& area) override
    {
        if (repainter != nullptr)
            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));

        // The vblank timer stops, or only waits to let the backing image go, while
        // nothing is to be painted: a repaint makes it tick at the display's rate again.
        if (! vBlankManager.isTimerRunning() || vBlankManager.onlyLettingGo)
        {
            vBlankManager.onlyLettingGo = false;
            updateVBlankTimer();
            if (! vBlankManager.isTimerRunning() || vBlankManager.getTimerInterval() > 100)
                vBlankManager.startTimerHz (100);
        }
    }
""",
    ),
    (
        """        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();
    }
""",
        """        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();

        restVBlankTimer();
    }

    /// Until the next repaint the vblank timer stops when nothing is left to paint or let
    /// go and no one listens, or looks once when the image is due to go.
    void restVBlankTimer()
    {
        if (vBlankListeners.isEmpty() && (repainter == nullptr || repainter->isIdle()))
        {
            vBlankManager.onlyLettingGo = false;
            vBlankManager.stopTimer();
        }
        else if (vBlankListeners.isEmpty() && repainter->hasNothingToPaint())
        {
            vBlankManager.onlyLettingGo = true;
            vBlankManager.startTimer (jmax (10, repainter->millisecondsUntilImageGoes() + 10));
        }
    }
""",
    ),
    (
        """    void performAnyPendingRepaintsNow() override
    {
        if (repainter != nullptr)
            repainter->performAnyPendingRepaintsNow();
    }
""",
        """    void performAnyPendingRepaintsNow() override
    {
        // The server's word on the last paints first (the vblank tick reads it too): a
        // paint still counted as unfinished holds this one back.
        XWindowSystem::getInstance()->processPendingPaintsForWindow (windowH);
        if (repainter != nullptr)
            repainter->performAnyPendingRepaintsNow();

        // Painted now: the vblank timer has nothing left to paint at its next tick.
        restVBlankTimer();
    }
""",
    ),
    (
        """        ~LinuxVBlankManager() override           { stopTimer(); }
""",
        """        ~LinuxVBlankManager() override           { stopTimer(); }

        /// Set while the timer only waits to let the backing image go.
        bool onlyLettingGo = false;
""",
    ),
    (
        """Point<float> MouseInputSource::getCurrentRawMousePosition()
{
    return Desktop::getInstance().getDisplays().physicalToLogical (XWindowSystem::getInstance()->getCurrentMousePosition());
}
""",
        """// Whether events wait in Xlib's queue (read there while the program waited for the
// answer to a request).
static bool eventsQueued()
{
    auto* system = XWindowSystem::getInstanceWithoutCreating();
    if (system == nullptr || system->getDisplay() == nullptr)
        return false;
    XWindowSystemUtilities::ScopedXLock xLock;
    return X11Symbols::getInstance()->xEventsQueued (system->getDisplay(), QueuedAlready) > 0;
}

// When events wait in Xlib's queue, looks again once the message being handled is done
// (the event loop may be taking them already) and, if they still wait, sends one of the
// program's windows an empty message, so that the event loop wakes and takes them all.
static void wakeForQueuedEvents()
{
    static std::atomic<bool> checkPosted { false };
    if (checkPosted.load() || ! eventsQueued())
        return;
    checkPosted = true;
    MessageManager::callAsync ([]
    {
        checkPosted = false;
        if (! eventsQueued())
            return;
        for (int i = 0; i < ComponentPeer::getNumPeers(); ++i)
        {
            if (auto* peer = dynamic_cast<LinuxComponentPeer*> (ComponentPeer::getPeer (i)))
            {
                auto* display = XWindowSystem::getInstance()->getDisplay();
                auto* x = X11Symbols::getInstance();
                XWindowSystemUtilities::ScopedXLock xLock;
                // A client message of no type: the window ignores it.
                XEvent event {};
                event.xclient.type = ClientMessage;
                event.xclient.window = (::Window) (pointer_sized_uint) peer->getNativeHandle();
                event.xclient.message_type = None;
                event.xclient.format = 32;
                x->xSendEvent (display, event.xclient.window, False, NoEventMask, &event);
                x->xFlush (display);
                return;
            }
        }
    });
}

Point<float> MouseInputSource::getCurrentRawMousePosition()
{
    const auto position = XWindowSystem::getInstance()->getCurrentMousePosition();
    wakeForQueuedEvents();
    return Desktop::getInstance().getDisplays().physicalToLogical (position);
}
""",
    ),
]


DESKTOP_CHANGES = [
    (
        """void Desktop::resetTimer()
{
    if (mouseListeners.size() == 0)
        stopTimer();
    else
        startTimer (100);
""",
        """// Polls in a row that found the pointer where it was: after a second of them the
// pointer is looked at once a second. The poll makes moves for a pointer that moves
// outside the program's windows; one that moves inside them comes as events, which reset
// the poll, and a pointer found moving is looked at fast again.
static int desktopStillPolls = 0;

void Desktop::resetTimer()
{
    desktopStillPolls = 0;
    if (mouseListeners.size() == 0)
        stopTimer();
    else
        startTimer (100);
""",
    ),
    (
        """void Desktop::timerCallback()
{
    if (lastFakeMouseMove != getMousePositionFloat())
        sendMouseMove();
}
""",
        """void Desktop::timerCallback()
{
    if (lastFakeMouseMove != getMousePositionFloat())
    {
        desktopStillPolls = 0;
        sendMouseMove();
    }
    else if (++desktopStillPolls == 10)
    {
        startTimer (1000);
    }
}
""",
    ),
]

CURL = "juce_core/native/juce_curl_Network.cpp"

CURL_CHANGES = [
    (
        """        // why 980? see http://curl.haxx.se/libcurl/c/curl_multi_timeout.html
        if (curl_timeo < 0)
            curl_timeo = 980;
""",
        """        // why 980? see http://curl.haxx.se/libcurl/c/curl_multi_timeout.html
        if (curl_timeo < 0)
            curl_timeo = 980;

        // A cancel closes the stream's sockets but cannot wake the select below: waiting
        // at most this long at a time, a cancelled stream ends within a tenth of a second.
        curl_timeo = jmin (curl_timeo, 100L);
""",
    ),
]

CHANGES = {WINDOWING: WINDOWING_CHANGES, DESKTOP: DESKTOP_CHANGES, CURL: CURL_CHANGES}
UNITIES = {"juce_gui_basics/juce_gui_basics.cpp": [WINDOWING, DESKTOP], "juce_core/juce_core.cpp": [CURL]}


def changed_name(name):
    return name.removesuffix(".cpp") + ".changed.cpp"


def write_if_changed(path, text):
    # Written only when different, so that a new configuration rebuilds nothing.
    path.parent.mkdir(parents=True, exist_ok=True)
    if not path.exists() or path.read_text() != text:
        path.write_text(text)


def main():
    modules, output = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    for name, changes in CHANGES.items():
        text = (modules / name).read_text()
        for old, new in changes:
            count = text.count(old)
            if count != 1:
                sys.exit(f"juce_patches.py: {name} holds {count} copies of:\n{old}")
            text = text.replace(old, new)
        write_if_changed(output / changed_name(name), text)
    for unity, names in UNITIES.items():
        module = unity.split("/")[0] + "/"
        text = (modules / unity).read_text()
        for name in names:
            include = '#include "' + name.removeprefix(module) + '"'
            count = text.count(include)
            if count != 1:
                sys.exit(f"juce_patches.py: {unity} holds {count} copies of: {include}")
            text = text.replace(include, include.replace(".cpp", ".changed.cpp"))
        write_if_changed(output / unity, text)


if __name__ == "__main__":
    main()
