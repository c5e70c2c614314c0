/*
 * Draws a placeholder page: a translucent rounded panel with its text centred on at most two
 * lines. The same text also serves as the component's name.
 */
#include "sampler_ui/ComingPage.h"

namespace samplerui
{
ComingPage::ComingPage (const juce::String& text) : line (text)
{
    setName (text);
}

ComingPage::~ComingPage() = default;

void ComingPage::paint (juce::Graphics& g)
{
    g.setColour (Theme::background.withAlpha ((juce::uint8) 0x66));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 8);
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (12.0f, Theme::SemiBold));
    g.drawFittedText (line, getLocalBounds().reduced (12), juce::Justification::centred, 2);
}
}
