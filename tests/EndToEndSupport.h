// Running the real program under a display for end-to-end tests (the display comes
// from tests/run_with_display.sh, which starts Xvfb).
#pragma once
#include "TestSupport.h"
#include "core/JuceIncludes.h"
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

namespace e2e
{
/** The program as a child process whose standard output is collected. Its standard
    input takes UI-script steps (OMBREX_DEMO_UI_INPUT is "stdin"), which `step` sends. */
class Program
{
public:
    explicit Program (const juce::File& data, const juce::String& screen = {}, const juce::StringPairArray& environment = {})
    {
        ::signal (SIGPIPE, SIG_IGN); // a step written after the program ended fails, without a signal
        int fds[2], steps[2];
        if (::pipe (fds) != 0)
            return;
        if (::pipe (steps) != 0)
        {
            ::close (fds[0]);
            ::close (fds[1]);
            return;
        }
        pid = ::fork();
        if (pid == 0)
        {
            ::dup2 (fds[1], 1);
            ::dup2 (steps[0], 0);
            for (int fd : { fds[0], fds[1], steps[0], steps[1] })
                ::close (fd);
            ::setenv ("OMBREX_DATA", data.getFullPathName().toRawUTF8(), 1);
            ::setenv ("OMBREX_WINDOW", "1280x720", 1);
            ::setenv ("OMBREX_DEMO_UI_INPUT", "stdin", 1);
            if (screen.isNotEmpty())
                ::setenv ("OMBREX_SCREEN", screen.toRawUTF8(), 1);
            for (auto& key : environment.getAllKeys())
                ::setenv (key.toRawUTF8(), environment[key].toRawUTF8(), 1);
            ::execl (TAMBERLO_EXECUTABLE, TAMBERLO_EXECUTABLE, (char*) nullptr);
            ::_exit (127);
        }
        ::close (fds[1]);
        ::close (steps[0]);
        out = fds[0];
        in = steps[1];
        ::fcntl (out, F_SETFL, ::fcntl (out, F_GETFL) | O_NONBLOCK);
    }

    ~Program()
    {
        if (pid > 0 && ! exited)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
        if (out >= 0)
            ::close (out);
        if (in >= 0)
            ::close (in);
    }

    /** Reads output until it contains text or the time runs out. */
    bool waitForOutput (const juce::String& text, int ms) { return waitForOutputAfter (0, text, ms); }

    /** Reads output until the part from `from` on contains text or the time runs out. */
    bool waitForOutputAfter (int from, const juce::String& text, int ms)
    {
        return readUntil ([&] { return output.indexOf (from, text) >= 0; }, ms);
    }

    /** Runs one UI-script step ("click:@Export", "type:night", "click:@#3" ...) and waits
        until the program says it is done. A step whose named control is not showing yet
        is sent again, once the program has printed more, until it shows; at most `ms`. */
    bool step (const juce::String& text, int ms = 30000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        const auto left = [end] {
            return (int) std::max<juce::int64> (0, (juce::int64) end - juce::Time::getMillisecondCounter());
        };
        for (;;)
        {
            const int from = output.length();
            const auto line = text + "\n";
            if (::write (in, line.toRawUTF8(), line.getNumBytesAsUTF8()) < 0)
                return false;
            const auto done = "[ui] step " + text + " @";
            const auto missing = "[ui] not found: ";
            if (! readUntil ([&] { return output.indexOf (from, done) >= 0 || output.indexOf (from, missing) >= 0; }, left()))
                return false;
            if (output.indexOf (from, done) >= 0)
                return true;
            // Not showing yet: ask again once the program has printed something more, or
            // after a moment when it prints nothing.
            const int seen = output.length();
            readUntil ([&] { return output.length() > seen; }, std::min (left(), 250));
            if (left() == 0)
                return false;
        }
    }

    /** Runs a step until the program prints `effect`, for at most `ms`: a menu takes no
        click in its first moments, and a window may miss an event sent as it maps. */
    bool stepUntil (const juce::String& text, const juce::String& effect, int ms = 30000)
    {
        const int from = output.length();
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (juce::Time::getMillisecondCounter() < end)
        {
            step (text, 3000);
            if (waitForOutputAfter (from, effect, 3000))
                return true;
        }
        return output.indexOf (from, effect) >= 0;
    }

    /** Waits for the process to end; returns its exit code, or -1 on a time-out or a signal. */
    int waitForExit (int ms)
    {
        for (auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms; juce::Time::getMillisecondCounter() < end;)
        {
            int status = 0;
            if (::waitpid (pid, &status, WNOHANG) == pid)
            {
                exited = true;
                drain();
                return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
            }
            // Output wakes this early; the exit itself is looked at again within 20 ms.
            if (outputEnded)
                ::poll (nullptr, 0, 20);
            else
                readUntil ([] { return false; }, 20);
        }
        return -1;
    }

    /// Whether waitForExit has seen the process end (it is gone, its pid free for reuse).
    bool ended() const { return exited; }

    juce::String output;
    pid_t pid = -1;

private:
    int out = -1, in = -1;
    bool exited = false, outputEnded = false;

    void drain()
    {
        char buf[4096];
        ssize_t n;
        while ((n = ::read (out, buf, sizeof (buf))) > 0)
            output += juce::String::fromUTF8 (buf, (int) n);
        if (n == 0)
            outputEnded = true;
    }

    /// Reads output until `done` holds, the output ends or `ms` pass; done's last answer.
    /// It sleeps in poll, so new output wakes it at once.
    bool readUntil (const std::function<bool()>& done, int ms)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) std::max (0, ms);
        for (;;)
        {
            drain();
            if (done())
                return true;
            const auto now = juce::Time::getMillisecondCounter();
            if (outputEnded || now >= end)
                return false;
            pollfd ready { out, POLLIN, 0 };
            ::poll (&ready, 1, (int) (end - now));
        }
    }
};

/** A connection to the test display. */
class TestDisplay
{
    /** The server can refuse a connection for a moment while the previous test's
        clients are still going away: try for up to 30 s. */
    static Display* openDisplay()
    {
        for (int attempt = 0; attempt < 300; ++attempt)
        {
            if (auto* d = XOpenDisplay (nullptr))
                return d;
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
        return nullptr;
    }

    /** Windows of the program come and go while the test walks the tree: a window
        gone between listing and asking about it is not an error of the test (the
        default handler would end the whole test process). */
    static int ignoreVanishedWindows (::Display*, XErrorEvent* e)
    {
        if (e->error_code != BadWindow && e->error_code != BadDrawable)
            std::fprintf (stderr, "X error %d (request %d) in the test process\n", (int) e->error_code, (int) e->request_code);
        return 0;
    }

public:
    TestDisplay() : dpy (openDisplay())
    {
        XSetErrorHandler (ignoreVanishedWindows);
        // A window manager would have made these atoms exist before any program starts;
        // a bare test server has no window manager, so make them here.
        if (dpy != nullptr)
        {
            XInternAtom (dpy, "WM_PROTOCOLS", False);
            XInternAtom (dpy, "WM_DELETE_WINDOW", False);
            XInternAtom (dpy, "WM_TAKE_FOCUS", False);
            // The framework reads it whenever a window moves, to tell whether it is minimised.
            XInternAtom (dpy, "WM_STATE", False);
            XSync (dpy, False);
        }
    }
    ~TestDisplay()
    {
        if (dpy != nullptr)
            XCloseDisplay (dpy);
    }
    ::Display* get() const { return dpy; }

    /** The first window whose name is exactly title and that belongs to process pid, or 0. */
    Window find (const juce::String& title, pid_t pid) const
    {
        Window found = 0;
        walk (DefaultRootWindow (dpy), [&] (Window w) {
            XTextProperty prop {};
            if (found == 0 && XGetWMName (dpy, w, &prop) && prop.value != nullptr)
            {
                // The name may be in any 8-bit encoding; the titles compared here are ASCII.
                if (prop.format == 8 && title == juce::String::fromUTF8 ((const char*) prop.value, (int) prop.nitems)
                    && ownerOf (w) == pid)
                    found = w;
                XFree (prop.value);
            }
        });
        return found;
    }

    pid_t ownerOf (Window w) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        pid_t pid = -1;
        const auto atom = XInternAtom (dpy, "_NET_WM_PID", True);
        if (atom != None
            && XGetWindowProperty (dpy, w, atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success
            && data != nullptr)
        {
            if (format == 32 && count == 1)
                pid = (pid_t) * (unsigned long*) data;
            XFree (data);
        }
        return pid;
    }

    /** Waits until a window of that title is on screen (mapped), and returns it. */
    Window waitFor (const juce::String& title, pid_t pid, int ms) const
    {
        for (auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms; juce::Time::getMillisecondCounter() < end;)
        {
            XWindowAttributes attributes {};
            if (auto w = find (title, pid);
                w != 0 && XGetWindowAttributes (dpy, w, &attributes) && attributes.map_state == IsViewable)
                return w;
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
        return 0;
    }

    /** Where a top-level window is in the stacking order (0 at the bottom), or -1. Under a
        window manager the root holds the window's frame, which stands for it. */
    int stackingIndex (Window w) const
    {
        Window root, parent, *children = nullptr;
        unsigned int n = 0;
        for (Window up = w; up != 0 && XQueryTree (dpy, up, &root, &parent, &children, &n);)
        {
            if (children != nullptr)
                XFree (children);
            children = nullptr;
            if (parent == root || parent == 0)
                break;
            w = up = parent;
        }
        int index = -1;
        if (XQueryTree (dpy, DefaultRootWindow (dpy), &root, &parent, &children, &n))
        {
            for (unsigned int i = 0; i < n; ++i)
                if (children[i] == w)
                    index = (int) i;
            if (children != nullptr)
                XFree (children);
        }
        return index;
    }

    /** Asks the window to close the way a window manager's close button does. */
    void close (Window w) const
    {
        XEvent e {};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom (dpy, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long) XInternAtom (dpy, "WM_DELETE_WINDOW", False);
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent (dpy, w, False, NoEventMask, &e);
        XFlush (dpy);
    }

private:
    ::Display* dpy;

    void walk (Window w, const std::function<void (Window)>& f) const
    {
        f (w);
        Window root, parent, *children = nullptr;
        unsigned int n = 0;
        if (XQueryTree (dpy, w, &root, &parent, &children, &n))
        {
            for (unsigned int i = 0; i < n; ++i)
                walk (children[i], f);
            if (children != nullptr)
                XFree (children);
        }
    }
};

/** Runs a shell command (xdotool and the like); returns its exit status. */
inline int run (const juce::String& command)
{
    return std::system (command.toRawUTF8());
}

/** Asks `done` every 100 ms until it holds or `ms` have passed; its last answer. */
inline bool waitUntil (const std::function<bool()>& done, int ms)
{
    for (auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms; juce::Time::getMillisecondCounter() < end;)
    {
        if (done())
            return true;
        juce::Thread::sleep (100);
    }
    return done();
}

/** Whether a picture file is missing or of one colour throughout (sampled every 8 pixels). */
inline bool blankPicture (const juce::File& file)
{
    const auto image = juce::ImageFileFormat::loadFrom (file);
    if (! image.isValid())
        return true;
    const auto first = image.getPixelAt (0, 0);
    for (int y = 0; y < image.getHeight(); y += 8)
        for (int x = 0; x < image.getWidth(); x += 8)
            if (image.getPixelAt (x, y) != first)
                return false;
    return true;
}

/** Saves the whole test display as build/e2e-screenshots/<name>.png; the file. On a loaded
    machine a window's controls can be found before its first frame reaches the display, so
    a capture of one colour throughout is taken again (for up to 30 s). */
inline juce::File screenshot (const juce::String& name)
{
    const auto file = juce::File (TAMBERLO_BINARY_DIR).getChildFile ("e2e-screenshots").getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    for (int attempt = 0; attempt < 150; ++attempt)
    {
        run ("import -window root '" + file.getFullPathName() + "'");
        if (! blankPicture (file))
            break;
        juce::Thread::sleep (200);
    }
    return file;
}

/** Focuses a window and sends it keys the way a user types them (xdotool key syntax). */
inline int sendKeys (Window window, const juce::String& keys)
{
    return run ("xdotool windowfocus --sync " + juce::String ((juce::int64) window) + " && xdotool key " + keys);
}

/** Sends the keys until the program says what they do, for at most 30 s. On a machine
    loaded far beyond its cores an event sent just as the window maps can go unseen. */
inline bool pressUntil (Program& app, Window window, const juce::String& keys, const juce::String& effect)
{
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        e2e::sendKeys (window, keys);
        if (app.waitForOutput (effect, 3000))
            return true;
    }
    return false;
}

/** The threads the program's log says were still running at the end of its quit, besides
    the main thread (its last "[app] threads left at the end: the main thread, ..." line);
    nothing when the log has no such line. */
inline std::optional<juce::StringArray> threadsLeftAtEnd (const juce::String& output)
{
    const juce::String head = "[app] threads left at the end: the main thread";
    const int at = output.lastIndexOf (head);
    if (at < 0)
        return std::nullopt;
    auto line = output.substring (at + head.length()).upToFirstOccurrenceOf ("\n", false, false);
    juce::StringArray names;
    while (line.contains ("\""))
    {
        line = line.fromFirstOccurrenceOf ("\"", false, false);
        names.add (line.upToFirstOccurrenceOf ("\"", false, false));
        line = line.fromFirstOccurrenceOf ("\"", false, false);
    }
    return names;
}

/** What is wrong with the threads left at the end of a quit, from the program's log: the
    line missing, or a thread left but those the program may end without, each only when the
    log says it does: a device close held by a stopped sound server (with the JACK client's
    own threads, which the close would have ended). Empty when nothing is. */
inline juce::String unexpectedThreadsLeft (const juce::String& output)
{
    const auto left = threadsLeftAtEnd (output);
    if (! left.has_value())
        return "the log doesn't say which threads were left at the end of the quit";
    struct Allowed
    {
        const char* thread;
        const char* saidBy;
    };
    const Allowed allowed[] {
        { "device close", "the audio device didn't close within" },
        { "jack client", "the audio device didn't close within" },
    };
    juce::StringArray unexpected;
    for (const auto& name : *left)
    {
        const bool said = std::any_of (std::begin (allowed), std::end (allowed),
                                       [&] (const Allowed& a) { return name == a.thread && output.contains (a.saidBy); });
        if (! said)
            unexpected.add ("\"" + name + "\"");
    }
    return unexpected.isEmpty() ? juce::String() : "threads left at the end of the quit: " + unexpected.joinIntoString (", ");
}

/** Closes the window until the program ends, for at most 30 s; its exit code, or -1. */
inline int closeUntilExit (Program& app, const TestDisplay& display, Window window)
{
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        display.close (window);
        if (const auto code = app.waitForExit (3000); code != -1)
            return code;
    }
    return -1;
}

/** Dismisses a box with Return and closes the window until the program ends, for at most
    30 s; its exit code, or -1. A close that arrives while the box is still up is ignored, as
    is a key before the box has the keyboard, so both are sent again until it ends. */
inline int dismissAndCloseUntilExit (Program& app, const TestDisplay& display, Window box, Window window)
{
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        sendKeys (box, "Return");
        display.close (window);
        if (const auto code = app.waitForExit (3000); code != -1)
            return code;
    }
    return -1;
}

}
