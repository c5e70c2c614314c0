#pragma once
#include "ui/Buttons.h"

/** The button of the sound-pad row: a small chevron key while the strip shows, the
    whole row reading "Sound pads" while it is minimised. The screen says which and
    handles the click. Message thread. */
class PadsToggle : public PressButton
{
public:
    PadsToggle();
    ~PadsToggle() override;

    /// Shows the minimised row (true) or the chevron key from the next paint on.
    void setCollapsed (bool minimised) noexcept { collapsed = minimised; }
    bool isCollapsed() const noexcept { return collapsed; }

protected:
    void paintButton (juce::Graphics&, bool over, bool down) override;

private:
    bool collapsed = false;
};
