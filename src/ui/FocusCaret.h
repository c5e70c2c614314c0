#pragma once
#include "core/JuceIncludes.h"

/** The text caret of the program's look and feel: it blinks only while its field has the
    keyboard. The framework's own caret keeps its blink timer running for every editable
    text field from the moment the field exists, focused or not, which woke the idle
    program a few times a second for each field on its screens. The field moves the caret
    on every edit and on gaining and losing the keyboard, which is when it starts or stops
    blinking. Message thread. */
class FocusCaret : public juce::CaretComponent
{
public:
    /// How long the caret shows and hides while it blinks.
    static constexpr int blinkMilliseconds = 380;

    explicit FocusCaret (juce::Component* keyFocusOwner);
    ~FocusCaret() override;

    void setCaretPosition (const juce::Rectangle<int>& characterArea) override;
    /// Whether the blink runs.
    bool isBlinking() const noexcept { return blink.isTimerRunning(); }

private:
    class Blink : public juce::Timer
    {
    public:
        explicit Blink (FocusCaret& c) : caret (c) {}
        void timerCallback() override;

    private:
        FocusCaret& caret;
    };

    juce::Component* const owner;
    Blink blink { *this };

    /// The field has the keyboard and no modal window stands in front of it.
    bool ownerTakesKeys() const;
};
