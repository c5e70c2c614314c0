#pragma once
#include "ui/Buttons.h"

/** The button of the sound-pad row: a small chevron key while the strip shows, the
    whole row reading "Sound pads" while it is minimised. The screen sets collapsed
    and handles the click. Message thread. */
class PadsToggle : public PressButton
{
public:
    PadsToggle();
    ~PadsToggle() override;

    bool collapsed = false;

protected:
    void paintButton (juce::Graphics&, bool over, bool down) override;
};
