// The real program under a display (tests/run_with_display.sh starts Xvfb).
// gtest before the X11 headers, whose macros clash with its names.
#include <gtest/gtest.h>
#include "EndToEndSupport.h"

namespace
{
using e2e::Program;
using e2e::TestDisplay;

/** Names and modification times of everything in a folder. */
/// The plug-in host's list of installed plug-ins and its scan marker: a cache of what is on
/// the machine, written by the first instance's background scan whenever it finishes.
bool isPluginScan (const juce::File& f)
{
    return f.getFileName() == "Plugins.xml" || f.getFileName() == "PluginScanCrash.txt";
}

juce::StringArray snapshot (const juce::File& folder)
{
    juce::StringArray out;
    for (auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
        if (! isPluginScan (f))
            out.add (f.getRelativePathFrom (folder) + " " + juce::String (f.getLastModificationTime().toMilliseconds()) + " "
                     + juce::String (f.getSize()));
    out.sort (false);
    return out;
}

using e2e::run;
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

    EXPECT_TRUE (e2e::pressUntil (app, window, "ctrl+3", "[app] screen live_decks")) << app.output;

    // The side panel's view reaches settings.xml with the settings' delayed save (written
    // whole, through a temporary file); let it land, so what the snapshot sees next is the
    // second instance's doing alone.
    EXPECT_TRUE (
        e2e::waitUntil ([&] { return data.file ("settings.xml").loadFileAsString().contains ("decks.panelTab"); }, 30000));

    // What the first instance writes as it settles (the settings' delayed saves, each
    // through a temporary file) has landed once the folder holds still for a second; on
    // a loaded machine a snapshot taken sooner could catch a save half done.
    auto before = snapshot (data.folder);
    EXPECT_TRUE (e2e::waitUntil (
        [&] {
            juce::Thread::sleep (1000);
            const auto now = snapshot (data.folder);
            return std::exchange (before, now) == now;
        },
        60000));

    // A second instance on the same data folder says so and quits without writing.
    {
        Program second (data.folder);
        ASSERT_TRUE (second.waitForOutput ("[app] another instance is using", 30000)) << second.output;
        const auto box = display.waitFor ("Tamberlo is already running", second.pid, 30000);
        ASSERT_NE (box, 0u);
        const auto boxId = juce::String ((juce::int64) box);
        EXPECT_EQ (run ("xdotool windowfocus --sync " + boxId + " && xdotool key Return"), 0);
        EXPECT_EQ (second.waitForExit (30000), 0) << second.output;
        EXPECT_EQ (e2e::unexpectedThreadsLeft (second.output), "") << second.output;
        EXPECT_FALSE (second.output.contains ("[app] screen"));
    }
    EXPECT_EQ (snapshot (data.folder).joinIntoString ("\n"), before.joinIntoString ("\n"));

    EXPECT_EQ (e2e::closeUntilExit (app, display, window), 0) << app.output;
    EXPECT_EQ (e2e::unexpectedThreadsLeft (app.output), "") << app.output;
    // Nothing was changed, so no library was written; settings.xml holds only the view the
    // decks screen's side panel stores when it first shows and the generator mode the pads
    // screen's Generate page writes back when it is built.
    EXPECT_TRUE (data.file (".lock").existsAsFile());
    EXPECT_FALSE (data.file ("library.json").exists());
    if (auto xml = juce::parseXML (data.file ("settings.xml")))
    {
        for (auto* value : xml->getChildIterator())
        {
            const auto name = value->getStringAttribute ("name");
            EXPECT_TRUE (name.startsWith ("decks.panel") || name == "pads.genMode") << name;
        }
    }

    // Once the first has quit, the folder is free for the next start.
    Program third (data.folder, "pads");
    const auto again = display.waitFor ("Tamberlo", third.pid, 30000);
    ASSERT_NE (again, 0u);
    EXPECT_TRUE (third.waitForOutput ("[app] screen pads", 30000)) << third.output;
    EXPECT_EQ (e2e::closeUntilExit (third, display, again), 0);
    EXPECT_EQ (e2e::unexpectedThreadsLeft (third.output), "") << third.output;
}

TEST (EndToEnd, ErrorAtStartIsShownAboveTheMainWindowAndTheDamagedFileIsKept)
{
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;
    ASSERT_TRUE (data.file ("library.json").replaceWithText ("{\"version\": 1, \"tracks\": [ {\"id\": "));

    Program app (data.folder);
    const auto window = display.waitFor ("Tamberlo", app.pid, 30000);
    ASSERT_NE (window, 0u) << app.output;
    const auto box = display.waitFor ("Something went wrong", app.pid, 30000);
    ASSERT_NE (box, 0u) << app.output;
    // Without a window manager the stacking order is what the program made it.
    EXPECT_GT (display.stackingIndex (box), display.stackingIndex (window));
    EXPECT_EQ (data.folder.findChildFiles (juce::File::findFiles, false, "library damaged *.json").size(), 1);

    EXPECT_EQ (e2e::dismissAndCloseUntilExit (app, display, box, window), 0) << app.output;
}

TEST (EndToEnd, UnwritableDataFolderIsNamedAsSuchNotAsASecondInstance)
{
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;
    const auto notAFolder = data.file ("a file");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));

    Program app (notAFolder);
    ASSERT_TRUE (app.waitForOutput (
        "[app] the data folder " + notAFolder.getFullPathName() + " can't be written (Not a directory)", 30000))
        << app.output;
    EXPECT_FALSE (app.output.contains ("another instance"));
    const auto box = display.waitFor ("Tamberlo can't use its data folder", app.pid, 30000);
    ASSERT_NE (box, 0u) << app.output;
    EXPECT_EQ (e2e::sendKeys (box, "Return"), 0);
    EXPECT_EQ (app.waitForExit (30000), 1) << app.output;
    EXPECT_EQ (notAFolder.loadFileAsString(), "x");
}
