#pragma once
#include "core/JuceIncludes.h"
#include <optional>

/** A window's tooltips, there while the pointer moves over it: the framework's tooltip
    window asks where the pointer is eight times a second for as long as it exists (and
    keeps the desktop's pointer poll going), so it is made when the pointer moves over
    the window and goes once the pointer has rested there a few seconds with no tip
    showing, or has left. Message thread. */
class PointerTooltips : private juce::MouseListener, private juce::Timer
{
public:
    /// How long the pointer rests without a tip before the tooltip window goes.
    static constexpr juce::uint32 restMilliseconds = 4000;

    /// Tooltips of the components inside `window`, each after the pointer rested on it
    /// for `delayMs`.
    PointerTooltips (juce::Component& window, int delayMs);
    ~PointerTooltips() override;

    PointerTooltips (const PointerTooltips&) = delete;
    PointerTooltips& operator= (const PointerTooltips&) = delete;

    /// Whether the tooltip window exists now.
    bool isActive() const noexcept { return tips.has_value(); }

private:
    juce::Component& window;
    const int delayMs;
    std::optional<juce::TooltipWindow> tips;
    juce::uint32 lastMove = 0;

    void moved();
    void mouseEnter (const juce::MouseEvent&) override { moved(); }
    void mouseMove (const juce::MouseEvent&) override { moved(); }
    void mouseDrag (const juce::MouseEvent&) override { moved(); }
    void timerCallback() override;
};
