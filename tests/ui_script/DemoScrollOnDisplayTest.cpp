// The start-up scroll check on a real native window (run under tests/run_with_display.sh).
#include <gtest/gtest.h>
#include "DisplayTestSupport.h"
#include "ui_script/DemoScroll.h"

using test::CapturedOutput;
using test::waitFor;

// Puts a list inside a list, plus one whose content fits, in a window and runs the scroll check on
// it. Output is captured before the check starts, because the reports arrive after the call has
// returned its count. Text and positions are read once both delayed reports are in.
TEST (ScrollCheckOnDisplay, CountsOverflowingListsOuterFirstAndScrollsThem)
{
    e2e::TestDisplay display; // makes the atoms a window manager would have made
    ASSERT_NE (display.get(), nullptr) << "no display";
    struct Content : juce::Component
    {
    };
    juce::Component window;
    window.setSize (400, 400);
    juce::Viewport outer, inner, fits;
    Content outerContent, innerContent, fitsContent;
    // Content taller than its view overflows: 1000 in 300 and 900 in 100 do, 50 in 100 does not,
    // hence the count of 2.
    outerContent.setSize (380, 1000);
    innerContent.setSize (150, 900);
    fitsContent.setSize (100, 50);
    // False keeps the viewport from deleting its content, which is a local here.
    inner.setViewedComponent (&innerContent, false);
    inner.setBounds (10, 10, 170, 100);
    outerContent.addAndMakeVisible (inner);
    outer.setViewedComponent (&outerContent, false);
    outer.setBounds (0, 0, 400, 300);
    fits.setViewedComponent (&fitsContent, false);
    fits.setBounds (0, 300, 400, 100);
    window.addAndMakeVisible (outer);
    window.addAndMakeVisible (fits);
    window.addToDesktop (0);
    window.setVisible (true);

    CapturedOutput out;
    EXPECT_EQ (uiscript::scrollCheck (window), 2);
    ASSERT_TRUE (waitFor ([&] { return out.text().contains ("1.5 s later"); })) << out.text();
    // The second report follows the first list's; wait for both lists' reports.
    ASSERT_TRUE (waitFor ([&] { return out.text().indexOf ("1.5 s later") != out.text().lastIndexOf ("1.5 s later"); }))
        << out.text();
    const auto text = out.text();
    EXPECT_TRUE (text.contains ("[scroll] 2 scrollable lists")) << text;
    // A missing text gives -1, so the first check must hold for the order check to mean anything.
    const auto first = text.indexOf ("before y=0 of 1000 (view 300)"), second = text.indexOf ("before y=0 of 900 (view 100)");
    EXPECT_GE (first, 0) << text;
    EXPECT_GT (second, first) << "the outer list comes first";
    // The sum is above 0 as soon as either list has moved down.
    EXPECT_GT (outer.getViewPositionY() + inner.getViewPositionY(), 0) << "the wheel steps moved the lists";
    EXPECT_TRUE (text.contains ("after y=")) << text;
}
