// The display server of the real program ended while it runs, with a field typed in and
// nothing, a menu, a message box, a callout or a tooltip showing: the program says so,
// saves what it holds (the text typed too) and ends with exit code 1, never by a signal.
// Xlib used to end it on the spot, with nothing saved.
// gtest before the X11 headers, whose macros clash with its names.
#include <gtest/gtest.h>
#include "EndToEndSupport.h"
#include "ManyTracks.h"
#include "library/LibraryFile.h"
#include <signal.h>

namespace
{
using e2e::Program;

juce::StringArray trackOrder (const ombrex::Mix& mix)
{
    juce::StringArray ids;
    for (const auto& entry : mix.entries)
        ids.add (entry.track);
    return ids;
}

/** Starts a program quietly with DISPLAY set to `display` (when not empty); its process id. */
pid_t startQuietly (const std::vector<std::string>& command, const juce::String& display)
{
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        const int quiet = ::open ("/dev/null", O_WRONLY);
        ::dup2 (quiet, 1);
        ::dup2 (quiet, 2);
        if (display.isNotEmpty())
            ::setenv ("DISPLAY", display.toRawUTF8(), 1);
        std::vector<char*> argv;
        for (const auto& word : command)
            argv.push_back (const_cast<char*> (word.c_str()));
        argv.push_back (nullptr);
        ::execvp (argv[0], argv.data());
        ::_exit (127);
    }
    return pid;
}

/** An X server of the test's own (Xvfb on a display number it picks itself) with a window
    manager (openbox, which gives a new window the keyboard as a desktop does), which the
    test ends under the program. The test holds no connection to it when it ends: Xlib would
    end the test with it. */
class OwnDisplay
{
public:
    OwnDisplay()
    {
        int fds[2];
        if (::pipe (fds) != 0)
            return;
        server = startQuietly (
            { "Xvfb", "-displayfd", std::to_string (fds[1]), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset" },
            {});
        ::close (fds[1]);
        // The server writes its display number once it listens.
        std::string number;
        for (auto end = juce::Time::getMillisecondCounter() + 30000; juce::Time::getMillisecondCounter() < end;)
        {
            pollfd ready { fds[0], POLLIN, 0 };
            if (::poll (&ready, 1, 100) <= 0)
                continue;
            char c = 0;
            if (::read (fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        ::close (fds[0]);
        if (number.empty())
            return;
        name = ":" + juce::String (number);
        windowManager = startQuietly ({ "openbox", "--sm-disable" }, name);
        managed = e2e::waitUntil ([this] { return windowManagerRuns(); }, 30000);
    }

    ~OwnDisplay() { end(); }

    /// Ends the server the way a session's end does (SIGTERM) and waits for it and its
    /// window manager to be gone.
    void end()
    {
        for (auto* pid : { &server, &windowManager })
        {
            if (*pid <= 0)
                continue;
            ::kill (*pid, SIGTERM);
            ::waitpid (*pid, nullptr, 0);
            *pid = -1;
        }
    }

    juce::String name;    ///< ":N", empty when the server did not start
    bool managed = false; ///< whether the window manager came up

private:
    pid_t server = -1, windowManager = -1;

    /// Whether the window manager has announced itself on the root window.
    bool windowManagerRuns() const
    {
        auto* connection = XOpenDisplay (name.toRawUTF8());
        if (connection == nullptr)
            return false;
        const auto check = XInternAtom (connection, "_NET_SUPPORTING_WM_CHECK", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool found = XGetWindowProperty (connection, DefaultRootWindow (connection), check, 0, 1, False, XA_WINDOW, &type,
                                               &format, &count, &after, &data)
                == Success
            && count == 1;
        if (data != nullptr)
            XFree (data);
        XCloseDisplay (connection);
        return found;
    }
};
}

TEST (EndToEndDisplayGone, TheDisplayGoingAwayEndsTheProgramWithWhatItHoldsSaved)
{
    test::TempDataFolder data;
    const auto music = data.folder.getChildFile ("music");
    auto tracks = e2e::manyTracks (music, 3);
    tracks[0].title = "Night Drive";
    tracks[0].duration = 200;
    // The mix holds the tagged track, so that removing it asks first, in an order its auto
    // order changes (by tempo: 120, 122, 121 BPM).
    ombrex::Mix mix;
    mix.id = juce::Uuid().toDashedString().toUpperCase();
    mix.name = "Warm Up";
    for (const int i : { 0, 2, 1 })
        mix.entries.push_back (ombrex::MixEntry::forTrack (tracks[(size_t) i].id));

    // The change the quit saves: a field typed in, its text still being typed or committed
    // as the keyboard went elsewhere. The steps put the keyboard in the field with its text
    // selected.
    struct Field
    {
        const char* screen; ///< OMBREX_SCREEN: the library with Night Drive's info sheet, or the mix editor
        juce::StringArray steps;
        std::function<juce::String (const ombrex::LibraryFile::Contents&)> saved;
    };
    const Field tag { "", { "click:@Comment", "click:@Comment", "cmdkey:a" }, [] (const auto& saved) {
                         return saved.tracks.empty() ? juce::String() : saved.tracks.front().comment;
                     } };
    const Field mixName { "editor", { "click:@Click+to+rename", "cmdkey:a" }, [] (const auto& saved) {
                             return saved.mixes.empty() ? juce::String() : saved.mixes.front().name;
                         } };
    struct Case
    {
        const char* state; ///< what shows when the display goes
        const Field& field;
        juce::StringArray steps;       ///< after the typing, on the way to it
        juce::String open;             ///< the step that opens it, sent again until it shows
        juce::String shownStep, shown; ///< a step sent until the program prints `shown`
    };
    const Case cases[] {
        { "nothing", tag, {}, {}, {}, {} },
        // The field's own menu: the tag is still being typed when the display goes.
        { "a menu", tag, {}, "rclick:@Comment", "find:@#1", "[ui] step find:@#1 @" },
        // Removing the track in the table's first row asks first: it is in the mix.
        { "a message box",
          tag,
          { "click:@Done", "rclick:560,188" },
          "click:@Remove+from+library",
          "find:@Cancel",
          "[ui] step find:@Cancel @" },
        { "a callout", mixName, {}, "click:@Auto+order", "find:@Apply", "[ui] step find:@Apply @" },
        // The tip shows once the pointer has rested on the control; the name is still being
        // typed when the display goes.
        { "a tooltip", mixName, {}, "move:@Auto+order", "dump", "TooltipWindow" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.state);
        ASSERT_TRUE (ombrex::LibraryFile::save (data.file ("library.json"), tracks, { mix }).isEmpty());
        const auto savedNow = [&data, &c] { return c.field.saved (ombrex::LibraryFile::read (data.file ("library.json"))); };
        OwnDisplay display;
        ASSERT_TRUE (display.name.isNotEmpty()) << "Xvfb did not start";
        ASSERT_TRUE (display.managed) << "openbox did not start";
        juce::StringPairArray environment;
        environment.set ("DISPLAY", display.name);
        environment.set ("OMBREX_DEMO_INFO", "Night Drive");
        environment.set ("OMBREX_SILENT", "1");
        Program app (data.folder, c.field.screen, environment);
        ASSERT_TRUE (app.waitForOutput ("[app] screen ", 90000)) << app.output;

        // A step is under way once the program says so: typing is done when it says "done".
        const auto done = [&app] (const juce::String& step) {
            const int from = app.output.length();
            if (! app.step (step))
                return false;
            const int started = app.output.indexOf (from, "[ui] step " + step + " @");
            return started >= 0 && app.waitForOutputAfter (started, "[ui] done", 30000);
        };
        const auto run = [&done] (const juce::StringArray& steps) {
            for (const auto& step : steps)
                if (! done (step))
                    return false;
            return true;
        };
        // Keys typed while the window manager frames the new window and hands it the keyboard
        // can reach no field: a first text is typed and committed until it is saved.
        bool ready = false;
        for (int attempt = 0; attempt < 4 && ! ready; ++attempt)
        {
            ASSERT_TRUE (run (c.field.steps) && run ({ "type:Ready", "key:return" })) << app.output;
            ready = e2e::waitUntil ([&] { return savedNow() == "Ready"; }, 30000);
        }
        ASSERT_TRUE (ready) << app.output;
        const juce::String typed = juce::String ("Typed before ") + c.state;
        ASSERT_TRUE (run (c.field.steps) && done ("type:" + typed.replace (" ", "+")) && run (c.steps)) << app.output;
        // A menu takes no click in its first moments, and an event sent as a window maps
        // can go unseen: the step that opens the state goes again until it shows.
        bool shown = c.open.isEmpty();
        for (int attempt = 0; attempt < 4 && ! shown; ++attempt)
        {
            ASSERT_TRUE (done (c.open)) << app.output;
            shown = app.stepUntil (c.shownStep, c.shown, 30000);
        }
        ASSERT_TRUE (shown) << app.output;

        const int from = app.output.length();
        display.end();
        EXPECT_EQ (app.waitForExit (60000), 1) << app.output;
        EXPECT_TRUE (app.ended()) << "still running, or ended by a signal";
        EXPECT_GE (app.output.indexOf (from, "[app] the display \"" + display.name + "\" went away"), 0) << app.output;

        const auto saved = ombrex::LibraryFile::read (data.file ("library.json"));
        EXPECT_EQ (c.field.saved (saved), typed) << app.output;
        // Nothing shown was answered: every track is still there, the mix in its order.
        ASSERT_EQ (saved.tracks.size(), tracks.size()) << app.output;
        ASSERT_EQ (saved.mixes.size(), 1u) << app.output;
        EXPECT_EQ (trackOrder (saved.mixes.front()), trackOrder (mix)) << app.output;
    }
}
