/*
 * Draws the deck's text keys and the headphone-cue key, and passes presses on to their owners. The
 * keys keep no lit state of their own: painting asks the owner's predicates and stores the answers
 * it drew. The owner calls refresh, which asks again and repaints only when something differs from
 * the stored picture. Whatever refresh compares must therefore be stored by paintButton, or the
 * key would repaint on every call.
 */
#include "decks_ui/DeckKeys.h"

KeyButton::KeyButton (const juce::String& text, juce::Colour c) : caption (text), colour (c) {}
KeyButton::~KeyButton() = default;

void KeyButton::mouseDown (const juce::MouseEvent& e)
{
    // The press is withheld here just as mouseUp withholds the release, so PressButton does not
    // see half a click. Without a handler the right button goes to the base class.
    if (onRightClick && e.mods.isRightButtonDown())
        return;
    PressButton::mouseDown (e);
}

void KeyButton::mouseUp (const juce::MouseEvent& e)
{
    // JUCE still reports the released button in a mouseUp event's modifiers, so this test works on
    // release.
    if (onRightClick && e.mods.isRightButtonDown())
    {
        onRightClick();
        return;
    }
    PressButton::mouseUp (e);
}

void KeyButton::refresh()
{
    // Font size, tracking and the menu arrow are not compared, so changing one of them alone does
    // not cause a repaint here.
    if (isLit() != shownLit || dimmed != shownDimmed || caption != shownLabel)
        repaint();
}

void KeyButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto r = pressedInset (getLocalBounds().toFloat(), down);
    const float radius = juce::jmin (0.25f * r.getHeight(), 6.0f);
    // Asked once, so the look drawn and the answer stored cannot disagree.
    const bool lit = isLit();
    shownLit = lit;
    shownDimmed = dimmed;
    shownLabel = caption;
    juce::Colour ink;
    if (lit)
    {
        g.setColour (colour);
        g.fillRoundedRectangle (r, radius);
        ink = juce::Colours::black;
    }
    else
    {
        const auto top = over ? Theme::raisedHigh.brighter (0.08f) : Theme::raisedHigh;
        g.setGradientFill (
            juce::ColourGradient (top, r.getX(), r.getY(), Theme::raised.darker (0.15f), r.getX(), r.getBottom(), false));
        g.fillRoundedRectangle (r, radius);
        g.setColour (juce::Colours::white.withAlpha (over ? 0.14f : 0.08f));
        // Half a pixel of inset keeps the one-pixel stroke inside the key; the limits stop a tiny
        // key from getting a negative size.
        g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (0.0f, r.getWidth() - 1.0f),
                                juce::jmax (0.0f, r.getHeight() - 1.0f), radius, 1.0f);
        ink = Theme::textPrimary.withAlpha ((juce::uint8) 0xeb);
    }

    const auto font = Theme::font (fontSize, Theme::ExtraBold);
    g.setFont (font);
    g.setColour (ink);
    auto drawLabel = [&] (juce::Rectangle<float> area, juce::Justification j) {
        if (tracking > 0.0f)
            Theme::tracked (g, caption, area, j, tracking);
        else
            g.drawFittedText (caption, area.toNearestInt(), j, 1, 1.0f);
    };
    if (! menuArrow)
        drawLabel (r, juce::Justification::centred);
    else
    {
        // Label, gap and chevron are centred as one group. At font size 11 the gap and chevron are
        // 6.6 each, so a label 40 wide makes 53.2 and starts 26.6 left of centre.
        const float w = font.getStringWidthFloat (caption) + (float) caption.length() * tracking;
        const float s = 0.6f * fontSize, gap = 0.6f * fontSize;
        const float left = r.getCentreX() - (w + gap + s) / 2.0f;
        // The 2 extra pixels give the label room when its area is rounded to whole pixels. The
        // chevron is placed from w, so they do not move it.
        drawLabel ({ left, r.getY(), w + 2.0f, r.getHeight() }, juce::Justification::centredLeft);
        const float x0 = left + w + gap, cy = r.getCentreY();
        juce::Path chevron;
        chevron.startNewSubPath (x0, cy - s / 4.0f);
        chevron.lineTo (x0 + s / 2.0f, cy + s / 4.0f);
        chevron.lineTo (x0 + s, cy - s / 4.0f);
        g.strokePath (
            chevron,
            juce::PathStrokeType (juce::jmax (0.22f * s, 1.3f), juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    // Drawn last, as a veil of 60% opacity (0x99 of 255), so it mutes the label and chevron along
    // with the face.
    if (dimmed)
    {
        g.setColour (Theme::face.withAlpha ((juce::uint8) 0x99));
        g.fillRoundedRectangle (r, radius);
    }
}

CueKey::CueKey() = default;
CueKey::~CueKey() = default;

void CueKey::refresh()
{
    // The defaults for missing predicates, not on but available, must match those in paintButton.
    if ((onWhen && onWhen()) != shownOn || (! availableWhen || availableWhen()) != shownAvailable)
        repaint();
}

void CueKey::paintButton (juce::Graphics& g, bool, bool down)
{
    const bool on = onWhen && onWhen();
    const bool available = ! availableWhen || availableWhen();
    shownOn = on;
    shownAvailable = available;
    const auto key = pressedInset (getLocalBounds().toFloat(), down);
    // The inset is capped at half of each side, so a very small key's face shrinks to its centre.
    const auto face = key.reduced (juce::jmin (2.0f, key.getWidth() / 2.0f), juce::jmin (2.0f, key.getHeight() / 2.0f));
    juce::Colour glyph;
    if (on)
    {
        juce::Path p;
        p.addRoundedRectangle (face, 6.0f);
        juce::DropShadow (Theme::fx, 10, {}).drawForPath (g, p);
        g.setColour (Theme::fx);
        g.fillPath (p);
        glyph = juce::Colours::black.withAlpha ((juce::uint8) 0xbf);
    }
    else
    {
        g.setColour (Theme::faceRaised);
        g.fillRoundedRectangle (face, 6.0f);
        // Availability shows only on an unlit key; a glowing one keeps its dark glyph either way.
        glyph = available ? Theme::label : Theme::labelDim;
    }
    Icons::draw (g, Icons::Headphones, juce::Rectangle<float> (14.0f, 14.0f).withCentre (key.getCentre()), glyph, 1.8f);
}

StemPad::StemPad (const juce::String& title, juce::Colour c) : PadButton (title, c) {}
StemPad::~StemPad() = default;

// No button is filtered out, so a right press is reported too. JUCE sends the release to the
// component that took the press even if the pointer has left it, so a hold still ends.
void StemPad::mouseDown (const juce::MouseEvent& e)
{
    PadButton::mouseDown (e);
    if (onPress)
        onPress();
}

void StemPad::mouseUp (const juce::MouseEvent& e)
{
    PadButton::mouseUp (e);
    if (onRelease)
        onRelease();
}
