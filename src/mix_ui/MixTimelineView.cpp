/*
 * Frames a scrollable mix canvas and keeps its size, scroll position and playhead in step with the
 * controller. A resize or zoom goes through update(), which takes a fresh timeline, sizes the
 * canvas from it and ends in tick(), so the playhead is placed on the new geometry. Zoom and
 * playhead drags come back through callbacks set in the constructor. Drops of tracks are handed to
 * the controller, which holds the mix.
 */
#include "mix_ui/MixTimelineView.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include <cmath>

MixTimelineView::MixTimelineView (AppState& app, MixEditorController& c, ExportSheets& sheets)
    : controller (c), canvasComponent (app, c, sheets)
{
    view.setScrollBarsShown (true, true);
    view.setScrollBarThickness (9);
    // The false keeps ownership here: the canvas is a member, so the viewport must not delete it.
    view.setViewedComponent (&canvasComponent, false);
    addAndMakeVisible (view);
    canvasComponent.onZoom = [this] (double factor, float anchor) { zoom (factor, anchor); };
    canvasComponent.onTick = [this] { tick(); };
    canvasComponent.playhead.onDrag = [this] (float x) {
        const auto& tl = canvasComponent.timelineCopy();
        // With the first bar at -4 and 20 pixels per bar, x = 100 gives 100 / 20 - 4 = bar 1. The
        // inner max keeps the limits in order when the total lies below the first bar.
        const double bar =
            juce::jlimit (tl.firstBar(), std::max (tl.totalBars(), tl.firstBar()), x / controller.pixelsPerBar() + tl.firstBar());
        controller.seek (tl.seconds (bar) - tl.seconds (tl.firstBar()));
        tick();
    };
}

MixTimelineView::~MixTimelineView() = default;

void MixTimelineView::update()
{
    canvasComponent.rebuild();
    const auto size = canvasComponent.wantedSize (view.getMaximumVisibleWidth(), view.getMaximumVisibleHeight());
    // Keeps the canvas's own position, which is the viewport's scroll offset, so a rebuild doesn't
    // jump back to the start.
    canvasComponent.setBounds (canvasComponent.getX(), canvasComponent.getY(), size.getWidth(), size.getHeight());
    canvasComponent.repaint();
    // Drops the cached x so that tick() doesn't return early at an unchanged position.
    lastPlayheadX = -1;
    tick();
}

void MixTimelineView::tick()
{
    const auto& tl = canvasComponent.timelineCopy();
    double seconds = 0.0;
    // A position that belongs to another mix counts as 0 seconds here.
    if (const auto* m = controller.mix(); m != nullptr && controller.positionMix() == m->id)
        seconds = controller.currentSeconds();
    const int x = juce::roundToInt ((tl.bar (seconds) - tl.firstBar()) * controller.pixelsPerBar());
    auto& playhead = canvasComponent.playhead;
    // The height is compared too, since lanes can open or close while x stays the same.
    if (x == lastPlayheadX && playhead.getHeight() == canvasComponent.getHeight())
        return;
    lastPlayheadX = x;
    playhead.setIdle (! controller.isPlaying() && controller.currentSeconds() <= 0.0);
    // The bounds start 4 pixels left of x because paint() draws the thin line at local 4, which
    // puts it at x and leaves margin to grab.
    playhead.setBounds (x - 4, 0, 10, canvasComponent.getHeight());
    playhead.repaint();
}

void MixTimelineView::zoom (double factor, float anchorX)
{
    const double old = controller.pixelsPerBar();
    const double now = juce::jlimit (MixEditorController::minPixelsPerBar, MixEditorController::maxPixelsPerBar, old * factor);
    // At either zoom limit the clamped value equals the old one, so nothing is rebuilt.
    if (std::abs (now - old) < 1e-9)
        return;
    const int viewX = view.getViewPositionX();
    controller.setPixelsPerBar (now);
    controller.changed();
    // The screen refreshes on the change; update here too so the scroll below
    // sees the new canvas width when no screen is listening.
    update();
    // The anchor's new canvas x less its old distance from the view's left edge. With anchor 300,
    // view at 100 and zoom 20 to 40: 600 - 200 = 400, so the anchor is still 200 pixels into the
    // view.
    const int newX = juce::roundToInt (anchorX * now / old - (anchorX - (float) viewX));
    view.setViewPosition (std::max (0, newX), view.getViewPositionY());
}

void MixTimelineView::paint (juce::Graphics& g)
{
    Theme::panel (g, *this, 16.0f);
}

void MixTimelineView::paintOverChildren (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    if (dropHover)
    {
        g.setColour (Theme::deckB);
        // The inset is half the 3 pixel stroke, so the outline isn't cut off at the panel edge.
        g.drawRoundedRectangle (1.5f, 1.5f, std::max (0.0f, w - 3.0f), std::max (0.0f, h - 3.0f), 22.0f, 3.0f);
    }
    if (const auto* m = controller.mix(); m != nullptr && m->entries.empty())
    {
        // 70 is the height of icon and text together: the text starts at 38 and is 32 high.
        const float top = (h - 70.0f) / 2.0f;
        Icons::draw (g, Icons::Plus, juce::Rectangle<float> ((w - 34.0f) / 2.0f, top + 2.0f, 34.0f, 34.0f), Theme::deckB, 2.2f);
        g.setColour (Theme::label);
        g.setFont (Theme::font (14.0f));
        g.drawText ("Add tracks from the browser below, or drag them here", juce::Rectangle<float> (0.0f, top + 38.0f, w, 32.0f),
                    juce::Justification::centred, true);
    }
    g.setColour (Theme::labelDim);
    g.setFont (Theme::font (11.0f));
    const auto area = juce::Rectangle<float> (18.0f, 14.0f, w - 36.0f, h - 28.0f);
    g.drawText (juce::String::fromUTF8 (
                    "Space plays \xc2\xb7 click a track for its stem levels \xc2\xb7 double-click it, then draw on a stem lane "
                    "\xc2\xb7 click a transition to edit curves \xc2\xb7 drag to move or resize"),
                area.withTrimmedTop (std::max (0.0f, area.getHeight() - 14.0f)), juce::Justification::bottomRight, true);
}

void MixTimelineView::resized()
{
    // The extra 14 pixels leave room at the bottom for the hint line that paintOverChildren()
    // draws.
    view.setBounds (12, 12, std::max (0, getWidth() - 24), std::max (0, std::max (0, getHeight() - 24) - 14));
    controller.setViewWidth (view.getMaximumVisibleWidth());
    update();
}

bool MixTimelineView::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString().startsWith ("track:");
}

void MixTimelineView::itemDragEnter (const SourceDetails&)
{
    dropHover = true;
    repaint();
}

void MixTimelineView::itemDragExit (const SourceDetails&)
{
    dropHover = false;
    repaint();
}

void MixTimelineView::itemDropped (const SourceDetails& details)
{
    // Cleared here as well, because a drop need not be followed by itemDragExit().
    dropHover = false;
    repaint();
    // "track:a,b" becomes the two entries a and b.
    const auto text = details.description.toString().fromFirstOccurrenceOf ("track:", false, false);
    controller.addTracks (juce::StringArray::fromTokens (text, ",", {}));
}

//==============================================================================
MixTimelineView::Playhead::Playhead()
{
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    setTooltip ("Drag to move through the mix");
}

MixTimelineView::Playhead::~Playhead() = default;

void MixTimelineView::Playhead::mouseDown (const juce::MouseEvent& e)
{
    dragging = true;
    // A press counts as a drag, so a plain click already seeks.
    mouseDrag (e);
}

void MixTimelineView::Playhead::mouseDrag (const juce::MouseEvent& e)
{
    // Measured in the parent, because the playhead moves under the pointer during the drag and its
    // local x would shift with it.
    if (onDrag && getParentComponent() != nullptr)
        onDrag (e.getEventRelativeTo (getParentComponent()).position.x);
}

void MixTimelineView::Playhead::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    repaint();
}

void MixTimelineView::Playhead::paint (juce::Graphics& g)
{
    const auto h = (float) getHeight();
    if (dragging || isMouseOver())
    {
        g.setColour (Theme::ledRed);
        g.fillRect (3.0f, 0.0f, 4.0f, h);
        g.fillEllipse (0.0f, 5.0f, 10.0f, 10.0f);
    }
    else if (idle)
    {
        g.setColour (Theme::ledRed.withAlpha (0.35f));
        g.fillRect (4.0f, 0.0f, 2.0f, h);
    }
    else
    {
        g.setColour (Theme::ledRed.withAlpha ((juce::uint8) 0x59));
        g.fillRect (2.0f, 0.0f, 6.0f, h);
        g.setColour (Theme::ledRed);
        g.fillRect (4.0f, 0.0f, 2.0f, h);
    }
}
