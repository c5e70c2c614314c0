#pragma once
#include "sampler/Kit.h"
#include "sampler_ui/SamplerWidgets.h"
#include "ui/Buttons.h"

class PadEdits;
class PadSelection;
class SoundProcessing;

namespace samplerui
{
/** The "Arp" page of the pad panel: the selected pad's arpeggiator (on, hold, pattern,
    rate, gate, octaves, scale and root) and printing what it plays into the pattern.
    Every change is one studio arpeggiator edit. Message thread. */
class ArpPage : public juce::Component
{
public:
    /// What the page reads and edits of the studio.
    struct Parts
    {
        const PadSelection& selection;
        PadEdits& edits;
        SoundProcessing& processing;
    };
    explicit ArpPage (const Parts& studio);
    ~ArpPage() override;

    void refresh();
    void resized() override;

    /// "Up" … "Up-down with ends"; empty outside 0..10.
    static juce::String patternCaption (int pattern);
    /// "C" … "B" for a pitch class (clamped to 0..11).
    static juce::String rootName (int root);
    /// The menus of the three buttons, the current value ticked (item d is value d - 1).
    juce::PopupMenu patternMenu() const;
    juce::PopupMenu scaleMenu() const;
    juce::PopupMenu rootMenu() const;
    /// Applies a menu result: d >= 1 sets the value d - 1; every result refreshes.
    void patternChosen (int d);
    void scaleChosen (int d);
    void rootChosen (int d);

private:
    const Parts studio;
    Toggle onKey { "Arp on", Theme::deckB }, holdKey { "Hold", Theme::deckB };
    ChromeButton patternButton { "Up", std::nullopt, juce::Colour (0xffebebeb) };
    ChromeButton scaleButton { "Chromatic", std::nullopt, juce::Colour (0xffebebeb) };
    ChromeButton rootButton { "Root C", std::nullopt, juce::Colour (0xffebebeb) };
    Choice rate { { "1/4", "1/8", "1/16", "1/32", "1/4T", "1/8T", "1/16T" }, Theme::deckA };
    Choice octaves { { "1 oct", "2 oct", "3 oct" }, Theme::textSecondary };
    ValueBox gate { "Gate", 1, 100, 1, 0 };
    juce::Label patternCaptionLabel, rateCaption, scaleCaption, hint;
    ChromeButton printButton { "Print to pattern", std::nullopt, juce::Colour (0xffebebeb) };
    /// The gate being typed, committed as the page goes.
    TypedText::Fields typing;

    const ombrex::sampler::arp::Settings& settings() const;
    void edit (std::function<void (ombrex::sampler::arp::Settings&)> change);
    void showMenu (juce::PopupMenu menu, juce::Component& at, void (ArpPage::*chosen) (int));
};
}
