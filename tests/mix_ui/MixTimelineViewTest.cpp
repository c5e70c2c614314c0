/*
 * Drives the mix timeline's canvas with made-up mouse events and painted images, then checks the
 * geometry, the pixels, the controller's state and the stored mix. Each test gets a fresh
 * two-entry mix and a view that shares its state and controller, so a gesture on the canvas can be
 * checked directly in the entries. Tests that change the mix or the zoom normally call
 * view.update() before they rely on the new layout. Some skip that call on purpose, to check what
 * the canvas shows between two rebuilds.
 */
#include "../mix_edit/MixEditorFixture.h"
#include "mix_ui/ExportDialog.h"
#include "mix_ui/MixTimelineView.h"
#include "core/UsageEvents.h"
#include "ui/Theme.h"
#include "../ui/TestImages.h"
#include "../library_ui/LibraryUiFixture.h"
#include "../ui_script/UiControls.h"

namespace
{
using Kind = MixTimelineView::Canvas::HitKind;

// Builds an event whose event component and originator are both c. The press and the event share
// one timestamp and the dragged flag is always false, so a drag shows only in the distance between
// at and down. Code that relied on the flag or on elapsed time would see a plain click.
juce::MouseEvent eventAt (juce::Component& c, juce::Point<float> at, juce::Point<float> down, juce::ModifierKeys mods = {},
                          int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure,
                             0, 0, 0, 0, &c, &c, now, down, now, clicks, false);
}

// Held during presses and drags. Releases pass the default empty modifiers instead, because the
// button is already up by then.
const auto leftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

/** A two-entry mix (64 s tracks at 120 BPM: 32 bars each) in a 1440 x 600 view. */
class MixTimelineViewTest : public test::MixEditorTest
{
protected:
    // The view member is constructed before this body runs, so it exists before mixOf (2) adds the
    // entries. The size is set last, when there is a mix to lay out.
    MixTimelineViewTest()
    {
        mixOf (2);
        view.setSize (1440, 600);
    }

    MixTimelineView::Canvas& canvas() { return view.canvas(); }
    const ombrex::MixTimeline& tl() { return canvas().timelineCopy(); }
    // Gives a point measured from the block's top-left corner as laid out at the time of the call.
    // A point kept across a zoom or a move no longer has the same offset in the block.
    juce::Point<float> inBlock (int i, float dx = 30.0f, float dy = 50.0f)
    {
        const auto r = canvas().blockRect (i);
        return { r.getX() + dx, r.getY() + dy };
    }

    // Must stay declared before view, which is constructed with a reference to it: members are
    // built in declaration order and destroyed in reverse.
    ExportSheets exportSheets { *controller };
    MixTimelineView view { state, *controller, exportSheets };
};
}

TEST_F (MixTimelineViewTest, BarsMapToPixelsAndBackAtEveryZoom)
{
    // 0.4 and 60 are the ends of the range that zooming allows, so both extremes of the layout are
    // covered.
    for (const double px : { 0.4, 3.0, 14.0, 60.0 })
    {
        controller->setPixelsPerBar (px);
        view.update();
        for (int i = 0; i < 2; ++i)
        {
            const auto& item = tl().items()[(size_t) i];
            const auto r = canvas().blockRect (i);
            EXPECT_FLOAT_EQ (r.getX(), (float) ((item.startBar - tl().firstBar()) * px)) << px;
            // Blocks never get narrower than 40 px. At 0.4 px per bar a 32-bar track would be 12.8
            // px wide, so the minimum applies; at 3 px per bar it is 96 px and the length decides.
            EXPECT_FLOAT_EQ (r.getWidth(), (float) std::max (40.0, item.lengthBars * px)) << px;
            EXPECT_NEAR (canvas().barAt (canvas().xOf (item.startBar + 3.5)), item.startBar + 3.5, 1e-4) << px;
        }
        // Zooming changes only the horizontal layout. The second block's top follows the height of
        // the first row, so expanding that row pushes it down.
        EXPECT_EQ (canvas().blockRect (1).getY(), canvas().rowHeight (0) + 30.0f);
        // The canvas has 8 spare bars after the mix but always fills the viewport. At 0.4 px per
        // bar the viewport's width wins; at 60 a single 32-bar track already needs 1920 px, so the
        // bars decide.
        EXPECT_EQ (canvas().getWidth(),
                   std::max (view.viewport().getMaximumVisibleWidth(),
                             (int) std::ceil ((tl().totalBars() - tl().firstBar() + 8.0) * px)));
    }
}

TEST_F (MixTimelineViewTest, ZoomKeepsTheBarUnderThePointerAndStaysInBounds)
{
    // The anchor is in canvas pixels, not screen pixels, and expected is the zoom after limiting.
    // The last two cases hit the limits: 56 x 4 = 224 becomes 60, and 1 x 0.1 becomes 0.4.
    struct Case
    {
        double from, factor;
        float anchor;
        int scroll;
        double expected;
    };
    const std::vector<Case> cases {
        { 14.0, 2.0, 700.0f, 0, 28.0 },
        { 28.0, 2.0, 900.0f, 300, 56.0 },
        { 56.0, 4.0, 500.0f, 200, 60.0 },
        { 1.0, 0.1, 300.0f, 0, 0.4 },
    };
    // A long mix, so that no scroll position is clamped at the canvas's end.
    juce::StringArray more;
    for (int i = 0; i < 6; ++i)
        more.add (addTrack ("More " + juce::String (i)));
    controller->addTracks (more);
    for (const auto& c : cases)
    {
        controller->setPixelsPerBar (c.from);
        view.update();
        view.viewport().setViewPosition (c.scroll, 0);
        // Read back rather than taken from the case, since the viewport may limit the position it
        // was asked for.
        const int scroll = view.viewport().getViewPositionX();
        // The bar has to be noted before zooming, because afterwards the same canvas pixel belongs
        // to another bar.
        const double barUnder = canvas().barAt (c.anchor);
        const float screenX = c.anchor - (float) scroll;
        view.zoom (c.factor, c.anchor);
        EXPECT_DOUBLE_EQ (controller->pixelsPerBar(), c.expected);
        const float newScreenX = canvas().xOf (barUnder) - (float) view.viewport().getViewPositionX();
        // At scroll 0 the bar may be impossible to hold in place, so the check is skipped. Going
        // from 1 to 0.4 px per bar with the anchor at 300, the bar ends up at 120 and would need a
        // scroll of -180. The first case can hold it: 700 becomes 1400, and a scroll of 700 keeps
        // it at 700 on screen. One pixel of tolerance covers whole-pixel scroll positions.
        if (view.viewport().getViewPositionX() > 0)
        {
            EXPECT_NEAR (newScreenX, screenX, 1.0f) << c.from << " x " << c.factor;
        }
    }

    // Ctrl + wheel zooms by 2^(1.5 dy) about the pointer; a plain wheel does not zoom.
    controller->setPixelsPerBar (14.0);
    view.update();
    juce::MouseWheelDetails wheel {};
    // 1.5 x 2/3 = 1, so the factor is 2^1 and the zoom goes from 14 to 28.
    wheel.deltaY = 2.0f / 3.0f;
    canvas().mouseWheelMove (eventAt (canvas(), { 200.0f, 80.0f }, { 200.0f, 80.0f }, juce::ModifierKeys::ctrlModifier), wheel);
    EXPECT_NEAR (controller->pixelsPerBar(), 28.0, 1e-4);
    canvas().mouseWheelMove (eventAt (canvas(), { 200.0f, 80.0f }, { 200.0f, 80.0f }), wheel);
    EXPECT_NEAR (controller->pixelsPerBar(), 28.0, 1e-4);
}

TEST_F (MixTimelineViewTest, PaintsRulerBlocksTransitionsAndPlayhead)
{
    controller->setPixelsPerBar (14.0);
    view.update();
    // Selecting only the second entry gives the image one selected and one unselected block to
    // compare.
    controller->selectTrack (current().entries[1].id);
    view.update();
    const auto image = test::paintComponent (canvas());

    // Ruler: labelled ticks every 4 bars from bar 1, plain ticks between.
    EXPECT_GT (image.getPixelAt (0, 12).getAlpha(), 60);
    // At 14 px per bar, x = 56 is four bars in and x = 14 one bar in. The plain tick shows at y =
    // 18 but leaves y = 10 empty, which tells it apart from a labelled one.
    EXPECT_GT (image.getPixelAt (56, 12).getAlpha(), 60);
    EXPECT_GT (image.getPixelAt (14, 18).getAlpha(), 20);
    EXPECT_EQ (image.getPixelAt (14, 10).getAlpha(), 0);

    // The first block (row 0) is tinted in deck A's hue below its title row.
    const auto r0 = canvas().blockRect (0);
    const auto body = image.getPixelAt ((int) r0.getX() + 4, (int) r0.getBottom() - 4);
    EXPECT_GT (body.getAlpha(), 0);
    EXPECT_GT (body.getRed(), body.getGreen());
    // The selected second block has a white border; the first does not.
    const auto r1 = canvas().blockRect (1);
    const auto border = image.getPixelAt ((int) r1.getX() + 30, (int) r1.getY() + 1);
    // White is recognised by high brightness with almost no saturation. The unselected border is
    // checked at the same offset and must keep a clearly saturated colour.
    EXPECT_GT (border.getBrightness(), 0.9f);
    EXPECT_LT (border.getSaturation(), 0.1f);
    EXPECT_GT (image.getPixelAt ((int) r0.getX() + 30, (int) r0.getY() + 1).getSaturation(), 0.4f);

    // The transition's length handle sits on the region's right edge, mid-height.
    const auto& region = tl().transitions()[0];
    const float right = canvas().xOf (region.startBar + region.bars);
    // The middle of both rows together: they begin at y = 24 and have 6 px between them. The
    // length handle test uses the same sum to find its grab point.
    const float midY = 24.0f + (canvas().rowHeight (0) + canvas().rowHeight (1) + 6.0f) / 2.0f;
    const auto handle = image.getPixelAt ((int) right, (int) midY);
    EXPECT_EQ (handle.getAlpha(), 255);
    EXPECT_NEAR (handle.getBlue(), Theme::transport.getBlue(), 40);
    EXPECT_EQ (canvas().hitAt ({ right, midY }).kind, Kind::lengthHandle);

    // The playhead follows a seek: 8 bars at 120 BPM = 16 s.
    controller->seek (16.0);
    // No rebuild is needed here: tick() alone carries the seek to the playhead.
    view.tick();
    // The playhead component starts 4 px left of its bar's pixel. The sample taken below at its x
    // + 5 is therefore one pixel right of that bar.
    EXPECT_EQ (uitest::first<MixTimelineView::Playhead> (canvas()).getX(), juce::roundToInt (canvas().xOf (tl().bar (16.0))) - 4);
    const auto withPlayhead = test::paintComponent (canvas());
    const auto line = withPlayhead.getPixelAt (uitest::first<MixTimelineView::Playhead> (canvas()).getX() + 5, 300);
    EXPECT_GT (line.getRed(), 200);
    EXPECT_LT (line.getGreen(), 120);
}

TEST_F (MixTimelineViewTest, ExpandedLanesGrowTheBlockAndRowAndDrawDots)
{
    const auto id = current().entries[0].id;
    // Dot positions count in bars from the entry's own start, not from the mix's, which is why the
    // pixel checks below add startBar.
    current().entries[0].stemAutomation[ombrex::StemKind::drums] = ombrex::StemAutomation ({ { 4.0, 0.0 }, { 8.0, 1.0 } });
    canvas().mouseDoubleClick (eventAt (canvas(), inBlock (0), inBlock (0), {}, 2));
    EXPECT_EQ (controller->expandedEntries().count (id), 1u);
    view.update();
    EXPECT_FLOAT_EQ (canvas().blockRect (0).getHeight(), 300.0f);
    EXPECT_FLOAT_EQ (canvas().rowHeight (0), 308.0f);
    EXPECT_EQ (canvas().laneName (0, 0), "Vox");
    // The four stem lanes take indices 0 to 3, so Volume and Pan follow at 4 and 5.
    EXPECT_EQ (canvas().laneName (0, 4), "Volume");
    EXPECT_EQ (canvas().laneName (0, 5), "Pan");
    // The second entry is still collapsed, and a collapsed entry answers with an empty rectangle
    // for its lanes.
    EXPECT_TRUE (canvas().stemLaneRect (1, 0).isEmpty());

    // The drums lane's curve: silent at bar 4, full from bar 8.
    const auto lane = canvas().stemLaneRect (0, 1);
    const auto image = test::paintComponent (canvas());
    const int x4 = juce::roundToInt (canvas().xOf (tl().items()[0].startBar + 4.0));
    const int x8 = juce::roundToInt (canvas().xOf (tl().items()[0].startBar + 8.0));
    const auto drums = Theme::stem (1);
    // Compares by hue, which tolerates differences in brightness. The alpha limit keeps a faint
    // tint of the same hue from passing as a dot.
    const auto near = [&] (juce::Colour c) { return std::abs (c.getHue() - drums.getHue()) < 0.05f && c.getAlpha() > 200; };
    // Levels run upwards: level 0 is drawn 3 px above the lane's bottom edge and level 1 is drawn
    // 3 px below its top.
    EXPECT_TRUE (near (image.getPixelAt (x4, (int) (lane.getBottom() - 3.0f)))) << "dot at level 0";
    EXPECT_TRUE (near (image.getPixelAt (x8, (int) (lane.getY() + 3.0f)))) << "dot at level 1";

    // A double-click on a lane does nothing; on the block again it collapses.
    canvas().mouseDoubleClick (eventAt (canvas(), lane.getCentre(), lane.getCentre(), {}, 2));
    EXPECT_EQ (controller->expandedEntries().count (id), 1u);
    canvas().mouseDoubleClick (eventAt (canvas(), inBlock (0), inBlock (0), {}, 2));
    EXPECT_EQ (controller->expandedEntries().count (id), 0u);
}

TEST_F (MixTimelineViewTest, DraggingABlockMovesItByWholeBarsOnRelease)
{
    controller->setPixelsPerBar (20.0);
    view.update();
    const auto id = current().entries[1].id;
    // Past the transition region, so the press is on the block itself.
    const auto from = inBlock (1, 400.0f);
    const float startX = canvas().blockRect (1).getX();

    // A press with at most 3 px of movement selects and moves nothing.
    canvas().simulate (from, from + juce::Point<float> (3.0f, 0.0f));
    EXPECT_EQ (controller->selectedEntry(), id);
    EXPECT_EQ (current().entries[1].offsetBars, 0);

    // Pixels dragged and the whole bars they come to at 20 px per bar: 61 px is 3.05 bars and
    // gives 3, -45 px is -2.25 and gives -2. 8 px counts as a drag but is only 0.4 of a bar, so it
    // ends at 0.
    struct Case
    {
        float dx;
        int bars;
    };
    for (const auto& c : std::vector<Case> { { 61.0f, 3 }, { -45.0f, -2 }, { 8.0f, 0 } })
    {
        // Returns the block to its starting place, so that the fixed press point hits it again and
        // offsets do not add up over the cases.
        current().entries[1].offsetBars = 0;
        view.update();
        canvas().mouseDown (eventAt (canvas(), from, from, leftButton));
        canvas().mouseDrag (eventAt (canvas(), from + juce::Point<float> (c.dx, 0.0f), from, leftButton));
        // A pending drag exists even when it amounts to 0 bars. The assertion also guards the
        // dereference on the next line.
        ASSERT_TRUE (controller->pendingDrag().has_value());
        EXPECT_EQ (controller->pendingDrag()->second, c.bars);
        EXPECT_EQ (current().entries[1].offsetBars, 0) << "nothing written while dragging";
        // The block previews the pending offset without view.update(), while the entry stays
        // untouched until the release.
        EXPECT_FLOAT_EQ (canvas().blockRect (1).getX(), startX + 20.0f * (float) c.bars);
        canvas().mouseUp (eventAt (canvas(), from + juce::Point<float> (c.dx, 0.0f), from));
        EXPECT_EQ (current().entries[1].offsetBars, c.bars);
        EXPECT_FALSE (controller->pendingDrag().has_value());
    }

    // The first block never moves.
    const auto first = inBlock (0, 10.0f);
    // 100 px would be 5 bars for any later block, far beyond the 3 px threshold, so a zero offset
    // here is not just a drag that was too short.
    canvas().simulate (first, first + juce::Point<float> (100.0f, 0.0f));
    EXPECT_EQ (current().entries[0].offsetBars, 0);
}

TEST_F (MixTimelineViewTest, LengthHandleDragsClampAndClickSelects)
{
    controller->setPixelsPerBar (10.0);
    view.update();
    const auto& region = tl().transitions()[0];
    // Worked out once, before the cases. Setting the length back to 16 bars and updating puts the
    // handle under this point again for each drag.
    const juce::Point<float> handle (canvas().xOf (region.startBar + region.bars),
                                     24.0f + (canvas().rowHeight (0) + canvas().rowHeight (1) + 6.0f) / 2.0f);
    // At 10 px per bar, -40 px takes 4 bars from 16 and leaves 12. The other two go far past the
    // ends, at -100 and +300 bars, and stop at the limits of 1 and 64.
    struct Case
    {
        float dx;
        int bars;
    };
    for (const auto& c : std::vector<Case> { { -40.0f, 12 }, { -1000.0f, 1 }, { 3000.0f, 64 } })
    {
        current().entries[0].transition.bars = 16;
        view.update();
        canvas().simulate (handle, handle + juce::Point<float> (c.dx, 0.0f));
        EXPECT_EQ (current().entries[0].transition.bars, c.bars) << c.dx;
    }
    current().entries[0].transition.bars = 16;
    view.update();
    canvas().simulate (handle, handle);
    // A transition is stored in the entry it leads out of and is selected by that entry's id.
    EXPECT_EQ (controller->selectedTransition(), current().entries[0].id);
    EXPECT_EQ (current().entries[0].transition.bars, 16);
}

TEST_F (MixTimelineViewTest, DrawingOnLanesWritesDotsOncePerGesture)
{
    controller->setPixelsPerBar (60.0);
    const auto id = current().entries[0].id;
    controller->expand (id);
    view.update();
    int events = 0;
    // The comparison adds 1 for each event of this name and 0 for others. The observer stays on
    // through the stem strokes as well as the pan stroke.
    Analytics::setObserver ([&] (const juce::String& name, const juce::NamedValueSet&) { events += name == "automation_draw"; });

    // A stroke on the vocals lane from bar 1 (gain 0.2) to bar 3 (gain 0.8): one dot
    // per half bar (the snap step at 60 px per bar).
    canvas().simulateDraw (0, 0, 1.0, 0.2, 3.0, 0.8);
    // A reference into the entry's live data, not a copy, so it shrinks when a dot is deleted. The
    // size assertion below protects the accesses by position.
    const auto& vox = current().entries[0].stemAutomation.at (ombrex::StemKind::vocals).points;
    ASSERT_EQ (vox.size(), 5u);
    EXPECT_NEAR (vox.front().bar, 1.0, 1e-9);
    EXPECT_NEAR (vox.front().gain, 0.2, 0.04);
    EXPECT_NEAR (vox.back().bar, 3.0, 1e-9);
    EXPECT_NEAR (vox.back().gain, 0.8, 0.04);
    EXPECT_EQ (controller->selectedEntry(), id);
    view.update();

    // Alt-click on a dot deletes it at once; on empty lane space it changes nothing.
    canvas().simulateDraw (0, 0, 2.0, vox[2].gain, 2.0, vox[2].gain, juce::ModifierKeys::altModifier);
    EXPECT_EQ (current().entries[0].stemAutomation.at (ombrex::StemKind::vocals).points.size(), 4u);
    view.update();
    // Bar 10 is well past the last dot at bar 3, so no dot is within reach.
    canvas().simulateDraw (0, 0, 10.0, 0.5, 10.0, 0.5, juce::ModifierKeys::altModifier);
    EXPECT_EQ (current().entries[0].stemAutomation.at (ombrex::StemKind::vocals).points.size(), 4u);

    // The pan lane (index 5 with four stems) records one event per committed gesture.
    view.update();
    canvas().simulateDraw (0, 5, 4.0, 0.0, 6.0, 1.0);
    ASSERT_EQ (current().entries[0].automation.count (ombrex::AutoParam::pan), 1u);
    EXPECT_EQ (current().entries[0].automation.at (ombrex::AutoParam::pan).points.size(), 5u);
    // The observer refers to the local counter, so it must be removed before the test returns.
    Analytics::setObserver (nullptr);
    // The total of 1 also covers the vocals stroke and the Alt-clicks: under this name only the
    // pan gesture was counted.
    EXPECT_EQ (events, 1);

    // Clearing through the lane menu removes the stored lane.
    view.update();
    const auto menu = canvas().laneMenu (0, 0);
    EXPECT_EQ (test::menuTexts (menu), (juce::StringArray { "Clear Vox dots" }));
    EXPECT_TRUE (test::choose (menu, "Clear Vox dots"));
    // The key itself goes, rather than leaving an empty lane behind.
    EXPECT_EQ (current().entries[0].stemAutomation.count (ombrex::StemKind::vocals), 0u);
    view.update();
    // A stem lane without dots has nothing to offer, so its menu is empty. Volume can still be
    // hidden, so its menu remains, with the clear item marked off.
    EXPECT_EQ (canvas().laneMenu (0, 1).getNumItems(), 0);
    EXPECT_EQ (test::menuTexts (canvas().laneMenu (0, 4)),
               (juce::StringArray { "Clear Volume dots (off)", "Hide the Volume lane" }));
}

TEST_F (MixTimelineViewTest, ShowingAParameterExpandsAndLanesWithDotsStay)
{
    const auto id = current().entries[1].id;
    current().entries[1].automation[ombrex::AutoParam::echo] = ombrex::StemAutomation ({ { 2.0, 0.5 } });
    view.update();
    // The entry is still collapsed here, so this single call has to both add the lane and expand
    // the block.
    canvas().toggleParam (1, ombrex::AutoParam::filter);
    EXPECT_EQ (controller->expandedEntries().count (id), 1u);
    view.update();
    // Optional lanes start at index 6, after four stems, Volume and Pan. Filter comes before Echo
    // although Echo had its dots first, so the order does not depend on which appeared first.
    EXPECT_EQ (canvas().laneName (1, 6), "Filter");
    EXPECT_EQ (canvas().laneName (1, 7), "Echo");
    canvas().toggleParam (1, ombrex::AutoParam::filter);
    canvas().toggleParam (1, ombrex::AutoParam::echo);
    view.update();
    EXPECT_EQ (controller->expandedEntries().count (id), 1u);
    // Filter has no dots and disappears when toggled again, which moves Echo from index 7 up to 6.
    EXPECT_EQ (canvas().laneName (1, 6), "Echo"); // has dots: stays
}

TEST_F (MixTimelineViewTest, GridFlagDragMovesTheFirstBeatWithoutWrappingBars)
{
    controller->setPixelsPerBar (20.0);
    const auto trackId = current().entries[1].track;
    state.library().edit (trackId, [] (ombrex::Track& t) { t.firstBeat = 2.5; }); // more than one bar (2 s) into the file
    // The pointer is kept across all the edits below, and each check reads the new first beat
    // through it.
    const auto* track = state.library().track (trackId);
    view.update();
    const auto lines = canvas().gridLines (1);
    ASSERT_FALSE (lines.empty());
    // The line is looked up by its number, not taken as the first one: the first beat is 1.25 bars
    // into the file, so bar 0 need not be the first line returned.
    const auto zero = std::find_if (lines.begin(), lines.end(), [] (const auto& l) { return l.isBar && l.bar == 0; });
    ASSERT_NE (zero, lines.end());
    const juce::Point<float> flag (canvas().xOf (zero->position), canvas().blockRect (1).getY() + 28.0f);
    const auto hit = canvas().hitAt (flag);
    ASSERT_EQ (hit.kind, Kind::gridFlag);
    EXPECT_EQ (hit.bar, 0);

    // Ctrl places it freely: 10 px at 20 px per bar is half a bar, 1 s at 120 BPM.
    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    canvas().simulate (flag, flag + juce::Point<float> (10.0f, 0.0f), ctrl);
    EXPECT_NEAR (track->firstBeat, 3.5, 1e-9);
    EXPECT_EQ (controller->selectedEntry(), current().entries[1].id);

    // A whole bar later stays a bar later (no reduction into the first bar).
    view.update();
    const auto lines2 = canvas().gridLines (1);
    const auto zero2 = std::find_if (lines2.begin(), lines2.end(), [] (const auto& l) { return l.isBar && l.bar == 0; });
    const juce::Point<float> flag2 (canvas().xOf (zero2->position), flag.y);
    canvas().simulate (flag2, flag2 + juce::Point<float> (20.0f, 0.0f), ctrl);
    // 20 px is one bar, or 2 s, so 3.5 becomes 5.5. Reduced into the first bar it would have been
    // 1.5.
    EXPECT_NEAR (track->firstBeat, 5.5, 1e-9);

    // Far to the left it stops at the file's start.
    view.update();
    const auto lines3 = canvas().gridLines (1);
    const auto zero3 = std::find_if (lines3.begin(), lines3.end(), [] (const auto& l) { return l.isBar && l.bar == 0; });
    const juce::Point<float> flag3 (canvas().xOf (zero3->position), flag.y);
    // -200 px is 10 bars, or 20 s, far more than the 5.5 s available, so the result stops at
    // exactly 0.
    canvas().simulate (flag3, flag3 - juce::Point<float> (200.0f, 0.0f), ctrl);
    EXPECT_DOUBLE_EQ (track->firstBeat, 0.0);

    // A double-click restores the analysed first beat.
    state.library().edit (trackId, [] (ombrex::Track& t) { t.detectedFirstBeat = 0.25; });
    view.update();
    const auto lines4 = canvas().gridLines (1);
    const auto zero4 = std::find_if (lines4.begin(), lines4.end(), [] (const auto& l) { return l.isBar && l.bar == 0; });
    const juce::Point<float> flag4 (canvas().xOf (zero4->position), flag.y);
    canvas().mouseDoubleClick (eventAt (canvas(), flag4, flag4, {}, 2));
    EXPECT_DOUBLE_EQ (track->firstBeat, 0.25);
}

TEST_F (MixTimelineViewTest, HitTestAndTooltipsNameLinuxKeys)
{
    controller->setPixelsPerBar (20.0);
    controller->expand (current().entries[0].id);
    view.update();
    EXPECT_EQ (canvas().hitAt ({ 100.0f, 5.0f }).kind, Kind::ruler);
    const auto lane = canvas().stemLaneRect (0, 1);
    const auto laneHit = canvas().hitAt (lane.getCentre());
    EXPECT_EQ (laneHit.kind, Kind::lane);
    EXPECT_EQ (laneHit.lane, 1);
    // The tooltip depends on where the pointer last moved, so a mouseMove must come before each
    // getTooltip().
    canvas().mouseMove (eventAt (canvas(), lane.getCentre(), lane.getCentre()));
    const auto tip = canvas().getTooltip();
    EXPECT_TRUE (tip.startsWith ("Click or drag to draw drums levels"));
    EXPECT_TRUE (tip.contains ("Alt+click") && tip.contains ("hold Ctrl"));
    canvas().mouseMove (eventAt (canvas(), inBlock (0, 60.0f, 10.0f), inBlock (0, 60.0f, 10.0f)));
    EXPECT_EQ (canvas().getTooltip(), "Double-click to show stem lanes");
}

TEST_F (MixTimelineViewTest, DroppedTracksAreAppendedInOrder)
{
    const auto a = addTrack ("Dropped A");
    const auto b = addTrack ("Dropped B");
    // The drag payload is the prefix "track:" followed by track ids separated by commas. The
    // prefix decides whether the view takes the drop, so "phrase:x" is refused.
    juce::DragAndDropTarget::SourceDetails details (juce::var ("track:" + a + "," + b), nullptr, {});
    EXPECT_TRUE (view.isInterestedInDragSource (details));
    EXPECT_FALSE (view.isInterestedInDragSource (juce::DragAndDropTarget::SourceDetails (juce::var ("phrase:x"), nullptr, {})));
    view.itemDropped (details);
    EXPECT_EQ (trackOrder(), (std::vector<juce::String> { "T0", "T1", "Dropped A", "Dropped B" }));
}

TEST_F (MixTimelineViewTest, CopiedBlocksFollowSelectionZoomAndStrokes)
{
    // A block is drawn once and copied onto later paints until the timeline is rebuilt;
    // a copy never shows a block as it no longer is.
    const auto id0 = current().entries[0].id, id1 = current().entries[1].id;
    controller->expand (id0);
    current().entries[0].stemAutomation[ombrex::StemKind::vocals] = ombrex::StemAutomation ({ { 2.0, 0.3 }, { 8.0, 0.9 } });
    // A copied layer rounds its blend apart from a direct paint by a step or two at most
    // (compared as stored: premultiplied by alpha).
    const auto samePixels = [] (const juce::Image& a, const juce::Image& b) {
        if (a.getBounds() != b.getBounds())
            return false;
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto* p = da.getPixelPointer (x, y);
                const auto* q = db.getPixelPointer (x, y);
                for (int c = 0; c < da.pixelStride; ++c)
                    if (std::abs ((int) p[c] - (int) q[c]) > 3)
                        return false;
            }
        return true;
    };
    // Rebuilds the timeline first, so the blocks are drawn anew and the image can serve as the
    // reference for later paints from copies.
    const auto fresh = [&] {
        view.update();
        return test::paintComponent (canvas());
    };

    for (const double px : { 14.0, 3.0, 40.0 })
    {
        controller->setPixelsPerBar (px);
        const auto first = fresh();
        // Nothing changed since the first paint, so this one can use the copies and must look the
        // same.
        EXPECT_TRUE (samePixels (test::paintComponent (canvas()), first)) << px;

        // A selection moved before the next rebuild shows at once: the copies follow it.
        controller->selectTrack (controller->selectedEntry() == id1 ? id0 : id1);
        const auto selected = test::paintComponent (canvas());
        EXPECT_FALSE (samePixels (selected, first)) << px;
        controller->selectTrack (controller->selectedEntry());
        EXPECT_TRUE (samePixels (test::paintComponent (canvas()), fresh())) << px;
    }

    // While a stroke on a lane lasts, the block shows the dots being drawn, not its copy.
    controller->setPixelsPerBar (14.0);
    const auto before = fresh();
    const auto lane = canvas().stemLaneRect (0, 0);
    // Runs close to the lane's top edge, near full level and away from the existing dots at 0.3
    // and 0.9, so the stroke changes the picture visibly.
    const juce::Point<float> from (lane.getX() + 60.0f, lane.getY() + 4.0f), to (lane.getX() + 160.0f, lane.getY() + 4.0f);
    canvas().mouseDown (eventAt (canvas(), from, from, leftButton));
    canvas().mouseDrag (eventAt (canvas(), to, from, leftButton));
    // Painted between the drag and the release, while the stroke is still open and without a
    // rebuild.
    EXPECT_FALSE (samePixels (test::paintComponent (canvas()), before));
    canvas().mouseUp (eventAt (canvas(), to, from));
}
