// The settings sheet in the real program under a display: the gear opens it, typing in
// its search narrows the sections, and choosing an interface size saves "ui.scale" at
// once.
#include <gtest/gtest.h>
#include "app/SettingsEndToEndLayout.h"
#include "EndToEndSupport.h"

namespace
{
using SettingsLayout::Point;

bool click (Window window, Point at)
{
    return e2e::run ("xdotool mousemove --sync --window " + juce::String ((juce::int64) window) + " " + juce::String (at.x) + " "
                     + juce::String (at.y) + " click 1")
        == 0;
}

}

TEST (EndToEndSettings, GearOpensTheSheetSearchNarrowsItAndInterfaceSizeSavesAtOnce)
{
    e2e::TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    const auto at = SettingsLayout::layOut();

    test::TempDataFolder data;
    juce::StringPairArray env;
    env.set ("OMBREX_WINDOW", "1440x900");
    e2e::Program app (data.folder, {}, env);
    const auto window = display.waitFor ("Tamberlo", app.pid, 30000);
    ASSERT_NE (window, 0u) << app.output;
    ASSERT_TRUE (app.waitForOutput ("[app] screen library", 30000)) << app.output;

    bool opened = false;
    for (int attempt = 0; attempt < 10 && ! opened; ++attempt)
    {
        click (window, at.gear);
        opened = app.waitForOutput ("[settings] opened", 3000);
    }
    ASSERT_TRUE (opened) << app.output;
    EXPECT_TRUE (app.waitForOutput ("[settings] sections: Audio, Microphone, Stem separation, Watched folder, Find music, "
                                    "Interface, Library, Privacy, About",
                                    30000))
        << app.output;

    // Let it paint, then keep a picture of the sheet.
    juce::Thread::sleep (1500);
    juce::File ("/work/shots").createDirectory();
    e2e::run ("import -window " + juce::String ((juce::int64) window) + " /work/shots/settings-sheet.png");

    bool narrowed = false;
    for (int attempt = 0; attempt < 10 && ! narrowed; ++attempt)
    {
        click (window, at.search);
        e2e::run ("xdotool key --window " + juce::String ((juce::int64) window) + " ctrl+a BackSpace");
        e2e::run ("xdotool type --delay 40 size");
        narrowed = app.waitForOutput ("[settings] sections: Interface\n", 3000);
    }
    ASSERT_TRUE (narrowed) << app.output;

    const auto sizeOf = [&display, window] {
        XWindowAttributes a {};
        XGetWindowAttributes (display.get(), window, &a);
        return juce::Point<int> (a.width, a.height);
    };
    const auto before = sizeOf();

    bool saved = false;
    for (int attempt = 0; attempt < 10 && ! saved; ++attempt)
    {
        click (window, at.size125);
        saved = app.waitForOutput ("[settings] ui.scale 125", 3000);
    }
    ASSERT_TRUE (saved) << app.output;
    // Saved at once, while the program still runs.
    EXPECT_TRUE (data.file ("settings.xml").loadFileAsString().contains ("name=\"ui.scale\" val=\"125\""))
        << data.file ("settings.xml").loadFileAsString();

    // The window grows with the interface: wider by the new scale (the display is 1920 px
    // wide), no taller than the display.
    auto after = sizeOf();
    for (int waited = 0; waited < 30000 && after == before; waited += 100)
    {
        juce::Thread::sleep (100);
        after = sizeOf();
    }
    std::printf ("[measured] window %dx%d at 100%%, %dx%d at 125%%\n", before.x, before.y, after.x, after.y);
    EXPECT_EQ (after.x, juce::roundToInt (before.x * 1.25)) << before.toString() << " -> " << after.toString();
    EXPECT_LE (after.y, 1080);
    EXPECT_GT (after.y, before.y);

    EXPECT_EQ (e2e::closeUntilExit (app, display, window), 0) << app.output;
}
