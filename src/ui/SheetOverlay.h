#pragma once
#include "core/JuceIncludes.h"
#include <functional>
#include <memory>

/** A modal sheet inside the window: covers the top-level component of the component it
    is opened over, follows its size, dims what lies behind, and shows its content
    centred on a raised plate. It owns the content. Escape (without Shift, Ctrl or Alt)
    calls onEscape; every key press stops here, and clicks never reach what lies behind.
    Message thread. */
class SheetOverlay : public juce::Component, private juce::ComponentListener
{
public:
    SheetOverlay (juce::Component& over, std::unique_ptr<juce::Component> content);
    ~SheetOverlay() override;

    /// Called when Escape is pressed; may be empty.
    std::function<void()> onEscape;

    juce::Component* content() const noexcept { return owned.get(); }

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override {}

private:
    juce::Component::SafePointer<juce::Component> host;
    std::unique_ptr<juce::Component> owned;
    juce::Rectangle<int> natural; ///< the content's own size, which it is always laid out at

    void componentMovedOrResized (juce::Component&, bool, bool) override;
};
