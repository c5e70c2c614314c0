#pragma once
#include "core/JuceIncludes.h"

/** The Find music page of the library screen, shown where the library panel would be.
    For now an empty panel that says what will come; the catalogue search fills it.
    Message thread. */
class FindMusicView : public juce::Component
{
public:
    FindMusicView();
    ~FindMusicView() override;

    void paint (juce::Graphics&) override;
};
