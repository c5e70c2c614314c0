// The real program under a display (tests/run_with_display.sh starts Xvfb).
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <functional>
#include <thread>

namespace
{
/** The program as a child process whose standard output is collected. */
class Program
{
public:
    explicit Program (const juce::File& data, const juce::String& screen = {})
    {
        int fds[2];
        if (::pipe (fds) != 0)
            return;
        pid = ::fork();
        if (pid == 0)
        {
            ::dup2 (fds[1], 1);
            ::close (fds[0]);
            ::close (fds[1]);
            ::setenv ("OMBREX_DATA", data.getFullPathName().toRawUTF8(), 1);
            ::setenv ("OMBREX_WINDOW", "1280x720", 1);
            if (screen.isNotEmpty())
                ::setenv ("OMBREX_SCREEN", screen.toRawUTF8(), 1);
            ::execl (TAMBERLO_EXECUTABLE, TAMBERLO_EXECUTABLE, (char*) nullptr);
            ::_exit (127);
        }
        ::close (fds[1]);
        out = fds[0];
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
    }

    /** Reads output until it contains text or the time runs out. */
    bool waitForOutput (const juce::String& text, int ms)
    {
        for (auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms; juce::Time::getMillisecondCounter() < end;)
        {
            drain();
            if (output.contains (text))
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        return false;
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
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        return -1;
    }

    juce::String output;
    pid_t pid = -1;

private:
    int out = -1;
    bool exited = false;

    void drain()
    {
        char buf[4096];
        for (ssize_t n; (n = ::read (out, buf, sizeof (buf))) > 0;)
            output += juce::String::fromUTF8 (buf, (int) n);
    }
};

/** A connection to the test display. */
class TestDisplay
{
public:
    TestDisplay() : dpy (XOpenDisplay (nullptr))
    {
        // A window manager would have made these atoms exist before any program starts;
        // a bare test server has no window manager, so make them here.
        if (dpy != nullptr)
        {
            XInternAtom (dpy, "WM_PROTOCOLS", False);
            XInternAtom (dpy, "WM_DELETE_WINDOW", False);
            XInternAtom (dpy, "WM_TAKE_FOCUS", False);
            XSync (dpy, False);
        }
    }
    ~TestDisplay() { if (dpy != nullptr) XCloseDisplay (dpy); }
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
        if (atom != None && XGetWindowProperty (dpy, w, atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success
            && data != nullptr)
        {
            if (format == 32 && count == 1)
                pid = (pid_t) *(unsigned long*) data;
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
            if (auto w = find (title, pid); w != 0 && XGetWindowAttributes (dpy, w, &attributes) && attributes.map_state == IsViewable)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (200)); // let the program finish its first paint
                return w;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
        return 0;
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

/** Names and modification times of everything in a folder. */
juce::StringArray snapshot (const juce::File& folder)
{
    juce::StringArray out;
    for (auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
        out.add (f.getRelativePathFrom (folder) + " " + juce::String (f.getLastModificationTime().toMilliseconds()) + " " + juce::String (f.getSize()));
    out.sort (false);
    return out;
}

int run (const juce::String& command)
{
    return std::system (command.toRawUTF8());
}
}

TEST (EndToEnd, OpensSwitchesScreensAndQuitsCleanly)
{
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;

    Program app (data.folder);
    const auto window = display.waitFor ("Tamberlo", app.pid, 30000);
    ASSERT_NE (window, 0u) << app.output;
    ASSERT_TRUE (app.waitForOutput ("[app] screen library", 30000)) << app.output;

    const auto id = juce::String ((juce::int64) window);
    EXPECT_EQ (run ("xdotool windowfocus --sync " + id + " && xdotool key ctrl+3"), 0);
    EXPECT_TRUE (app.waitForOutput ("[app] screen live_decks", 30000)) << app.output;

    // A second instance on the same data folder says so and quits without writing.
    const auto before = snapshot (data.folder);
    {
        Program second (data.folder);
        ASSERT_TRUE (second.waitForOutput ("[app] another instance is using", 30000)) << second.output;
        const auto box = display.waitFor ("Tamberlo is already running", second.pid, 30000);
        ASSERT_NE (box, 0u);
        const auto boxId = juce::String ((juce::int64) box);
        EXPECT_EQ (run ("xdotool windowfocus --sync " + boxId + " && xdotool key Return"), 0);
        EXPECT_EQ (second.waitForExit (30000), 0) << second.output;
        EXPECT_FALSE (second.output.contains ("[app] screen"));
    }
    EXPECT_EQ (snapshot (data.folder), before);

    display.close (window);
    EXPECT_EQ (app.waitForExit (30000), 0) << app.output;
    // Nothing was changed, so nothing but the lock file was written.
    EXPECT_TRUE (data.file (".lock").existsAsFile());
    EXPECT_FALSE (data.file ("library.json").exists());
    EXPECT_FALSE (data.file ("settings.xml").exists());

    // Once the first has quit, the folder is free for the next start.
    Program third (data.folder, "pads");
    const auto again = display.waitFor ("Tamberlo", third.pid, 30000);
    ASSERT_NE (again, 0u);
    EXPECT_TRUE (third.waitForOutput ("[app] screen pads", 30000)) << third.output;
    display.close (again);
    EXPECT_EQ (third.waitForExit (30000), 0);
}
