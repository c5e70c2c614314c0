// The automation overlay: click marks and the caption bar, off-screen.
#include <gtest/gtest.h>
#include "TestSupport.h"
#include "ui_script/UiOverlay.h"

namespace
{
// Checks the overlay that overlayFor lays over a window, without putting the window on a display.
// Asking again for the same window returns the same overlay, refitted and brought to the front.
// Click marks run out on a timer, so those checks pump messages until a condition holds or time is
// up; the caption is checked by painting into an image and reading its pixels.
bool waitFor (const std::function<bool()>& done, int ms = 30000)
{
    for (auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
         ! done() && juce::Time::getMillisecondCounter() < end;)
        test::pumpMessages (10);
    return done();
}
}

TEST (UiOverlay, ReusedAndRefittedOnTheSameWindowAndPassesClicksThrough)
{
    juce::Component window;
    window.setSize (800, 600);
    window.setVisible (true);
    auto* overlay = uiscript::overlayFor (&window);
    ASSERT_NE (overlay, nullptr);
    EXPECT_EQ (overlay->getBounds(), juce::Rectangle<int> (0, 0, 800, 600));
    bool self = true, children = true;
    overlay->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);

    // Added after the overlay, so it lies in front until overlayFor is called again.
    juce::Component later;
    later.setBounds (0, 0, 100, 100);
    window.addAndMakeVisible (later);
    window.setSize (1024, 700);
    EXPECT_EQ (uiscript::overlayFor (&window), overlay);
    EXPECT_EQ (window.getNumChildComponents(), 2);
    EXPECT_EQ (overlay->getBounds(), juce::Rectangle<int> (0, 0, 1024, 700));
    EXPECT_EQ (window.getChildComponent (1), overlay) << "brought back in front of children added since";
    // The overlay covers this point but takes no clicks, so the hit test falls through to the
    // child behind it.
    EXPECT_EQ (window.getComponentAt (10, 10), &later);
}

TEST (UiOverlay, ClickMarksExpireAndStopTheTimer)
{
    juce::Component window;
    window.setSize (400, 300);
    auto* overlay = uiscript::overlayFor (&window);
    overlay->addClick ({ 50, 50 });
    // The gap makes the first mark expire about 100 ms before the second, long enough for the 10
    // ms polling to see exactly one left.
    test::pumpMessages (100);
    overlay->addClick ({ 60, 60 });
    EXPECT_EQ (overlay->marks(), 2u);
    EXPECT_TRUE (overlay->animating());
    EXPECT_TRUE (waitFor ([&] { return overlay->marks() == 1; }));
    EXPECT_TRUE (waitFor ([&] { return ! overlay->animating(); }));
    // The timer may stop only after the last mark has gone, so no mark can be left here.
    EXPECT_EQ (overlay->marks(), 0u);
}

TEST (UiOverlay, CaptionDrawsABoxNearTheBottomAndEmptyDrawsNothing)
{
    juce::Component window;
    window.setSize (400, 300);
    auto* overlay = uiscript::overlayFor (&window);
    auto render = [&] {
        // The image starts fully transparent, so a pixel with any alpha was painted by the
        // overlay.
        juce::Image image (juce::Image::ARGB, 400, 300, true);
        juce::Graphics g (image);
        overlay->paintEntireComponent (g, true);
        return image;
    };
    auto coloured = [] (const juce::Image& image) {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                n += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        return n;
    };
    EXPECT_EQ (coloured (render()), 0);

    overlay->setCaption ("Loading a track");
    auto image = render();
    // In the 300 px high window the box starts at y = 214: y = 240 is inside it, 210 lies above
    // and 270 below.
    EXPECT_GT (image.getPixelAt (200, 300 - 60).getAlpha(), 0) << "the box is 86 px above the bottom";
    EXPECT_EQ (image.getPixelAt (200, 300 - 90).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (200, 300 - 30).getAlpha(), 0);
    // At most 320 px wide in a 400 px window, a centred box starts no further left than x = 40.
    EXPECT_EQ (image.getPixelAt (20, 300 - 60).getAlpha(), 0) << "the box is at most 80 px narrower than the window";

    overlay->setCaption ({});
    EXPECT_EQ (coloured (render()), 0);
}
