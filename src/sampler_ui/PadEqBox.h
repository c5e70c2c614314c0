#pragma once
#include "sampler/Kit.h"
#include "sampler_ui/SamplerWidgets.h"

class PadEdits;
class PadSelection;
class StudioChanges;

namespace samplerui
{
/** A pad's own three-band equaliser in a call-out box from the mixer: Low, Mid, Mid Hz,
    Q and High. It edits that pad number of whichever bank is current and follows every
    change of the studio while open. Message thread. */
class PadEqBox : public juce::Component, private juce::ChangeListener
{
public:
    /// What the box reads and edits of the studio, and the changes it follows.
    struct Parts
    {
        StudioChanges& changes;
        const PadSelection& selection;
        PadEdits& edits;
    };
    PadEqBox (const Parts& studio, int pad);
    ~PadEqBox() override;

    void update();
    void resized() override;

    /// Knob positions to stored values and back.
    static double gainFor (double position) { return std::abs (position) < 0.3 ? 0.0 : position; }
    static double midHzFor (double position);
    static double qFor (double position);
    static double midHzPosition (double hz);
    static double qPosition (double q);

private:
    const Parts studio;
    const int pad;
    juce::Label title;
    Knob low { "Low", { -15.0, 15.0 } }, mid { "Mid", { -15.0, 15.0 } }, midFreq { "Mid Hz", { 0.0, 1.0 } },
        q { "Q", { 0.0, 1.0 } }, high { "High", { -15.0, 15.0 } };

    void edit (std::function<void (ombrex::sampler::PadEq&)> change);
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
};
}
