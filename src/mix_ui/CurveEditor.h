#pragma once
#include "core/JuceIncludes.h"
#include "mix/GainCurve.h"
#include <functional>
#include <optional>
#include <vector>

/** One gain curve across a transition, shaped with the mouse: drag a point (or
    drag anywhere to add one and move it), double-click to add a point, Alt-click
    an inner point to delete it. Reports the whole curve after each finished
    gesture, never during a drag. Message thread only. */
class CurveEditor : public juce::Component, public juce::SettableTooltipClient
{
public:
    CurveEditor();
    ~CurveEditor() override;

    std::function<void (const ombrex::GainCurve&)> onChange;

    /// Replaces the shown points unless a drag is in progress; true when replaced.
    bool setCurve (const ombrex::GainCurve& curve);
    const ombrex::GainCurve& curve() const noexcept { return shown; }
    bool isDragging() const noexcept { return dragCopy.has_value(); }
    void setColour (juce::Colour c)
    {
        colour = c;
        repaint();
    }

    /// Pixel position of a curve point, and the curve point of a pixel position.
    juce::Point<float> toPixels (double x, double gain) const;
    std::pair<double, double> fromPixels (juce::Point<float> p) const;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    ombrex::GainCurve shown { { { 0.0, 1.0 }, { 1.0, 1.0 } } };
    std::optional<std::vector<ombrex::GainCurve::Point>> dragCopy;
    int dragged = -1;
    bool dragging = false;
    juce::Colour colour { 0xffffffff };
    bool hover = false;

    /// Index of the point nearest to p (in curve units) within limit; -1 when none.
    int nearest (const std::vector<ombrex::GainCurve::Point>& points, juce::Point<float> p, double limit) const;
    void report();
};
