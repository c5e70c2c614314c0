// The stem and effect lanes of expanded timeline blocks: drawing, dot editing,
// the lane menu and the scripted gestures.
#include "mix_ui/MixTimelineView.h"
#include "core/UsageEvents.h"
#include "ui/Theme.h"
#include <cmath>

using Canvas = MixTimelineView::Canvas;

namespace
{
juce::Colour paramColour (ombrex::AutoParam p)
{
    switch (p)
    {
        case ombrex::AutoParam::pan:
            return Theme::transport;
        case ombrex::AutoParam::filter:
            return Theme::deckB;
        case ombrex::AutoParam::echo:
            return Theme::fx;
        case ombrex::AutoParam::reverb:
            return juce::Colour (0xffb48cff);
        case ombrex::AutoParam::crush:
            return Theme::ledRed;
        case ombrex::AutoParam::volume:
        default:
            return juce::Colours::white;
    }
}

/// A parameter's value without dots (and where its dashed line lies).
double referenceValue (ombrex::AutoParam p)
{
    switch (p)
    {
        case ombrex::AutoParam::pan:
        case ombrex::AutoParam::filter:
            return 0.5;
        case ombrex::AutoParam::echo:
        case ombrex::AutoParam::reverb:
        case ombrex::AutoParam::crush:
            return 0.0;
        case ombrex::AutoParam::volume:
        default:
            return 1.0;
    }
}

// Maps 1 to 3 pixels below the lane's top and 0 to 3 pixels above its bottom, so strokes and dots
// at the extremes keep some room. In a 34 pixel lane, 0.5 lies 17 pixels down. editDots and
// simulateDraw use the same 3 pixel inset with a fixed span of 28 pixels, so a change here has to
// be made there too.
float valueY (juce::Rectangle<float> lane, double value)
{
    return lane.getY() + 3.0f + (float) (1.0 - value) * (lane.getHeight() - 6.0f);
}

/** Collects a sampled curve, merging runs of samples at one height into a single
    segment: a long flat run of tiny segments on one scanline makes the rasteriser's
    edge table grow edge by edge. */
struct Polyline
{
    std::vector<juce::Point<float>> points;

    void add (float x, float y)
    {
        const auto n = points.size();
        // Two points at this height must exist already, so a flat run keeps its first point and
        // just its last one slides along. Samples at x = 0, 2, 4 and 6 with equal y become the two
        // points 0 and 6.
        if (n >= 2 && std::abs (points[n - 1].y - y) < 0.01f && std::abs (points[n - 2].y - y) < 0.01f)
            points[n - 1].x = x;
        else
            points.push_back ({ x, y });
    }

    void appendTo (juce::Path& path) const
    {
        for (size_t i = 0; i < points.size(); ++i)
        {
            if (i == 0)
                path.startNewSubPath (points[i]);
            else
                path.lineTo (points[i]);
        }
    }
};
}

// Lane numbers run through the stem lanes first and then the parameter lanes. A bad item or lane
// gives the same empty list as a lane without dots, so callers can't tell these cases apart. The
// result is a copy that can be edited freely.
std::vector<ombrex::StemAutomation::Point> Canvas::dotsOf (int i, int k) const
{
    if (i < 0 || i >= (int) tl.items().size() || k < 0)
        return {};
    const auto& item = tl.items()[(size_t) i];
    const auto& stems = stemLanes[(size_t) i];
    if (k < (int) stems.size())
    {
        const auto lane = item.stemAutomation.find (stems[(size_t) k]);
        return lane == item.stemAutomation.end() ? std::vector<ombrex::StemAutomation::Point> {} : lane->second.points;
    }
    if (const auto p = paramOf (i, k))
    {
        const auto lane = item.automation.find (*p);
        return lane == item.automation.end() ? std::vector<ombrex::StemAutomation::Point> {} : lane->second.points;
    }
    return {};
}

// Returns how far the neighbouring transitions turn a stem down at a timeline bar. Transition i -
// 1 leads into item i and transition i leads out of it. Where both apply the lower gain counts,
// rather than their product, and the result never exceeds 1.
double Canvas::transitionFactor (int i, ombrex::StemKind stem, double bar) const
{
    double factor = 1.0;
    // The transition into this item, then the one out of it.
    if (i > 0 && i - 1 < (int) tl.transitions().size())
    {
        const auto& region = tl.transitions()[(size_t) i - 1];
        // The length check prevents a division by zero. Curves take the position as a fraction of
        // the transition: with a start at bar 16 and a length of 8, bar 20 is 0.5. Bars before the
        // start give a negative fraction.
        if (region.bars > 0 && bar < region.startBar + region.bars)
            if (const auto* curve = ombrex::curveFor (region.spec.incoming, stem))
                factor = std::min (factor, curve->gain ((bar - region.startBar) / region.bars));
    }
    if (i < (int) tl.transitions().size())
    {
        const auto& region = tl.transitions()[(size_t) i];
        // Has no upper bound, so past the end of the transition the outgoing curve is still asked,
        // with a fraction above 1.
        if (region.bars > 0 && bar >= region.startBar)
            if (const auto* curve = ombrex::curveFor (region.spec.outgoing, stem))
                factor = std::min (factor, curve->gain ((bar - region.startBar) / region.bars));
    }
    return factor;
}

// Draws the level that results from the stem gain, the dots and the transitions, and on top of it
// the line through the dots. The caller must pass a valid item and a stem lane, since neither
// index is checked here.
void Canvas::paintStemLane (juce::Graphics& g, int i, int k, juce::Rectangle<float> inner, juce::Rectangle<int> clip)
{
    const auto& item = tl.items()[(size_t) i];
    const auto stem = stemLanes[(size_t) i][(size_t) k];
    const auto colour = Theme::stem ((int) stem);
    const auto lane = stemLaneRect (i, k);
    g.setColour (colour.withAlpha ((juce::uint8) 0x1a));
    g.fillRoundedRectangle (lane, 4.0f);

    const bool editingThis = editing && editItem == i && editLane == k;
    // During an edit the dots live in `working` and reach the entry on release, so the edited lane
    // has to draw from there.
    const ombrex::StemAutomation dots = editingThis ? working : ombrex::StemAutomation (dotsOf (i, k));
    const auto level = item.stemGains.count (stem) > 0 ? item.stemGains.at (stem) : 1.0;

    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (juce::Rectangle<float> (inner.getX(), lane.getY() - 1.0f, inner.getWidth(), lane.getHeight() + 2.0f)
                            .getSmallestIntegerContainer());
    // One sample per 2 pixels, so a 400 pixel wide block takes 200 steps. The minimum of 1 avoids
    // a division by zero on very narrow blocks.
    const int n = std::max (1, (int) (inner.getWidth() * 0.5f));
    Polyline samples;
    for (int j = 0; j <= n; ++j)
    {
        const double t = (double) j / n * item.lengthBars;
        const double bar = item.startBar + t;
        const float x = xOf (bar);
        // Samples outside the repainted area are skipped to save work. The margin of 4 pixels lets
        // the curve run past the edge, so no gap shows where a partial repaint ends.
        if (x < (float) clip.getX() - 4.0f || x > (float) clip.getRight() + 4.0f)
            continue;
        // Dots count bars from the start of the item, while transitions use timeline bars, hence
        // `t` for one and `bar` for the other. Without a dot value the factor is 1.
        const double value = level * dots.gain (t).value_or (1.0) * transitionFactor (i, stem, bar);
        samples.add (x, valueY (lane, value));
    }
    juce::Path curve;
    samples.appendTo (curve);
    // With dots present the resulting curve fades into the background, because the dots' own line
    // follows in full colour.
    g.setColour (dots.points.empty() ? colour : colour.withAlpha (0.45f));
    g.strokePath (curve, juce::PathStrokeType (1.5f));

    if (! dots.points.empty())
    {
        juce::Path line;
        // The line runs flat from the block's left edge to the first dot, and flat again from the
        // last dot to the right edge.
        line.startNewSubPath (inner.getX(), valueY (lane, dots.points.front().gain));
        for (const auto& d : dots.points)
            line.lineTo (xOf (item.startBar + d.bar), valueY (lane, d.gain));
        line.lineTo (inner.getRight(), valueY (lane, dots.points.back().gain));
        g.setColour (colour);
        g.strokePath (line, juce::PathStrokeType (2.0f));
        for (size_t d = 0; d < dots.points.size(); ++d)
        {
            // The dot being dragged is drawn larger than the others.
            const float radius = editingThis && draggingDot && (int) d == draggedDot ? 5.0f : 3.5f;
            const auto circle =
                juce::Rectangle<float> (radius * 2.0f, radius * 2.0f)
                    .withCentre ({ xOf (item.startBar + dots.points[d].bar), valueY (lane, dots.points[d].gain) });
            g.setColour (colour);
            g.fillEllipse (circle);
            g.setColour (juce::Colours::white);
            g.drawEllipse (circle, 1.2f);
        }
    }
    g.setColour (colour);
    g.setFont (Theme::font (8.0f, Theme::ExtraBold));
    g.drawText (juce::String (ombrex::stemShortName (stem)).toUpperCase(),
                juce::Rectangle<float> (inner.getX() + 4.0f, lane.getY(), inner.getWidth() - 4.0f, lane.getHeight()),
                juce::Justification::centredLeft, false);
}

// Unlike a stem lane, this one shows the plain parameter value, without stem gains or transitions,
// and fills the area between curve and reference line. `k` must belong to a parameter lane,
// because the result of paramOf is dereferenced unchecked.
void Canvas::paintParamLane (juce::Graphics& g, int i, int k, juce::Rectangle<float> inner, juce::Rectangle<int> clip)
{
    const auto& item = tl.items()[(size_t) i];
    const auto param = *paramOf (i, k);
    const auto colour = paramColour (param);
    const auto lane = stemLaneRect (i, k);
    g.setColour (colour.withAlpha ((juce::uint8) 0x14));
    g.fillRoundedRectangle (lane, 4.0f);

    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (juce::Rectangle<float> (inner.getX(), lane.getY() - 1.0f, inner.getWidth(), lane.getHeight() + 2.0f)
                            .getSmallestIntegerContainer());
    const double reference = referenceValue (param);
    const float refY = valueY (lane, reference);
    {
        juce::Path ref, dashed;
        ref.startNewSubPath (inner.getX(), refY);
        ref.lineTo (inner.getRight(), refY);
        const float dashes[] { 3.0f, 4.0f };
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, ref, dashes, 2);
        g.setColour (colour.withAlpha ((juce::uint8) 0x4c));
        g.fillPath (dashed);
    }

    const bool editingThis = editing && editItem == i && editLane == k;
    const ombrex::StemAutomation dots = editingThis ? working : ombrex::StemAutomation (dotsOf (i, k));
    if (! dots.points.empty())
    {
        const int n = std::max (1, (int) (inner.getWidth() * 0.5f));
        Polyline samples;
        for (int j = 0; j <= n; ++j)
        {
            const double t = (double) j / n * item.lengthBars;
            const float x = xOf (item.startBar + t);
            if (x < (float) clip.getX() - 4.0f || x > (float) clip.getRight() + 4.0f)
                continue;
            // Before the first dot the parameter rests at its reference, where a stem lane extends
            // its first dot to the left. A pan lane whose first dot is at bar 4 stays at 0.5 until
            // then.
            const double value = t < dots.points.front().bar ? reference : dots.gain (t).value_or (reference);
            samples.add (x, valueY (lane, value));
        }
        // The samples can be empty although there are dots, when the block lies outside the
        // repainted area; front() and back() would then be invalid.
        if (! samples.points.empty())
        {
            juce::Path path, area;
            samples.appendTo (path);
            // The outline starts and ends on the reference line, so values below it are filled
            // just like values above it.
            area.startNewSubPath (samples.points.front().x, refY);
            for (const auto& p : samples.points)
                area.lineTo (p);
            area.lineTo (samples.points.back().x, refY);
            area.closeSubPath();
            g.setColour (colour.withAlpha (param == ombrex::AutoParam::volume ? 0.12f : 0.2f));
            g.fillPath (area);
            g.setColour (colour);
            g.strokePath (path, juce::PathStrokeType (2.0f));
        }
        for (size_t d = 0; d < dots.points.size(); ++d)
        {
            const float radius = editingThis && draggingDot && (int) d == draggedDot ? 5.0f : 3.5f;
            const auto circle =
                juce::Rectangle<float> (radius * 2.0f, radius * 2.0f)
                    .withCentre ({ xOf (item.startBar + dots.points[d].bar), valueY (lane, dots.points[d].gain) });
            g.setColour (colour);
            g.fillEllipse (circle);
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
            g.drawEllipse (circle, 1.2f);
        }
    }

    const auto labelFont = Theme::font (8.0f, Theme::ExtraBold);
    const auto label = laneName (i, k).toUpperCase();
    g.setColour (colour);
    g.setFont (labelFont);
    g.drawText (label, juce::Rectangle<float> (inner.getX() + 4.0f, lane.getY() + 1.0f, inner.getWidth() - 4.0f, 11.0f),
                juce::Justification::centredLeft, false);
    // These two rest in the middle, so the lane gets a label for each direction: values above 0.5
    // lean to R or HP, values below it to L or LP.
    if (param == ombrex::AutoParam::pan || param == ombrex::AutoParam::filter)
    {
        const float x = inner.getX() + 4.0f + labelFont.getStringWidthFloat (label) + 8.0f;
        const bool pan = param == ombrex::AutoParam::pan;
        g.setColour (colour.withAlpha ((juce::uint8) 0xb2));
        g.setFont (Theme::font (7.0f, Theme::ExtraBold));
        g.drawText (pan ? "R" : "HP", juce::Rectangle<float> (x, lane.getY() + 1.0f, 20.0f, 11.0f),
                    juce::Justification::centredLeft, false);
        g.drawText (pan ? "L" : "LP", juce::Rectangle<float> (x, lane.getBottom() - 11.0f, 20.0f, 10.0f),
                    juce::Justification::centredLeft, false);
    }
}

//==============================================================================
void Canvas::editDots (const juce::MouseEvent& e, bool finish)
{
    if (dotsDone)
        return;
    // Once an edit runs, it stays with the lane it began in, wherever the pointer goes.
    const int i = editing ? editItem : pressed.index;
    const int k = editing ? editLane : pressed.lane;
    if (i < 0 || i >= (int) tl.items().size())
        return;
    const auto lane = stemLaneRect (i, k);
    if (lane.isEmpty())
        return;

    const auto& item = tl.items()[(size_t) i];
    const double px = controller.pixelsPerBar();
    const auto r = blockRect (i);
    // The step is a quarter bar, or 1/64 bar with Ctrl, multiplied until it spans at least 16
    // pixels. At 24 pixels per bar 16 / 24 / 0.25 = 2.67 rounds up to 3, a step of 0.75 bars. The
    // 1e-9 keeps an exact fit, such as 64 pixels per bar, at 1 instead of letting rounding noise
    // push it to 2.
    const double base = e.mods.isCtrlDown() ? 1.0 / 64.0 : 0.25;
    const double m = std::ceil (16.0 / px / base - 1e-9);
    const double step = m > 1.0 ? base * m : base;
    const double u = juce::jlimit (0.0, item.lengthBars, (e.position.x - r.getX()) / px);
    // The inverse of valueY for a 34 pixel lane: a pointer 17 pixels below the top gives 1 - 14 /
    // 28 = 0.5.
    const double g = juce::jlimit (0.0, 1.0, 1.0 - (e.position.y - lane.getY() - 3.0) / 28.0);
    // Snapping follows the item's beat grid, which need not start at the block's left edge. With
    // an offset of 0.1 and a step of 0.25, a pointer at 0.7 snaps to 0.6. The clamp that follows
    // can put a dot at the very end of the block, off the grid.
    const double o = item.gridBar - item.startBar;
    const double b = juce::jlimit (0.0, item.lengthBars, std::round ((u - o) / step) * step + o);
    // Slightly less than a step, so that dots on the neighbouring steps stay outside it.
    const double radius = step * 0.999;

    if (! editing)
    {
        auto dots = ombrex::StemAutomation (dotsOf (i, k));
        int found = -1;
        // Distances are scaled so that 1 is the edge of an ellipse reaching 7 pixels sideways and
        // 7/34 of the gain range up and down. Starting at 1 rejects dots outside it. The unsnapped
        // position `u` is used, since the pointer has to be near the dot itself and not near a
        // grid step.
        double best = 1.0;
        for (size_t d = 0; d < dots.points.size(); ++d)
        {
            const double dg = (dots.points[d].gain - g) / (7.0 / 34.0);
            const double db = (dots.points[d].bar - u) / (7.0 / px);
            const double dist = dg * dg + db * db;
            if (dist <= best && (found < 0 || dist < best))
            {
                best = dist;
                found = (int) d;
            }
        }
        // Alt deletes the dot that was hit and does nothing elsewhere. `dotsDone` then makes the
        // remaining drag and release events of this gesture do nothing.
        if (e.mods.isAltDown())
        {
            if (found >= 0)
            {
                dots.points.erase (dots.points.begin() + found);
                commitDots (i, k, dots.points);
            }
            dotsDone = true;
            return;
        }
        editing = true;
        editItem = i;
        editLane = k;
        draggingDot = true;
        // Grabbing an existing dot leaves it in place until the next event. On an empty spot a new
        // dot is set at once and the gesture becomes a freehand stroke.
        if (found >= 0)
        {
            draggedDot = found;
            drawing = false;
        }
        else
        {
            draggedDot = dots.draw (b, g, radius);
            drawing = true;
            lastDrawnBar = b;
        }
        working = std::move (dots);
    }
    else if (draggingDot)
    {
        // A stroke that reaches a new step replaces the dots it swept over, even if the pointer
        // jumped several steps. The 1e-6 margins spare the dots at both ends. While the snapped
        // bar stays the same, the branch below just adjusts the current dot.
        if (drawing && std::abs (b - lastDrawnBar) > 1e-9)
        {
            const double lo = std::min (b, lastDrawnBar) + 1e-6;
            const double hi = std::max (b, lastDrawnBar) - 1e-6;
            auto& pts = working.points;
            pts.erase (std::remove_if (pts.begin(), pts.end(), [&] (const auto& p) { return p.bar > lo && p.bar < hi; }),
                       pts.end());
            draggedDot = working.draw (b, g, radius);
            lastDrawnBar = b;
        }
        else
        {
            working.move (draggedDot, b, g, radius);
        }
    }

    if (! finish)
    {
        repaint (r.getSmallestIntegerContainer());
        return;
    }
    // The edit state is cleared before the commit, so a repaint triggered by it reads the stored
    // dots instead of an emptied `working`.
    auto list = std::move (working.points);
    working = {};
    editing = draggingDot = drawing = false;
    commitDots (i, k, list);
}

// Replaces the dots of one lane with the given list; an empty list clears the lane. It selects the
// track afterwards and reports the edit to the controller.
void Canvas::commitDots (int i, int k, const std::vector<ombrex::StemAutomation::Point>& dots)
{
    auto* entry = entryOf (i);
    if (entry == nullptr || k < 0 || k >= (int) (stemLanes[(size_t) i].size() + paramLanes[(size_t) i].size()))
        return;
    const auto& stems = stemLanes[(size_t) i];
    if (k < (int) stems.size())
    {
        auto lanes = entry->stemAutomation;
        lanes[stems[(size_t) k]] = ombrex::StemAutomation (dots);
        entry->setAutomation (lanes);
    }
    else if (const auto param = paramOf (i, k))
    {
        // Clearing a lane is not counted as drawing.
        if (! dots.empty())
        {
            juce::NamedValueSet values;
            values.set ("lane", juce::String (ombrex::autoParamRawValue (*param)));
            Analytics::event ("automation_draw", values);
        }
        auto lanes = entry->automation;
        lanes[*param] = ombrex::StemAutomation (dots);
        // Refilled from the copy without the empty lanes, so a parameter without dots has no key
        // in the map.
        entry->automation.clear();
        for (auto& [p, lane] : lanes)
            if (! lane.points.empty())
                entry->automation[p] = std::move (lane);
    }
    const auto id = entry->id;
    controller.selectTrack (id);
    controller.edited();
}

// Changes which lanes are shown and leaves the dots alone, so hiding a lane does not delete its
// automation here. Showing one also expands the block, as the lane would otherwise stay out of
// sight.
void Canvas::toggleParam (int i, ombrex::AutoParam param)
{
    if (i < 0 || i >= (int) tl.items().size())
        return;
    const auto id = tl.items()[(size_t) i].entryId;
    auto shown = controller.paramsShown (id);
    const bool adding = shown.count (param) == 0;
    if (adding)
        shown.insert (param);
    else
        shown.erase (param);
    controller.setParamsShown (id, shown);
    if (adding)
        controller.expand (id);
    controller.changed();
}

juce::PopupMenu Canvas::laneMenu (int i, int k)
{
    juce::PopupMenu menu;
    const bool hasDots = ! dotsOf (i, k).empty();
    const auto param = paramOf (i, k);
    // An empty menu tells the caller to show nothing. Stem lanes get a menu when they have dots to
    // clear; parameter lanes can also be hidden, so theirs appears without dots too, with the
    // clear entry disabled.
    if (laneName (i, k).isEmpty() || (! param && ! hasDots))
        return menu;
    // The menu is shown asynchronously, and the canvas may be gone by the time an entry is picked.
    juce::Component::SafePointer<Canvas> self (this);
    menu.addItem ("Clear " + laneName (i, k) + " dots", hasDots, false, [self, i, k] {
        if (self != nullptr)
            self->commitDots (i, k, {});
    });
    if (param)
        menu.addItem ("Hide the " + laneName (i, k) + " lane", [self, i, p = *param] {
            if (self != nullptr)
                self->toggleParam (i, p);
        });
    return menu;
}

void Canvas::clearDotsMenu (int i, int k)
{
    auto menu = laneMenu (i, k);
    if (menu.getNumItems() > 0)
        menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition());
}

void Canvas::send (const juce::MouseEvent& e, int type)
{
    switch (type)
    {
        case 0:
            mouseDown (e);
            break;
        case 1:
            mouseDrag (e);
            break;
        default:
            mouseUp (e);
            break;
    }
}

namespace
{
// Builds a single-click event in the component's coordinates. The handlers take their drag
// distance from `down`, so it has to be the position of the press for the whole gesture.
juce::MouseEvent eventAt (juce::Component& c, juce::Point<float> p, juce::Point<float> down, juce::ModifierKeys mods)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, p, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down,
                             now, 1, false);
}
}

// Runs a gesture through the real handlers. Equal points send no drag and so act as a click. Press
// and drag carry the left button in addition to `mods`, while the release carries `mods` alone.
void Canvas::simulate (juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods)
{
    const auto buttons = mods.withFlags (juce::ModifierKeys::leftButtonModifier);
    send (eventAt (*this, from, from, buttons), 0);
    if (from != to)
        send (eventAt (*this, to, from, buttons), 1);
    send (eventAt (*this, to, from, mods), 2);
}

// Addresses the playhead directly, bypassing the canvas's hit test, and keeps y constant so the
// drag is purely horizontal.
void Canvas::simulatePlayheadDrag (float toX)
{
    const auto from = playhead.getBounds().toFloat().getCentre();
    const auto to = juce::Point<float> (toX, from.y);
    const auto buttons = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    playhead.mouseDown (eventAt (*this, from, from, buttons));
    playhead.mouseDrag (eventAt (*this, to, from, buttons));
    playhead.mouseUp (eventAt (*this, to, from, buttons));
}

// Draws a stroke in a lane from bars counted from the block's start and gains from 0 to 1. The
// press still goes through hitAt, so a length handle lying over the first point would take the
// gesture instead.
void Canvas::simulateDraw (int i, int k, double fromBar, double fromGain, double toBar, double toGain, juce::ModifierKeys mods)
{
    const auto lane = stemLaneRect (i, k);
    if (lane.isEmpty())
        return;
    const auto& item = tl.items()[(size_t) i];
    // The inverse of the conversion in editDots. At 20 pixels per bar, with a first bar of 0 and a
    // block starting at bar 8, bar 2 lies at x = 200; a gain of 0.25 lies 24 pixels below the
    // lane's top.
    const auto point = [&] (double bar, double gain) {
        return juce::Point<float> ((float) ((bar + item.startBar - tl.firstBar()) * controller.pixelsPerBar()),
                                   lane.getY() + 3.0f + (float) (1.0 - gain) * 28.0f);
    };
    const auto from = point (fromBar, fromGain);
    const auto to = point (toBar, toGain);
    const auto buttons = mods.withFlags (juce::ModifierKeys::leftButtonModifier);
    send (eventAt (*this, from, from, buttons), 0);
    if (from != to)
        for (int s = 1; s <= 8; ++s)
            send (eventAt (*this, from + (to - from) * ((float) s / 8.0f), from, buttons), 1);
    send (eventAt (*this, to, from, mods), 2);
}
