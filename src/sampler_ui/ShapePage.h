#pragma once
#include "sampler/Kit.h"
#include "sampler_ui/SamplerWidgets.h"

namespace ombrex::sampler
{
class PadEngine;
}
class AutomationRecording;
class KitEdits;
class PadEdits;
class PadSelection;

namespace samplerui
{
/** The "Shape" page of the pad panel: the selected pad's envelope, filter and how a
    softer hit changes its level, filter and decay. Knobs hold positions and show the
    stored values under their dials; the mappings to seconds and back are the static
    functions. Every edit is one studio shape edit
    (a drag merges into one undo step). Message thread. */
class ShapePage : public juce::Component
{
public:
    /// What the page reads and edits of the studio; the last three make its knobs learnable.
    struct Parts
    {
        const PadSelection& selection;
        PadEdits& edits;
        KitEdits& kitEdits;
        AutomationRecording& automation;
        const ombrex::sampler::PadEngine& padEngine;
    };
    explicit ShapePage (const Parts& studio);
    ~ShapePage() override;

    void refresh();
    void resized() override;
    void paint (juce::Graphics&) override;

    static double attackSeconds (double p) { return 2.0 * p * p * p; }
    static double decaySeconds (double p) { return 0.01 + 3.99 * p * p; }
    static double releaseSeconds (double p) { return 0.005 + 3.995 * p * p; }
    static double attackPosition (double s);
    static double decayPosition (double s);
    static double releasePosition (double s);
    /// The filter type a pick writes, with the cutoff a new type starts from.
    static void pickFilter (ombrex::sampler::PadShape& shape, int type);
    /// "Envelope to cutoff 2.4 octaves".
    static juce::String envText (double amount);
    /// The octaves of an envelope amount, to one decimal: "2.4", "-4", "0".
    static juce::String octavesText (double amount);

private:
    const Parts studio;
    Knob attack { "Attack", { 0.0, 1.0 } }, decay { "Decay", { 0.0, 1.0 } }, sustain { "Sustain", { 0.0, 1.0 } },
        release { "Release", { 0.0, 1.0 } };
    Choice filterType { { "Off", "Low", "High", "Band" }, Theme::fx };
    Knob cutoff { "Cutoff", { 0.0, 1.0 } }, reso { "Reso", { 0.0, 1.0 } }, env { "Env", { -1.0, 1.0 } };
    Knob velLevel { "Level", { 0.0, 1.0 } }, velFilter { "Filter", { 0.0, 1.0 } }, velDecay { "Decay", { 0.0, 1.0 } };
    juce::Rectangle<int> envelopeCaption, filterCaption, velocityCaption;
    void edit (std::function<void (ombrex::sampler::PadShape&)> change);
};
}
