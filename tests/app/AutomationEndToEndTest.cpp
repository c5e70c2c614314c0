// The UI script and the start-up scroll check run by the real program from its
// environment, under a display (tests/run_with_display.sh starts Xvfb).
#include <gtest/gtest.h>
#include "EndToEndSupport.h"

using e2e::Program;
using e2e::TestDisplay;

// Runs the program with a UI script and frame recording set through its environment, then checks
// the printed log, the snapshot, the recorded frames and a clean exit.
TEST (EndToEnd, UiScriptClicksATabCaptionsSnapshotsAndRecordsCountedFrames)
{
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;
    const auto frames = data.file ("frames"), shot = data.file ("shot.png");
    frames.createDirectory();
    // A frame of an earlier recording goes; the user's own files stay.
    ASSERT_TRUE (frames.getChildFile ("000042.jpg").replaceWithText ("old frame"));
    ASSERT_TRUE (frames.getChildFile ("holiday.jpg").replaceWithText ("a photo"));
    ASSERT_TRUE (frames.getChildFile ("notes.txt").replaceWithText ("notes"));

    juce::StringPairArray env;
    // Spaces separate the steps, so the caption writes its own as plus signs. The closing wait
    // keeps the script running long enough to record a useful number of frames.
    env.set ("OMBREX_DEMO_UI", "caption:Switching+to+the+pads click:@Pads shot:" + shot.getFullPathName() + " wait:0.5");
    env.set ("OMBREX_DEMO_UI_FRAMES", frames.getFullPathName());
    Program app (data.folder, "library", env);
    const auto window = display.waitFor ("Tamberlo", app.pid, 30000);
    ASSERT_NE (window, 0u) << app.output;

    // Waiting for the end marker first lets the script checks below be plain lookups in the
    // output.
    ASSERT_TRUE (app.waitForOutput ("[ui] done ", 60000)) << app.output;
    EXPECT_TRUE (app.output.contains ("[ui] window ")) << app.output;
    EXPECT_TRUE (app.output.contains ("[frames] start ")) << app.output;
    EXPECT_TRUE (app.output.contains ("[ui] step caption:Switching+to+the+pads @")) << app.output;
    EXPECT_TRUE (app.output.contains ("[ui] hit ")) << app.output;
    // The tab switches the screen through the state's change message, which may come after the script's end.
    EXPECT_TRUE (app.waitForOutput ("[app] screen pads", 30000)) << "the click reached the tab\n" << app.output;
    // Relies on the caption check above: indexOf gives -1 for text that is missing, which would
    // also count as earlier.
    EXPECT_LT (app.output.indexOf ("[ui] step caption:"), app.output.indexOf ("[app] screen pads"));

    const auto image = juce::ImageFileFormat::loadFrom (shot);
    EXPECT_EQ (image.getWidth(), 2560) << "the snapshot is twice the 1280-wide window";

    // Counts names of exactly six digits, so holiday.jpg is left out of the total that frames.txt
    // has to match.
    int written = 0;
    for (auto& f : frames.findChildFiles (juce::File::findFiles, false, "*.jpg"))
        written +=
            f.getFileName().matchesWildcard ("??????.jpg", false) && f.getFileNameWithoutExtension().containsOnly ("0123456789")
            ? 1
            : 0;
    const auto counted = frames.getChildFile ("frames.txt").loadFileAsString();
    // The line end is part of the text looked for, so a count of 12 cannot match a line saying
    // 120.
    EXPECT_TRUE (counted.contains ("frames " + juce::String (written) + "\r\n")) << written << "\n" << counted;
    EXPECT_GT (written, 10) << "the script ran for more than a third of a second";
    EXPECT_TRUE (frames.getChildFile ("holiday.jpg").existsAsFile());
    EXPECT_TRUE (frames.getChildFile ("notes.txt").existsAsFile());
    // A missing file loads as an empty string, so this passes whether the old frame was deleted or
    // replaced by a new frame 42.
    EXPECT_NE (frames.getChildFile ("000042.jpg").loadFileAsString(), "old frame");
    EXPECT_TRUE (counted.contains ("start_sample ")) << "the live decks screen registered the engine clock\n" << counted;

    // Keeping the window on top makes the framework give it a new native window.
    const auto onTop = display.waitFor ("Tamberlo", app.pid, 30000);
    ASSERT_NE (onTop, 0u);
    EXPECT_EQ (e2e::closeUntilExit (app, display, onTop), 0) << app.output;
}

// Starts the program with the scroll check on and compares the number of lists it announces with
// the reports it prints for them.
TEST (EndToEnd, ScrollCheckReportsTheListsOfTheShownScreen)
{
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;
    juce::StringPairArray env;
    // The delay in seconds, which comes back in the text of the later report waited for below.
    env.set ("OMBREX_DEMO_SCROLL", "1.5");
    env.set ("OMBREX_DEMO_SCROLL_PICK", "1");
    Program app (data.folder, "library", env);
    const auto window = display.waitFor ("Tamberlo", app.pid, 30000);
    ASSERT_NE (window, 0u) << app.output;

    ASSERT_TRUE (app.waitForOutput (" scrollable lists", 30000)) << app.output;
    // Takes the number after the first scroll marker, so "[scroll] 3 scrollable lists" gives 3.
    const int lists = app.output.fromFirstOccurrenceOf ("[scroll] ", false, false).getIntValue();
    // A screen without lists is accepted: no later report is awaited, and the count of before
    // lines has to be 0 as well.
    if (lists > 0)
    {
        EXPECT_TRUE (app.waitForOutput (": 1.5 s later y=", 30000)) << app.output;
    }
    juce::StringArray lines;
    lines.addLines (app.output);
    int before = 0;
    for (auto& l : lines)
        before += l.contains (": before y=") ? 1 : 0;
    EXPECT_EQ (before, lists) << app.output;

    EXPECT_EQ (e2e::closeUntilExit (app, display, window), 0) << app.output;
}
