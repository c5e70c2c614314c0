// The settings sheet in the real program under a display: the gear opens it, typing in
// its search narrows the sections, and choosing an interface size saves "ui.scale" at
// once.
#include <gtest/gtest.h>
#include "EndToEndSupport.h"

TEST (EndToEndSettings, GearOpensTheSheetSearchNarrowsItAndInterfaceSizeSavesAtOnce)
{
    e2e::TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;
    juce::StringPairArray env;
    env.set ("OMBREX_WINDOW", "1440x900");
    e2e::Program app (data.folder, {}, env);
    const auto window = display.waitFor ("Tamberlo", app.pid, 30000);
    ASSERT_NE (window, 0u) << app.output;
    ASSERT_TRUE (app.waitForOutput ("[app] screen library", 30000)) << app.output;

    ASSERT_TRUE (app.step ("click:@Settings+(Ctrl")) << app.output;
    ASSERT_TRUE (app.waitForOutput ("[settings] opened", 30000)) << app.output;
    EXPECT_TRUE (app.waitForOutput ("[settings] sections: Audio, Microphone, Stem separation, Watched folder, Find music, "
                                    "Interface, Library, Privacy, About",
                                    30000))
        << app.output;

    // Keep a picture of the sheet.
    juce::File ("/work/shots").createDirectory();
    e2e::run ("import -window " + juce::String ((juce::int64) window) + " /work/shots/settings-sheet.png");

    ASSERT_TRUE (app.step ("click:@Search+settings")) << app.output;
    ASSERT_TRUE (app.step ("type:size")) << app.output;
    ASSERT_TRUE (app.waitForOutput ("[settings] sections: Interface\n", 30000)) << app.output;

    const auto sizeOf = [&display, window] {
        XWindowAttributes a {};
        XGetWindowAttributes (display.get(), window, &a);
        return juce::Point<int> (a.width, a.height);
    };
    const auto before = sizeOf();

    // The interface size's middle segment, 125%.
    ASSERT_TRUE (app.step ("click:@Interface+size")) << app.output;
    ASSERT_TRUE (app.waitForOutput ("[settings] ui.scale 125", 30000)) << app.output;
    // Saved at once, while the program still runs.
    EXPECT_TRUE (data.file ("settings.xml").loadFileAsString().contains ("name=\"ui.scale\" val=\"125\""))
        << data.file ("settings.xml").loadFileAsString();

    // The window grows with the interface: wider by the new scale (the display is 1920 px
    // wide), no taller than the display.
    auto after = sizeOf();
    e2e::waitUntil ([&] { return (after = sizeOf()) != before; }, 30000);
    std::printf ("[measured] window %dx%d at 100%%, %dx%d at 125%%\n", before.x, before.y, after.x, after.y);
    EXPECT_EQ (after.x, juce::roundToInt (before.x * 1.25)) << before.toString() << " -> " << after.toString();
    EXPECT_LE (after.y, 1080);
    EXPECT_GT (after.y, before.y);

    EXPECT_EQ (e2e::closeUntilExit (app, display, window), 0) << app.output;
}
