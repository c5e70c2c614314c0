#include "ui/FieldDialog.h"

namespace
{
/** Hands a dialog's keyboard to its first field (or, without one, to the dialog) once the
    window is on screen, then rests. It is made with the window and goes with it.

    The window is on screen when the display maps it, which the framework reports as the
    window being brought to the front; only then can it take the display's keyboard. Under
    a window manager the map comes later still, after the manager frames the window, and
    the manager gives the window the keyboard itself: the field, ahead of the buttons in
    the focus order, then takes it as the framework passes it on. A manager may ignore an
    activation asked for before it manages the window, so the hand-over is also tried
    again a few times a second until it holds, for a few seconds at most. */
class FieldKeyboardTaker final : private juce::ComponentListener, private juce::Timer
{
public:
    explicit FieldKeyboardTaker (juce::AlertWindow& w) : window (w) { window.addComponentListener (this); }

    void start()
    {
        take();
        if (! done)
            startTimer (retryMilliseconds);
    }

private:
    static constexpr int retryMilliseconds = 100, retries = 50;

    juce::AlertWindow& window;
    bool done = false, taking = false;
    int tries = 0;

    void take()
    {
        if (done || taking)
            return;
        const juce::ScopedValueSetter<bool> once (taking, true);
        auto* field = FieldDialog::firstField (window);
        const bool holds = field != nullptr ? field->hasKeyboardFocus (false) : window.hasKeyboardFocus (true);
        if (holds)
        {
            finish();
            return;
        }
        if (! window.isShowing() || window.getPeer() == nullptr || window.isCurrentlyBlockedByAnotherModalComponent())
            return;
        window.toFront (true);
        if (field != nullptr)
            field->grabKeyboardFocus();
        else
            window.grabKeyboardFocus();
        if (field != nullptr ? field->hasKeyboardFocus (false) : window.hasKeyboardFocus (true))
        {
            if (field != nullptr)
                field->selectAll();
            finish();
        }
    }

    void finish()
    {
        done = true;
        stopTimer();
    }

    void timerCallback() override
    {
        take();
        if (! done && ++tries >= retries)
            finish();
    }

    void componentVisibilityChanged (juce::Component&) override { take(); }
    void componentBroughtToFront (juce::Component&) override { take(); }

    void componentBeingDeleted (juce::Component& c) override
    {
        c.removeComponentListener (this);
        delete this;
    }
};
}

namespace FieldDialog
{
void addButtons (juce::AlertWindow& window, const juce::String& confirm)
{
    window.addButton (confirm, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
}

juce::TextEditor* firstField (juce::AlertWindow& window)
{
    juce::TextEditor* first = nullptr;
    for (auto* child : window.getChildren())
        if (auto* field = dynamic_cast<juce::TextEditor*> (child); field != nullptr && ! field->isReadOnly() && field->isVisible()
            && field->isEnabled() && field->getWantsKeyboardFocus())
            if (first == nullptr || field->getY() < first->getY()
                || (field->getY() == first->getY() && field->getX() < first->getX()))
                first = field;
    return first;
}

void enterModal (juce::AlertWindow& window, juce::ModalComponentManager::Callback* callback, bool deleteWhenDismissed)
{
    // The framework orders its buttons first; the first field goes ahead of them, and the
    // rest follow in the order they are laid out, so the keyboard the window gets from the
    // window manager lands in the field and Tab walks down the dialog.
    if (auto* first = firstField (window))
    {
        first->setSelectAllWhenFocused (true);
        for (auto* child : window.getChildren())
            if (child->getWantsKeyboardFocus())
                child->setExplicitFocusOrder (child == first ? 1 : 2);
    }
    auto* taker = new FieldKeyboardTaker (window); // deletes itself with the window
    window.enterModalState (true, callback, deleteWhenDismissed);
    taker->start();
}
}
