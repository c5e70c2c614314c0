// The window's frame timer on a display (the framework's repaint timer, changed by
// cmake/juce_patches/01-frame-timer-rests.patch and 02-frame-timer-image-wait.patch): it
// rests while nothing waits to be painted, a repaint paints again, a vblank attachment is
// called for as long as it stays attached once something repaints, and after a paint the
// timer only looks once more, when the paint's image is let go (three seconds later).
// Its ticks are seen by a listener to the window's vblank that leaves at its first tick.
// Google Test first: the X11 headers define names it declares (None).
#include <gtest/gtest.h>
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include "FrameTicks.h"
#include "XEventQueue.h"

namespace
{
/// A window's content that notes its paints.
struct Canvas : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::darkgrey);
        ++paints;
        paintedAt = juce::Time::getMillisecondCounterHiRes();
    }

    int paints = 0;
    double paintedAt = 0.0;
};

/** A window on the display with nothing but the canvas, shown and painted once. */
class FrameTimerOnDisplay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        canvas.setBounds (100, 100, 200, 120);
        canvas.addToDesktop (0);
        canvas.setVisible (true);
        ASSERT_NE (canvas.getPeer(), nullptr);
        ASSERT_TRUE (test::waitUntil ([&] { return canvas.paints > 0; }, 30000)) << "the window never painted";
        // The first paint waits for the server and reads the showing's Expose into Xlib's
        // queue, where the loop would only find it at the next data on the connection (at
        // times after a test's own repaint, as a paint of its own): taken now.
        ASSERT_TRUE (test::takeQueuedEvents()) << "events of the showing wait in the queue";
    }

    juce::ComponentPeer& peer() { return *canvas.getPeer(); }

    Canvas canvas;
};
}

TEST_F (FrameTimerOnDisplay, RestsUntilSomethingRepaints)
{
    ASSERT_TRUE (test::frameTimerComesToRest (peer())) << "the frame timer ticks on with nothing to paint";

    // A repaint sets it ticking again: the tick looked for while it rested comes, and the
    // canvas is painted.
    test::NextTick tick (peer());
    const int paints = canvas.paints;
    canvas.repaint();
    EXPECT_TRUE (test::waitUntil ([&] { return canvas.paints > paints; }, 30000)) << "a repaint was never painted";
    EXPECT_TRUE (test::waitUntil ([&] { return tick.came().has_value(); }, 30000)) << "a repaint did not wake the frame timer";

    // And it rests again.
    EXPECT_TRUE (test::frameTimerComesToRest (peer())) << "the frame timer did not rest after the repaint";
}

TEST_F (FrameTimerOnDisplay, AttachmentIsCalledOnceSomethingRepaints)
{
    ASSERT_TRUE (test::frameTimerComesToRest (peer()));

    // Attached while the timer rests: called once something repaints, and from then on
    // at each tick for as long as it stays attached, with nothing else to paint.
    int calls = 0;
    auto attachment = std::make_unique<juce::VBlankAttachment> (&canvas, [&] { ++calls; });
    canvas.repaint();
    EXPECT_TRUE (test::waitUntil ([&] { return calls > 0; }, 30000)) << "the attachment was never called";
    const int paints = canvas.paints;
    const int callsAfterPaint = calls;
    EXPECT_TRUE (test::waitUntil ([&] { return calls > callsAfterPaint + 5; }, 30000))
        << "the attachment was not called on while nothing repainted (" << calls << " calls)";
    EXPECT_EQ (canvas.paints, paints) << "the attachment's ticks painted";

    // Detached: the timer rests again.
    attachment.reset();
    EXPECT_TRUE (test::frameTimerComesToRest (peer())) << "the frame timer ticks on after the attachment went";
}

TEST_F (FrameTimerOnDisplay, LooksOnceWhenOnlyTheImageWaits)
{
    // A repaint painted at the frame's tick, or at once by the one who asked for it:
    // either way, once it is painted the timer's next tick is when the paint's image is
    // let go, not at the display's rate.
    struct Case
    {
        const char* what;
        bool paintNow;
    };
    const Case cases[] = { { "painted at the frame's tick", false }, { "painted at once", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (test::frameTimerComesToRest (peer()));
        const int paints = canvas.paints;
        canvas.repaint();
        if (c.paintNow)
        {
            peer().performAnyPendingRepaintsNow();
            EXPECT_EQ (canvas.paints, paints + 1) << "not painted at once";
        }
        ASSERT_TRUE (test::waitUntil ([&] { return canvas.paints > paints; }, 30000));

        test::NextTick tick (peer());
        ASSERT_TRUE (test::waitUntil ([&] { return tick.came().has_value(); }, 30000))
            << "no tick came to let the paint's image go";
        // The image goes three seconds after the paint; at the display's rate the next
        // tick would have come a hundredth of a second after it.
        EXPECT_GE (*tick.came() - canvas.paintedAt, 1000.0) << "the timer ticked on after the paint";
        EXPECT_TRUE (test::frameTimerComesToRest (peer()));
    }
}
