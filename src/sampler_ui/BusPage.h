#pragma once
#include "sampler/Kit.h"
#include "sampler_ui/SamplerWidgets.h"
#include "ui/Buttons.h"
#include "ui/Motion.h"
#include "ui/TypedText.h"

namespace ombrex::sampler
{
struct Kit;
class PadEngine;
}
class AutomationRecording;
class KitEdits;
class PadMeters;
class PadSelection;
class SoundProcessing;
class StudioChanges;
class StudioFiles;
class StudioTempo;

namespace samplerui
{
/** A bus's level meter: a bar of the square root of a peak, red above 0.89. Its owner
    feeds it peaks; it repaints when the bar would look different. Message thread. */
class Meter : public juce::Component
{
public:
    /// Takes a new peak: the level falls by `decay` a tick unless the peak is higher, to rest
    /// (0) once the bar would show nothing.
    void feed (float peak, float decay);
    /// Shows nothing at once (nothing renders, or the meter starts to look again).
    void rest();
    /// The level the bar shows.
    float currentLevel() const noexcept { return level; }
    /// Whether the bar shows anything (a falling level still moves it).
    bool isLit() const noexcept { return ! shownBar.rests(); }
    void paint (juce::Graphics&) override;

private:
    float level = 0;
    juce::Colour colour = Theme::deckB;
    /// Twice the bar's height in quarter pixels as last painted, plus one when red.
    Motion::Drawn<int> shownBar;
};

/** The "Buses" page of the pattern panel: the four buses with meters and mutes and the
    master key on the left; on the right the shown bus's name, its pads, equaliser,
    cuts, level and pan, or the master's glue, limiter and volume. Bus and master edits
    take no undo step. It keeps only which bus it shows. Message thread. */
class BusPage : public juce::Component
{
public:
    /// What the page reads and edits of the studio; the ducking box it opens follows the changes.
    struct Parts
    {
        const ombrex::sampler::Kit& kit;
        const PadSelection& selection;
        KitEdits& kitEdits;
        StudioTempo& tempo;
        PadMeters& meters;
        StudioFiles& files;
        SoundProcessing& processing;
        AutomationRecording& automation;
        const ombrex::sampler::PadEngine& padEngine;
        StudioChanges& changes;
    };
    explicit BusPage (const Parts& studio);
    ~BusPage() override;

    void refresh();
    void resized() override;
    /// Takes the engine's bus peaks into the meters (the screen's timer).
    /// Takes the buses' peaks into the meters; while the engine renders nothing, they rest.
    void feedMeters (bool rendering = true);
    /// Shown again: the meters start at rest, without the peaks of what played meanwhile.
    void visibilityChanged() override;
    /// Whether a meter still shows a level, which the next feeds move.
    bool metersLit() const;

    /// Knob positions to stored values and back.
    static double lowCutHz (double position);
    static double highCutHz (double position);
    static double midHz (double position);
    static double halfDecibels (double position);
    static double snappedPan (double position);
    static double cutPosition (double hz, bool high);
    static juce::String panText (double pan);
    /// The pads of the current bank that sound through a bus: "Pads 1 2 5".
    static juce::String padsText (const ombrex::sampler::Bank& bank, int bus);

    /// The built-in chains, in menu order ("Dusty" … "Grit").
    static const std::vector<ombrex::sampler::ChainPreset>& chainPresets();
    /// The Tone knob's caption: the synced note length for the stutter and the echo.
    static juce::String toneCaption (const ombrex::sampler::Effect& effect);
    /// Whether the kind's tone picks a note length that follows the tempo.
    static bool tempoSynced (ombrex::sampler::EffectKind kind);

    /// The slot menu and the chain menu, built afresh; shown at their buttons.
    juce::PopupMenu kindMenu (int slot) const;
    juce::PopupMenu chainMenu (const std::vector<ombrex::sampler::ChainPreset>& saved) const;
    void showKindMenu (int slot);
    void showChainMenu();
    /// What a slot menu result does to the shown bus (0: nothing).
    void kindChosen (int slot, int result);
    /// What a chain menu result does, against the saved chains listed when it opened.
    void chainChosen (int result, const std::vector<ombrex::sampler::ChainPreset>& saved);
    /// Asks for a name and saves the shown bus's chain under it.
    void askChainName();
    /// Opens the ducking editor of the shown bus beside the "Duck" button.
    void showDuck();

    /// Shows bus `bus` (0..3) or the master (4).
    void select (int bus);

private:
    /** One position of the shown bus's effect chain: the kind button with its menu, the
        on key and three knobs whose captions follow the kind. */
    struct Slot
    {
        explicit Slot (int position);
        ChromeButton kind;
        Toggle on { "On", Theme::fx };
        Knob amount { "Amount", { 0.0, 1.0 } }, tone { "Tone", { 0.0, 1.0 } }, mix { "Mix", { 0.0, 1.0 } };
    };

    const Parts studio;
    int selected = 0; ///< 0..3 a bus, 4 the master
    juce::OwnedArray<Toggle> busKeys, muteKeys;
    juce::OwnedArray<Meter> meters;
    juce::Label title, info;
    Knob lowCut { "Low cut", { 0.0, 1.0 } }, low { "Low", { -15.0, 15.0 } }, mid { "Mid", { -15.0, 15.0 } },
        midFreq { "Mid Hz", { 0.0, 1.0 } }, high { "High", { -15.0, 15.0 } }, highCut { "High cut", { 0.0, 1.0 } },
        level { "Level", { 0.0, 1.0 } }, pan { "Pan", { -1.0, 1.0 } };
    std::array<std::unique_ptr<Slot>, ombrex::sampler::chainLength> slots;
    ChromeButton chainButton { "Chain", Icons::Burst, juce::Colour (0xffebebeb) };
    ChromeButton duckButton { "Duck", std::nullopt, juce::Colour (0xffebebeb) };
    Toggle glueKey { "Glue", Theme::fx }, limiterKey { "Limiter", Theme::fx };
    Knob glue { "Glue", { 0.0, 1.0 } }, volume { "Volume", { 0.0, 1.0 } };
    /// The bus's name being typed, committed when the page goes or the program quits.
    TypedText::Fields typing;

    std::vector<Knob*> busKnobs() { return { &lowCut, &low, &mid, &midFreq, &high, &highCut, &level, &pan }; }

    void editSelected (std::function<void (ombrex::sampler::Bus&)> change);
    void buildSlots();
    void refreshSlots();
    void layoutSlots (juce::Rectangle<int> area, int rightWidth);
    void refreshDuckButton();
};
}
