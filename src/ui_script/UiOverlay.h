#pragma once
#include "core/JuceIncludes.h"
#include <vector>

namespace uiscript
{
/** A transparent layer over the whole automated window that shows scripted input
    to a viewer or a recording: a growing, fading ring with a red dot where the
    script clicks and a caption bar near the bottom. It never takes mouse input.
    Message thread only. */
class UiOverlay : public juce::Component, private juce::Timer, private juce::ComponentListener
{
public:
    /// Made by overlayFor only: it becomes a child of window and is deleted with it.
    explicit UiOverlay (juce::Component& window);
    ~UiOverlay() override;

    /// Marks a click at p (overlay coordinates, which are the window's); fades out over 550 ms.
    void addClick (juce::Point<float> p);
    /// Shows text in the caption bar; an empty text removes the bar.
    void setCaption (const juce::String& text);

    const juce::String& caption() const noexcept { return captionText; }
    size_t marks() const noexcept { return clicks.size(); }
    bool animating() const { return isTimerRunning(); }

    void paint (juce::Graphics&) override;

private:
    struct Mark
    {
        juce::Point<float> position;
        double time;
    };
    std::vector<Mark> clicks;
    juce::String captionText;

    juce::Component::SafePointer<juce::Component> owner;

    void timerCallback() override;
    void componentBeingDeleted (juce::Component&) override;
};

/// The window's overlay: the existing one fitted to the window and brought to the
/// front, or a new topmost child. It stays with the window from then on.
UiOverlay* overlayFor (juce::Component* window);
}
