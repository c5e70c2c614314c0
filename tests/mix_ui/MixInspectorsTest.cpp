/*
 * Checks the curve editor alone, then the two inspectors of the mix editor on a real library and
 * controller. Curve tests turn curve coordinates into pixels, feed mouse events to the editor and
 * compare the curves it reports through onChange. Inspector tests call a control's callback
 * directly and look at the current mix's entry for the stored result. Data flows the other way
 * through update(): after the mix or the selection changes, a test calls it before it reads what
 * the controls show.
 */
#include "../mix_edit/MixEditorFixture.h"
#include "mix_ui/CurveEditor.h"
#include "mix_ui/TrackStemInspector.h"
#include "mix_ui/TransitionInspector.h"
#include "../ui_script/UiControls.h"

using ombrex::StemKind;

namespace
{
// Giving the same point twice makes a click; a drag keeps the press point fixed while the position
// moves. With the default modifiers no button is marked as held.
juce::MouseEvent eventAt (juce::Component& c, juce::Point<float> at, juce::Point<float> down, juce::ModifierKeys mods = {},
                          int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure,
                             0, 0, 0, 0, &c, &c, now, down, now, clicks, false);
}

// An editor with a falling three-point curve and a log of the curves it reports. The callback
// captures this, so a fixture must stay where it was built and not be copied or moved.
struct CurveFixture
{
    CurveEditor editor;
    std::vector<ombrex::GainCurve> reported;

    CurveFixture()
    {
        editor.setSize (206, 46);
        editor.setCurve (ombrex::GainCurve ({ { 0.0, 1.0 }, { 0.5, 0.5 }, { 1.0, 0.0 } }));
        // Attached after the starting curve is set, so the log holds just what the test itself
        // brings about.
        editor.onChange = [this] (const ombrex::GainCurve& c) { reported.push_back (c); };
    }

    juce::Point<float> at (double x, double gain) const { return editor.toPixels (x, gain); }

    // Sends a press, a move to the halfway point, a move to the end and a release. The quiet check
    // expects an empty log, so a second drag on the same fixture would have to pass false.
    void drag (juce::Point<float> from, juce::Point<float> to, bool checkQuiet = true)
    {
        editor.mouseDown (eventAt (editor, from, from));
        editor.mouseDrag (eventAt (editor, (from + to) / 2.0f, from));
        editor.mouseDrag (eventAt (editor, to, from));
        if (checkQuiet)
        {
            EXPECT_TRUE (reported.empty()) << "no report while dragging";
        }
        editor.mouseUp (eventAt (editor, to, from));
    }
};
}

// Converting to pixels and back must return the same point, within the precision of float pixels.
TEST (CurveEditor, PointerMapsToCurvePointsAndBack)
{
    CurveFixture fx;
    for (const auto& [x, gain] : std::vector<std::pair<double, double>> { { 0.0, 1.0 }, { 0.25, 0.0 }, { 1.0, 0.5 } })
    {
        const auto [bx, bg] = fx.editor.fromPixels (fx.at (x, gain));
        EXPECT_NEAR (bx, x, 1e-6);
        EXPECT_NEAR (bg, gain, 1e-6);
    }
    // x 0.5 is the middle of 206 pixels, 103. Gain 1 sits 3 pixels below the top edge rather than
    // on it.
    EXPECT_EQ (fx.at (0.5, 1.0), juce::Point<float> (103.0f, 3.0f));
}

TEST (CurveEditor, DragsShapeTheCurveAndReportOnRelease)
{
    {
        // An inner point stops at its neighbours and at gain 1.
        CurveFixture fx;
        // The target lies outside the curve on both axes. x 1.3 stops at the last point's 1.0 and
        // gain 1.4 stops at 1, so two points end up sharing x 1.0; equal x values are allowed and
        // order is kept.
        fx.drag (fx.at (0.5, 0.5), fx.at (1.3, 1.4));
        ASSERT_EQ (fx.reported.size(), 1u);
        EXPECT_EQ (fx.reported[0].points, (std::vector<ombrex::GainCurve::Point> { { 0.0, 1.0 }, { 1.0, 1.0 }, { 1.0, 0.0 } }));
        EXPECT_EQ (fx.editor.curve(), fx.reported[0]);
    }
    {
        // An end point keeps its x.
        CurveFixture fx;
        // Moves the first point by 0.3 in x and down to gain 0.2. Just the gain follows: x must
        // still be exactly 0, so that the curve covers its whole range.
        fx.drag (fx.at (0.0, 1.0), fx.at (0.3, 0.2));
        ASSERT_EQ (fx.reported.size(), 1u);
        EXPECT_EQ (fx.reported[0].points.front().x, 0.0);
        EXPECT_NEAR (fx.reported[0].points.front().gain, 0.2, 0.03);
    }
    {
        // Dragging empty space adds a point on the curve there and moves it.
        CurveFixture fx;
        // The existing points near this press are at x 0 and 0.5, with gains 1.0 and 0.5, so it
        // hits neither. The curve grows from three points to four, with the new one at index 1.
        fx.drag (fx.at (0.25, 0.1), fx.at (0.25, 0.0));
        ASSERT_EQ (fx.reported.size(), 1u);
        ASSERT_EQ (fx.reported[0].points.size(), 4u);
        EXPECT_NEAR (fx.reported[0].points[1].x, 0.25, 0.01);
        EXPECT_NEAR (fx.reported[0].points[1].gain, 0.0, 1e-9);
    }
    {
        // Refreshing the shown curve mid-drag does not disturb the drag.
        CurveFixture fx;
        const auto from = fx.at (0.5, 0.5);
        fx.editor.mouseDown (eventAt (fx.editor, from, from));
        fx.editor.mouseDrag (eventAt (fx.editor, fx.at (0.5, 0.1), from));
        // setCurve returns false and leaves the curve alone while the button is down. Without
        // that, a periodic refresh would replace the point being dragged; the release still ends
        // with gain 0.1.
        EXPECT_FALSE (fx.editor.setCurve (ombrex::GainCurve::fadeIn()));
        fx.editor.mouseUp (eventAt (fx.editor, fx.at (0.5, 0.1), from));
        EXPECT_NEAR (fx.editor.curve().points[1].gain, 0.1, 0.03);
    }
}

TEST (CurveEditor, DoubleClickAddsAndAltClickDeletesInnerPoints)
{
    CurveFixture fx;
    // The click is 0.05 from the point at x 0.5, so no second point is put almost on top of it.
    fx.editor.mouseDoubleClick (eventAt (fx.editor, fx.at (0.55, 0.5), fx.at (0.55, 0.5), {}, 2));
    EXPECT_TRUE (fx.reported.empty()) << "within 0.12 of a point";
    // Far enough from its neighbours, so a point is added with the gain of the click itself, 0.9,
    // not the curve's value there. It lies between x 0.5 and 1.0, hence index 2.
    fx.editor.mouseDoubleClick (eventAt (fx.editor, fx.at (0.8, 0.9), fx.at (0.8, 0.9), {}, 2));
    ASSERT_EQ (fx.reported.size(), 1u);
    ASSERT_EQ (fx.editor.curve().points.size(), 4u);
    EXPECT_NEAR (fx.editor.curve().points[2].x, 0.8, 0.01);
    EXPECT_NEAR (fx.editor.curve().points[2].gain, 0.9, 0.03);

    const auto alt = juce::ModifierKeys (juce::ModifierKeys::altModifier);
    // The press alone deletes; no release is sent. Aiming at gain 0.45 still hits the point at
    // 0.5.
    fx.editor.mouseDown (eventAt (fx.editor, fx.at (0.5, 0.45), fx.at (0.5, 0.45), alt));
    EXPECT_EQ (fx.editor.curve().points.size(), 3u);
    // An end point stays but the click still reports the curve.
    fx.editor.mouseDown (eventAt (fx.editor, fx.at (0.0, 1.0), fx.at (0.0, 1.0), alt));
    EXPECT_EQ (fx.editor.curve().points.size(), 3u);
    // One report each for the added point, the deleted point and the click on the end point that
    // changed nothing.
    EXPECT_EQ (fx.reported.size(), 3u);
    EXPECT_TRUE (fx.editor.getTooltip().contains ("Alt+click"));
}

using test::MixEditorTest;

namespace
{
/// Row k's curve of a transition inspector: its curves come in rows, outgoing then incoming.
CurveEditor& curveOf (TransitionInspector& inspector, size_t k, bool outgoing)
{
    // Row 2, for example, has its outgoing curve at index 4 and its incoming one at 5. Hidden rows
    // count too, so row 5 can be fetched while four stems are shown.
    return *uitest::all<CurveEditor> (inspector).at (2 * k + (outgoing ? 0 : 1));
}

/// The k-th shown stem's fader and pad of a track stem inspector, in stem order.
ChannelFader& faderOf (TrackStemInspector& inspector, size_t k)
{
    // Hidden faders are counted as well, which lets a test fetch index 4 and check that it is not
    // visible.
    return *uitest::all<ChannelFader> (inspector).at (k);
}
PadButton& padOf (TrackStemInspector& inspector, size_t k)
{
    return *uitest::all<PadButton> (inspector).at (k);
}
}

TEST_F (MixEditorTest, TransitionInspectorEditsTheShownTransition)
{
    auto& m = mixOf (1);
    TransitionInspector inspector (*controller);
    inspector.setSize (340, 900);
    auto& length = uitest::named<juce::ComboBox> (inspector, "Transition length");
    auto& tempoMode = uitest::named<Segmented> (inspector, "Tempo mode");
    auto& followTempo = uitest::named<juce::ToggleButton> (inspector, "Follow each track's own tempo");
    auto& reset = uitest::named<LinkButton> (inspector, "Reset");
    const auto preset = [&inspector] (ombrex::TransitionPreset p) -> PadButton& {
        return uitest::named<PadButton> (inspector, ombrex::presetTitle (p));
    };
    // One entry has nothing to lead into, so there is no transition to show and the index is -1.
    EXPECT_EQ (inspector.shownIndex(), -1);
    EXPECT_FALSE (length.isVisible());

    state.library().append (m, addTrack ("Second"));
    state.library().append (m, addTrack ("Third"));
    // Set after both appends and through current(), so no reference into the entry list is held
    // while the list grows.
    current().entries[0].transition =
        ombrex::TransitionSpec (ombrex::TransitionPreset::blend, 3, ombrex::TempoMatcher::RampMode::hold);
    inspector.update();
    // Nothing is selected, so the inspector falls back to the first transition.
    EXPECT_EQ (inspector.shownIndex(), 0);
    EXPECT_TRUE (length.isVisible());
    // An item's id is its bar count. A length of 3 is not among the six usual choices and is added
    // as a seventh so that it can be shown; once the length is 8 the list is back to six.
    EXPECT_EQ (length.getNumItems(), 7);
    EXPECT_EQ (length.getSelectedId(), 3);
    EXPECT_TRUE (preset (ombrex::TransitionPreset::blend).isOn());
    // Segment 2 stands for hold, and segment 0, used further down, for ramp.
    EXPECT_EQ (tempoMode.getSelected(), 2);

    // Preset: the preset's default length and curves, the tempo mode kept, not custom.
    current().entries[0].transition.isCustom = true;
    preset (ombrex::TransitionPreset::echoOut).onClick();
    // Refers into the mix's entry list, so entries must not be added or removed while t is in use.
    auto& t = current().entries[0].transition;
    EXPECT_EQ (t.preset, ombrex::TransitionPreset::echoOut);
    EXPECT_EQ (t.bars, 4);
    EXPECT_EQ (t.tempoMode, ombrex::TempoMatcher::RampMode::hold);
    EXPECT_FALSE (t.isCustom);
    EXPECT_EQ (t, ombrex::TransitionSpec (ombrex::TransitionPreset::echoOut, std::nullopt, ombrex::TempoMatcher::RampMode::hold));

    // The synchronous notification runs the change handler before this call returns, so t can be
    // checked on the next line.
    length.setSelectedId (8, juce::sendNotificationSync);
    EXPECT_EQ (t.bars, 8);
    inspector.update();
    EXPECT_EQ (length.getNumItems(), 6);
    tempoMode.onChange (0);
    EXPECT_EQ (t.tempoMode, ombrex::TempoMatcher::RampMode::ramp);

    // A curve edit is stored under the row's stem and makes it custom; Reset restores.
    const ombrex::GainCurve shaped ({ { 0.0, 1.0 }, { 0.2, 0.0 }, { 1.0, 0.0 } });
    // Row 2 is the bass row. The edit goes to the outgoing side only, under the stem's key rather
    // than the row number.
    curveOf (inspector, 2, true).onChange (shaped);
    EXPECT_EQ (t.outgoing.at (StemKind::bass), shaped);
    EXPECT_TRUE (t.isCustom);
    inspector.update();
    EXPECT_TRUE (reset.isVisible());
    EXPECT_EQ (curveOf (inspector, 2, true).curve(), shaped);
    reset.onClick();
    std::map<StemKind, ombrex::GainCurve> out, in;
    // Works out the expected curves from the preset itself. Reset brings back curves only: the
    // length stays at the chosen 8 bars instead of returning to this preset's 4.
    ombrex::presetCurves (ombrex::TransitionPreset::echoOut, out, in);
    EXPECT_EQ (t.outgoing, out);
    EXPECT_EQ (t.bars, 8);
    EXPECT_FALSE (t.isCustom);

    // The follow-tempo switch belongs to the mix, whichever transition is shown.
    followTempo.setToggleState (true, juce::dontSendNotification);
    followTempo.onClick();
    EXPECT_TRUE (current().followTempo);
    controller->selectTransition (current().entries[1].id);
    inspector.update();
    EXPECT_EQ (inspector.shownIndex(), 1);
    EXPECT_TRUE (followTempo.getToggleState());
    // Showing another transition must not write its values into the one shown before.
    EXPECT_EQ (current().entries[0].transition.bars, 8);

    // Six stems on either side give six rows of curves.
    EXPECT_FALSE (curveOf (inspector, 5, true).isVisible());
    // Only the incoming track of the shown transition gets six stems; the outgoing one keeps its
    // own count, and the larger number decides the rows.
    state.library().edit (current().entries[2].track, [&] (ombrex::Track& t) { t.stemCount = 6; });
    inspector.update();
    EXPECT_EQ (inspector.shownStems(), ombrex::stemList (6));
    EXPECT_TRUE (curveOf (inspector, 5, false).isVisible());
    EXPECT_EQ (curveOf (inspector, 0, true).getHeight(), 28);

    // The last entry has no transition after it.
    controller->selectTransition (current().entries[2].id);
    inspector.update();
    EXPECT_EQ (inspector.shownIndex(), -1);
    EXPECT_FALSE (preset (ombrex::TransitionPreset::blend).isVisible());
}

TEST_F (MixEditorTest, TrackStemInspectorSetsLevelsMutesAndClears)
{
    auto& m = mixOf (2);
    TrackStemInspector inspector (*controller);
    inspector.setSize (340, 760);
    auto& resetAll = uitest::named<LinkButton> (inspector, "Reset all");
    auto& clearDots = uitest::named<LinkButton> (inspector, "Clear all dots");
    auto& split = uitest::named<ChromeButton> (inspector, "Split stems");
    controller->selectTrack (m.entries[1].id);
    inspector.update();
    auto& entry = current().entries[1];
    EXPECT_TRUE (faderOf (inspector, 3).isVisible());
    EXPECT_FALSE (faderOf (inspector, 4).isVisible());
    // No level is stored for this entry yet, and a missing level shows as 1.0 with the pad lit.
    // Reset all is hidden because there is nothing to reset.
    EXPECT_DOUBLE_EQ (faderOf (inspector, 0).getValue(), 1.0);
    EXPECT_TRUE (padOf (inspector, 0).isOn());
    EXPECT_FALSE (resetAll.isVisible());
    EXPECT_TRUE (split.isVisible());

    // A level of 0.004 is stored as 0 and darkens the pad.
    faderOf (inspector, 1).onChange (0.004);
    EXPECT_EQ (entry.stemGains.at (StemKind::drums), 0.0);
    inspector.update();
    EXPECT_FALSE (padOf (inspector, 1).isOn());
    EXPECT_TRUE (resetAll.isVisible());

    // Tapping a pad at 0.6 mutes; tapping again restores full level.
    faderOf (inspector, 2).onChange (0.6);
    // A pad knows just silent and full: any audible level goes to 0, and 0 goes to 1. The 0.6 set
    // before is not remembered.
    padOf (inspector, 2).onClick();
    EXPECT_EQ (entry.stemGains.at (StemKind::bass), 0.0);
    padOf (inspector, 2).onClick();
    EXPECT_EQ (entry.stemGains.at (StemKind::bass), 1.0);
    // A stem without a stored level counts as audible.
    padOf (inspector, 0).onClick();
    EXPECT_EQ (entry.stemGains.at (StemKind::vocals), 0.0);

    entry.stemGains[StemKind::piano] = 0.3; // not shown, still reset
    resetAll.onClick();
    // Resetting empties the map instead of storing 1.0 for each stem, so a level left on a hidden
    // stem, such as the piano here, goes too.
    EXPECT_TRUE (entry.stemGains.empty());

    // Dots on a stem that is not shown still offer the clear link; effect lanes stay.
    entry.stemAutomation[StemKind::guitar] = ombrex::StemAutomation ({ { 1.0, 0.5 } });
    entry.automation[ombrex::AutoParam::echo] = ombrex::StemAutomation ({ { 1.0, 0.5 } });
    inspector.update();
    EXPECT_TRUE (clearDots.isVisible());
    clearDots.onClick();
    EXPECT_TRUE (entry.stemAutomation.empty());
    // Stem dots and effect lanes live in separate maps, and the link may clear only the first.
    EXPECT_EQ (entry.automation.size(), 1u);

    // Six stems: six faders with 6-pixel gaps.
    state.library().edit (entry.track, [] (ombrex::Track& t) {
        t.stemCount = 6;
        t.stemStatus = ombrex::StemStatus::ready;
    });
    inspector.update();
    EXPECT_FALSE (split.isVisible());
    EXPECT_TRUE (faderOf (inspector, 5).isVisible());
    // The fourth pad is given its stem by update(), so its title must follow the six-stem order.
    EXPECT_EQ (padOf (inspector, 3).getTitleText(), "Guitar");
    // The gap is measured from one fader's right edge to the next one's left edge.
    EXPECT_EQ (faderOf (inspector, 1).getX() - faderOf (inspector, 0).getRight(), 6);

    // The close button returns to the transition with nothing selected.
    uitest::named<juce::Button> (inspector, "Back to the transition").onClick();
    EXPECT_TRUE (controller->selectedEntry().isEmpty());
    EXPECT_TRUE (controller->selectedTransition().isEmpty());
}
