#pragma once
#include "sampler/Kit.h"
#include "sampler_ui/SamplerWidgets.h"
#include "ui/Buttons.h"
#include <array>

namespace ombrex::sampler
{
class PadEngine;
}
class KitEdits;
class PadSelection;
class StudioChanges;

namespace samplerui
{
/** The last four seconds of a bus's ducking: the source's level as a curve and the gain
    reduction as bars hanging from the top, sampled from the engine every 33 ms. While
    nothing moves (the same values for the whole width) it does not repaint. Message
    thread. */
class DuckGraph : public juce::Component, private juce::Timer
{
public:
    DuckGraph (const ombrex::sampler::Kit& kit, const ombrex::sampler::PadEngine& padEngine, int bus);
    ~DuckGraph() override;

    static constexpr int length = 120;
    /// Takes one reading into the rings (the timer's tick); whether the view changed.
    bool take (float sourceDb, float reductionDb);
    /// The y of a level in dB over a height: 0 dB at the top, -48 dB at the bottom.
    static float levelY (float db, float height);
    /// The height of a reduction bar: 24 dB fills the height.
    static float reductionHeight (float db, float height);
    /// The source level of the latest reading, in dB.
    float newestLevel() const noexcept { return levels[(size_t) ((write + length - 1) % length)]; }

    void paint (juce::Graphics&) override;

private:
    std::array<float, length> levels {}, reductions {};
    int write = 0; ///< where the next reading goes: the oldest one
    const ombrex::sampler::Kit& kit;
    const ombrex::sampler::PadEngine& padEngine;
    int bus;
    int unchangedTicks = length; ///< readings in a row equal to the one before
    void timerCallback() override;
};

/** The ducking editor of one bus, shown in a call-out box from the bus page's "Duck"
    button: where the bus ducks from, the five ducking settings and the live graph. It
    follows every change of the studio while open. Message thread. */
class DuckBox : public juce::Component, private juce::ChangeListener
{
public:
    /// What the box reads and edits of the studio, and the changes it follows.
    struct Parts
    {
        StudioChanges& changes;
        const ombrex::sampler::Kit& kit;
        const PadSelection& selection;
        KitEdits& kitEdits;
        const ombrex::sampler::PadEngine& padEngine;
    };
    DuckBox (const Parts& studio, int bus);
    ~DuckBox() override;

    /// Shows the stored settings.
    void update();
    /// The source menu, built afresh, and what a choice in it does.
    juce::PopupMenu fromMenu() const;
    void fromChosen (int result);
    void showFrom();
    /// "None", "Bass bus", "Pad B3 Kick".
    static juce::String sourceText (const ombrex::sampler::Kit& kit, const ombrex::sampler::Duck& duck);

    void resized() override;

private:
    const Parts studio;
    const int bus;
    juce::Label title;
    ChromeButton from { "None", std::nullopt, juce::Colour (0xffebebeb) };
    ValueBox threshold { "Threshold", -40, 0, 0.5, 1 }, ratio { "Ratio", 1, 20, 0.1, 1 }, attack { "Attack", 0.1, 50, 0.1, 1 },
        release { "Release", 10, 800, 5, 0 }, amount { "Amount", 0, 24, 0.5, 1 };
    DuckGraph graph;
    /// The boxes' numbers being typed, committed as the box goes.
    TypedText::Fields typing;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
};
}
