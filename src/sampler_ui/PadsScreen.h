#pragma once
#include "app_state/AppState.h"

/** The pads screen. */
class PadsScreen : public juce::Component
{
public:
    explicit PadsScreen (AppState& state);
    ~PadsScreen() override;
    void paint (juce::Graphics&) override;

private:
    AppState& state;
};
