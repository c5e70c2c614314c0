/*
 * Shows the caret while ownerTakesKeys() holds: setCaretPosition() starts or stops the blink
 * timer, and each tick checks again, then toggles the caret or ends the blink.
 */
#include "ui/FocusCaret.h"

FocusCaret::FocusCaret (juce::Component* keyFocusOwner) : juce::CaretComponent (keyFocusOwner), owner (keyFocusOwner) {}

FocusCaret::~FocusCaret()
{
    blink.stopTimer();
}

bool FocusCaret::ownerTakesKeys() const
{
    return owner == nullptr || (owner->hasKeyboardFocus (false) && ! owner->isCurrentlyBlockedByAnotherModalComponent());
}

void FocusCaret::setCaretPosition (const juce::Rectangle<int>& characterArea)
{
    setBounds (characterArea.withWidth (2));
    const bool show = ownerTakesKeys();
    setVisible (show);
    // Restarted on every move, so a caret that moves stays visible while typing.
    if (show)
        blink.startTimer (blinkMilliseconds);
    else
        blink.stopTimer();
}

void FocusCaret::Blink::timerCallback()
{
    // A modal window can open without the field moving its caret, so the timer itself notices,
    // hides the caret and stops.
    if (! caret.ownerTakesKeys())
    {
        caret.setVisible (false);
        stopTimer();
        return;
    }
    caret.setVisible (! caret.isVisible());
}
