#pragma once
#include "mix_edit/MixEditorController.h"
#include "ui/Buttons.h"
#include <vector>

/** What Auto order would do to the current mix, shown before it is applied: a
    title, a summary (which names the transitions that still clash when nothing moves),
    up to twelve rows of the proposed order with the entries that change place
    highlighted, and Apply / Cancel (or a lone OK when nothing moves).
    Lives in a call-out box that owns it. The proposal is fixed when the box opens;
    Apply hands it to the controller, which refuses it when the mix's entries
    changed meanwhile. Message thread only. */
class AutoOrderPreview : public juce::Component
{
public:
    explicit AutoOrderPreview (MixEditorController& controller);
    ~AutoOrderPreview() override;

    /// The box height for a proposal of n entries (twelve rows at most, then a count line)
    /// with a summary of two lines.
    static int heightFor (int n);
    /// The box height at this width: heightFor the proposal, and room for a longer summary.
    int heightAt (int width) const;
    /// The text under the heading: how many tracks move and why, or that none has to and
    /// which transitions clash all the same.
    juce::String explanation() const;
    /// The lines the summary takes at this box width: two at least.
    int summaryLines (int width) const;
    /// The transitions of the proposal that clash, as the tracklist flags them ("1B → 9B").
    const juce::StringArray& clashes() const noexcept { return clashing; }

    /// Applies the proposal (keeping the previous order for one undo) and closes the box.
    void apply();
    void paint (juce::Graphics&) override;
    void resized() override;

    /// How many entries the proposal puts in another place.
    int movedCount() const noexcept { return movedEntries; }
    /// How many entries the proposal orders.
    int proposedCount() const noexcept { return (int) proposedOrder.size(); }

private:
    std::vector<ombrex::MixEntry> proposedOrder;
    double proposedBpm = 0.0;
    int movedEntries = 0;
    juce::StringArray clashing;
    ChromeButton applyButton { "Apply", Icons::Check, juce::Colour (0xfff5811f) };
    ChromeButton cancelButton { "Cancel", std::nullopt, juce::Colour (0xffebebeb) };

    MixEditorController& controller;
    bool moved (size_t i) const;
    void dismiss();
};
