#include "../mix_edit/MixEditorFixture.h"
#include "mix_ui/MixEditorScreen.h"
#include "mix_ui/ExportDialog.h"

namespace
{
juce::MouseEvent eventAt (juce::Component& c, juce::Point<float> at, juce::Point<float> down, juce::ModifierKeys mods = {},
                          int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure,
                             0, 0, 0, 0, &c, &c, now, down, now, clicks, false);
}

const auto leftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

/** The screen on the application state of the fixture (the fixture's own
    controller is dropped: the screen owns one). */
class MixEditorScreenTest : public test::MixEditorTest
{
protected:
    MixEditorScreenTest() { controller.reset(); }
    ~MixEditorScreenTest() override { screen.reset(); }

    MixEditorScreen& open (int w = 1000, int h = 700)
    {
        screen.emplace (state, nullptr);
        screen->setSize (w, h);
        return *screen;
    }

    std::optional<MixEditorScreen> screen;
};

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
        state.settings()->setValue ("mix.browserHeight", c.stored);
        auto& s = open (c.w, c.h);
        EXPECT_EQ (s.tracklist.getBounds(), juce::Rectangle<int> (0, 0, 230, c.h));
        EXPECT_EQ (s.transitionInspector.getBounds(), juce::Rectangle<int> (750, 0, 250, c.h));
        EXPECT_EQ (s.toolbar.getBounds(), juce::Rectangle<int> (240, 0, 500, 58));
        EXPECT_EQ (s.browser.getBounds(), juce::Rectangle<int> (240, c.h - c.browserH, 500, c.browserH)) << c.stored;
        EXPECT_EQ (s.timeline.getBounds(), juce::Rectangle<int> (240, 68, 500, c.timelineH)) << c.stored;
        EXPECT_EQ (s.divider.getHeight(), 10);
    }
}

TEST_F (MixEditorScreenTest, NarrowScreensNeverGetNegativeSizes)
{
    mixOf (1);
    auto& s = open (200, 100);
    for (auto* c :
         std::initializer_list<juce::Component*> { &s.tracklist, &s.toolbar, &s.timeline, &s.browser, &s.transitionInspector })
    {
        EXPECT_GE (c->getWidth(), 0);
        EXPECT_GE (c->getHeight(), 0);
    }
    EXPECT_EQ (s.tracklist.getWidth(), 200);
}

TEST_F (MixEditorScreenTest, DividerDragsResizeTheBrowserAndDoubleClickResets)
{
    mixOf (2);
    auto& s = open();
    ASSERT_EQ (s.browser.getHeight(), 190);
    const auto press = s.divider.getCentre().toFloat();
    s.mouseDrag (eventAt (s, press + juce::Point<float> (0.0f, 50.0f), press, leftButton));
    EXPECT_EQ (state.settings()->getIntValue ("mix.browserHeight"), 140);
    EXPECT_EQ (s.browser.getHeight(), 140);
    s.mouseDrag (eventAt (s, press + juce::Point<float> (0.0f, 400.0f), press, leftButton));
    EXPECT_EQ (state.settings()->getIntValue ("mix.browserHeight"), 120);
    s.mouseUp (eventAt (s, press + juce::Point<float> (0.0f, 400.0f), press, leftButton));

    // A drag that starts outside the divider is no divider drag.
    const auto elsewhere = juce::Point<float> (500.0f, 5.0f);
    s.mouseDrag (eventAt (s, elsewhere + juce::Point<float> (0.0f, 50.0f), elsewhere, leftButton));
    EXPECT_EQ (state.settings()->getIntValue ("mix.browserHeight"), 120);

    const auto grip = s.divider.getCentre().toFloat();
    s.mouseDoubleClick (eventAt (s, grip, grip, leftButton, 2));
    EXPECT_TRUE (state.settings()->getValue ("mix.browserHeight").isEmpty());
    EXPECT_EQ (s.browser.getHeight(), 190);
}

TEST_F (MixEditorScreenTest, EmptyLibraryShowsTheNewMixCardUntilAMixExists)
{
    auto& s = open();
    EXPECT_TRUE (s.newMixButton.isVisible());
    EXPECT_FALSE (s.toolbar.isVisible());
    EXPECT_FALSE (s.timeline.isVisible());
    s.newMixButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_EQ (state.library.mixes.size(), 1u);
    EXPECT_EQ (state.library.mixes.front().name, "Mix 1");
    EXPECT_FALSE (s.newMixButton.isVisible());
    EXPECT_TRUE (s.toolbar.isVisible() && s.tracklist.isVisible() && s.timeline.isVisible() && s.browser.isVisible());
    EXPECT_TRUE (s.transitionInspector.isVisible());
}

TEST_F (MixEditorScreenTest, InspectorFollowsTheSelectionAndDropsDeletedEntries)
{
    mixOf (2);
    auto& s = open();
    EXPECT_TRUE (s.transitionInspector.isVisible());
    s.controller.selectTrack (s.controller.mix()->entries[1].id);
    EXPECT_TRUE (s.stemInspector.isVisible());
    EXPECT_FALSE (s.transitionInspector.isVisible());
    s.tracklist.rows().removeEntry (s.controller.mix()->entries[1].id);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (s.controller.selectedEntry.isEmpty());
    EXPECT_TRUE (s.transitionInspector.isVisible());
    EXPECT_FALSE (s.stemInspector.isVisible());
}

TEST_F (MixEditorScreenTest, SpacePlaysAndPausesOnlyWithoutModifiers)
{
    mixOf (1);
    auto& s = open();
    EXPECT_FALSE (s.keyPressed (juce::KeyPress ('a')));
    EXPECT_FALSE (s.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (s.controller.isPlaying());
    EXPECT_TRUE (s.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (s.controller.isPlaying());
    EXPECT_TRUE (s.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (s.controller.isPlaying());
}

TEST_F (MixEditorScreenTest, ExportSheetGoesWithTheScreen)
{
    mixOf (1);
    juce::Component window;
    window.setSize (1000, 700);
    window.addAndMakeVisible (open());
    screen->exportMix();
    ASSERT_EQ (window.getNumChildComponents(), 2) << "the sheet sits over the whole window";
    juce::Component::SafePointer<juce::Component> sheet (window.getChildComponent (1));
    screen.reset();
    EXPECT_EQ (sheet.getComponent(), nullptr) << "a sheet never outlives the controller it works on";
}
}
