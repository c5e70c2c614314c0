/*
 * Paints the sound-pad row's button in its two shapes, a small plate with a downward chevron or a
 * full row with caption, hint and upward chevron. The collapsed flag alone picks the shape, and it
 * is read afresh on each paint.
 */
#include "decks_ui/PadsToggle.h"

PadsToggle::PadsToggle() = default;
PadsToggle::~PadsToggle() = default;

void PadsToggle::paintButton (juce::Graphics& g, bool over, bool down)
{
    auto b = getLocalBounds().toFloat();
    // Both insets end in a half, so the 1 px outline covers whole pixels; pressing moves it in by
    // one.
    const float inset = down ? 1.5f : 0.5f;
    const juce::Rectangle<float> plate (b.getX() + inset, b.getY() + inset, juce::jmax (0.0f, b.getWidth() - 2 * inset),
                                        juce::jmax (0.0f, b.getHeight() - 2 * inset));
    const float radius = collapsed ? 12.0f : 14.0f;
    g.setColour (over ? Theme::raisedHigh : Theme::surface);
    g.fillRoundedRectangle (plate, radius);
    g.setColour (juce::Colours::white.withAlpha (over ? 0.14f : 0.08f));
    g.drawRoundedRectangle (plate, radius, 1.0f);

    const juce::PathStrokeType stroke (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path chevron;
    if (! collapsed)
    {
        const float cx = plate.getCentreX(), cy = plate.getCentreY();
        chevron.startNewSubPath (cx - 6.0f, cy - 3.0f);
        chevron.lineTo (cx, cy + 3.0f);
        chevron.lineTo (cx + 6.0f, cy - 3.0f);
    }
    else
    {
        // 16 px of padding on each side; the chevron takes the last 12 px of this area.
        const juce::Rectangle<float> text (plate.getX() + 16.0f, plate.getY(), juce::jmax (0.0f, plate.getWidth() - 32.0f),
                                           plate.getHeight());
        Theme::silk (g, "Sound pads", text, juce::Justification::centredLeft, Theme::textPrimary, 10.0f);
        // The hint starts 110 px in, past the caption, and is left out when no width remains
        // there.
        if (text.getWidth() > 110.0f)
        {
            g.setColour (Theme::textSecondary);
            g.setFont (Theme::font (11.0f));
            g.drawText ("Minimised - click to show", text.withTrimmedLeft (110.0f), juce::Justification::centredLeft, true);
        }
        const float cx = text.getRight() - 6.0f, cy = plate.getCentreY();
        chevron.startNewSubPath (cx - 6.0f, cy + 3.0f);
        chevron.lineTo (cx, cy - 3.0f);
        chevron.lineTo (cx + 6.0f, cy + 3.0f);
    }
    g.setColour (Theme::textPrimary);
    g.strokePath (chevron, stroke);
}
