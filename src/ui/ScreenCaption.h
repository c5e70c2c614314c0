#pragma once
#include "ui/Theme.h"

/** Paints a screen's name on its faceplate while the screen has no content of its own yet. */
inline void paintScreenCaption (juce::Graphics& g, juce::Component& c, const juce::String& name)
{
    Theme::panel (g, c, 14.0f);
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (18.0f));
    g.drawText (name, c.getLocalBounds(), juce::Justification::centred);
}
