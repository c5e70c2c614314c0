/*
 * Declares a component that holds a reference to AppState, which must outlive it.
 */
#pragma once
#include "state/AppState.h"

/** The mix editor screen. */
class MixEditorScreen : public juce::Component
{
public:
    explicit MixEditorScreen (AppState& state);
    ~MixEditorScreen() override;
    void paint (juce::Graphics&) override;

private:
    AppState& state;
};
