#pragma once
#include "sampler/Instruments.h"
#include "sampler_ui/SamplerWidgets.h"
#include "ui/Buttons.h"

namespace ombrex::sampler
{
class PadEngine;
}
class AutomationRecording;
class KitEdits;
class PadEdits;
class PadSelection;
class SoundProcessing;

namespace samplerui
{
/** The "Inst" page of the pad panel: puts one of the instrument engines or drum voices
    on the selected pad in place of a sample, with the engine's knobs and presets, prints
    the instrument's note to a sample and loads the built-in drum kits. It reads the
    selected pad from the studio on every `refresh` and keeps only which engine's preset
    keys it shows. Message thread. */
class InstrumentPage : public juce::Component
{
public:
    /// What the page reads and edits of the studio; the last three make its knobs learnable.
    struct Parts
    {
        const PadSelection& selection;
        PadEdits& edits;
        SoundProcessing& processing;
        KitEdits& kitEdits;
        AutomationRecording& automation;
        const ombrex::sampler::PadEngine& padEngine;
    };
    explicit InstrumentPage (const Parts& studio);
    ~InstrumentPage() override;

    /// Shows the selected pad of the current bank.
    void refresh();
    void resized() override;

    /// Pops the drum kit menu at `target` and loads the chosen kit into the current bank,
    /// asking first when the pads it replaces have sounds.
    static void showKitMenu (const PadSelection& selection, PadEdits& edits, juce::Component* target);
    /// The question asked before a kit replaces `soundPads` pads with sounds of `bank`.
    static juce::String kitQuestion (int soundPads, int bank, int kitPads);

    /// The engine a key of the engine row (0..6) or the drum row (0..5) puts on a pad.
    static ombrex::inst::Engine engineForKey (bool drumRow, int key);

private:
    const Parts studio;
    Choice engines { { "Bass", "Poly", "FM", "Wave", "Mallet", "Perc", "Bell" }, Theme::deckB };
    Choice drums { { "Kick", "Snare", "Clap", "Hats", "Rim", "Tom" }, Theme::deckB };
    juce::OwnedArray<Toggle> presetKeys;
    juce::OwnedArray<Knob> knobs;
    juce::Label engineCaption, presetCaption, hint;
    ChromeButton printButton { "Print to sample", std::nullopt, juce::Colour (0xffebebeb) };
    ChromeButton kitsButton { "Kits", Icons::Drum, juce::Colour (0xffebebeb) };
    int shownEngine = -1; ///< the engine whose preset keys are shown; -1 none

    void pickEngine (ombrex::inst::Engine engine);
    void applyPreset (int index);
    void turnKnob (int knob, double value);
};
}
