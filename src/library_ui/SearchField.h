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

    /// The whole text after every change (an empty text after Escape); may be empty.
    std::function<void (const juce::String&)> onChange;

    /// The text typed so far.
    juce::String text() const { return editor.getText(); }
    /// Replaces the text; with sendChange the editor reports it (and onChange follows) on a later turn.
    void setText (const juce::String& text, bool sendChange) { editor.setText (text, sendChange); }
    /// The boxed style; set by the owner right after construction.
    void setBoxed (bool shouldBeBoxed) noexcept { boxed = shouldBeBoxed; }

    void paint (juce::Graphics&) override;
    void resized() override;
    /// The boxed outline follows the focus in both directions.
    void focusOfChildComponentChanged (FocusChangeType) override { repaint(); }

private:
    juce::TextEditor editor;
    bool boxed = false;
};
