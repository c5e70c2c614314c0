/*
 * Draws the app's custom buttons on one shared base, which gives them the hand cursor and the
 * helper that shrinks a pressed shape. Setters store a new look through restyle, and those of the
 * button types return the button, so that calls can be chained. Painting then works from the
 * stored look and the hover and press flags JUCE passes in. The help button and the stepper also
 * act on a click themselves: one opens a web page, the other reports a step up or down.
 */
#include "ui/Buttons.h"
#include "core/Opener.h"
#include "ui/OmbrexSite.h"
#include <cmath>

PressButton::PressButton() : juce::Button ({})
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

PressButton::~PressButton() = default;

// Takes 3.5 percent off each side, so the shape shrinks around its own centre: 100 by 40 becomes
// 93 by 37.2.
juce::Rectangle<float> PressButton::pressedInset (juce::Rectangle<float> r, bool down)
{
    if (! down)
        return r;
    const float dx = r.getWidth() * 0.035f, dy = r.getHeight() * 0.035f;
    return { r.getX() + dx, r.getY() + dy, juce::jmax (0.0f, r.getWidth() - 2 * dx), juce::jmax (0.0f, r.getHeight() - 2 * dy) };
}

//==============================================================================
ChromeButton::ChromeButton (const juce::String& t, std::optional<Icons::Name> i, juce::Colour colour)
    : accent (colour), icon (i), title (t)
{
    juce::Component::setTitle (t);
}

ChromeButton::~ChromeButton() = default;

ChromeButton& ChromeButton::setAccent (juce::Colour c)
{
    restyle (accent, c);
    return *this;
}

ChromeButton& ChromeButton::setIcon (std::optional<Icons::Name> i)
{
    restyle (icon, i);
    return *this;
}

ChromeButton& ChromeButton::setTextHeight (float h)
{
    restyle (textHeight, h);
    return *this;
}

ChromeButton& ChromeButton::setCaps (bool c)
{
    restyle (caps, c);
    return *this;
}

void ChromeButton::setTitle (const juce::String& newTitle)
{
    title = newTitle;
    // This method hides the component's own setTitle, so the call has to be qualified; without
    // that it would call itself without end. The component's title is what accessibility clients
    // read.
    juce::Component::setTitle (newTitle);
    repaint();
}

// Has to match the fonts and the 0.6 pixel letter spacing that paintButton uses, or the centring
// there goes off. In capitals, ten letters add 6 pixels of spacing.
float ChromeButton::textWidth() const
{
    if (caps)
        return Theme::font (textHeight, Theme::ExtraBold).getStringWidthFloat (title.toUpperCase())
            + 0.6f * (float) title.length();
    return Theme::font (textHeight, Theme::SemiBold).getStringWidthFloat (title);
}

// Text 50 pixels wide at height 12 with an icon, not in capitals, gives 50 + 20 + 30 = 100.
// Fractions are rounded up so the text isn't squeezed.
int ChromeButton::idealWidth() const
{
    float w = textWidth();
    if (icon.has_value())
        w += 8 + textHeight;
    w += caps ? 26.0f : 30.0f;
    return (int) std::ceil (w);
}

// Neutral means bright and almost grey: the largest channel is above 204 and the spread is under a
// tenth of it. 230, 225, 215 passes with 0.065; 255, 200, 200 fails with 0.22. The brightness test
// comes first, so the division never meets a zero.
bool ChromeButton::isNeutral (juce::Colour c)
{
    const int m = juce::jmax (c.getRed(), c.getGreen(), c.getBlue());
    const int n = juce::jmin (c.getRed(), c.getGreen(), c.getBlue());
    return (float) m > 0.8f * 255.0f && (float) (m - n) / (float) m < 0.1f;
}

// Picks dark or light content by weighted brightness, in which green counts most. Pure green gives
// 0.83 and gets black; pure red gives 0.49 and gets the theme's text colour.
juce::Colour ChromeButton::contentOn (juce::Colour a)
{
    const float r = a.getFloatRed(), g = a.getFloatGreen(), b = a.getFloatBlue();
    const float perceived = std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
    return perceived > 0.72f ? juce::Colours::black.withAlpha ((juce::uint8) 0xcc) : Theme::textPrimary;
}

void ChromeButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto face = pressedInset (getLocalBounds().toFloat().reduced (1.0f), down);
    const float radius = 7.0f;
    const bool enabled = isEnabled();
    const Theme::DisabledLook look (g, *this);

    juce::Colour content;
    if (isNeutral (accent))
    {
        auto fill = Theme::raised;
        // Pressed is tested before hover, because a pressed button usually has the mouse over it
        // as well.
        if (down)
            fill = Theme::raised.darker (0.2f);
        else if (enabled && over)
            fill = Theme::raisedHigh;
        g.setColour (fill);
        g.fillRoundedRectangle (face, radius);
        g.setColour (enabled && over ? Theme::border.brighter (0.25f) : Theme::border);
        g.drawRoundedRectangle (face.reduced (0.5f), radius, 1.0f);
        content = Theme::textPrimary;
    }
    else
    {
        g.setGradientFill (
            juce::ColourGradient (accent.brighter (0.12f), 0, face.getY(), accent.darker (0.18f), 0, face.getBottom(), false));
        g.fillRoundedRectangle (face, radius);
        if (enabled && over)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1f));
            g.fillRoundedRectangle (face, radius);
        }
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
        g.drawRoundedRectangle (face.reduced (0.5f), radius, 1.0f);
        content = contentOn (accent);
    }
    if (! enabled)
        content = content.withMultipliedAlpha (0.5f);

    const float tw = textWidth();
    const float iconSize = textHeight + 2;
    float textX = face.getCentreX() - tw / 2;
    if (icon.has_value())
    {
        // Without a title the gap goes too, so that a lone icon sits in the centre.
        const float gap = title.isNotEmpty() ? 7.0f : 0.0f;
        // Icon, gap and text are centred as one block: text of 40, an icon of 14 and a gap of 7
        // make 61, so the block starts 30.5 left of the centre and the text 9.5 left of it.
        const float blockX = face.getCentreX() - (tw + iconSize + gap) / 2;
        Icons::draw (g, *icon, { blockX, face.getCentreY() - iconSize / 2, iconSize, iconSize }, content, caps ? 2.0f : 1.6f);
        textX = blockX + iconSize + gap;
    }

    g.setColour (content);
    // Four pixels wider than measured, as slack against clipping; the text is left-aligned, so the
    // slack doesn't move it.
    const juce::Rectangle<float> textArea (textX, face.getY(), tw + 4, face.getHeight());
    if (caps)
    {
        g.setFont (Theme::font (textHeight, Theme::ExtraBold));
        Theme::tracked (g, title.toUpperCase(), textArea, juce::Justification::centredLeft, 0.6f);
    }
    else
    {
        g.setFont (Theme::font (textHeight, Theme::SemiBold));
        g.drawText (title, textArea, juce::Justification::centredLeft, false);
    }
}

//==============================================================================
IconButton::IconButton() = default;
IconButton::~IconButton() = default;

IconButton& IconButton::setIcon (Icons::Name i)
{
    restyle (icon, i);
    return *this;
}

IconButton& IconButton::setIconColour (juce::Colour c)
{
    restyle (colour, c);
    return *this;
}

IconButton& IconButton::setFilled (bool f)
{
    restyle (filled, f);
    return *this;
}

void IconButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto r = pressedInset (getLocalBounds().toFloat(), down);
    const float q = juce::jmin (r.getWidth(), r.getHeight());
    // The largest centred square that fits, so the icon stays undistorted in a wide or tall
    // button.
    const auto square = juce::Rectangle<float> (q, q).withCentre (r.getCentre());
    if (filled)
    {
        // In a square of 32 the disc is 30 wide, and taking 30 percent off each side leaves a
        // glyph of 12.
        const float d = juce::jmax (q - 2, 0.0f);
        const auto disc = juce::Rectangle<float> (d, d).withCentre (square.getCentre());
        g.setColour (over ? colour.brighter (0.2f) : colour);
        g.fillEllipse (disc);
        // The play triangle's weight sits left of the grid centre: nudge it.
        auto glyphArea = disc.reduced (0.3f * d);
        if (icon == Icons::Play)
            glyphArea = glyphArea.translated (1.0f, 0.0f);
        Icons::draw (g, icon, glyphArea, Theme::face, 1.6f);
    }
    else
    {
        Icons::draw (g, icon, square.reduced (0.15f * q), over ? colour.brighter (0.3f) : colour, 1.6f);
    }
}

//==============================================================================
RoundButton::RoundButton() = default;
RoundButton::~RoundButton() = default;

RoundButton& RoundButton::setIcon (Icons::Name i)
{
    restyle (icon, i);
    return *this;
}

RoundButton& RoundButton::setKeyColour (juce::Colour c)
{
    restyle (colour, c);
    return *this;
}

RoundButton& RoundButton::setLit (bool l)
{
    restyle (lit, l);
    return *this;
}

RoundButton& RoundButton::setRing (bool r)
{
    restyle (ring, r);
    return *this;
}

// Painted from back to front, each layer covering part of the one before: glow, black disc, ring,
// coloured disc, highlight, icon.
void RoundButton::paintButton (juce::Graphics& g, bool, bool down)
{
    const auto r = pressedInset (getLocalBounds().toFloat(), down);
    const auto centre = r.getCentre();
    const float q = juce::jmin (r.getWidth(), r.getHeight());
    // Leaves a 3 pixel black rim around the coloured disc: 34 inside an outer circle of 40. A
    // button under 6 pixels gets an empty disc instead of a negative size.
    const float d = juce::jmax (q - 6, 0.0f);
    const auto outer = juce::Rectangle<float> (q, q).withCentre (centre);
    const auto inner = juce::Rectangle<float> (d, d).withCentre (centre);

    if (lit)
    {
        juce::Path glow;
        glow.addEllipse (inner);
        // Drawn before the black disc, which covers the middle and leaves only the halo outside
        // the rim.
        juce::DropShadow (colour.withAlpha ((juce::uint8) 0xe6), 20, {}).drawForPath (g, glow);
    }

    g.setColour (juce::Colours::black);
    g.fillEllipse (outer);

    if (ring)
    {
        g.setColour (colour);
        // The 2.5 pixel line runs half a pixel inside the edge, so it reaches 1.75 pixels inwards
        // and leaves a thin black gap before the coloured disc.
        g.drawEllipse (outer.reduced (0.5f), 2.5f);
    }

    // A radial gradient centred up and to the left, like light from above. Unlit, the colour is
    // more transparent and the black disc below dims it.
    g.setGradientFill (juce::ColourGradient (colour.withAlpha (lit ? 1.0f : 0.85f), inner.getX() + 0.4f * d,
                                             inner.getY() + 0.3f * d, colour.withAlpha (lit ? 0.8f : 0.45f), inner.getRight(),
                                             inner.getBottom(), true));
    g.fillEllipse (inner);

    const auto highlight = inner.reduced (4.0f);
    // At a disc width of 8 or less nothing is left after the reduction, and the highlight is
    // skipped.
    if (! highlight.isEmpty())
    {
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x8c), 0, inner.getY() + 4,
                                                 juce::Colours::white.withAlpha ((juce::uint8) 0), 0, inner.getCentreY(), false));
        g.fillEllipse (highlight);
    }

    const float s = 0.36f * d;
    Icons::draw (g, icon, juce::Rectangle<float> (s, s).withCentre (centre), juce::Colours::black.withAlpha ((juce::uint8) 0xa6),
                 2.2f);
}

//==============================================================================
HelpButton::HelpButton (const juce::String& t)
{
    setTopic (t);
}

HelpButton::~HelpButton() = default;

void HelpButton::setTopic (const juce::String& newTopic)
{
    topic = newTopic;
    setTooltip ("Open help for this screen on the Tamberlo website");
}

juce::String HelpButton::helpAddress() const
{
    // Built anew for each call, so a click opens the topic set last.
    return ombrexSite + "/" + topic;
}

void HelpButton::clicked()
{
    ombrex::openExternally (helpAddress());
}

void HelpButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto r = pressedInset (getLocalBounds().toFloat(), down);
    const auto disc = juce::Rectangle<float> (22, 22).withCentre (r.getCentre());
    g.setColour (juce::Colours::white.withAlpha (over ? 0.16f : 0.08f));
    g.fillEllipse (disc);
    g.setColour (Theme::label);
    g.setFont (Theme::font (14, Theme::SemiBold));
    g.drawText ("?", disc, juce::Justification::centred, false);
}

//==============================================================================
LinkButton::LinkButton() = default;
LinkButton::~LinkButton() = default;

LinkButton& LinkButton::setText (const juce::String& t)
{
    restyle (text, t);
    return *this;
}

LinkButton& LinkButton::setTextColour (juce::Colour c)
{
    restyle (colour, c);
    return *this;
}

LinkButton& LinkButton::setTextHeight (float h)
{
    restyle (textHeight, h);
    return *this;
}

void LinkButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    g.setColour (down ? colour.darker (0.3f) : over ? colour.brighter (0.3f) : colour);
    g.setFont (Theme::font (textHeight, Theme::ExtraBold));
    // Text too long for the button is cut short with an ellipsis.
    g.drawText (text, getLocalBounds().toFloat(), juce::Justification::centredLeft, true);
}

//==============================================================================
Stepper::Stepper() = default;
Stepper::~Stepper() = default;

void Stepper::mouseDown (const juce::MouseEvent& e)
{
    // clicked() gets no mouse position, so the half is remembered here. At a height of 22, y 10
    // steps up and y 11 steps down. It is set before the base class handles the press, because a
    // JUCE button can be set to click on mouse down.
    up = e.y < getHeight() / 2;
    PressButton::mouseDown (e);
}

void Stepper::clicked()
{
    // With no callback set, a click does nothing.
    if (onStep)
        onStep (up ? 1 : -1);
}

void Stepper::paintButton (juce::Graphics& g, bool over, bool)
{
    const auto area = juce::Rectangle<float> (16, 22).withCentre (getLocalBounds().toFloat().getCentre());
    Icons::draw (g, Icons::UpDown, area, over ? juce::Colours::white : Theme::label, 1.8f);
}
