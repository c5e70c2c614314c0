/*
 * Drives the whole mix editor screen: a test fills the fixture's library, opens a screen over that
 * state, looks up its panels by type and sends hand-made mouse and key events. Results are read
 * back from panel bounds and visibility, from the stored setting mix.browserHeight, or from the
 * library and the screen's editing(). Order matters: a setting that decides the first layout is
 * written before the screen opens, and panel references are taken after. Where an effect arrives
 * through the message queue, the test runs the dispatch loop for 20 ms before it looks.
 */
#include "../mix_edit/MixEditorFixture.h"
#include "mix_ui/MixEditorScreen.h"
#include "mix_ui/ExportDialog.h"
#include "../ui_script/UiControls.h"

namespace
{
// Position and press point are separate, so a drag is described by where it is now and where it
// began. Both times are the same instant, so these events carry no information about how long a
// press lasted.
juce::MouseEvent eventAt (juce::Component& c, juce::Point<float> at, juce::Point<float> down, juce::ModifierKeys mods = {},
                          int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure,
                             0, 0, 0, 0, &c, &c, now, down, now, clicks, false);
}

const auto leftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

/** The screen's panels, found by kind as the UI script sees them. */
struct Panels
{
    // Binds references into the given screen, so a Panels object must not be used after that
    // screen is replaced or destroyed.
    explicit Panels (MixEditorScreen& s)
        : tracklist (uitest::first<Tracklist> (s)), toolbar (uitest::first<MixToolbar> (s)),
          timeline (uitest::first<MixTimelineView> (s)), browser (uitest::first<MixLibraryBrowser> (s)),
          transitionInspector (uitest::first<TransitionInspector> (s)), stemInspector (uitest::first<TrackStemInspector> (s)),
          newMixButton (uitest::named<juce::Button> (s, "New mix"))
    {
    }
    Tracklist& tracklist;
    MixToolbar& toolbar;
    MixTimelineView& timeline;
    MixLibraryBrowser& browser;
    TransitionInspector& transitionInspector;
    TrackStemInspector& stemInspector;
    juce::Button& newMixButton;
};

/** The screen on the application state of the fixture (the fixture's own
    controller is dropped: the screen owns one). */
class MixEditorScreenTest : public test::MixEditorTest
{
protected:
    MixEditorScreenTest() { controller.reset(); }
    // The screen goes while the fixture's state, which it was built on, still exists.
    ~MixEditorScreenTest() override { screen.reset(); }

    MixEditorScreen& open (int w = 1000, int h = 700)
    {
        // emplace destroys an earlier screen before building the new one, so a second open() in a
        // test invalidates references taken from the first.
        screen.emplace (state, nullptr);
        screen->setSize (w, h);
        return *screen;
    }

    std::optional<MixEditorScreen> screen;
};

// At height 700 the rest is 700 - 58 (toolbar) - 10 (gap) = 632. A third is 210, capped to 190,
// and the timeline gets 632 - 190 - 10 (divider) = 432. At height 400 the rest is 332, whose third
// of 110 is raised to the floor of 120. A stored 1000 is cut to 632 - 160 = 472, which leaves the
// timeline 150.
TEST_F (MixEditorScreenTest, LaysOutColumnsAndTheBrowserByTheRules)
{
    mixOf (2);
    struct Case
    {
        int w, h;
        juce::String stored;
        int browserH;
        int timelineH;
    };
    const Case cases[] {
        { 1000, 700, {}, 190, 432 },     // rest 632: a third, at most 190
        { 1000, 400, {}, 120, 202 },     // rest 332 < 360
        { 1000, 700, "1000", 472, 150 }, // stored height kept below rest - 160
        { 1000, 700, "80", 120, 502 },   // below the floor
        { 1000, 700, "abc", 190, 432 },  // not a number: automatic
    };
    for (const auto& c : cases)
    {
        // Written before open() so that the new screen's first layout already sees it.
        state.settings()->setValue ("mix.browserHeight", c.stored);
        auto& s = open (c.w, c.h);
        const Panels p (s);
        // The columns add up to the width: 230 + 10 + 500 + 10 + 250 = 1000.
        EXPECT_EQ (p.tracklist.getBounds(), juce::Rectangle<int> (0, 0, 230, c.h));
        EXPECT_EQ (p.transitionInspector.getBounds(), juce::Rectangle<int> (750, 0, 250, c.h));
        EXPECT_EQ (p.toolbar.getBounds(), juce::Rectangle<int> (240, 0, 500, 58));
        EXPECT_EQ (p.browser.getBounds(), juce::Rectangle<int> (240, c.h - c.browserH, 500, c.browserH)) << c.stored;
        EXPECT_EQ (p.timeline.getBounds(), juce::Rectangle<int> (240, 68, 500, c.timelineH)) << c.stored;
        EXPECT_EQ (s.dividerBounds().getHeight(), 10);
    }
}

// 200 pixels are fewer than the tracklist's usual 230, so the tracklist takes them all and the
// other columns are left with nothing. Sizes found by subtraction would go below zero here unless
// they are clamped.
TEST_F (MixEditorScreenTest, NarrowScreensNeverGetNegativeSizes)
{
    mixOf (1);
    auto& s = open (200, 100);
    const Panels p (s);
    for (auto* c :
         std::initializer_list<juce::Component*> { &p.tracklist, &p.toolbar, &p.timeline, &p.browser, &p.transitionInspector })
    {
        EXPECT_GE (c->getWidth(), 0);
        EXPECT_GE (c->getHeight(), 0);
    }
    EXPECT_EQ (p.tracklist.getWidth(), 200);
}

TEST_F (MixEditorScreenTest, DividerDragsResizeTheBrowserAndDoubleClickResets)
{
    mixOf (2);
    auto& s = open();
    const Panels p (s);
    ASSERT_EQ (p.browser.getHeight(), 190);
    const auto press = s.dividerBounds().getCentre().toFloat();
    // Dragging down makes the browser smaller: 190 - 50 = 140. The height is stored and laid out
    // during the drag, before the button is released.
    s.mouseDrag (eventAt (s, press + juce::Point<float> (0.0f, 50.0f), press, leftButton));
    EXPECT_EQ (state.settings()->getIntValue ("mix.browserHeight"), 140);
    EXPECT_EQ (p.browser.getHeight(), 140);
    // The divider has moved down 50 pixels by now, so this press point no longer lies on it; the
    // running drag must go on all the same. 400 pixels would take the height below zero, so it
    // stops at 120.
    s.mouseDrag (eventAt (s, press + juce::Point<float> (0.0f, 400.0f), press, leftButton));
    EXPECT_EQ (state.settings()->getIntValue ("mix.browserHeight"), 120);
    s.mouseUp (eventAt (s, press + juce::Point<float> (0.0f, 400.0f), press, leftButton));

    // A drag that starts outside the divider is no divider drag.
    const auto elsewhere = juce::Point<float> (500.0f, 5.0f);
    s.mouseDrag (eventAt (s, elsewhere + juce::Point<float> (0.0f, 50.0f), elsewhere, leftButton));
    EXPECT_EQ (state.settings()->getIntValue ("mix.browserHeight"), 120);

    // Read again, because the divider moved with the browser and the old press point would miss
    // it.
    const auto grip = s.dividerBounds().getCentre().toFloat();
    s.mouseDoubleClick (eventAt (s, grip, grip, leftButton, 2));
    // Resetting removes the stored height instead of storing 190, so the automatic rule applies
    // again.
    EXPECT_TRUE (state.settings()->getValue ("mix.browserHeight").isEmpty());
    EXPECT_EQ (p.browser.getHeight(), 190);
}

TEST_F (MixEditorScreenTest, EmptyLibraryShowsTheNewMixCardUntilAMixExists)
{
    auto& s = open();
    const Panels p (s);
    EXPECT_TRUE (p.newMixButton.isVisible());
    EXPECT_FALSE (p.toolbar.isVisible());
    EXPECT_FALSE (p.timeline.isVisible());
    p.newMixButton.triggerClick();
    // triggerClick posts the click as a message, so nothing has happened until the loop runs.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_EQ (state.library().mixes().size(), 1u);
    EXPECT_EQ (state.library().mixes().front().name, "Mix 1");
    EXPECT_FALSE (p.newMixButton.isVisible());
    EXPECT_TRUE (p.toolbar.isVisible() && p.tracklist.isVisible() && p.timeline.isVisible() && p.browser.isVisible());
    EXPECT_TRUE (p.transitionInspector.isVisible());
}

TEST_F (MixEditorScreenTest, InspectorFollowsTheSelectionAndDropsDeletedEntries)
{
    mixOf (2);
    auto& s = open();
    const Panels p (s);
    EXPECT_TRUE (p.transitionInspector.isVisible());
    // A click on the second row's track selects it.
    const auto onTrack = juce::Point<float> (20.0f, (float) Tracklist::Rows::pitch + 20.0f);
    // Rows are one pitch apart, so 20 pixels below the second row's top falls in its track part.
    // Press and release share a point, which makes this a click.
    p.tracklist.rows().mouseDown (eventAt (p.tracklist.rows(), onTrack, onTrack, leftButton));
    p.tracklist.rows().mouseUp (eventAt (p.tracklist.rows(), onTrack, onTrack, leftButton));
    ASSERT_EQ (s.editing().selectedEntry(), s.editing().mix()->entries[1].id);
    EXPECT_TRUE (p.stemInspector.isVisible());
    EXPECT_FALSE (p.transitionInspector.isVisible());
    p.tracklist.rows().removeEntry (s.editing().mix()->entries[1].id);
    // Lets pending messages through, so that the screen has heard of the removal before the
    // inspectors are checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (s.editing().selectedEntry().isEmpty());
    EXPECT_TRUE (p.transitionInspector.isVisible());
    EXPECT_FALSE (p.stemInspector.isVisible());
}

// The return value tells whether the key was used. A plain space toggles playback and returns
// true; another key, or space with Shift, returns false and must leave playback alone.
TEST_F (MixEditorScreenTest, SpacePlaysAndPausesOnlyWithoutModifiers)
{
    mixOf (1);
    auto& s = open();
    const Panels p (s);
    EXPECT_FALSE (s.keyPressed (juce::KeyPress ('a')));
    EXPECT_FALSE (s.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (s.editing().isPlaying());
    EXPECT_TRUE (s.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (s.editing().isPlaying());
    EXPECT_TRUE (s.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (s.editing().isPlaying());
}

TEST_F (MixEditorScreenTest, ExportSheetGoesWithTheScreen)
{
    mixOf (1);
    juce::Component window;
    window.setSize (1000, 700);
    // The screen has to be inside the window before exportMix(), since the sheet is expected as
    // the window's second child, not as a child of the screen.
    window.addAndMakeVisible (open());
    screen->exportMix();
    ASSERT_EQ (window.getNumChildComponents(), 2) << "the sheet sits over the whole window";
    // A SafePointer turns null when its component is deleted, so the check after reset() does not
    // touch freed memory.
    juce::Component::SafePointer<juce::Component> sheet (window.getChildComponent (1));
    screen.reset();
    EXPECT_EQ (sheet.getComponent(), nullptr) << "a sheet never outlives the controller it works on";
}
}
