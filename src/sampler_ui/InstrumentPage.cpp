/*
 * Turns clicks and knob moves into edits of the selected pad's instrument, and mirrors that pad
 * back into the controls. Edits go out through the studio's edit objects, while `refresh` pulls
 * the pad's engine, knob values and matching preset back in, so the pad itself stays the one
 * source of truth. The engine and preset handlers call `refresh` after their edit; a selection
 * made elsewhere needs that call too. Preset keys are rebuilt just when the shown engine changes,
 * which has to happen before they are lit. The kit menu stands apart from the page's state and
 * works from the selection and edits it is given.
 */
#include "sampler_ui/InstrumentPage.h"
#include "sampler/DrumKits.h"
#include "studio/KitEdits.h"
#include "studio/PadEdits.h"
#include "studio/PadSelection.h"
#include "studio/SoundProcessing.h"
#include <cmath>

namespace sm = ombrex::sampler;
using ombrex::inst::Engine;

namespace samplerui
{
namespace
{
// Looks the pad up anew on each call, so callers follow the current bank and pad. The index is
// used unchecked and must lie within the bank.
const sm::Pad& selectedPadOf (const InstrumentPage::Parts& studio)
{
    return studio.selection.bank().pads[(size_t) studio.selection.selectedPad()];
}
}

InstrumentPage::InstrumentPage (const Parts& s) : studio (s)
{
    captionStyle (engineCaption, "ENGINE");
    captionStyle (presetCaption, "PRESETS");
    captionStyle (hint, {});
    hint.setJustificationType (juce::Justification::topLeft);
    hint.setMinimumHorizontalScale (1.0f);
    // Titles name the labels for a screen reader and the UI script.
    engineCaption.setTitle ("Engine caption");
    presetCaption.setTitle ("Presets caption");
    hint.setTitle ("Instrument hint");
    for (auto* b : { &printButton, &kitsButton })
        b->setCaps (false);
    engines.setKeyTooltips ("Put this instrument on the pad instead of its sample");
    drums.setKeyTooltips ("Put this drum instrument on the pad instead of its sample");
    printButton.setTooltip ("Render the instrument's note (C3) as the pad's sample");
    kitsButton.setTooltip ("Drum kits made by our own engines, onto this bank's first pads");

    for (juce::Component* c : std::initializer_list<juce::Component*> { &engines, &drums, &engineCaption, &presetCaption, &hint,
                                                                        &printButton, &kitsButton })
        addAndMakeVisible (c);
    // The full set of knobs is made once and starts hidden; refresh relabels and shows as many as
    // the pad's engine has, so their automation targets need no rebuilding.
    for (int k = 0; k < ombrex::inst::knobCount; ++k)
    {
        auto* knob = knobs.add (new Knob ({}, { 0.0, 1.0 }));
        knob->setMaxDiameter (28.0f);
        knob->setAccent (Theme::deckB);
        learnable (
            *knob, { studio.kitEdits, studio.automation, studio.padEngine },
            [this, k] {
                const auto& sel = studio.selection;
                // The target is worked out when asked for, so one knob addresses whichever pad is
                // selected then. Banks lie 128 apart: with eight knobs to a pad, bank 1, pad 2,
                // knob 3 gives 128 + 16 + 3 = 147. The numbers stay unique only while a bank's
                // pads times `knobCount` come to no more than 128.
                return sm::ModTarget { sm::ModTargetKind::instParam,
                                       sel.currentBank() * 128 + sel.selectedPad() * ombrex::inst::knobCount + k };
            },
            [this, k] (double v) { turnKnob (k, v); });
        addChildComponent (knob);
    }

    // The two rows act as one choice, so picking in one clears the other.
    engines.onChange = [this] (int key) {
        drums.setSelected (-1);
        pickEngine (engineForKey (false, key));
    };
    drums.onChange = [this] (int key) {
        engines.setSelected (-1);
        pickEngine (engineForKey (true, key));
    };
    printButton.onClick = [this] { studio.processing.printToSample (studio.selection.selectedPad()); };
    kitsButton.onClick = [this] { showKitMenu (studio.selection, studio.edits, &kitsButton); };
}

InstrumentPage::~InstrumentPage() = default;

// Relies on the order of the Engine values: the first six engine keys are the values 0 to 5 and
// the six drum voices follow on from `kick`. Drum key 2 is `kick` + 2. Bell lies outside the run
// of the other engine keys and is mapped by name. Keys out of range go to the nearest end.
Engine InstrumentPage::engineForKey (bool drumRow, int key)
{
    if (drumRow)
        return (Engine) ((int) Engine::kick + juce::jlimit (0, 5, key));
    return key >= 6 ? Engine::bell : (Engine) juce::jlimit (0, 5, key);
}

void InstrumentPage::pickEngine (Engine engine)
{
    studio.edits.setInstrument (studio.selection.selectedPad(), engine);
    refresh();
}

void InstrumentPage::turnKnob (int knob, double value)
{
    studio.edits.setInstrumentKnob (studio.selection.selectedPad(), knob, value);
}

void InstrumentPage::applyPreset (int index)
{
    // The preset is looked up by index in the list of the engine the pad has now, so an index
    // beyond that list, or a pad that went back to a sample, changes nothing. The refresh still
    // runs and relights the keys.
    const auto& pad = selectedPadOf (studio);
    if (pad.instrument)
    {
        const auto list = ombrex::inst::presets (pad.engine);
        if (index >= 0 && index < (int) list.size())
            studio.edits.applyInstrumentPatch (studio.selection.selectedPad(), list[(size_t) index].patch);
    }
    refresh();
}

void InstrumentPage::refresh()
{
    const auto& pad = selectedPadOf (studio);
    const int engine = (int) pad.engine;

    // Both rows are cleared first, so at most one key ends up selected and a sample pad shows
    // none.
    engines.setSelected (-1);
    drums.setSelected (-1);
    if (pad.instrument)
    {
        // The reverse of engineForKey. Bell is tested by name first, because the numeric tests
        // below serve the drum voices and the first six engines.
        if (pad.engine == Engine::bell)
            engines.setSelected (6);
        else if (pad.engine >= Engine::kick)
            drums.setSelected (engine - (int) Engine::kick);
        else
            engines.setSelected (engine);
    }

    const int shown = pad.instrument ? engine : -1;
    // The rebuild deletes the keys, and applyPreset calls refresh from within a key's own click.
    // Skipping it while the engine is unchanged keeps the clicked key alive, besides saving work.
    if (shown != shownEngine)
    {
        shownEngine = shown;
        presetKeys.clear();
        if (pad.instrument)
        {
            const auto list = ombrex::inst::presets (pad.engine);
            for (int p = 0; p < (int) list.size(); ++p)
            {
                auto* key = presetKeys.add (new Toggle (list[(size_t) p].name, Theme::deckA));
                key->onClick = [this, p] { applyPreset (p); };
                addAndMakeVisible (key);
            }
        }
        // New keys have no bounds yet, and the page's size has not changed, so the layout is run
        // by hand. It also moves the knobs up or down as the preset row goes or comes.
        resized();
    }

    const auto& params = ombrex::inst::params (pad.engine);
    for (int k = 0; k < knobs.size(); ++k)
    {
        auto& knob = *knobs[k];
        const bool has = pad.instrument && k < (int) params.size();
        knob.setVisible (has);
        if (! has)
            continue;
        const auto& param = params[(size_t) k];
        const double value = pad.params[(size_t) k];
        if (knob.getLabel() != param.name)
        {
            knob.setLabel (param.name);
            knob.repaint();
        }
        knob.setValue (value, false);
        knob.setDefaultValue (param.defaultValue);
        // Rounds before the cast, which would cut the fraction off: 0.29 * 100 is slightly below
        // 29 in binary and would show as 28%.
        knob.setTooltip (juce::String (param.name) + " " + juce::String ((int) std::nearbyint (value * 100.0))
                         + "% (double-click: default)");
    }

    if (pad.instrument)
    {
        const auto list = ombrex::inst::presets (pad.engine);
        for (int p = 0; p < presetKeys.size() && p < (int) list.size(); ++p)
        {
            const auto& patch = list[(size_t) p].patch;
            // A preset lights when the knobs match it exactly, so turning one away puts the key
            // out. Two presets with equal patches would both light.
            presetKeys[p]->setLit (patch.engine == pad.engine && patch.knobs == pad.params);
        }
    }

    presetCaption.setVisible (pad.instrument);
    printButton.setVisible (pad.instrument);
    hint.setText (pad.instrument ? "Plays from C3: 16 levels, the Notes view, MIDI notes and the arpeggiator play it at other "
                                   "pitches. Lock a knob on a step in the Knobs lane."
                                 : "Pick an engine to put an instrument on this pad instead of a sample, or load a drum kit "
                                   "into the bank.",
                  juce::dontSendNotification);
}

void InstrumentPage::resized()
{
    auto area = getLocalBounds();
    const int w = area.getWidth();
    engineCaption.setBounds (area.removeFromTop (16));
    kitsButton.setBounds (w - juce::jmin (80, w), 0, juce::jmin (80, w), 22);
    area.removeFromTop (4);
    engines.setBounds (area.removeFromTop (24));
    area.removeFromTop (4);
    // Six drum keys take six sevenths of the width that the seven engines share: of 350 pixels
    // they get 300, which is 50 per key in both rows.
    drums.setBounds (area.removeFromTop (24).withWidth (w - w / 7));
    area.removeFromTop (8);
    presetCaption.setBounds (area.removeFromTop (14));
    if (! presetKeys.isEmpty())
    {
        const auto row = area.removeFromTop (24);
        const int m = presetKeys.size();
        // Whole-pixel cells: 4 keys in 350 pixels get cells of 87 with a key of 83 inside, and 2
        // pixels stay free at the right. The intersection keeps keys in very narrow cells within
        // the row.
        for (int i = 0; i < m; ++i)
            presetKeys[i]->setBounds (
                juce::Rectangle<int> (row.getX() + i * (w / m) + 2, row.getY(), juce::jmax (0, w / m - 4), row.getHeight())
                    .getIntersection (row));
    }
    area.removeFromTop (8);
    // Places knobs 0 to 7 in two rows of four, so at least eight must exist. Hidden ones get
    // bounds too, which lets refresh show them without a new layout.
    for (int r = 0; r < 2; ++r)
    {
        auto row = area.removeFromTop (62);
        for (int k = r * 4; k < r * 4 + 4; ++k)
            knobs[k]->setBounds (row.removeFromLeft (w / 4));
    }
    area.removeFromTop (8);
    printButton.setBounds (area.removeFromTop (30));
    area.removeFromTop (8);
    hint.setBounds (area.removeFromTop (48));
}

juce::String InstrumentPage::kitQuestion (int soundPads, int bank, int kitPads)
{
    return juce::String (soundPads) + (soundPads == 1 ? " pad" : " pads") + " of bank " + bankLetter (bank)
        + " have a sound now. The kit replaces pads 1 to " + juce::String (kitPads)
        + " (the pattern stays; Undo brings them back).";
}

// Returns before anything is chosen. The callbacks hold references to `selection` and `edits`,
// which must outlive the menu and the question; the target may vanish, so it is held by a safe
// pointer.
void InstrumentPage::showKitMenu (const PadSelection& selection, PadEdits& edits, juce::Component* target)
{
    const auto& kits = sm::kits::all();
    juce::PopupMenu menu;
    menu.addSectionHeader ("Load a kit into bank " + bankLetter (selection.currentBank()));
    // Item ids start at 1 because the menu reports 0 when it is dismissed.
    for (int k = 0; k < (int) kits.size(); ++k)
        menu.addItem (k + 1, kits[(size_t) k].name);
    juce::Component::SafePointer<juce::Component> button (target);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target), [&selection, &edits, button] (int d) {
        const auto& all = sm::kits::all();
        if (d <= 0 || d > (int) all.size())
            return;
        const auto& kit = all[(size_t) d - 1];
        const int n = (int) kit.pads.size();
        const auto& bank = selection.bank();
        // Counts just the pads the kit would overwrite, as they are at the moment of choice. A kit
        // of 8 pads loads without a question when the only sound is on pad 12.
        int sounding = 0;
        for (int p = 0; p < juce::jmin (n, sm::padsPerBank); ++p)
            if (playable (bank.pads[(size_t) p]))
                ++sounding;
        if (n == 0 || sounding == 0)
        {
            edits.loadDrumKit (d - 1);
            return;
        }
        auto options = juce::MessageBoxOptions()
                           .withIconType (juce::MessageBoxIconType::QuestionIcon)
                           .withTitle ("Load " + kit.name + "?")
                           .withMessage (kitQuestion (sounding, selection.currentBank(), n))
                           .withButton ("Load")
                           .withButton ("Cancel");
        if (button != nullptr)
            options = options.withAssociatedComponent (button.getComponent());
        // The index is copied into the callback, since the menu callback's locals are gone by the
        // time of the answer. 1 is the first button, Load.
        juce::AlertWindow::showAsync (options, [&edits, index = d - 1] (int answer) {
            if (answer == 1)
                edits.loadDrumKit (index);
        });
    });
}
}
