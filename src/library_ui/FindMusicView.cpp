#include "library_ui/FindMusicView.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

FindMusicView::FindMusicView()
{
    setComponentID ("find_music");
}

FindMusicView::~FindMusicView() = default;

void FindMusicView::paint (juce::Graphics& g)
{
    Theme::panel (g, *this, 22.0f);
    const float cx = (float) getWidth() / 2.0f, cy = (float) getHeight() / 2.0f;
    Icons::draw (g, Icons::Globe, { cx - 16.0f, cy - 64.0f, 32.0f, 32.0f }, Theme::labelDim, 1.6f);
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (20.0f, Theme::ExtraBold));
    g.drawText ("Find music", juce::Rectangle<float> (0.0f, cy - 22.0f, (float) getWidth(), 28.0f), juce::Justification::centred,
                false);
    g.setColour (Theme::label);
    g.setFont (Theme::font (14.0f));
    g.drawFittedText ("Searching online catalogues for music to add isn't in this version yet.",
                      juce::Rectangle<int> ((int) cx - 200, (int) cy + 12, 400, 40), juce::Justification::centredTop, 2);
}
