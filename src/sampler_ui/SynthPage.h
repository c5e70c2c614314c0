#pragma once
#include "sampler_engine/SynthPatch.h"
#include "sampler_ui/SamplerWidgets.h"
#include "ui/Buttons.h"

class SoundProcessing;

namespace samplerui
{
/** The "Synth" page of the pad panel: a two-oscillator synth patch of its own, loaded
    from eight presets and edited by hand; "Make sound" renders one note onto the
    selected pad. Nothing reaches the pad before that, and the page never reads the pad.
    Message thread. */
class SynthPage : public juce::Component
{
public:
    /// What makes the sound.
    struct Parts
    {
        SoundProcessing& processing;
    };
    explicit SynthPage (const Parts& studio);
    ~SynthPage() override;

    struct Preset
    {
        const char* name;
        ombrex::synth::Patch patch;
    };
    /// "Bass", "Sub bass", "Lead", "Pluck", "Pad", "Keys", "Brass", "Noise hit".
    static const std::array<Preset, 8>& presets();
    /// " C2" for note 36: a space, the note name and its octave.
    static juce::String noteSuffix (int note);

    /// Loads a preset (clamped to 0..7) into the patch and the controls; makes no sound.
    void loadPreset (int index);
    void resized() override;

    /// The patch the controls show, which "Make sound" renders.
    const ombrex::synth::Patch& currentPatch() const noexcept { return patch; }

private:
    const Parts studio;
    ombrex::synth::Patch patch = presets()[0].patch;
    int presetIndex = 0;
    Choice rowA { { "Bass", "Sub bass", "Lead", "Pluck" }, Theme::deckA };
    Choice rowB { { "Pad", "Keys", "Brass", "Noise hit" }, Theme::deckA };
    Choice wave1 { { "Sine", "Tri", "Saw", "Square", "Noise" }, Theme::deckB };
    Choice wave2 { { "Sine", "Tri", "Saw", "Square", "Noise" }, Theme::deckB };
    juce::Label osc1Caption, osc2Caption, filterCaption, ampCaption, filterEnvCaption;
    ValueBox osc2Level { "Osc 2", 0, 100, 1, 0 }, detune { "Detune", -24, 24, 1, 0 }, fine { "Fine", -50, 50, 1, 0 },
        sub { "Sub", 0, 100, 1, 0 }, drive { "Drive", 0, 100, 1, 0 }, note { "Note", 24, 96, 1, 0 },
        cutoff { "Cutoff Hz", 20, 20000, 10, 0 }, reso { "Reso", 0, 100, 1, 0 }, env { "Env", -100, 100, 1, 0 },
        ampA { "A ms", 0, 4000, 1, 0 }, ampD { "D ms", 0, 4000, 1, 0 }, ampS { "S", 0, 100, 1, 0 },
        ampR { "R ms", 0, 6000, 1, 0 }, filterA { "A ms", 0, 4000, 1, 0 }, filterD { "D ms", 0, 4000, 1, 0 },
        filterS { "S", 0, 100, 1, 0 }, filterR { "R ms", 0, 6000, 1, 0 }, length { "Length s", 0.2, 8, 0.1, 1 };
    ChromeButton makeButton { "Make sound", Icons::Burst, Theme::actionRed };
    juce::Label hint;
    /// The boxes' numbers being typed, committed into the patch as the page goes.
    TypedText::Fields typing;

    /// Each box with the patch field it shows and the scale between them.
    struct Binding
    {
        ValueBox* box;
        double ombrex::synth::Patch::*field;
        ombrex::synth::Envelope ombrex::synth::Patch::*envelope;
        double ombrex::synth::Envelope::*stage;
        double scale;
    };
    std::vector<Binding> bindings();
    double& fieldOf (const Binding& b);
};
}
