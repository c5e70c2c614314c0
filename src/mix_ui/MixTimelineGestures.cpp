// Mouse gestures on the timeline canvas: hit test, seek, select, block moves,
// transition lengths, beat-grid drags, lanes, zoom and tooltips.
#include "mix_ui/MixTimelineView.h"
#include <cmath>

using Canvas = MixTimelineView::Canvas;

// Resolves overlaps by testing in priority order: ruler, length handles, flags and lanes of the
// topmost block, transitions, and last the block body. `index` names a transition for handle and
// transition hits, but a timeline item for flags, lanes and blocks. `item` is the block that a
// drag may move, so handles and lanes leave it at -1.
Canvas::Hit Canvas::hitAt (juce::Point<float> p) const
{
    Hit hit;
    if (p.y < rulerHeight)
    {
        hit.kind = HitKind::ruler;
        return hit;
    }
    const auto px = controller.pixelsPerBar();
    const float h = rows[0] + rows[1] + 6.0f;

    // Walks backwards so that the later transition wins where two handles overlap. A handle is a
    // 13 pixel wide, 40 pixel tall zone centred on the transition's right edge.
    for (int t = (int) tl.transitions().size() - 1; t >= 0; --t)
    {
        const auto& region = tl.transitions()[(size_t) t];
        const float right = xOf (region.startBar) + (float) (region.bars * px);
        const float top = rulerHeight + h / 2.0f - 20.0f;
        if (p.x >= right - 6.5f && p.x < right + 6.5f && p.y >= top && p.y < top + 40.0f)
            return Hit { HitKind::lengthHandle, t, -1, -1, 0 };
    }

    int topmost = -1;
    // The last item containing the point wins, so blocks later in the list count as lying on top.
    for (int i = (int) tl.items().size() - 1; i >= 0 && topmost < 0; --i)
        if (blockRect (i).contains (p))
            topmost = i;

    if (topmost >= 0)
    {
        const auto r = blockRect (topmost);
        // Below 20 pixels per bar the flags would crowd together, so just the flag of bar 0 can be
        // grabbed.
        const bool everyBar = px >= 20.0;
        for (const auto& line : gridLines (topmost))
        {
            if (! line.isBar || (line.bar != 0 && ! everyBar))
                continue;
            const float x = xOf (line.position);
            if (p.x >= x - 8.0f && p.x < x + 8.0f && p.y >= r.getY() + 23.0f && p.y < r.getY() + 38.0f)
                return Hit { HitKind::gridFlag, topmost, topmost, -1, line.bar };
        }
        for (int k = 0; k < laneCount (topmost); ++k)
            if (stemLaneRect (topmost, k).contains (p))
                return Hit { HitKind::lane, topmost, -1, k, 0 };
    }

    for (int t = 0; t < (int) tl.transitions().size(); ++t)
    {
        const auto& region = tl.transitions()[(size_t) t];
        const float x = xOf (region.startBar);
        // Over a block, a transition leaves the top 22 pixels to the block so that it can still be
        // grabbed there. The hit also carries the block underneath: a click selects the
        // transition, while a drag moves that block.
        if (p.x >= x && p.x < x + (float) (region.bars * px) && p.y < rulerHeight + h
            && (topmost < 0 || p.y > blockRect (topmost).getY() + 22.0f))
            return Hit { HitKind::transition, t, topmost, -1, 0 };
    }
    if (topmost >= 0)
        return Hit { HitKind::block, topmost, topmost, -1, 0 };
    return hit;
}

void Canvas::mouseMove (const juce::MouseEvent& e)
{
    // Kept for getTooltip, which receives no position of its own.
    lastPointer = e.position;
    switch (hitAt (e.position).kind)
    {
        case HitKind::lengthHandle:
        case HitKind::gridFlag:
            setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
            break;
        case HitKind::ruler:
        case HitKind::transition:
            setMouseCursor (juce::MouseCursor::PointingHandCursor);
            break;
        case HitKind::lane:
            setMouseCursor (juce::MouseCursor::CrosshairCursor);
            break;
        default:
            setMouseCursor (juce::MouseCursor::NormalCursor);
            break;
    }
}

void Canvas::mouseDown (const juce::MouseEvent& e)
{
    // The hit is frozen at the press, and mouseDrag and mouseUp act on it even after the pointer
    // has left the target.
    pressed = hitAt (e.position);
    moved = false;
    const auto px = controller.pixelsPerBar();
    switch (pressed.kind)
    {
        case HitKind::ruler:
            // Canvas x = 0 stands for firstBar(), not bar 0. At 20 pixels per bar with a first bar
            // of -2, x = 100 gives bar 3.
            controller.seek (tl.seconds (e.position.x / px + tl.firstBar()));
            break;
        case HitKind::block:
        case HitKind::gridFlag:
            if (e.mods.isPopupMenu())
            {
                // The item is copied before the press is forgotten. Clearing `pressed` keeps the
                // rest of this gesture from dragging or selecting the block while the menu is
                // open.
                const auto item = pressed.item;
                pressed = {};
                auto menu = blockMenu (item, e.position.x);
                if (menu.getNumItems() > 0)
                    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (
                        juce::Rectangle<int> (e.getScreenPosition(), e.getScreenPosition())));
            }
            else if (pressed.kind == HitKind::gridFlag)
            {
                // A grid drag needs a tempo to turn pixels into seconds. The first beat is stored
                // as it was at the press, so later events measure from a fixed start.
                if (const auto* track = trackOf (pressed.index); track != nullptr && track->bpm)
                    grid = { true, pressed.index, pressed.bar, track->firstBeat, 0.0 };
            }
            break;
        case HitKind::lane:
            if (e.mods.isPopupMenu())
            {
                const auto at = pressed;
                pressed = {};
                clearDotsMenu (at.index, at.lane);
                break;
            }
            // State left by an earlier gesture has to go before editDots runs, because `editing`
            // tells it whether this is the first event. Calling it right away lets a plain click
            // place a dot.
            editing = draggingDot = drawing = false;
            working = {};
            dotsDone = false;
            editDots (e, false);
            break;
        default:
            break;
    }
}

void Canvas::mouseDrag (const juce::MouseEvent& e)
{
    auto* m = controller.mix();
    if (m == nullptr)
        return;
    if (pressed.kind == HitKind::lane)
    {
        editDots (e, false);
        return;
    }
    if (grid.active)
    {
        dragGrid (e, false);
        return;
    }
    const auto px = controller.pixelsPerBar();
    if (pressed.kind == HitKind::ruler)
    {
        // Clamped because a drag can leave the canvas. The inner max keeps the upper limit from
        // falling below the lower one when the timeline is empty.
        const double bar =
            juce::jlimit (tl.firstBar(), std::max (tl.totalBars(), tl.firstBar()), e.position.x / px + tl.firstBar());
        controller.seek (tl.seconds (bar));
        return;
    }

    // The distance runs from the press, not from the previous event, and is then rounded to whole
    // bars: 37 pixels at 24 pixels per bar is 1.54, so 2 bars.
    const double dx = std::round (e.position.x - e.mouseDownPosition.x);
    const int d = (int) std::round (dx / px);
    if (pressed.kind == HitKind::lengthHandle)
    {
        if (pressed.index >= (int) tl.transitions().size())
            return;
        const auto& region = tl.transitions()[(size_t) pressed.index];
        const int index = controller.entryIndex (region.fromId);
        if (index < 0)
            return;
        // Because `d` is the whole distance since the press, it must be added to the length from
        // before the drag. Adding it to an already dragged value would count the movement twice.
        controller.dragTransitionLength (region.fromId, juce::jlimit (1, 64, m->entries[(size_t) index].transition.bars + d));
    }
    else
    {
        // Item 0 cannot be moved, and hits without a block carry -1, so both stop here.
        if (pressed.item < 1 || pressed.item >= (int) tl.items().size())
            return;
        // A dead zone of 3 pixels keeps a shaky click from moving the block. Once `moved` is set,
        // the pointer may come back close to the start and still drag.
        if (! moved && e.position.getDistanceFrom (e.mouseDownPosition) <= 3.0f)
            return;
        const auto id = tl.items()[(size_t) pressed.item].entryId;
        const int index = controller.entryIndex (id);
        if (index < 0)
            return;
        controller.dragBlock (id, m->entries[(size_t) index].offsetBars + d);
    }
    // Tells mouseUp to commit the drag instead of treating the release as a click.
    moved = true;
    rebuild();
    repaint();
    if (onTick)
        onTick();
}

void Canvas::mouseUp (const juce::MouseEvent& e)
{
    auto* m = controller.mix();
    if (m == nullptr)
        return;
    if (pressed.kind == HitKind::lane)
    {
        editDots (e, true);
        return;
    }
    if (grid.active)
    {
        dragGrid (e, true);
        return;
    }
    if (moved)
    {
        moved = false;
        controller.commitDrags();
        return;
    }
    // A release further than 4 pixels from the press is no click, even if nothing was moved, as
    // when item 0 was dragged.
    if (e.position.getDistanceFrom (e.mouseDownPosition) > 4.0f)
        return;
    if ((pressed.kind == HitKind::lengthHandle || pressed.kind == HitKind::transition)
        && pressed.index < (int) tl.transitions().size())
        controller.selectTransition (tl.transitions()[(size_t) pressed.index].fromId);
    else if (pressed.kind == HitKind::block && pressed.item >= 0 && pressed.item < (int) tl.items().size())
        controller.selectTrack (tl.items()[(size_t) pressed.item].entryId);
}

void Canvas::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto hit = hitAt (e.position);
    // On a lane the presses of a double-click already edit dots, so expanding or collapsing the
    // block as well would get in the way.
    if (hit.kind == HitKind::lane || hit.kind == HitKind::lengthHandle)
        return;
    if (hit.kind == HitKind::gridFlag)
    {
        if (const auto* track = trackOf (hit.index))
            controller.resetBeatGrid (track->id);
        return;
    }
    // Searches the blocks directly instead of using the hit, so a double-click on a transition
    // also toggles the block beneath it.
    for (int i = (int) tl.items().size() - 1; i >= 0; --i)
        if (blockRect (i).contains (e.position))
        {
            const auto id = tl.items()[(size_t) i].entryId;
            controller.toggleExpanded (id);
            controller.changed();
            return;
        }
}

// Previews the shift in `grid.offset` while dragging and writes the new first beat on release. A
// track that has lost its tempo in the meantime cancels the drag.
void Canvas::dragGrid (const juce::MouseEvent& e, bool finish)
{
    const auto* track = trackOf (grid.item);
    if (track == nullptr || ! track->bpm || *track->bpm <= 0.0)
    {
        grid = {};
        repaint();
        return;
    }
    // Four beats of 60 seconds per bar: 120 bpm gives 2 seconds. A 30 pixel drag at 60 pixels per
    // bar is then a shift of 1 second.
    const double barSeconds = 240.0 / *track->bpm;
    const double distance = std::round (e.position.x - e.mouseDownPosition.x);
    double shift = distance / controller.pixelsPerBar() * barSeconds;
    if (! e.mods.isCtrlDown())
    {
        // Snapping applies to the dragged flag, not to the first beat. With a first beat at 0.5 s
        // and 2 second bars, flag 4 sits at 8.5 s; an onset at 9.02 s turns a shift of 0.5 into
        // 0.52.
        const double flagTime = grid.startFirstBeat + grid.bar * barSeconds;
        if (const auto onset = ombrex::BeatMarkers::onsetNear (controller.waveform (track->id), flagTime + shift, 0.06))
            shift = *onset - flagTime;
    }
    const bool away = std::abs (distance) > 2.0;
    if (! finish)
    {
        grid.offset = away ? shift : 0.0;
        repaint();
        return;
    }
    // Copied out because resetting `grid` wipes them, and the reset has to happen on each path out
    // of a finished drag.
    const auto item = grid.item;
    const auto start = grid.startFirstBeat;
    grid = {};
    if (std::abs (shift) < 1e-4)
    {
        repaint();
        return;
    }
    // The first beat moves by the nudge and stops at the file's start: reducing it
    // into one bar would move the grid by whole bars under every cue point.
    const auto entryId = tl.items()[(size_t) item].entryId;
    controller.setFirstBeat (track->id, std::max (0.0, start + shift));
    controller.selectTrack (entryId);
}

void Canvas::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.mods.isCtrlDown() && onZoom)
    {
        // The exponent makes equal and opposite wheel steps cancel out: a delta of 0.5 zooms by
        // about 1.68, and -0.5 by its inverse.
        onZoom (std::pow (2.0, wheel.deltaY * 1.5), e.position.x);
        return;
    }
    juce::Component::mouseWheelMove (e, wheel);
}

void Canvas::mouseMagnify (const juce::MouseEvent& e, float scaleFactor)
{
    if (onZoom)
        onZoom (scaleFactor, e.position.x);
}

juce::String Canvas::getTooltip()
{
    const auto hit = hitAt (lastPointer);
    switch (hit.kind)
    {
        case HitKind::ruler:
            return "Click to play from here";
        case HitKind::lengthHandle:
            return "Drag to change the transition length";
        case HitKind::block:
            return hit.index == 0
                ? "Double-click to show stem lanes"
                : juce::String::fromUTF8 ("Drag to move where this track comes in \xc2\xb7 double-click for stem lanes");
        case HitKind::transition:
            return "Click to edit this transition";
        case HitKind::lane:
            return "Click or drag to draw " + laneName (hit.index, hit.lane).toLowerCase()
                + (paramOf (hit.index, hit.lane) ? " automation" : " levels")
                + juce::String::fromUTF8 (" \xc2\xb7 drag a dot to move it \xc2\xb7 Alt+click a dot to delete it \xc2\xb7 "
                                          "right-click to clear \xc2\xb7 hold Ctrl to place between beats");
        case HitKind::gridFlag:
        {
            const auto* track = trackOf (hit.index);
            // Bars count from 0 internally and from 1 in the text, so flag 4 reads "Bar 5".
            juce::String text =
                hit.bar == 0 ? juce::String ("The track's first downbeat. ") : "Bar " + juce::String (hit.bar + 1) + ". ";
            text << "Drag to move the beat grid (snaps to the nearest beat in the audio; hold Ctrl to place it freely)";
            if (track != nullptr && track->detectedFirstBeat)
                text << juce::String::fromUTF8 (" \xc2\xb7 double-click to reset it");
            return text;
        }
        default:
            return {};
    }
}
