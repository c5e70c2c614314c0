/*
 * Sets the screen's component identifier and paints its caption, drawing nothing else here.
 */
#include "mix/MixEditorScreen.h"
#include "ui/ScreenCaption.h"

MixEditorScreen::MixEditorScreen (AppState& s) : state (s)
{
    setComponentID ("mix_editor");
}

MixEditorScreen::~MixEditorScreen() = default;

void MixEditorScreen::paint (juce::Graphics& g)
{
    paintScreenCaption (g, *this, "Mix Editor");
}
