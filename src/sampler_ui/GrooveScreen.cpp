#include "sampler_ui/GrooveScreen.h"
#include "ui/ScreenCaption.h"

GrooveScreen::GrooveScreen (AppState& s) : state (s)
{
    setComponentID ("groove");
}

GrooveScreen::~GrooveScreen() = default;

void GrooveScreen::paint (juce::Graphics& g)
{
    paintScreenCaption (g, *this, "Groove");
}
