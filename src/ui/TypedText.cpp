#include "ui/TypedText.h"

namespace TypedText
{
void leaveThen (std::function<void()> then)
{
    if (juce::Component::getCurrentlyFocusedComponent() == nullptr)
    {
        if (then)
            then();
        return;
    }
    // The field hears of the loss (and commits) through a message posted now; messages are
    // delivered in the order they were posted, so `then` comes after it.
    juce::Component::unfocusAllComponents();
    juce::MessageManager::callAsync (std::move (then));
}

void commitWithin (juce::Component& scope)
{
    auto* editor = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent());
    if (editor == nullptr || ! scope.isParentOf (editor))
        return;
    // A label's editor commits into the label, which tells its owner.
    if (auto* label = dynamic_cast<juce::Label*> (editor->getParentComponent()); label != nullptr && label->isBeingEdited())
    {
        label->hideEditor (false);
        return;
    }
    // A copy: the commit may remove the editor (a number box lets its editor go).
    if (auto leave = editor->onFocusLost)
        leave();
}
}
