#pragma once
#include "mix_edit/MixEditorController.h"
#include "mix_ui/CurveEditor.h"
#include "ui/TransportButtons.h"
#include "ui/ValueControls.h"
#include "ui/Buttons.h"
#include <array>
#include <functional>
#include <memory>
#include <vector>

/** The side panel that edits one transition of the current mix: preset, length,
    tempo mode, the mix-wide follow-tempo switch, a tempo and key summary, and an
    outgoing and incoming gain curve per stem. Shows the selected transition, or
    the first one when none is selected. Every edit changes the transition stored
    in the mix entry, then saves. Message thread only. */
class TransitionInspector : public juce::Component
{
public:
    explicit TransitionInspector (MixEditorController& controller);
    ~TransitionInspector() override;

    /// Re-reads the shown transition and sets every child from it.
    void update();
    /// Changes the shown transition in place, then saves and broadcasts.
    void edit (const std::function<void (ombrex::TransitionSpec&)>& change);
    /// The entry index whose outgoing transition is shown; -1 when none.
    int shownIndex() const noexcept { return index; }

    void paint (juce::Graphics&) override;
    void resized() override;

    /// The stems the curve rows show: the four base stems, or six when either track has six.
    const std::vector<ombrex::StemKind>& shownStems() const noexcept { return stems; }

private:
    std::vector<std::unique_ptr<PadButton>> presets;
    juce::ComboBox length;
    Segmented tempoMode { { "Ramp", "Instant", "Hold" } };
    juce::ToggleButton followTempo { "Follow each track's own tempo" };
    LinkButton reset;
    std::array<std::unique_ptr<CurveEditor>, 6> outgoing, incoming;
    std::vector<ombrex::StemKind> stems { ombrex::stemList (4) };

    MixEditorController& controller;
    juce::Rectangle<int> namesArea, lengthCaption, tempoCaption, tempoLine, keyRow, curvesHeader, hint;
    std::array<juce::Rectangle<int>, 6> stemLabels;
    int index = -1;

    int resolve() const;
    void saved();
    std::vector<juce::Component*> children();
};
