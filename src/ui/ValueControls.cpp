/*
 * Draws five mouse-driven controls and turns pointer positions into values. A mouse handler
 * converts the position, clamps the result, stores it, repaints and then calls onChange, so a
 * callback that reads the control finds the new value in place. Setters called from code leave
 * onChange alone, except Knob::setValue with notify. The knob drags relative to where the press
 * began, while the faders and the amount bar jump to the pointer. Both faders share drawFaderCap
 * and takeUserValue, and their paint methods must use the same 22 px cap and 11 px margin as
 * faderValueAt and crossfaderValueAt, or the cap drifts from the pointer.
 */
#include "ui/ValueControls.h"
#include "ui/Restyle.h"
#include <cmath>

using ui::restyle;

void drawFaderCap (juce::Graphics& g, juce::Rectangle<float> area, bool horizontalGrip, juce::Colour colour)
{
    juce::Path cap;
    cap.addRoundedRectangle (area, 3.0f);
    // The shadow goes down first so that the cap covers its inner part.
    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x99), 4, { 0, 2 }).drawForPath (g, cap);

    juce::ColourGradient fill (colour.brighter (0.35f), 0, area.getY(), colour.darker (0.45f), 0, area.getBottom(), false);
    // The middle stop keeps the exact cap colour halfway down; without it the middle would be a
    // blend of the bright top and the dark bottom.
    fill.addColour (0.5, colour);
    g.setGradientFill (fill);
    g.fillPath (cap);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xcc));
    const auto grip = horizontalGrip ? juce::Rectangle<float> (18, 2) : juce::Rectangle<float> (2, 18);
    g.fillRect (grip.withCentre (area.getCentre()));
}

//==============================================================================
Knob::Knob (const juce::String& l, juce::Range<double> range) : label (l), minimum (range.getStart()), maximum (range.getEnd())
{
    // Starts at zero when the range holds zero below its maximum, else at the minimum: -12..12
    // starts at 0, 20..20000 at 20, and -10..0 at -10.
    value = (minimum <= 0 && 0 < maximum) ? 0.0 : minimum;
    dragStart = value;
    setTooltip (label + ": drag to turn, double-click to reset");
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

Knob::~Knob() = default;

void Knob::setValue (double newValue, bool notify)
{
    // Clamping comes before the comparison, so a request beyond the end is no change when the knob
    // is already there: in 0..1 at 1, setting 5 neither repaints nor notifies.
    const double v = juce::jlimit (minimum, maximum, newValue);
    if (v == value)
        return;
    value = v;
    repaint();
    if (notify && onChange)
        onChange (value);
}

Knob& Knob::setLabel (const juce::String& l)
{
    restyle (*this, label, l);
    return *this;
}

Knob& Knob::setMaxDiameter (float d)
{
    restyle (*this, maxDiameter, d);
    return *this;
}

Knob& Knob::setAccent (juce::Colour c)
{
    restyle (*this, accent, c);
    return *this;
}

Knob& Knob::setDefaultValue (std::optional<double> v)
{
    // Nothing painted depends on the default, so no repaint is needed. It is stored as given and
    // clamped when a double-click uses it.
    defaultValue = v;
    return *this;
}

void Knob::setValueText (const juce::String& text)
{
    if (text == valueText)
        return;
    valueText = text;
    repaint();
}

namespace
{
constexpr float knobLabelHeight = 12.0f, knobValueHeight = 12.0f;
}

// Places the value line directly above the label, or at the bottom without one. At height 60 with
// a label it starts at 36 and is 12 high; at height 20 it starts at 0 and shrinks to the 8 px the
// label leaves.
juce::Rectangle<float> Knob::valueArea() const
{
    if (valueText.isEmpty())
        return {};
    const float h = (float) getHeight(), below = label.isNotEmpty() ? juce::jmin (h, knobLabelHeight) : 0.0f;
    return { 0.0f, juce::jmax (0.0f, h - below - knobValueHeight), (float) getWidth(), juce::jmin (knobValueHeight, h - below) };
}

void Knob::change (double v)
{
    if (v == value)
        return;
    value = v;
    repaint();
    if (onChange)
        onChange (value);
}

void Knob::mouseDown (const juce::MouseEvent&)
{
    // Later drag events measure their distance from this press, so the value at the press must be
    // kept as their base.
    dragStart = value;
}

void Knob::mouseDrag (const juce::MouseEvent& e)
{
    const double d = e.getDistanceFromDragStartY();
    // Upward distance is negative, hence the minus. In a 0..10 range, a drag that began at 4 and
    // is 30 px up gives 4 + 30 / 150 * 10 = 6. Working from dragStart rather than the current
    // value keeps steps from adding up, and returning to the start point restores the starting
    // value.
    change (juce::jlimit (minimum, maximum, dragStart - d / 150.0 * (maximum - minimum)));
}

void Knob::mouseDoubleClick (const juce::MouseEvent&)
{
    double target = minimum;
    if (defaultValue.has_value())
        target = juce::jlimit (minimum, maximum, *defaultValue);
    else if (minimum <= 0 && 0 < maximum)
        target = 0;
    change (target);
}

void Knob::paint (juce::Graphics& g)
{
    const Theme::DisabledLook look (g, *this);
    const auto bounds = getLocalBounds().toFloat();
    const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    // The label reserves 14 px although its line is 12 high, which leaves a 2 px gap above it.
    const float captions = (label.isNotEmpty() ? 14.0f : 0.0f) + (valueText.isNotEmpty() ? knobValueHeight : 0.0f);
    const float a = juce::jmax (h - captions, 0.0f);
    // The 6 px taken off leave room for the black rim, which is 3 px wider than the dial on every
    // side. At height 60 with both captions, 34 px remain, so the dial is at most 28 wide.
    const float D = juce::jmin (a - 6, w - 6, maxDiameter);
    const juce::Point<float> c (x + w / 2, y + a / 2);
    const double span = maximum - minimum;
    // An empty range would divide by zero, so its pointer rests at the minimum.
    const double proportion = span > 0 ? (value - minimum) / span : 0.0;
    // Angles run clockwise from straight up: proportion 0 is -135 degrees, 0.5 is 0 and 1 is 135.
    const float theta = juce::degreesToRadians ((float) (proportion * 270.0 - 135.0));

    // A very small knob gives a zero or negative diameter; the dial is then skipped, but the
    // captions below are still drawn.
    if (D > 0)
    {
        if (accent.isOpaque())
        {
            // The arc runs 5.5 px outside the dial where there is room: a 34 px dial in a 60 px
            // square gets radius 22.5. Otherwise it stays 1.5 px inside the space, enough for half
            // of the 2.2 px stroke.
            const float R = juce::jmin (juce::jmin (a, w) / 2 - 1.5f, 5.5f + D / 2);
            const juce::PathStrokeType stroke (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
            const float limit = juce::degreesToRadians (135.0f);
            juce::Path track;
            track.addCentredArc (c.x, c.y, R, R, 0, -limit, limit, true);
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
            g.strokePath (track, stroke);

            // A bipolar knob fills from the top in either direction.
            const float start = (minimum < 0 && 0 < maximum) ? 0.0f : -limit;
            // Within about half a degree of the start the arc is left out, as its rounded ends
            // would show as a dot.
            if (std::abs (theta - start) > 0.01f)
            {
                juce::Path arc;
                // The smaller angle goes first, so values left of the top work too: -6 in -12..12
                // fills from -67.5 degrees to 0.
                arc.addCentredArc (c.x, c.y, R, R, 0, juce::jmin (start, theta), juce::jmax (start, theta), true);
                g.setColour (accent);
                g.strokePath (arc, stroke);
            }
        }

        g.setColour (juce::Colours::black);
        g.fillEllipse (juce::Rectangle<float> (D + 6, D + 6).withCentre (c));

        // The radial gradient is centred up and left of the dial's middle, so the light seems to
        // fall from there.
        g.setGradientFill (juce::ColourGradient (Theme::raisedHigh.brighter (0.25f), c.x - D / 2 + 0.35f * D,
                                                 c.y - D / 2 + 0.3f * D, Theme::background, c.x + D / 2, c.y + D / 2, true));
        g.fillEllipse (juce::Rectangle<float> (D, D).withCentre (c));

        juce::Path pointer;
        // The pointer is built pointing straight up, from 0.43 to 0.11 of the diameter above the
        // centre, and then turned about the centre by the value's angle.
        pointer.addRoundedRectangle (c.x - 1.25f, c.y - 0.43f * D, 2.5f, 0.32f * D, 1.25f);
        pointer.applyTransform (juce::AffineTransform::rotation (theta, c.x, c.y));
        g.setColour (juce::Colours::white);
        g.fillPath (pointer);
    }

    if (valueText.isNotEmpty())
    {
        g.setColour (Theme::textPrimary);
        g.setFont (Theme::font (10.0f, Theme::SemiBold));
        g.drawFittedText (valueText, valueArea().toNearestInt(), juce::Justification::centred, 1, 0.85f);
    }
    if (label.isNotEmpty())
    {
        const float lh = juce::jmin (h, knobLabelHeight);
        Theme::silk (g, label, { x, y + h - lh, w, lh }, juce::Justification::centred, Theme::label, 9.0f);
    }
}

//==============================================================================
namespace
{
// The inverse of the cap position in ChannelFader::paint. At height 122 the travel is 100: y 11
// gives 1, y 61 gives 0.5 and y 111 gives 0. Positions in the margins clamp to the ends.
double faderValueAt (float y, int height)
{
    // A control no taller than the cap has no travel; 1 stands in to avoid dividing by zero.
    const float travel = (float) juce::jmax (1, height - 22);
    return juce::jlimit (0.0, 1.0, (double) (1.0f - (y - 11.0f) / travel));
}

// The same mapping sideways over -1..1: at width 122, x 11 gives -1, x 61 gives 0 and x 111 gives
// 1.
double crossfaderValueAt (float x, int width)
{
    const float travel = (float) juce::jmax (1, width - 22);
    return juce::jlimit (-1.0, 1.0, (double) ((x - 11.0f) / travel * 2.0f - 1.0f));
}

/** Takes a value the user chose: stores and repaints it and reports it, only when it changed. */
void takeUserValue (juce::Component& control, double& value, const std::function<void (double)>& onChange, double v)
{
    if (v == value)
        return;
    // This reference is the control's own member, so its getValue agrees with what the callback is
    // told.
    value = v;
    control.repaint();
    if (onChange)
        onChange (value);
}
}

ChannelFader::ChannelFader() = default;
ChannelFader::~ChannelFader() = default;

void ChannelFader::setValue (double v)
{
    restyle (*this, value, v);
}

ChannelFader& ChannelFader::setDefaultValue (std::optional<double> v)
{
    defaultValue = v;
    return *this;
}

ChannelFader& ChannelFader::setCapColour (juce::Colour c)
{
    restyle (*this, capColour, c);
    return *this;
}

ChannelFader& ChannelFader::setTicks (bool t)
{
    restyle (*this, ticks, t);
    return *this;
}

void ChannelFader::mouseDown (const juce::MouseEvent& e)
{
    takeUserValue (*this, value, onChange, faderValueAt (e.position.y, getHeight()));
}

void ChannelFader::mouseDrag (const juce::MouseEvent& e)
{
    mouseDown (e);
}

void ChannelFader::mouseDoubleClick (const juce::MouseEvent&)
{
    // The presses of the double-click have already moved the fader to the pointer, so onChange may
    // report that value before the default.
    if (defaultValue.has_value())
        takeUserValue (*this, value, onChange, juce::jlimit (0.0, 1.0, *defaultValue));
}

void ChannelFader::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    if (ticks)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x2e));
        for (int j = 0; j <= 10; ++j)
        {
            // Ticks mark cap centres, not cap edges: at height 122 they run from 11 to 111, each
            // raised by half its thickness.
            const float y = (float) j * (h - 22) / 10 + 11 - 0.5f;
            const float len = (j == 0 || j == 5 || j == 10) ? 7.0f : 4.0f;
            g.fillRect (0.0f, y, len, 1.0f);
            g.fillRect (w - len, y, len, 1.0f);
        }
    }

    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (w / 2 - 3, 0, 6, h, 3.0f);

    // With ticks, 7 px stay free on each side for the longest ones: at width 40 the cap is 26
    // wide, without ticks 30.
    const float capWidth = juce::jmin (ticks ? w - 14 : w - 4, 30.0f);
    // At height 122 a value of 0.75 puts the top at 25 and the centre at 36, which faderValueAt
    // reads back as 0.75.
    const float top = (float) (1.0 - value) * (h - 22);
    drawFaderCap (g, { w / 2 - capWidth / 2, top, capWidth, 22 }, true, capColour);
}

//==============================================================================
Crossfader::Crossfader() = default;
Crossfader::~Crossfader() = default;

void Crossfader::setValue (double v)
{
    restyle (*this, value, v);
}

Crossfader& Crossfader::setCapColour (juce::Colour c)
{
    restyle (*this, capColour, c);
    return *this;
}

void Crossfader::mouseDown (const juce::MouseEvent& e)
{
    takeUserValue (*this, value, onChange, crossfaderValueAt (e.position.x, getWidth()));
}

void Crossfader::mouseDrag (const juce::MouseEvent& e)
{
    mouseDown (e);
}

void Crossfader::mouseDoubleClick (const juce::MouseEvent&)
{
    // As on the channel fader, the presses come first and may report the pointer's position before
    // the centre.
    takeUserValue (*this, value, onChange, 0.0);
}

void Crossfader::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x40));
    g.fillRect (w / 2 - 0.5f, 0.0f, 1.0f, h);
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (0, h / 2 - 3, w, 6, 3.0f);
    // At width 122 a value of 0.5 gives left 75 and centre 86, which crossfaderValueAt maps back
    // to 0.5.
    const float left = (float) (1.0 + value) / 2 * (w - 22);
    drawFaderCap (g, { left, h / 2 - 15, 22, 30 }, false, capColour);
}

//==============================================================================
Segmented::Segmented (const juce::StringArray& i) : items (i) {}
Segmented::~Segmented() = default;

Segmented& Segmented::setItems (const juce::StringArray& newItems)
{
    restyle (*this, items, newItems);
    return *this;
}

Segmented& Segmented::setSelected (int index)
{
    // An index outside the items, such as -1, matches no segment in paint, so none is highlighted.
    restyle (*this, selected, index);
    return *this;
}

void Segmented::mouseDown (const juce::MouseEvent& e)
{
    // Without items the limits below would be 0 and -1, and without width the division would fail.
    if (items.isEmpty() || getWidth() <= 0)
        return;
    // With three items over 300 px, x 150 gives 1.5 and so segment 1. The right edge gives 3,
    // which is limited to 2.
    const int index = juce::jlimit (0, items.size() - 1, (int) (e.position.x / (float) getWidth() * (float) items.size()));
    if (index == selected)
        return;
    selected = index;
    repaint();
    if (onChange)
        onChange (index);
}

void Segmented::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (Theme::raised);
    g.fillRoundedRectangle (0, 0, w, h, 7.0f);
    g.setColour (Theme::border);
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1, h - 1, 7.0f, 1.0f);

    const float s = w / (float) juce::jmax (items.size(), 1);
    g.setFont (Theme::font (15));
    for (int j = 0; j < items.size(); ++j)
    {
        const float x = (float) j * s;
        if (j == selected)
        {
            g.setColour (Theme::actionRed.withAlpha ((juce::uint8) 0x38));
            g.fillRoundedRectangle (x + 2, 2, juce::jmax (s - 4, 0.0f), juce::jmax (h - 4, 0.0f), 5.5f);
            g.setColour (Theme::actionRed.withAlpha ((juce::uint8) 0xcc));
            g.drawRoundedRectangle (x + 2.5f, 2.5f, juce::jmax (s - 5, 0.0f), juce::jmax (h - 5, 0.0f), 5.5f, 1.2f);
        }
        else if (j > 0 && j != selected + 1)
        {
            // A divider sits on a segment's left edge. The first segment, the selected one and the
            // one after it get none, so no line touches the highlight: of four segments with 1
            // selected, only 3 has one.
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x26));
            g.fillRect (x, 7.0f, 1.0f, h - 14);
        }
        g.setColour (juce::Colours::white);
        g.drawFittedText (items[j], juce::Rectangle<float> (x + 5, 0, juce::jmax (s - 10, 0.0f), h).toNearestInt(),
                          juce::Justification::centred, 1, 0.8f);
    }
}

//==============================================================================
AmountBar::AmountBar() = default;
AmountBar::~AmountBar() = default;

void AmountBar::setValue (double v)
{
    restyle (*this, value, v);
}

AmountBar& AmountBar::setDefaultValue (double v)
{
    defaultValue = v;
    return *this;
}

AmountBar& AmountBar::setActive (bool a)
{
    restyle (*this, active, a);
    return *this;
}

AmountBar& AmountBar::setBarColour (juce::Colour c)
{
    restyle (*this, colour, c);
    return *this;
}

void AmountBar::mouseDown (const juce::MouseEvent& e)
{
    const float span = (float) getWidth() - 2;
    // Maps the width inside the 1 px margins to 0..1: at width 102, x 51 gives 0.5. A bar too
    // narrow for that uses the pixel offset itself, which avoids a zero or negative divisor.
    const float raw = span > 1 ? (e.position.x - 1) / span : e.position.x - 1;
    value = juce::jlimit (0.0, 1.0, (double) raw);
    repaint();
    if (onChange)
        onChange (value);
}

void AmountBar::mouseDoubleClick (const juce::MouseEvent&)
{
    value = defaultValue;
    repaint();
    if (onChange)
        onChange (value);
}

void AmountBar::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float span = juce::jmax (w - 2, 0.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
    g.fillRoundedRectangle (1, h / 2 - 2.5f, span, 5, 2.5f);

    g.setColour (colour.withAlpha (active ? 1.0f : 0.35f));
    // The fill is never narrower than its 5 px height, so its rounded ends keep their shape at
    // value 0.
    g.fillRoundedRectangle (1, h / 2 - 2.5f, juce::jmax ((float) value * (w - 2), 5.0f), 5, 2.5f);

    // Centres the 9 px thumb on the value but keeps it inside the margins: at width 102, 0.5 gives
    // 46.5, while 1 gives 92 instead of 96.5. The inner maximum keeps the limits in order on bars
    // narrower than 11 px.
    const float thumbX = juce::jlimit (1.0f, juce::jmax (1.0f, (w - 2) + 1 - 9), (float) value * (w - 2) + 1 - 4.5f);
    g.setColour (juce::Colours::white.withAlpha (active ? 0.95f : 0.5f));
    g.fillEllipse (thumbX, h / 2 - 4.5f, 9, 9);
}
