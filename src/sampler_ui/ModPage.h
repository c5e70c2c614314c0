#pragma once
#include "sampler/Kit.h"
#include "sampler_ui/SamplerWidgets.h"
#include "ui/Buttons.h"

namespace ombrex::sampler
{
struct Kit;
class PadEngine;
}
class KitEdits;

namespace samplerui
{
/** The "Modulators" page: the kit's four modulators, each with a shape, a rate in beats
    or hertz, a restart rule, a depth, one target taken by Learn, and another modulator
    that may move its rate or depth. Keys on the left pick the modulator and show its
    target and live output; the view under the controls plots the shape and takes drawn
    steps. Modulator edits take no undo step. Message thread. */
class ModPage : public juce::Component
{
public:
    /// What the page, its keys and its view read and edit of the studio.
    struct Parts
    {
        const ombrex::sampler::Kit& kit;
        KitEdits& kitEdits;
        const ombrex::sampler::PadEngine& padEngine;
    };
    explicit ModPage (const Parts& studio);
    ~ModPage() override;

    /** A modulator's key: its number, its target and its live output. */
    class ModKey : public juce::Component
    {
    public:
        ModKey (const Parts& studio, int index);
        std::function<void()> onClick;
        /// Marks the key as the selected modulator's, repainting when it changed.
        void setSelected (bool s);
        /// The second line: "Touch a knob…", the target's name, or "Off".
        juce::String targetLine() const;
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;

    private:
        const Parts studio;
        int index;
        bool selected = false;
    };

    /** The selected modulator's shape over two cycles, or its sixteen steps to draw. */
    class ModView : public juce::Component
    {
    public:
        ModView (const Parts& studio, ModPage& page);
        /// The step under a point and the value a press there writes.
        std::pair<int, double> stepAt (juce::Point<float> p) const;
        /// The shape's value at a phase 0..1 of cycle `cycle` (-1..1).
        static double shapeValue (ombrex::sampler::Modulator::Shape shape, double phase, int cycle);
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;

    private:
        const Parts studio;
        ModPage& page;
        void draw (juce::Point<float> p);
    };

    void refresh();
    void resized() override;
    /// Repaints the keys and the view (the screen's timer, for the live outputs).
    void repaintLive();

    /// The modulator the page shows (0..3).
    int selectedModulator() const noexcept { return selected; }

private:
    int selected = 0;
    const Parts studio;
    juce::OwnedArray<ModKey> keys;
    Choice shape { { "Sine", "Triangle", "Square", "Random", "Steps" }, Theme::fx };
    Toggle sync { "Sync", Theme::transport };
    ValueBox beats { "Beats", 0.25, 32, 0.25, 2 };
    ValueBox hz { "Hz", 0.05, 20, 0.05, 2 };
    Choice restart { { "Free", "Pad", "Bar" }, Theme::textSecondary };
    Knob depth { "Depth", { 0.0, 1.0 } };
    Knob amount { "Amount", { 0.0, 1.0 } };
    ChromeButton learn { "Learn", Icons::Link, juce::Colour (0xffebebeb) };
    ChromeButton clear { "Clear", std::nullopt, juce::Colour (0xffebebeb) };
    juce::Label target, drivenBy;
    Choice driver { { "Off", "1", "2", "3", "4" }, Theme::textSecondary };
    Choice crossTo { { "Rate", "Depth" }, Theme::textSecondary };
    std::unique_ptr<ModView> view;
    /// The boxes' numbers being typed, committed as the page goes.
    TypedText::Fields typing;

    void edit (std::function<void (ombrex::sampler::Modulator&)> change);
};
}
