/*
 * Lets five knobs edit one pad's equaliser and keeps them in step with the studio. Gain knobs hold
 * decibels directly, while mid frequency and Q are stored as real values and shown at logarithmic
 * 0..1 positions. A turn is converted, written through PadEdits and read back by update(), and
 * changes made elsewhere reach update() through the change listener.
 */
#include "sampler_ui/PadEqBox.h"
#include "studio/PadEdits.h"
#include "studio/PadSelection.h"
#include "studio/StudioChanges.h"
#include <cmath>

namespace sm = ombrex::sampler;

namespace samplerui
{
PadEqBox::PadEqBox (const Parts& s, int p) : studio (s), pad (juce::jlimit (0, sm::padsPerBank - 1, p))
{
    title.setText ("Pad " + juce::String (pad + 1) + " EQ", juce::dontSendNotification);
    // Names for screen readers and the UI script: the tooltips show the values.
    title.setTitle ("Heading");
    for (auto [knob, name] : std::initializer_list<std::pair<Knob*, const char*>> {
             { &low, "Low" }, { &mid, "Mid" }, { &midFreq, "Mid Hz" }, { &q, "Q" }, { &high, "High" } })
        knob->setTitle (name);
    title.setFont (Theme::font (12.0f, Theme::Bold));
    title.setColour (juce::Label::textColourId, Theme::textPrimary);
    for (auto* k : { &low, &mid, &midFreq, &q, &high })
    {
        k->setMaxDiameter (30.0f);
        k->setAccent (Theme::deckB);
    }
    low.setDefaultValue (0.0);
    mid.setDefaultValue (0.0);
    high.setDefaultValue (0.0);
    midFreq.setDefaultValue (0.5);
    q.setDefaultValue (qPosition (0.7));
    low.onChange = [this] (double p) { edit ([v = gainFor (p)] (sm::PadEq& e) { e.low = v; }); };
    mid.onChange = [this] (double p) { edit ([v = gainFor (p)] (sm::PadEq& e) { e.mid = v; }); };
    high.onChange = [this] (double p) { edit ([v = gainFor (p)] (sm::PadEq& e) { e.high = v; }); };
    midFreq.onChange = [this] (double p) { edit ([v = midHzFor (p)] (sm::PadEq& e) { e.midHz = v; }); };
    q.onChange = [this] (double p) { edit ([v = qFor (p)] (sm::PadEq& e) { e.midQ = v; }); };
    for (juce::Component* c : std::initializer_list<juce::Component*> { &title, &low, &mid, &midFreq, &q, &high })
        addAndMakeVisible (c);
    update();
    studio.changes.addChangeListener (this);
    setSize (330, 110);
}

PadEqBox::~PadEqBox()
{
    // Without this the broadcaster would keep a pointer to a deleted box.
    studio.changes.removeChangeListener (this);
}

double PadEqBox::midHzFor (double p)
{
    // Runs from 100 Hz at 0 to 10000 Hz at 1, with 1000 Hz at the middle. Equal turns multiply the
    // frequency by equal factors.
    return 100.0 * std::pow (100.0, p);
}

double PadEqBox::qFor (double p)
{
    // Runs from 0.3 at 0 to 10 at 1; the middle gives about 1.73.
    return 0.3 * std::pow (100.0 / 3.0, p);
}

double PadEqBox::midHzPosition (double hz)
{
    // The inverse of midHzFor(): 1000 Hz gives 0.5. The logarithm needs a frequency above 0.
    return std::log (hz / 100.0) / std::log (100.0);
}

double PadEqBox::qPosition (double value)
{
    // The inverse of qFor(), under the same rule of a value above 0. The default Q of 0.7 sits at
    // about 0.24.
    return std::log (value / 0.3) / std::log (100.0 / 3.0);
}

void PadEqBox::edit (std::function<void (sm::PadEq&)> change)
{
    studio.edits.editPadEq (pad, change);
    // Reads the stored value back, so a gain turned to within 0.3 dB of zero, which gainFor()
    // stores as 0, also snaps the knob to its centre.
    update();
}

void PadEqBox::update()
{
    const auto& eq = studio.selection.bank().pads[(size_t) pad].eq;
    low.setValue (eq.low, false);
    mid.setValue (eq.mid, false);
    midFreq.setValue (midHzPosition (eq.midHz), false);
    q.setValue (qPosition (eq.midQ), false);
    high.setValue (eq.high, false);
    low.setTooltip (juce::String (eq.low, 1) + " dB at 120 Hz");
    mid.setTooltip (juce::String (eq.mid, 1) + " dB");
    midFreq.setTooltip (juce::String ((int) std::nearbyint (eq.midHz)) + " Hz");
    q.setTooltip ("Q " + juce::String (eq.midQ, 2));
    high.setTooltip (juce::String (eq.high, 1) + " dB at 8 kHz");
}

void PadEqBox::changeListenerCallback (juce::ChangeBroadcaster*)
{
    update();
}

void PadEqBox::resized()
{
    const int W = juce::jmax (getWidth() - 20, 0), D = juce::jmax (getHeight() - 16, 0);
    const int t = juce::jmin (D, 18);
    title.setBounds (10, 8, W, t);
    auto row = juce::Rectangle<int> (10, 8 + t, W, D - t);
    // At the default 330 by 110 each knob is 310 / 5 = 62 wide and 76 high, below an 18 high
    // title.
    for (auto* k : { &low, &mid, &midFreq, &q, &high })
        k->setBounds (row.removeFromLeft (juce::jmin (W / 5, row.getWidth())));
}
}
