#pragma once
#include "core/JuceIncludes.h"
#include <functional>

/** The search box of the library page, the side panel, the mix editor's browser, the
    sampler's track picker and the settings: a one-line editor with a magnifier at its
    left and, boxed, a rounded box. It reports every change as the whole text; Escape
    clears it. It searches nothing itself. Message thread. */
class SearchField : public juce::Component
{
public:
    explicit SearchField (const juce::String& placeholder);
    ~SearchField() override;

    juce::TextEditor editor;
    /// The whole text after every change (an empty text after Escape); may be empty.
    std::function<void (const juce::String&)> onChange;
    /// The boxed style; set by the owner right after construction.
    bool boxed = false;

    void paint (juce::Graphics&) override;
    void resized() override;
    /// The boxed outline follows the focus in both directions.
    void focusOfChildComponentChanged (FocusChangeType) override { repaint(); }
};
