#pragma once
#include "sampler/Kit.h"
#include "ui/Theme.h"

class AutomationRecording;
class PadEdits;
class PadSelection;

namespace samplerui
{
/** The strip under the step rows: one detail of every step of the selected pad in the
    current bank (velocity, length, nudge, a step lock, an instrument knob lock, or one
    automation lane of the bank), drawn as bars and edited by dragging. It reads the kit
    through the studio and edits through its operations; the owner picks the lane and the
    knob. Message thread. */
class StepDetailRow : public juce::Component
{
public:
    /// What the row reads and edits of the studio.
    struct Parts
    {
        const PadSelection& selection;
        PadEdits& edits;
        AutomationRecording& automation;
    };
    explicit StepDetailRow (const Parts& studio);
    ~StepDetailRow() override;

    enum Lane
    {
        velocity,
        length,
        nudge,
        pitch,
        filter,
        pan,
        fx,
        chance,
        ratchet,
        fill,
        knobs,
        automation
    };
    static constexpr int laneCount = 12;

    /// Shows lane `l` (a Lane), repainting when it changed.
    void setLane (int l);
    int lane() const noexcept { return shownLane; }
    /// Makes the Knobs lane lock instrument knob `k` (0..7), repainting when it changed.
    void setKnob (int k);
    int knob() const noexcept { return shownKnob; }

    /// The step whose cell (widened by 2 pixels each side) holds x; -1 for none.
    int stepAt (float x) const;
    /// The left edge and width of step j's cell for n steps across `width` (shared with the step rows).
    static juce::Rectangle<float> cell (int j, int n, float width, float height);
    /// A lane's value of step j drawn as 0..1, and the cell's text.
    double normalised (int step) const;
    juce::String cellText (int step) const;
    /// Whether the step's lane value differs from its default (drawn stronger).
    bool hasLock (int step) const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    const Parts studio;
    int shownKnob = 0;
    int shownLane = velocity;
    int dragStep = -1;

    int steps() const;
    bool stepOn (int step) const;
    bool hasAutomationLane() const;
    void setFromPointer (float y);
    /// The step lock field a lane edits; null for velocity, fill, knobs and automation.
    static int ombrex::sampler::StepLock::*lockField (int lane);
    /// Sets the lane's lock field of a step of the selected pad (length and nudge as timing).
    void setLockField (int step, int value);
};
}
