#include "sampler_ui/PadsScreen.h"
#include "ui/ScreenCaption.h"

PadsScreen::PadsScreen (AppState& s) : state (s)
{
    setComponentID ("pads");
}

PadsScreen::~PadsScreen() = default;

void PadsScreen::paint (juce::Graphics& g)
{
    paintScreenCaption (g, *this, "Pads");
}
