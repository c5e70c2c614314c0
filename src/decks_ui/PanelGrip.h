#pragma once
#include "ui/Theme.h"
#include <functional>

/** The handle between the decks and the side panel below them: dragging resizes the
    panel, a double-click or Return asks for the automatic height, the arrow keys step
    it while the grip has keyboard focus. It only reports; the screen owns the height.
    Message thread. */
class PanelGrip : public juce::Component, public juce::SettableTooltipClient
{
public:
    PanelGrip();
    ~PanelGrip() override;

    /// Where the grip reads the panel's height when a drag or an arrow key starts.
    void setHeightQuery (std::function<int()> query) { currentHeight = std::move (query); }

    std::function<void (int)> onHeightChange;
    std::function<void()> onCommit;
    std::function<void()> onAutoHeight;

    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }

private:
    std::function<int()> currentHeight;
    int dragStartHeight = 0;
    bool dragging = false;
};
