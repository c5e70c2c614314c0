// A tag being typed in the info sheet of the real program under a display, when the program
// quits by SIGINT, SIGTERM or the window's close: the field still has the keyboard and its
// last keystrokes may not have reached it yet, and what was typed is in library.json
// afterwards, as the fields committed before it are, and still after a restart.
// gtest before the X11 headers, whose macros clash with its names.
#include <gtest/gtest.h>
#include "EndToEndSupport.h"
#include "ManyTracks.h"
#include "library/LibraryFile.h"
#include <signal.h>

namespace
{
using e2e::Program;
using e2e::TestDisplay;

/// The one track of the library as library.json holds it now.
ombrex::Track savedTrack (const test::TempDataFolder& data)
{
    const auto loaded = ombrex::LibraryFile::read (data.file ("library.json"));
    return loaded.tracks.empty() ? ombrex::Track() : loaded.tracks.front();
}
}

TEST (EndToEndTypedFields, ATagBeingTypedIsKeptWhateverEndsTheProgram)
{
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;
    auto tracks = e2e::manyTracks (data.folder.getChildFile ("music"), 1);
    tracks[0].title = "Night Drive";
    tracks[0].duration = 200;

    enum class Road
    {
        sigint,
        sigterm,
        close
    };
    struct Quit
    {
        Road road;
        const char* name;
    };
    const Quit quits[] { { Road::sigint, "SIGINT" }, { Road::sigterm, "SIGTERM" }, { Road::close, "the window's close" } };
    for (const auto& quit : quits)
    {
        SCOPED_TRACE (quit.name);
        // Each road starts from the same library, its fields empty.
        ASSERT_TRUE (ombrex::LibraryFile::save (data.file ("library.json"), tracks, {}).isEmpty());
        const juce::String label = juce::String (quit.name).removeCharacters (" '");
        juce::StringPairArray environment;
        environment.set ("OMBREX_DEMO_INFO", "Night Drive");
        environment.set ("OMBREX_SILENT", "1");
        Program app (data.folder, {}, environment);
        const auto window = display.waitFor ("Tamberlo", app.pid, 90000);
        ASSERT_NE (window, 0u) << app.output;

        // A field typed in and left commits as before; the comment keeps the keyboard. A
        // step is under way once the program says so: typing is done when it says "done".
        const auto done = [&app] (const juce::String& step) {
            const int from = app.output.length();
            if (! app.step (step))
                return false;
            const int started = app.output.indexOf (from, "[ui] step " + step + " @");
            return started >= 0 && app.waitForOutputAfter (started, "[ui] done", 30000);
        };
        // A field clicked while the window has not the display's keyboard yet gets it at the
        // next click, as a user would find: clicked twice.
        ASSERT_TRUE (done ("click:@Album")) << app.output;
        ASSERT_TRUE (done ("click:@Album")) << app.output;
        ASSERT_TRUE (done ("type:Album-" + label)) << app.output;
        ASSERT_TRUE (done ("click:@Comment")) << app.output;
        ASSERT_TRUE (done ("type:Typed")) << app.output;
        // The last keystrokes and the quit in one go: they may still be on their way.
        const auto typeThen =
            "xdotool windowfocus --sync " + juce::String ((juce::int64) window) + " && xdotool type --delay 1 '" + label + "'";
        if (quit.road == Road::close)
        {
            ASSERT_EQ (e2e::run (typeThen), 0);
            display.close (window);
        }
        else
            ASSERT_EQ (
                e2e::run (typeThen + " && kill -" + (quit.road == Road::sigint ? "INT " : "TERM ") + juce::String (app.pid)), 0);
        const int code = quit.road == Road::close ? e2e::closeUntilExit (app, display, window) : app.waitForExit (60000);
        EXPECT_EQ (code, 0) << app.output;

        const auto saved = savedTrack (data);
        EXPECT_EQ (saved.comment, "Typed" + label) << app.output;
        EXPECT_EQ (saved.album, "Album-" + label) << app.output;
    }

    // A start after them reads what was kept and keeps it.
    Program again (data.folder);
    const auto window = display.waitFor ("Tamberlo", again.pid, 90000);
    ASSERT_NE (window, 0u) << again.output;
    ASSERT_TRUE (again.waitForOutput ("[app] screen library", 60000)) << again.output;
    ASSERT_EQ (::kill (again.pid, SIGTERM), 0);
    EXPECT_EQ (again.waitForExit (60000), 0) << again.output;
    EXPECT_EQ (savedTrack (data).comment, "Typedthewindowsclose");
}
