#pragma once
#include "core/JuceIncludes.h"
#include <optional>

/** A window's tooltips, there while the pointer moves over it: the framework's tooltip
    window asks where the pointer is eight times a second for as long as it exists (and
    keeps the desktop's pointer poll going at ten times a second, where a resting pointer
    is otherwise looked at once a second: cmake/juce_patches/04-pointer-poll-rests.patch),
    so it is made when the pointer moves over
    the window and goes once the pointer has rested: a few seconds with no tip showing,
    or a few seconds more with a tip left on screen, or once it has left. The next move
    of the pointer brings it back. Only a move to another place counts: the framework's
    own "the pointer may be over something else now" moves, sent when components appear,
    go or repaint under a resting pointer, keep nothing awake. Message thread. */
class PointerTooltips : private juce::MouseListener, private juce::Timer
{
public:
    struct Times
    {
        /// How long the pointer rests on a control before its tip shows.
        int delayMs = 600;
        /// How long the pointer rests without a tip before the tooltip window goes.
        int restMs = 4000;
        /// How long a tip stays on screen while the pointer rests under it.
        int shownMs = 5000;
    };

    /// Tooltips of the components inside `window`, with these times.
    PointerTooltips (juce::Component& window, Times times);
    ~PointerTooltips() override;

    PointerTooltips (const PointerTooltips&) = delete;
    PointerTooltips& operator= (const PointerTooltips&) = delete;

    /// Whether the tooltip window exists now.
    bool isActive() const noexcept { return tips.has_value(); }
    /// Whether a tip is on screen now.
    bool isShowingTip() const { return tips.has_value() && tips->isVisible(); }
    /// Whether the clock that lets the tooltip window go runs.
    bool isTicking() const noexcept { return isTimerRunning(); }

private:
    juce::Component& window;
    const Times times;
    std::optional<juce::TooltipWindow> tips;
    std::optional<juce::Point<int>> lastPosition;
    juce::uint32 lastMove = 0;
    /// When the tip on screen was first seen there since the pointer last moved.
    std::optional<juce::uint32> tipSeen;

    void moved (const juce::MouseEvent&);
    void mouseEnter (const juce::MouseEvent& e) override { moved (e); }
    void mouseMove (const juce::MouseEvent& e) override { moved (e); }
    void mouseDrag (const juce::MouseEvent& e) override { moved (e); }
    void timerCallback() override;
    /// How often the clock looks: often enough for the shortest of the times.
    int tickMs() const noexcept;
};
