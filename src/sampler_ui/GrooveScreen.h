#pragma once
#include "app_state/AppState.h"

/** The groove screen. */
class GrooveScreen : public juce::Component
{
public:
    explicit GrooveScreen (AppState& state);
    ~GrooveScreen() override;
    void paint (juce::Graphics&) override;

private:
    AppState& state;
};
