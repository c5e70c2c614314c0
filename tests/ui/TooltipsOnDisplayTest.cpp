// A window's tooltips under a real pointer on a display (moved by xdotool): the
// framework's tooltip window looks for the pointer eight times a second while it exists,
// so a pointer left resting on the window, with a tip on screen or none, must let it and
// its clock go, and the next real move must bring them back.
#include "ui/PointerTooltips.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <cstdlib>

namespace
{
/// The framework's tooltip windows inside `window`.
int tooltipWindowsIn (juce::Component& window)
{
    int n = 0;
    for (auto* c : window.getChildren())
        n += dynamic_cast<juce::TooltipWindow*> (c) != nullptr ? 1 : 0;
    return n;
}

/// Moves the display's pointer to a point of `c`, as a user does (xdotool); whether it did.
bool pointerTo (juce::Component& c, juce::Point<int> at)
{
    const auto p = c.localPointToGlobal (at);
    return std::system (("xdotool mousemove " + juce::String (p.x) + " " + juce::String (p.y)).toRawUTF8()) == 0;
}
}

TEST (TooltipsOnDisplay, ARestingPointerLetsTheTooltipWindowGoUntilItMovesAgain)
{
    juce::Component window;
    juce::TextButton tipped ("Tipped"), plain ("Plain");
    tipped.setTooltip ("What the tipped button does");
    for (auto* b : { &tipped, &plain })
        window.addAndMakeVisible (b);
    tipped.setBounds (20, 20, 160, 60);
    plain.setBounds (20, 100, 160, 60);
    window.setBounds (100, 100, 240, 200);
    window.addToDesktop (0);
    window.setVisible (true);
    // The framework shows tips only to the program that has the keyboard.
    ASSERT_TRUE (test::waitUntil (
        [&] {
            window.grabKeyboardFocus();
            return juce::Process::isForegroundProcess();
        },
        30000));

    PointerTooltips::Times times;
    times.delayMs = 100;
    times.restMs = 1500;
    times.shownMs = 1500;
    PointerTooltips tooltips (window, times);
    EXPECT_FALSE (tooltips.isActive()) << "nothing before the pointer moves over the window";

    struct Case
    {
        const char* what;
        juce::Component* control;
        bool tipShows;
    };
    const Case cases[] = {
        { "resting on a control with a tip: it shows, then goes", &tipped, true },
        { "resting on a control without one", &plain, false },
    };
    int nudge = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A move over the control brings the tooltip window and its clock.
        ASSERT_TRUE (pointerTo (*c.control, { 40 + ++nudge * 3, 30 }));
        ASSERT_TRUE (test::waitUntil ([&] { return tooltips.isActive(); }, 30000));
        EXPECT_TRUE (tooltips.isTicking());
        EXPECT_EQ (tooltipWindowsIn (window), 1);
        if (c.tipShows)
        {
            EXPECT_TRUE (test::waitUntil ([&] { return tooltips.isShowingTip(); }, 30000));
        }

        // The pointer rests: after its time the tip, the tooltip window and the clock go.
        ASSERT_TRUE (test::waitUntil ([&] { return ! tooltips.isActive(); }, 30000));
        EXPECT_FALSE (tooltips.isTicking());
        EXPECT_EQ (tooltipWindowsIn (window), 0);

        // The framework's own moves at the same place (sent as components change under a
        // resting pointer) bring nothing back.
        juce::Desktop::getInstance().getMainMouseSource().triggerFakeMove();
        c.control->repaint();
        test::pumpMessages (300);
        EXPECT_FALSE (tooltips.isActive()) << "a move the framework made up woke the tooltips";
        EXPECT_FALSE (tooltips.isTicking());
    }

    // The next real move over the tipped control shows its tip again, and it goes again.
    ASSERT_TRUE (pointerTo (tipped, { 50, 35 }));
    EXPECT_TRUE (test::waitUntil ([&] { return tooltips.isShowingTip(); }, 30000));
    EXPECT_TRUE (test::waitUntil ([&] { return ! tooltips.isActive() && ! tooltips.isTicking(); }, 30000));
    window.removeFromDesktop();
}
