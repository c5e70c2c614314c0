// The Generate page in the real program under a display, playing into a private JACK
// server with its dummy backend: the UI script chops a library track onto the pads, opens
// the pads screen's Generate tab, generates a pattern and plays it, then opens the Rebound
// window and throws a ball into it. Screenshots of the page and the window are kept in the
// build folder for a person to look at.
#include <gtest/gtest.h>
#include "PadsEndToEnd.h"
#include "sampler/Kit.h"

using e2e::Program;
using e2e::TestDisplay;

TEST (EndToEndGenerate, GeneratePlayAndThrowABallInRebound)
{
    decks_e2e::JackServer jack;
    ASSERT_TRUE (jack.running) << "jackd did not start";
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;
    ASSERT_TRUE (pads_e2e::padLoopLibrary (data));

    auto environment = decks_e2e::jackEnvironment (jack);
    environment.set ("OMBREX_DEMO_GEN_LOG", "1");
    Program app (data.folder, "library", environment);
    const auto window = display.waitFor ("Tamberlo", app.pid, 90000);
    ASSERT_NE (window, 0u) << app.output;

    // Each step waits until the control it names shows; the chop says when it is done.
    ASSERT_TRUE (pads_e2e::runSteps (app, { "cmdkey:4", "click:@Pad+Loop", "click:@Chop+to+pads" }));
    ASSERT_TRUE (app.waitForOutput ("[pads] chopped ", 30000)) << app.output;
    ASSERT_TRUE (app.step ("click:@Generate", 60000)) << app.output;
    // The run prints what it wrote.
    ASSERT_TRUE (app.stepUntil ("click:@Write+the+pattern", "[gen] drums seed ", 60000)) << app.output;
    ASSERT_TRUE (app.waitForOutput (" steps, ", 30000)) << "a drum pattern was written\n" << app.output;
    ASSERT_TRUE (app.step ("shot:" + pads_e2e::shotPath ("generate-page.png"))) << app.output;
    // The pattern plays a bar before it stops.
    ASSERT_TRUE (
        pads_e2e::runSteps (app, { "key:space", "wait:2", "key:space", "click:@Rebound:+bouncing", "click:@Open+Rebound" }));

    // A drag in the box throws a fourth ball.
    ASSERT_TRUE (app.step ("down:@Bouncing+balls", 60000)) << app.output;
    ASSERT_TRUE (app.stepUntil ("up:@Bouncing+balls,90,-60", "[gen] rebound: thrown, 4 balls", 60000)) << app.output;
    // The thrown ball flies a second before the screenshot.
    ASSERT_TRUE (app.step ("wait:1")) << app.output;
    e2e::screenshot ("rebound-window");
    EXPECT_EQ (e2e::closeUntilExit (app, display, display.waitFor ("Tamberlo", app.pid, 30000)), 0) << app.output;

    // The generated pattern is in the saved kit.
    const auto kit = ombrex::sampler::Kit::fromVar (juce::JSON::parse (data.file ("Sampler").getChildFile ("kit.json")));
    ASSERT_FALSE (kit.banks.empty());
    int on = 0;
    for (const auto& row : kit.banks[0].steps)
        for (auto v : row)
            on += v != 0 ? 1 : 0;
    EXPECT_GT (on, 0) << app.output;
}
