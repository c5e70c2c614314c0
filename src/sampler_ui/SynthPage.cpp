/*
 * Keeps one synth patch in step with its controls and hands it to the sound processing when the
 * button is pressed. Loading a preset replaces the patch first and then fills the controls from
 * it; after that each control writes its own change back. The table from bindings() serves both
 * directions for the numeric boxes, multiplying by a scale towards the box and dividing by it
 * towards the patch. The waves and the note are wired by hand, as they are whole numbers outside
 * that table.
 */
#include "sampler_ui/SynthPage.h"
#include "studio/SoundProcessing.h"
#include <cmath>

namespace synth = ombrex::synth;

namespace samplerui
{
namespace
{
synth::Patch patchOf (int w1, int w2, double osc2, double detune, double fine, double sub, double cutoff, double reso, double env,
                      synth::Envelope amp, synth::Envelope filterEnv, double drive, int note, double length)
{
    synth::Patch p;
    p.osc1 = w1;
    p.osc2 = w2;
    p.osc2Level = osc2;
    p.detune = detune;
    p.fine = fine;
    p.sub = sub;
    p.cutoff = cutoff;
    p.resonance = reso;
    p.envAmount = env;
    p.amp = amp;
    p.filterEnv = filterEnv;
    p.drive = drive;
    p.note = note;
    p.length = length;
    return p;
}

// The order must match the labels of the wave1 and wave2 choices, because the chosen index is
// stored directly as the oscillator's wave.
enum SynthWave
{
    sineWave,
    triWave,
    sawWave,
    squareWave,
    noiseWave
};
}

const std::array<SynthPage::Preset, 8>& SynthPage::presets()
{
    // The order is shared with the two preset rows: entries 0 to 3 belong to rowA and 4 to 7 to
    // rowB, whose labels are written separately in the header. The list is built on first use,
    // which the patch member's initialiser already needs.
    static const std::array<Preset, 8> list { {
        { "Bass",
          patchOf (sawWave, squareWave, 0.4, 0, -6, 0.6, 380, 0.35, 0.45, { 0.003, 0.4, 0.8, 0.12 }, { 0.002, 0.22, 0.15, 0.12 },
                   0.35, 36, 0.8) },
        { "Sub bass",
          patchOf (sineWave, triWave, 0.15, 0, 0, 0.3, 300, 0.05, 0.1, { 0.004, 0.6, 0.9, 0.2 }, { 0.002, 0.25, 0.2, 0.3 }, 0.15,
                   36, 1.2) },
        { "Lead",
          patchOf (sawWave, sawWave, 0.7, 0, 12, 0.1, 1800, 0.45, 0.35, { 0.01, 0.3, 0.75, 0.25 }, { 0.01, 0.35, 0.4, 0.3 }, 0.3,
                   60, 1.2) },
        { "Pluck",
          patchOf (squareWave, sawWave, 0.5, 12, 3, 0, 500, 0.3, 0.8, { 0.001, 0.35, 0, 0.2 }, { 0.001, 0.18, 0, 0.15 }, 0.1, 60,
                   0.5) },
        { "Pad",
          patchOf (sawWave, sawWave, 0.9, 0, 18, 0.2, 900, 0.2, 0.25, { 0.6, 1.0, 0.85, 1.2 }, { 1.2, 1.5, 0.6, 1.2 }, 0.05, 60,
                   3.0) },
        { "Keys",
          patchOf (triWave, sineWave, 0.5, 12, 0, 0.1, 2500, 0.1, 0.3, { 0.002, 1.2, 0.3, 0.4 }, { 0.002, 0.6, 0.3, 0.4 }, 0.05,
                   60, 1.5) },
        { "Brass",
          patchOf (sawWave, sawWave, 0.6, 0, 8, 0.15, 700, 0.25, 0.6, { 0.06, 0.4, 0.8, 0.25 }, { 0.08, 0.4, 0.5, 0.25 }, 0.25,
                   55, 1.2) },
        { "Noise hit",
          patchOf (noiseWave, sineWave, 0.3, 0, 7, 0, 3000, 0.5, 0.6, { 0.001, 0.25, 0, 0.1 }, { 0.001, 0.15, 0, 0.1 }, 0.2, 60,
                   0.3) },
    } };
    return list;
}

juce::String SynthPage::noteSuffix (int n)
{
    static const char* const names[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // The second modulo keeps the index within 0 to 11 for a negative n too: -1 gives 11. Note 61
    // gives index 1 and octave 61 / 12 - 1 = 4, so " C#4".
    return " " + juce::String (names[((n % 12) + 12) % 12]) + juce::String (n / 12 - 1);
}

std::vector<SynthPage::Binding> SynthPage::bindings()
{
    using P = synth::Patch;
    using E = synth::Envelope;
    // A row sets either the direct field or the envelope with its stage, and leaves the others
    // null; fieldOf relies on that. A new numeric box needs a row here to be loaded, saved to the
    // patch, shown and typed into, plus its place in resized().
    return {
        { &osc2Level, &P::osc2Level, nullptr, nullptr, 100.0 },
        { &detune, &P::detune, nullptr, nullptr, 1.0 },
        { &fine, &P::fine, nullptr, nullptr, 1.0 },
        { &sub, &P::sub, nullptr, nullptr, 100.0 },
        { &drive, &P::drive, nullptr, nullptr, 100.0 },
        { &cutoff, &P::cutoff, nullptr, nullptr, 1.0 },
        { &reso, &P::resonance, nullptr, nullptr, 100.0 },
        { &env, &P::envAmount, nullptr, nullptr, 100.0 },
        { &ampA, nullptr, &P::amp, &E::attack, 1000.0 },
        { &ampD, nullptr, &P::amp, &E::decay, 1000.0 },
        { &ampS, nullptr, &P::amp, &E::sustain, 100.0 },
        { &ampR, nullptr, &P::amp, &E::release, 1000.0 },
        { &filterA, nullptr, &P::filterEnv, &E::attack, 1000.0 },
        { &filterD, nullptr, &P::filterEnv, &E::decay, 1000.0 },
        { &filterS, nullptr, &P::filterEnv, &E::sustain, 100.0 },
        { &filterR, nullptr, &P::filterEnv, &E::release, 1000.0 },
        { &length, &P::length, nullptr, nullptr, 1.0 },
    };
}

double& SynthPage::fieldOf (const Binding& b)
{
    // Returns a reference into the current patch, so the same call serves for reading and writing.
    return b.field != nullptr ? patch.*(b.field) : (patch.*(b.envelope)).*(b.stage);
}

SynthPage::SynthPage (const Parts& s) : studio (s)
{
    captionStyle (osc1Caption, "OSC 1");
    captionStyle (osc2Caption, "OSC 2");
    captionStyle (filterCaption, "FILTER");
    captionStyle (ampCaption, "AMP ENVELOPE");
    captionStyle (filterEnvCaption, "FILTER ENVELOPE");
    captionStyle (hint,
                  "Make sound puts the note on the selected pad. Play it at other pitches with 16 levels, Melody or the "
                  "Notes view.");
    hint.setJustificationType (juce::Justification::topLeft);
    hint.setMinimumHorizontalScale (1.0f);
    // The two envelopes' boxes share their captions; their titles tell them apart for a
    // screen reader and the UI script.
    for (auto [box, title] :
         { std::pair { &ampA, "Amp A ms" }, std::pair { &ampD, "Amp D ms" }, std::pair { &ampS, "Amp S" },
           std::pair { &ampR, "Amp R ms" }, std::pair { &filterA, "Filter A ms" }, std::pair { &filterD, "Filter D ms" },
           std::pair { &filterS, "Filter S" }, std::pair { &filterR, "Filter R ms" } })
        box->setTitle (title);
    makeButton.setCaps (false);
    makeButton.setTooltip ("Render the synth note onto the selected pad, replacing its sound");

    // The two rows act as one choice of eight: picking in one clears the other with -1. The second
    // row's index is shifted by 4, so its button 2 loads preset 6.
    rowA.onChange = [this] (int n) {
        rowB.setSelected (-1);
        loadPreset (n);
    };
    rowB.onChange = [this] (int n) {
        rowA.setSelected (-1);
        loadPreset (n + 4);
    };
    wave1.onChange = [this] (int n) { patch.osc1 = n; };
    wave2.onChange = [this] (int n) { patch.osc2 = n; };
    // The binding is captured by value, because the vector from bindings() is gone once the loop
    // ends. Its pointers refer to members of this page and stay valid.
    for (const auto& b : bindings())
        b.box->onChange = [this, b] (double v) { fieldOf (b) = v / b.scale; };
    // The patch holds a whole note number, so the box's value is rounded. The suffix is refreshed
    // with it to keep the note name right.
    note.onChange = [this] (double v) {
        patch.note = (int) std::nearbyint (v);
        note.setSuffix (noteSuffix (patch.note));
    };
    // The patch is read at the click, with any edits made by hand, while the name stays that of
    // the last preset loaded.
    makeButton.onClick = [this] { studio.processing.makeSynth (patch, presets()[(size_t) presetIndex].name); };

    for (juce::Component* c : std::initializer_list<juce::Component*> { &rowA, &rowB, &wave1, &wave2, &osc1Caption, &osc2Caption,
                                                                        &filterCaption, &ampCaption, &filterEnvCaption })
        addAndMakeVisible (c);
    for (const auto& b : bindings())
    {
        addAndMakeVisible (b.box);
        typing.add (b.box->typedFields());
    }
    addAndMakeVisible (note);
    typing.add (note.typedFields());
    addAndMakeVisible (makeButton);
    addAndMakeVisible (hint);
    // Comes last, so the controls already exist with their handlers and end up showing the same
    // patch that the button would render.
    loadPreset (0);
}

SynthPage::~SynthPage() = default;

void SynthPage::loadPreset (int index)
{
    presetIndex = juce::jlimit (0, 7, index);
    // A copy, so editing by hand never changes the shared preset, and loading it again restores
    // its values.
    patch = presets()[(size_t) presetIndex].patch;
    rowA.setSelected (presetIndex < 4 ? presetIndex : -1);
    rowB.setSelected (presetIndex >= 4 ? presetIndex - 4 : -1);
    wave1.setSelected (patch.osc1);
    wave2.setSelected (patch.osc2);
    // The reverse of the onChange division: a sustain of 0.8 is shown as 80. The patch must
    // already be replaced here, since fieldOf reads from it.
    for (const auto& b : bindings())
        b.box->setValue (fieldOf (b) * b.scale);
    note.setValue (patch.note);
    note.setSuffix (noteSuffix (patch.note));
    repaint();
}

void SynthPage::resized()
{
    auto area = getLocalBounds();
    const int w = area.getWidth();
    // Lays equal boxes in one row with gaps of 6 pixels. For 300 pixels and four boxes each gets
    // (300 - 18) / 4 = 70, and the pixels lost to rounding stay free at the right.
    const auto boxes = [&area, w] (int height, std::initializer_list<ValueBox*> list) {
        const int n = (int) list.size();
        const int each = (w - 6 * (n - 1)) / n;
        auto row = area.removeFromTop (height);
        for (auto* box : list)
        {
            box->setBounds (row.removeFromLeft (juce::jmin (each, row.getWidth())));
            row.removeFromLeft (6);
        }
    };
    rowA.setBounds (area.removeFromTop (24));
    area.removeFromTop (6);
    rowB.setBounds (area.removeFromTop (24));
    area.removeFromTop (8);
    osc1Caption.setBounds (area.removeFromTop (14));
    wave1.setBounds (area.removeFromTop (22));
    area.removeFromTop (6);
    osc2Caption.setBounds (area.removeFromTop (14));
    wave2.setBounds (area.removeFromTop (22));
    area.removeFromTop (6);
    boxes (36, { &osc2Level, &detune, &fine });
    area.removeFromTop (6);
    boxes (36, { &sub, &drive, &note });
    area.removeFromTop (6);
    filterCaption.setBounds (area.removeFromTop (14));
    boxes (36, { &cutoff, &reso, &env });
    area.removeFromTop (6);
    ampCaption.setBounds (area.removeFromTop (14));
    boxes (36, { &ampA, &ampD, &ampS, &ampR });
    area.removeFromTop (6);
    filterEnvCaption.setBounds (area.removeFromTop (14));
    boxes (36, { &filterA, &filterD, &filterS, &filterR });
    area.removeFromTop (6);
    auto row = area.removeFromTop (36);
    length.setBounds (row.removeFromLeft (juce::jmin (90, w)));
    row.removeFromLeft (8);
    // The button is centred in the row: 32 of 36 pixels high leaves 2 above and below.
    makeButton.setBounds (row.withTrimmedTop ((row.getHeight() - 32) / 2).withHeight (juce::jmin (32, row.getHeight())));
    area.removeFromTop (6);
    hint.setBounds (area.removeFromTop (44));
}
}
