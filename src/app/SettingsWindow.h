#pragma once
#include "state/AppState.h"

/** The modal settings sheet over the window. Message thread. */
class SettingsWindow : public juce::Component
{
public:
    SettingsWindow (AppState& state, const juce::String& spec);
    ~SettingsWindow() override;

    /** Opens the sheet over parent; spec names a tab (may be empty). */
    static void show (juce::Component* parent, AppState& state, const juce::String& spec);
    /** Closes the open sheet, if any. */
    static void close();
    static bool isOpen();

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    AppState& state;
    juce::TextButton done { "Done" };
};
