/*
 * Shows and edits the envelope, filter and velocity response of the selected pad. A turned knob is
 * converted from its position to the stored unit where the two differ, then goes through edit() to
 * the pad's shape. refresh() runs the other way, from the pad to knob positions, value texts and
 * enabled states. edit() does not call refresh() itself, so refresh() has to follow a change of
 * the pad or of the selection for the page to match. resized() also stores the caption areas that
 * paint() draws into.
 */
#include "sampler_ui/ShapePage.h"
#include "studio/PadEdits.h"
#include "studio/PadSelection.h"
#include <cmath>

namespace sm = ombrex::sampler;

namespace samplerui
{
ShapePage::ShapePage (const Parts& s) : studio (s)
{
    for (auto* k : { &attack, &decay, &sustain, &release, &cutoff, &reso, &env })
    {
        k->setMaxDiameter (26.0f);
        k->setAccent (Theme::deckA);
    }
    for (auto* k : { &velLevel, &velFilter, &velDecay })
    {
        k->setMaxDiameter (26.0f);
        k->setAccent (Theme::textSecondary);
    }
    // Defaults are knob positions, not seconds, so the times pass through the same conversions as
    // refresh(): 0.3 s of decay sits at about 0.27 and 0.01 s of release at about 0.035.
    decay.setDefaultValue (decayPosition (0.3));
    sustain.setDefaultValue (1.0);
    release.setDefaultValue (releasePosition (0.01));
    cutoff.setDefaultValue (1.0);
    velLevel.setDefaultValue (1.0);
    // Names for screen readers and the UI script; the two Decay knobs say which is which.
    for (auto [knob, name] : std::initializer_list<std::pair<Knob*, const char*>> { { &attack, "Attack" },
                                                                                    { &decay, "Decay" },
                                                                                    { &sustain, "Sustain" },
                                                                                    { &release, "Release" },
                                                                                    { &cutoff, "Cutoff" },
                                                                                    { &reso, "Resonance" },
                                                                                    { &env, "Envelope to cutoff" },
                                                                                    { &velLevel, "Velocity to level" },
                                                                                    { &velFilter, "Velocity to filter" },
                                                                                    { &velDecay, "Velocity to decay" } })
        knob->setTitle (name);
    velLevel.setTooltip ("How much a softer hit is quieter");
    velFilter.setTooltip ("How much a softer hit closes the filter");
    velDecay.setTooltip ("How much a softer hit is shorter");

    // The position is converted before the edit is made, so the pad stores seconds and the knob's
    // curve stays a matter of this page.
    attack.onChange = [this] (double p) { edit ([v = attackSeconds (p)] (sm::PadShape& x) { x.attack = v; }); };
    decay.onChange = [this] (double p) { edit ([v = decaySeconds (p)] (sm::PadShape& x) { x.decay = v; }); };
    sustain.onChange = [this] (double p) { edit ([p] (sm::PadShape& x) { x.sustain = p; }); };
    release.onChange = [this] (double p) { edit ([v = releaseSeconds (p)] (sm::PadShape& x) { x.release = v; }); };
    filterType.onChange = [this] (int type) { edit ([type] (sm::PadShape& x) { pickFilter (x, type); }); };
    // Builds a function that reads the selection when it is called, so a learned or recorded
    // target is the pad selected at that turn. The index counts through the whole kit, bank by
    // bank, unlike the pad number within the bank that edit() uses.
    const auto target = [this] (sm::ModTargetKind kind) {
        return [this, kind] {
            return sm::ModTarget { kind, studio.selection.currentBank() * sm::padsPerBank + studio.selection.selectedPad() };
        };
    };
    // Cutoff and resonance are the two controls here that a modulator can learn and automation can
    // record; the others set onChange directly.
    learnable (cutoff, { studio.kitEdits, studio.automation, studio.padEngine }, target (sm::ModTargetKind::padCutoff),
               [this] (double p) { edit ([p] (sm::PadShape& x) { x.cutoff = p; }); });
    learnable (reso, { studio.kitEdits, studio.automation, studio.padEngine }, target (sm::ModTargetKind::padResonance),
               [this] (double p) { edit ([p] (sm::PadShape& x) { x.resonance = p; }); });
    // Positions within 0.03 of the centre are stored as exactly 0, so the envelope amount is easy
    // to switch off by hand: -0.02 becomes 0, while 0.05 stays.
    env.onChange = [this] (double p) { edit ([v = std::abs (p) < 0.03 ? 0.0 : p] (sm::PadShape& x) { x.envAmount = v; }); };
    velLevel.onChange = [this] (double p) { edit ([p] (sm::PadShape& x) { x.velLevel = p; }); };
    velFilter.onChange = [this] (double p) { edit ([p] (sm::PadShape& x) { x.velFilter = p; }); };
    velDecay.onChange = [this] (double p) { edit ([p] (sm::PadShape& x) { x.velDecay = p; }); };

    for (juce::Component* c : std::initializer_list<juce::Component*> { &attack, &decay, &sustain, &release, &filterType, &cutoff,
                                                                        &reso, &env, &velLevel, &velFilter, &velDecay })
        addAndMakeVisible (c);
    // Comes last, once the knobs have their defaults and handlers, and fills them from the
    // selected pad.
    refresh();
}

ShapePage::~ShapePage() = default;

// The cube root gives short attacks more of the knob's travel: 0 s sits at 0, 0.25 s at 0.5 and 2
// s at 1. Negative times count as 0.
double ShapePage::attackPosition (double s)
{
    return std::cbrt (juce::jmax (0.0, s) / 2.0);
}

// Maps 0.01 s to 0 and 4 s to 1 along a square root, so about 1 s sits halfway. Anything at or
// below the shortest time gives 0, which keeps a negative number out of the root.
double ShapePage::decayPosition (double s)
{
    const double q = (s - 0.01) / 3.99;
    return q > 0 ? std::sqrt (q) : 0.0;
}

// The same curve as for decay, but starting at 0.005 s.
double ShapePage::releasePosition (double s)
{
    const double q = (s - 0.005) / 3.995;
    return q > 0 ? std::sqrt (q) : 0.0;
}

void ShapePage::pickFilter (sm::PadShape& shape, int type)
{
    // A new type brings its own starting cutoff: 0.3 (159 Hz) for type 2, 0.55 (893 Hz) for type 3
    // and 0.7 (about 2.5 kHz) for the rest. Choice also reports a click on the key already lit,
    // and this test then keeps the cutoff the user has set. It must run before the type is stored
    // below.
    if (type != shape.filter)
        shape.cutoff = type == 2 ? 0.3 : type == 3 ? 0.55 : 0.7;
    shape.filter = type;
}

juce::String ShapePage::envText (double amount)
{
    return "Envelope to cutoff " + octavesText (amount) + " octaves";
}

juce::String ShapePage::octavesText (double amount)
{
    // A full amount of 1 is four octaves. Multiplying by 40, rounding and dividing by 10 leaves
    // one decimal at most: 0.33 gives 13.2, then 13, then "1.3". Adding 0.0 keeps a tiny negative
    // amount from reading "-0".
    return numberText (std::nearbyint (40.0 * amount) / 10.0 + 0.0, 0);
}

void ShapePage::edit (std::function<void (sm::PadShape&)> change)
{
    // The change is captured by value, so the function handed over does not depend on this call's
    // argument staying alive.
    studio.edits.editShape (studio.selection.selectedPad(), [change] (sm::Pad& p) { change (p.shape); });
}

void ShapePage::refresh()
{
    const auto& pad = studio.selection.bank().pads[(size_t) studio.selection.selectedPad()];
    const auto& s = pad.shape;
    // The cutoff runs on a logarithmic scale from 20 Hz at 0 to 20 kHz at 1, with 632 Hz at 0.5.
    // Only the text is limited to that range; the knob gets the stored number.
    const auto cutoffHz = hzText (20.0 * std::pow (1000.0, juce::jlimit (0.0, 1.0, s.cutoff)));
    // The time knobs are placed by converted position, but their texts come from the stored
    // seconds, so converting back and forth cannot alter what is shown.
    attack.setValue (attackPosition (s.attack), false);
    attack.setTooltip ("Attack " + seconds (s.attack));
    attack.setValueText (seconds (s.attack));
    decay.setValue (decayPosition (s.decay), false);
    decay.setTooltip ("Decay " + seconds (s.decay));
    decay.setValueText (seconds (s.decay));
    sustain.setValue (s.sustain, false);
    sustain.setTooltip ("Sustain " + percent (s.sustain));
    sustain.setValueText (percent (s.sustain));
    release.setValue (releasePosition (s.release), false);
    release.setTooltip ("Release " + seconds (s.release) + " (gate and loop pads, when let go)");
    release.setValueText (seconds (s.release));
    cutoff.setValue (s.cutoff, false);
    cutoff.setTooltip ("Cutoff " + cutoffHz);
    cutoff.setValueText (cutoffHz);
    reso.setValue (s.resonance, false);
    reso.setTooltip ("Resonance " + percent (s.resonance));
    reso.setValueText (percent (s.resonance));
    env.setValue (s.envAmount, false);
    env.setTooltip (envText (s.envAmount));
    env.setValueText (octavesText (s.envAmount) + " oct");
    velLevel.setValue (s.velLevel, false);
    velLevel.setValueText (percent (s.velLevel));
    velFilter.setValue (s.velFilter, false);
    velFilter.setValueText (percent (s.velFilter));
    velDecay.setValue (s.velDecay, false);
    velDecay.setValueText (percent (s.velDecay));
    filterType.setSelected (s.filter);

    const bool playable = pad.sample.isNotEmpty() || pad.instrument;
    for (juce::Component* c : std::initializer_list<juce::Component*> { &attack, &decay, &sustain, &release, &filterType,
                                                                        &velLevel, &velFilter, &velDecay })
        c->setEnabled (playable);
    // These three also need a filter type other than 0. The type row depends on the pad's sound
    // alone, so a filter can still be picked from type 0.
    for (auto* k : { &cutoff, &reso, &env })
        k->setEnabled (playable && s.filter != 0);
}

void ShapePage::resized()
{
    // The rows are cut from the top down and need 288 pixels in all; on a shorter page the last
    // ones shrink or vanish. Knobs are a quarter of the width in each row, so the rows of three
    // line up with the envelope's four and leave the last quarter empty.
    auto area = getLocalBounds();
    const int quarter = area.getWidth() / 4;
    // Takes its row out of the shared area, so the order of the calls below is the order on
    // screen.
    const auto knobRow = [&area, quarter] (int height, std::initializer_list<Knob*> knobs) {
        auto row = area.removeFromTop (height);
        for (auto* k : knobs)
            k->setBounds (row.removeFromLeft (juce::jmin (quarter, row.getWidth())));
    };
    // A knob row holds the dial, its value and its label.
    constexpr int rowHeight = 66;
    envelopeCaption = area.removeFromTop (16);
    knobRow (rowHeight, { &attack, &decay, &sustain, &release });
    area.removeFromTop (8);
    filterCaption = area.removeFromTop (16);
    filterType.setBounds (area.removeFromTop (24));
    area.removeFromTop (2);
    knobRow (rowHeight, { &cutoff, &reso, &env });
    area.removeFromTop (8);
    velocityCaption = area.removeFromTop (16);
    knobRow (rowHeight, { &velLevel, &velFilter, &velDecay });
}

void ShapePage::paint (juce::Graphics& g)
{
    // The captions are drawn text rather than child components, so their areas must have been set
    // by resized() first.
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (9.0f, Theme::ExtraBold));
    g.drawText ("ENVELOPE", envelopeCaption, juce::Justification::centredLeft);
    g.drawText ("FILTER", filterCaption, juce::Justification::centredLeft);
    g.drawText ("VELOCITY CHANGES", velocityCaption, juce::Justification::centredLeft);
}
}
