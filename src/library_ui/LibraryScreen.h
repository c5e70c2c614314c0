#pragma once
#include "state/AppState.h"

/** The library screen. */
class LibraryScreen : public juce::Component
{
public:
    explicit LibraryScreen (AppState& state);
    ~LibraryScreen() override;
    void paint (juce::Graphics&) override;

private:
    AppState& state;
};
