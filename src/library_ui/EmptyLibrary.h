#pragma once
#include "ui/Buttons.h"
#include <functional>

/** What the library panel shows while the library has no tracks: an invitation to drop
    music or import it. Message thread. */
class EmptyLibrary : public juce::Component
{
public:
    EmptyLibrary();
    ~EmptyLibrary() override;

    /// Called by the Import button.
    std::function<void()> onImport;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    ChromeButton import { "Import", Icons::Plus, juce::Colour (0xffebebeb) };
};
