#pragma once
#include "core/JuceIncludes.h"
#include "ui/ValueControls.h"
#include <array>

class OmbrexLumo;

namespace LumoUI
{
/** The looper's controls at the bottom of the mixer panel: bar buttons, the source
    button, the round main button (record, cancel, stop, play, shift-click overdub),
    clear, a progress bar, a caption and the loop-level knob. Draws from rectangles
    computed in resized and repaints only on a visible change (refresh, from the
    owner's timer). Message thread. */
class LooperStrip : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit LooperStrip (OmbrexLumo& owner);

    /// Repaints when anything shown changed.
    void refresh();
    void showMenu();
    /// The main button's tooltip for the looper's state now.
    juce::String mainTooltip() const;

    /// Where the strip's parts are drawn and hit, as laid out by the last resized.
    struct Areas
    {
        std::array<juce::Rectangle<float>, 4> barButtons;
        juce::Rectangle<float> mainButton, clearButton, progressBar, caption, sourceButton;
    };
    Areas areas() const { return { barButtons, mainButton, clearButton, progressBar, caption, sourceButton }; }
    /// Repaints so far (tests read it to check the repaint rule).
    int repaintCount() const noexcept { return repaints; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    Knob knob { {}, { 0.0, 1.0 } };
    std::array<juce::Rectangle<float>, 4> barButtons;
    juce::Rectangle<float> mainButton, clearButton, progressBar, caption, sourceButton;
    int repaints = 0;
    juce::Colour mainColour() const;
    bool busy() const;

    OmbrexLumo& owner;
    bool pressed = false;
    int seenLayers = -1, seenSource = -1;
    bool seenOverdub = false;
    int seenState = 0;
    double seenProgress = -1.0;
    int seenBars = 0;
};
}
