/*
 * Edits a gain curve with the mouse, keeping the committed curve apart from the one being dragged.
 * A drag works on dragCopy, which paint() prefers while it exists; mouseUp() moves it into the
 * committed curve. Deleting and double-clicking change the committed curve directly. All three
 * gestures finish in report(), the one place that calls onChange.
 */
#include "mix_ui/CurveEditor.h"
#include <cmath>

CurveEditor::CurveEditor()
{
    setTooltip (
        juce::String::fromUTF8 ("Drag to shape \xc2\xb7 double-click to add a point \xc2\xb7 Alt+click a point to delete it"));
}

CurveEditor::~CurveEditor() = default;

// Refused while a drag holds a draft, because mouseUp() would overwrite the new points anyway.
// Equal points skip the repaint but still return true.
bool CurveEditor::setCurve (const ombrex::GainCurve& curve)
{
    if (dragCopy)
        return false;
    if (curve.points != shown.points)
    {
        shown = curve;
        repaint();
    }
    return true;
}

juce::Point<float> CurveEditor::toPixels (double x, double gain) const
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    return { w * (float) x, 3.0f + (h - 6.0f) * (float) (1.0 - gain) };
}

// Inverse of toPixels(). The result is not clamped, so a pointer outside the component gives
// values beyond 0 to 1 and the caller has to limit them. The w and h checks avoid dividing by zero
// in a collapsed component.
std::pair<double, double> CurveEditor::fromPixels (juce::Point<float> p) const
{
    const double w = getWidth(), h = getHeight() - 6.0;
    const double x = w <= 1.0 ? p.x : p.x / w;
    const double gain = h <= 1.0 ? 1.0 - (p.y - 3.0) : 1.0 - (p.y - 3.0) / h;
    return { x, gain };
}

// Distance is in curve units, so the reach in pixels depends on the size: at 200 x 46 a limit of
// 0.15 spans 30 px sideways but 6 px vertically. On a tie the lower index wins.
int CurveEditor::nearest (const std::vector<ombrex::GainCurve::Point>& points, juce::Point<float> p, double limit) const
{
    const auto [x, gain] = fromPixels (p);
    int best = -1;
    double bestDistance = 0.0;
    for (size_t i = 0; i < points.size(); ++i)
    {
        const double d = std::hypot (points[i].x - x, points[i].gain - gain);
        if (best < 0 || d < bestDistance)
        {
            best = (int) i;
            bestDistance = d;
        }
    }
    return best >= 0 && bestDistance <= limit ? best : -1;
}

void CurveEditor::report()
{
    repaint();
    if (onChange)
        onChange (shown);
}

void CurveEditor::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void CurveEditor::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void CurveEditor::mouseDown (const juce::MouseEvent& e)
{
    dragCopy.reset();
    dragging = false;
    dragged = -1;
    if (! e.mods.isAltDown())
        return;
    const int hit = nearest (shown.points, e.position, 0.15);
    if (hit < 0)
        return;
    // End points are never deleted; the click still reports the curve.
    if (hit > 0 && hit < (int) shown.points.size() - 1)
        shown.points.erase (shown.points.begin() + hit);
    report();
}

void CurveEditor::mouseDrag (const juce::MouseEvent& e)
{
    // Travel that rounds to 0 px, under half a pixel, does not count as a drag, so a slightly
    // shaky click creates no draft and reports nothing.
    if (e.mods.isAltDown() || std::round (e.position.getDistanceFrom (e.mouseDownPosition)) < 1.0)
        return;
    ombrex::GainCurve work (dragCopy ? *dragCopy : shown.points);
    if (! dragging)
    {
        // Looked up at the press position, not the current one, so a fast first movement still
        // grabs the point that was pressed. The index then holds for the whole gesture, since
        // later steps neither add nor remove points.
        dragged = nearest (work.points, e.mouseDownPosition, 0.18);
        if (dragged < 0)
            dragged = work.insert (fromPixels (e.mouseDownPosition).first);
        dragging = true;
    }
    if (dragged < 0 || dragged >= (int) work.points.size())
        return;

    const auto [x, gain] = fromPixels (e.position);
    auto& point = work.points[(size_t) dragged];
    const int last = (int) work.points.size() - 1;
    // The ends keep x at 0 and 1, and an inner point stops at its neighbours, which keeps the
    // points sorted. With points at 0, 0.3, 0.6 and 1, dragging the second to 0.8 leaves it at
    // 0.6.
    if (dragged == 0)
        point.x = 0.0;
    else if (dragged == last)
        point.x = 1.0;
    else
        point.x = juce::jlimit (work.points[(size_t) dragged - 1].x, work.points[(size_t) dragged + 1].x, x);
    point.gain = juce::jlimit (0.0, 1.0, gain);
    // This empties work.points, so point must not be used after it.
    dragCopy = std::move (work.points);
    repaint();
}

void CurveEditor::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    if (! dragCopy)
        return;
    shown.points = std::move (*dragCopy);
    // A moved-from optional still holds a value, so without the reset isDragging() would stay
    // true. It comes before report() so that an onChange handler can already call setCurve().
    dragCopy.reset();
    dragged = -1;
    report();
}

void CurveEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (nearest (shown.points, e.position, 0.12) >= 0)
        return;
    const auto [x, gain] = fromPixels (e.position);
    shown.insert (x, gain);
    report();
}

void CurveEditor::paint (juce::Graphics& g)
{
    const ombrex::GainCurve drawn (dragCopy ? *dragCopy : shown.points);
    g.setColour (juce::Colours::white.withAlpha (hover ? 0.09f : 0.05f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    g.setColour (juce::Colour (0x0fffffff));
    g.fillRect (0.0f, (float) getHeight() / 2.0f, (float) getWidth(), 1.0f);

    juce::Path path;
    // Samples the curve at 61 evenly spaced places, so the line follows gain() itself. A corner
    // between two samples, say at x = 0.51, is drawn slightly cut, while its handle sits at the
    // exact position.
    for (int i = 0; i <= 60; ++i)
    {
        const double x = i / 60.0;
        const auto p = toPixels (x, drawn.gain (x));
        if (i == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (1.6f));

    if (hover || dragging)
        for (size_t i = 0; i < drawn.points.size(); ++i)
        {
            const bool active = dragging && (int) i == dragged;
            const float r = active ? 4.5f : 3.5f;
            g.setColour (active ? juce::Colours::white : colour);
            g.fillEllipse (
                juce::Rectangle<float> (r * 2.0f, r * 2.0f).withCentre (toPixels (drawn.points[i].x, drawn.points[i].gain)));
        }
}
