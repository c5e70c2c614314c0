/*
 * Draws the invitation shown for an empty library and places the Import button under it. Both
 * paint and resized measure from the component's centre, so text, icon and button keep their
 * distances when it changes size. A click is passed on to onImport, and does nothing while that is
 * unset.
 */
#include "library_ui/EmptyLibrary.h"

EmptyLibrary::EmptyLibrary()
{
    import.setTooltip ("Add music files or folders to the library");
    import.onClick = [this] { if (onImport) onImport();
};
addAndMakeVisible (import);
}

EmptyLibrary::~EmptyLibrary() = default;

void EmptyLibrary::resized()
{
    // The button starts 64 below the centre, clear of the hint text, whose box ends at 48.
    const int w = import.idealWidth();
    import.setBounds ((getWidth() - w) / 2, getHeight() / 2 + 64, w, 32);
}

void EmptyLibrary::paint (juce::Graphics& g)
{
    const float cx = (float) getWidth() / 2.0f, cy = (float) getHeight() / 2.0f;

    juce::Path tray;
    tray.addRoundedRectangle (cx - 19.0f, cy - 75.0f, 38.0f, 24.0f, 6.0f);
    g.setColour (Theme::deckA);
    g.strokePath (tray, juce::PathStrokeType (2.6f));
    Icons::draw (g, Icons::ArrowDown, { cx - 15.0f, cy - 91.0f, 30.0f, 30.0f }, Theme::deckA, 1.7f);

    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (22.0f, Theme::ExtraBold));
    g.drawText ("Add your music", juce::Rectangle<float> (0.0f, cy - 32.0f, (float) getWidth(), 30.0f),
                juce::Justification::centred, false);

    g.setColour (Theme::label);
    g.setFont (Theme::font (14.0f));
    g.drawFittedText ("Drop audio files or folders here, or press Ctrl+O. BPM, key and beat grid are detected automatically.",
                      juce::Rectangle<int> ((int) cx - 180, (int) cy + 4, 360, 44), juce::Justification::centredTop, 3);
}
