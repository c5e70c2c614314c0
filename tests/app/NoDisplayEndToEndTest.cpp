// The real program started where its display can't be reached (a wrong address, or a
// server that refuses more programs): it placed its window from a primary display that
// the framework did not have and crashed; it now says why and ends, every time.
// gtest before the X11 headers, whose macros clash with its names.
#include <gtest/gtest.h>
#include "EndToEndSupport.h"

TEST (EndToEndNoDisplay, AStartWithoutADisplaySaysSoAndEnds)
{
    test::TempDataFolder data;
    juce::StringPairArray environment;
    // A display number no server listens on; the test's own display stays untouched.
    environment.set ("DISPLAY", ":8191");
    for (int start = 0; start < 3; ++start)
    {
        SCOPED_TRACE (start);
        e2e::Program app (data.folder, {}, environment);
        EXPECT_EQ (app.waitForExit (60000), 1) << app.output;
        EXPECT_TRUE (app.output.contains ("[app] Tamberlo can't show its window: the display \":8191\" can't be reached."))
            << app.output;
        EXPECT_FALSE (app.output.contains ("[library] loaded")) << "nothing is loaded for a window that can't be shown";
    }
}
