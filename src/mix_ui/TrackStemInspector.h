#pragma once
#include "mix_edit/MixEditorController.h"
#include "ui/Buttons.h"
#include "ui/TransportButtons.h"
#include "ui/ValueControls.h"
#include <array>
#include <map>
#include <memory>
#include <vector>

/** The side panel for the selected mix entry: one fader and one mute pad per stem
    (the entry's levels for the whole track), a summary of its drawn stem lanes
    with a link that clears them, the track's split state and a split request.
    Every value shown is re-read from the entry by update(); every edit writes
    the entry and saves at once. Message thread only. */
class TrackStemInspector : public juce::Component
{
public:
    /** The X that returns to the transition inspector. */
    class CloseButton : public PressButton
    {
    protected:
        void paintButton (juce::Graphics&, bool over, bool down) override;
    };

    explicit TrackStemInspector (MixEditorController& controller);
    ~TrackStemInspector() override;

    /// Sets the children from the selected entry.
    void update();
    /// Stores the levels (rounded to two decimals) as the selected entry's levels, then saves.
    void commit (std::map<ombrex::StemKind, double> levels);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    CloseButton close;
    std::array<std::unique_ptr<ChannelFader>, 6> faders;
    std::vector<ombrex::StemKind> stems { ombrex::stemList (4) };
    std::array<std::unique_ptr<PadButton>, 6> pads;
    LinkButton resetAll;
    LinkButton clearDots;
    ChromeButton split { "Split stems", Icons::Split, juce::Colour (0xffebebeb) };

    MixEditorController& controller;
    juce::Rectangle<int> trackBlock, statusBlock, levelRow, hint, drawnCaption, drawnText, laneSummary;

    ombrex::MixEntry* selected() const;
    void saved();
    void pressPad (size_t k);
};
