/*
 * Paints two kinds of deck button, a wide transport key and a performance pad, from style values
 * their owner sets. The setters pass each value through restyle and return the button, so calls
 * can be chained. Painting caches nothing: paintButton works out sizes, fonts and colours afresh
 * from the stored fields and the hover and press flags. Both paint from back to front, with glow
 * first, then face, outline and content, so the order of the drawing calls matters.
 */
#include "ui/TransportButtons.h"

// The colour given here becomes the accent, which fills a strong unlit key and tints the ring. A
// lit key is filled with litColour instead, which stays Theme::deckA until setLitColour is called.
TransportButton::TransportButton (const juce::String& t, Icons::Name i, juce::Colour colour)
    : title (t), icon (i), accent (colour)
{
    // setTitleText changes just the painted title and leaves this one alone, so a key whose
    // caption changes keeps its name for screen readers and scripts.
    setTitle (t);
}

TransportButton::~TransportButton() = default;

TransportButton& TransportButton::setTitleText (const juce::String& v)
{
    restyle (title, v);
    return *this;
}

TransportButton& TransportButton::setIcon (Icons::Name v)
{
    restyle (icon, v);
    return *this;
}

TransportButton& TransportButton::setAccent (juce::Colour v)
{
    restyle (accent, v);
    return *this;
}

TransportButton& TransportButton::setLitColour (juce::Colour v)
{
    restyle (litColour, v);
    return *this;
}

TransportButton& TransportButton::setLit (bool v)
{
    restyle (lit, v);
    return *this;
}

TransportButton& TransportButton::setStrong (bool v)
{
    restyle (strong, v);
    return *this;
}

TransportButton& TransportButton::setRing (bool v)
{
    restyle (ring, v);
    return *this;
}

TransportButton& TransportButton::setShowIcon (bool v)
{
    restyle (showIcon, v);
    return *this;
}

TransportButton& TransportButton::setMenuChevron (bool v)
{
    restyle (menuChevron, v);
    return *this;
}

// The icon, the gaps and the chevron are sized from this height too, so the whole content scales
// with it.
TransportButton& TransportButton::setTextHeight (float v)
{
    restyle (textHeight, v);
    return *this;
}

// The face is chosen in order: lit wins over strong, and strong over the plain raised key. Each
// branch also sets content, the colour later used for icon, title and chevron, so a new branch has
// to set it as well.
void TransportButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    // This must be a named local made before the first drawing call, since its effect lasts until
    // it is destroyed at the end of the paint.
    const Theme::DisabledLook look (g, *this);
    const auto b = getLocalBounds().toFloat();
    const auto r = pressedInset ({ b.getX() + 0.5f, b.getY() + 0.5f, b.getWidth() - 1, b.getHeight() - 1 }, down);
    // Corners are 28% of the height, capped at 9: a 25 px high face gets 7, a 40 px one gets 9
    // rather than 11.2.
    const float k = juce::jmin (0.28f * r.getHeight(), 9.0f);
    const auto ink = juce::Colours::black.withAlpha ((juce::uint8) 0xd1);

    juce::Colour content;
    if (lit)
    {
        const auto base = strong ? litColour.brighter (0.15f) : litColour;
        if (strong)
        {
            juce::Path glow;
            // The glow's shape lies 2 px inside the face, and the limits at 0 keep a tiny key from
            // giving it a negative size.
            glow.addRoundedRectangle (r.getX() + 2, r.getY() + 2, juce::jmax (r.getWidth() - 4, 0.0f),
                                      juce::jmax (r.getHeight() - 4, 0.0f), k);
            juce::DropShadow (litColour.withAlpha ((juce::uint8) 0x8c), 14, {}).drawForPath (g, glow);
        }
        g.setGradientFill (
            juce::ColourGradient (base.brighter (0.12f), 0, r.getY(), base.darker (0.2f), 0, r.getBottom(), false));
        g.fillRoundedRectangle (r, k);
        if (over)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1f));
            g.fillRoundedRectangle (r, k);
        }
        content = ink;
    }
    else if (strong)
    {
        g.setColour (accent);
        g.fillRoundedRectangle (r, k);
        content = ink;
    }
    else
    {
        g.setColour (over ? Theme::raisedHigh : Theme::raised);
        g.fillRoundedRectangle (r, k);
        g.setColour (over ? Theme::border.brighter (0.25f) : Theme::border);
        g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, r.getWidth() - 1, r.getHeight() - 1, k, 1.0f);
        content = Theme::textPrimary;
    }

    // Drawn after the face, so it shows on lit and unlit keys alike.
    if (ring)
    {
        g.setColour (accent.brighter (0.3f));
        g.drawRoundedRectangle (r.getX() + 1, r.getY() + 1, r.getWidth() - 2, r.getHeight() - 2, k, 2.2f);
    }

    const float f = textHeight;
    const auto upper = title.toUpperCase();
    const auto font = Theme::font (f, Theme::ExtraBold);
    const float t = 0.08f * f;
    // One tracking step is counted per character, including the last: "CUE" at height 12 adds 3 x
    // 0.96 = 2.88 px to the plain width.
    const float textWidth = upper.isEmpty() ? 0.0f : font.getStringWidthFloat (upper) + t * (float) upper.length();

    const float iconSize = showIcon ? 1.05f * f : 0.0f;
    const float iconGap = (showIcon && title.isNotEmpty()) ? 0.5f * f : 0.0f;
    const float chevronAllowance = menuChevron ? 0.5f * f + 0.55f * f : 0.0f;
    // Icon, title and chevron are centred as one block. At height 12 with a 30 px title they take
    // 12.6 + 6 + 30 + 12.6 = 61.2 px, so the block starts 30.6 px left of the centre.
    const float blockX = r.getCentreX() - (iconSize + iconGap + textWidth + chevronAllowance) / 2;

    if (showIcon)
        Icons::draw (g, icon, { blockX, r.getCentreY() - iconSize / 2, iconSize, iconSize }, content,
                     juce::jmax (0.16f * f, 1.6f));

    const float textX = blockX + iconSize + iconGap;
    g.setColour (content);
    g.setFont (font);
    Theme::tracked (g, upper, { textX, r.getY(), textWidth + 4, r.getHeight() }, juce::Justification::centredLeft, t);

    if (menuChevron)
    {
        const float d = (title.isNotEmpty() || showIcon) ? 0.5f * f : 0.0f;
        // The chevron is half as high as it is wide: at height 12 it spans 6.6 by 3.3 px.
        const float c = 0.55f * f;
        const float start = textX + textWidth + d;
        const float cy = r.getCentreY();
        juce::Path chevron;
        chevron.startNewSubPath (start, cy - c / 4);
        chevron.lineTo (start + c / 2, cy + c / 4);
        chevron.lineTo (start + c, cy - c / 4);
        g.setColour (content);
        g.strokePath (
            chevron,
            juce::PathStrokeType (juce::jmax (0.22f * c, 1.3f), juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

//==============================================================================
namespace
{
/** ExtraBold at size, shrunk in half-point steps (not below 6) until text fits maxWidth. */
juce::Font fittedTitleFont (const juce::String& text, float size, float maxWidth)
{
    auto font = Theme::font (size, Theme::ExtraBold);
    // Text that is still too wide at 6 is returned at that size, so callers must cope with an
    // overflow.
    while (size > 6.0f && font.getStringWidthFloat (text) > maxWidth)
    {
        size -= 0.5f;
        font = Theme::font (size, Theme::ExtraBold);
    }
    return font;
}
}

PadButton::PadButton (const juce::String& t, juce::Colour c) : title (t), colour (c) {}

PadButton::~PadButton() = default;

PadButton& PadButton::setTitleText (const juce::String& v)
{
    restyle (title, v);
    return *this;
}

PadButton& PadButton::setSecondLine (const juce::String& v)
{
    restyle (secondLine, v);
    return *this;
}

PadButton& PadButton::setPadColour (juce::Colour v)
{
    restyle (colour, v);
    return *this;
}

PadButton& PadButton::setOn (bool v)
{
    restyle (on, v);
    return *this;
}

// The level is stored as given and getLevel() returns it so; strength() does the limiting.
PadButton& PadButton::setLevel (double v)
{
    restyle (level, v);
    return *this;
}

PadButton& PadButton::setLevelDriven (bool v)
{
    restyle (levelDriven, v);
    return *this;
}

PadButton& PadButton::setTextHeight (float v)
{
    restyle (textHeight, v);
    return *this;
}

PadButton& PadButton::setInset (float v)
{
    restyle (inset, v);
    return *this;
}

PadButton& PadButton::setIcon (std::optional<Icons::Name> v)
{
    restyle (icon, v);
    return *this;
}

PadButton& PadButton::setKeyStyle (bool v)
{
    restyle (keyStyle, v);
    return *this;
}

// Exactly 0.5 still gets the light tint; the dark colour starts just above it.
juce::Colour PadButton::contentColour (juce::Colour colour, float strength) noexcept
{
    // Lit, dark on the bright face; unlit, a light tint of the colour, since the colour
    // itself reads poorly on its own dim face (red on dark red).
    return strength > 0.5f ? juce::Colours::black.withAlpha ((juce::uint8) 0xb2)
                           : colour.interpolatedWith (juce::Colours::white, 0.55f);
}

// Being off comes first: an off pad gives 0 even at level 0.8, while an on, level-driven pad at
// level 1.4 gives 1.
double PadButton::strength() const noexcept
{
    if (! on)
        return 0.0;
    return levelDriven ? juce::jlimit (0.0, 1.0, level) : 1.0;
}

void PadButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    const Theme::DisabledLook look (g, *this);
    const auto b = getLocalBounds().toFloat();
    // A pad smaller than twice its inset shrinks to nothing instead of getting a negative size.
    const auto p = pressedInset ({ b.getX() + inset, b.getY() + inset, juce::jmax (0.0f, b.getWidth() - 2 * inset),
                                   juce::jmax (0.0f, b.getHeight() - 2 * inset) },
                                 down);
    const float radius = 9.0f;
    const auto upper = title.toUpperCase();

    // Key style returns early and looks only at on, so level, second line and icon have no effect
    // in it.
    if (keyStyle)
    {
        if (on)
        {
            juce::Path shape;
            shape.addRoundedRectangle (p, radius);
            juce::DropShadow (colour.withAlpha ((juce::uint8) 0x80), 12, {}).drawForPath (g, shape);
            g.setGradientFill (
                juce::ColourGradient (colour.brighter (0.1f), 0, p.getY(), colour.darker (0.35f), 0, p.getBottom(), false));
            g.fillRoundedRectangle (p, radius);
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x33));
            g.drawRoundedRectangle (p.reduced (0.5f), radius, 1.0f);
        }
        else
        {
            g.setGradientFill (juce::ColourGradient (over ? Theme::raisedHigh.brighter (0.08f) : Theme::raisedHigh, 0, p.getY(),
                                                     Theme::raised.darker (0.15f), 0, p.getBottom(), false));
            g.fillRoundedRectangle (p, radius);
            g.setColour (juce::Colours::white.withAlpha (over ? 0.14f : 0.08f));
            g.drawRoundedRectangle (p.reduced (0.5f), radius, 1.0f);
        }
        g.setFont (fittedTitleFont (upper, textHeight, p.getWidth() - 10));
        g.setColour (Theme::textPrimary);
        g.drawText (upper, p, juce::Justification::centred, false);
        return;
    }

    const float s = (float) strength();
    // An off pad keeps 18% of its colour so that it stays recognisable; strength 0.5 gives 0.59
    // and full strength 1.
    const float fillAlpha = 0.82f * s + 0.18f;
    // With an inset below 4 there is too little room around the pad, so the glow is left out.
    if (on && s > 0 && inset >= 4)
    {
        juce::Path shape;
        shape.addRoundedRectangle (p, radius);
        juce::DropShadow (colour.withAlpha (0.85f * s), 18, {}).drawForPath (g, shape);
    }

    g.setColour (colour.withAlpha (fillAlpha));
    g.fillRoundedRectangle (p, radius);

    // The sheen fades out at the pad's centre. It follows on rather than the strength, so an on
    // pad at level 0 still differs from an off one.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (on ? 0.5f : 0.12f), 0, p.getY() + 3,
                                             juce::Colours::white.withAlpha (0.0f), 0, p.getCentreY(), false));
    g.fillRoundedRectangle (p.getX() + 3, p.getY() + 3, juce::jmax (p.getWidth() - 6, 0.0f), juce::jmax (p.getHeight() - 6, 0.0f),
                            7.0f);

    g.setColour (juce::Colours::black);
    // The 2 px line is centred 1 px inside the edge, so it stays within the pad and covers the rim
    // of the face.
    g.drawRoundedRectangle (p.getX() + 1, p.getY() + 1, p.getWidth() - 2, p.getHeight() - 2, radius, 2.0f);

    const auto content = contentColour (colour, s);
    // A second line takes precedence over an icon. It sits above the title, in the upper half, and
    // here the title keeps its own case and is not shrunk to fit.
    if (secondLine.isNotEmpty())
    {
        g.setColour (Theme::labelDim);
        g.setFont (Theme::font (8, Theme::ExtraBold));
        g.drawText (secondLine, p.withHeight (p.getHeight() / 2), juce::Justification::centredBottom, false);
        g.setColour (juce::Colours::white);
        g.setFont (Theme::font (textHeight, Theme::ExtraBold));
        const float top = p.getY() + 0.45f * p.getHeight();
        g.drawText (title, juce::Rectangle<float> (p.getX(), top, p.getWidth(), p.getBottom() - top),
                    juce::Justification::centredTop, false);
    }
    else if (icon.has_value())
    {
        const float side = 0.66f * juce::jmin (p.getWidth(), p.getHeight());
        // The dark colour switches at the same strength as in contentColour, but an unlit icon
        // takes the pad's own colour, not the light tint.
        Icons::draw (g, *icon, juce::Rectangle<float> (side, side).withCentre (p.getCentre()),
                     s > 0.5f ? juce::Colours::black.withAlpha ((juce::uint8) 0xb2) : colour.withAlpha ((juce::uint8) 0xf2),
                     1.8f);
    }
    else
    {
        g.setFont (fittedTitleFont (upper, textHeight, p.getWidth() - 8));
        g.setColour (content);
        g.drawText (upper, p, juce::Justification::centred, false);
    }
}
