// The pads screen in the real program under a display, playing into a private JACK server
// with its dummy backend: the UI script switches to the screen by its shortcut, picks a
// generated library track, chops it onto the pads, plays pads from the keyboard, records
// steps into the running pattern, saves the session under a new name and quits; a second
// start finds the session with its pads. Screenshots of the empty screen, the chopped kit
// and the playing pattern are kept in the build folder for a person to look at.
#include <gtest/gtest.h>
#include "PadsEndToEnd.h"
#include "sampler/Kit.h"

namespace
{
using e2e::Program;
using e2e::TestDisplay;

using pads_e2e::shotPath;

}

TEST (EndToEndPads, ChopPlayRecordSaveAndFindTheSessionAgain)
{
    decks_e2e::JackServer jack;
    ASSERT_TRUE (jack.running) << "jackd did not start";
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;
    ASSERT_TRUE (pads_e2e::padLoopLibrary (data));

    // Each step waits until the control it names shows; the chop says when it is done.
    juce::String firstRun;
    {
        Program app (data.folder, "library", decks_e2e::jackEnvironment (jack));
        const auto window = display.waitFor ("Tamberlo", app.pid, 90000);
        ASSERT_NE (window, 0u) << app.output;
        ASSERT_TRUE (pads_e2e::runSteps (app,
                                         { "cmdkey:4", "find:@Chop+to+pads", "shot:" + shotPath ("pads-empty.png"),
                                           "click:@Pad+Loop", "click:@Chop+to+pads" }));
        ASSERT_TRUE (app.waitForOutput ("[pads] chopped ", 30000)) << app.output;
        EXPECT_TRUE (app.output.contains ("[app] screen pads")) << "Ctrl+4 switched to the pads screen\n" << app.output;
        ASSERT_TRUE (pads_e2e::runSteps (app,
                                         {
                                             "key:1",
                                             "key:w",
                                             "shot:" + shotPath ("pads-chopped.png"),
                                             "click:@Rec+steps",
                                             "key:space",
                                             // The pattern runs two seconds a bar: the pads are played
                                             // while it runs, each a while after the last so that they
                                             // land on different steps.
                                             "wait:1.2",
                                             "key:1",
                                             "wait:0.5",
                                             "key:2",
                                             "wait:0.5",
                                             "key:3",
                                             "wait:0.5",
                                             "key:4",
                                             "wait:0.6",
                                             "click:@Rec+steps",
                                             // A bar of the pattern plays for the screenshot.
                                             "wait:2.2",
                                             "shot:" + shotPath ("pads-playing.png"),
                                             "key:space",
                                             // The menu and the name window take keys: the second
                                             // item, then OK; the session button then shows the name.
                                             "click:@My+kit",
                                             "find:@#2",
                                             "key:down",
                                             "key:down",
                                             "key:return",
                                             "find:@OK",
                                             "key:return",
                                             "find:@My+kit+copy",
                                             "dump",
                                         }));
        EXPECT_EQ (e2e::closeUntilExit (app, display, display.waitFor ("Tamberlo", app.pid, 30000)), 0) << app.output;
        firstRun = app.output;
    }

    // The session is on disk under its new name, with the chopped pads and recorded steps.
    const auto sessionFile = data.file ("Sampler").getChildFile ("Sessions").getChildFile ("My kit copy.json");
    ASSERT_TRUE (sessionFile.existsAsFile()) << firstRun;
    const auto kit = ombrex::sampler::Kit::fromVar (juce::JSON::parse (sessionFile));
    ASSERT_FALSE (kit.banks.empty());
    int withSamples = 0, steps16 = 0;
    for (const auto& p : kit.banks[0].pads)
        withSamples += p.sample.isNotEmpty() ? 1 : 0;
    for (const auto& row : kit.banks[0].steps)
        for (int s = 0; s < 16; ++s)
            steps16 += row[(size_t) s] != 0 ? 1 : 0;
    EXPECT_GE (withSamples, 8) << "the chop filled the pads from pad 1 on";
    EXPECT_GE (steps16, 3) << "the pads played while recording went into the pattern\n" << firstRun;

    // A second start opens the same session: its name on the session button, its pads.
    {
        Program app (data.folder, "pads", decks_e2e::jackEnvironment (jack));
        const auto window = display.waitFor ("Tamberlo", app.pid, 90000);
        ASSERT_NE (window, 0u) << app.output;
        ASSERT_TRUE (pads_e2e::runSteps (app, { "find:@My+kit+copy", "dump" }));
        EXPECT_TRUE (app.output.contains ("My kit copy")) << app.output;
        EXPECT_EQ (e2e::closeUntilExit (app, display, display.waitFor ("Tamberlo", app.pid, 30000)), 0) << app.output;
    }
    const auto kitFile = ombrex::sampler::Kit::fromVar (juce::JSON::parse (data.file ("Sampler").getChildFile ("kit.json")));
    EXPECT_EQ (kitFile.banks[0].pads[0].sample, kit.banks[0].pads[0].sample);
}
