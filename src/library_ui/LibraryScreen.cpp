#include "library_ui/LibraryScreen.h"
#include "ui/ScreenCaption.h"

LibraryScreen::LibraryScreen (AppState& s) : state (s)
{
    setComponentID ("library");
}

LibraryScreen::~LibraryScreen() = default;

void LibraryScreen::paint (juce::Graphics& g)
{
    paintScreenCaption (g, *this, "Library");
}
