#pragma once
#include "ui/JuceIncludes.h"

/** The program's look and feel: the framework colour table in the program's palette.
    The root component owns the one instance and makes it the process-wide default. */
class OmbrexLookAndFeel : public juce::LookAndFeel_V4
{
public:
    OmbrexLookAndFeel();

    // Text editors paint their whole look themselves.
    void fillTextEditorBackground (juce::Graphics&, int, int, juce::TextEditor&) override {}
    void drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) override {}
};
