// Pad, pattern and kit edits: checkpoint, change, clamp, republish what changed, report.
#include "studio/PadEdits.h"
#include "core/UsageEvents.h"
#include "sampler/DrumKits.h"
#include "sampler/PatternTools.h"
#include "sampler_engine/PadEngine.h"
#include "studio/PadSelection.h"
#include "studio/PadsUndo.h"
#include "studio/SampleStore.h"
#include "studio/StudioContext.h"
#include <cmath>

using namespace ombrex::sampler;
using ombrex::inst::Engine;

// Applies edits to the pads and step patterns of a kit, for the most part in the currently
// selected bank. An edit first refuses bad indices, then calls undo.checkpoint while the kit still
// holds its old state, and only then changes it. What follows depends on what changed:
// store.rebuildSound for a pad's sound, store.pushLab for its settings, a padEngine setter for a
// single step or mask, or store.applyPattern when whole rows change. Marking the context as
// changed and reporting usage come after that, and sets and flags kept here hold some reports to
// one per feature.
PadEdits::PadEdits (StudioContext& c, Kit& k, PadEngine& e, PadSelection& s, PadsUndo& u, SampleStore& st)
    : context (c), kit (k), padEngine (e), selection (s), undo (u), store (st)
{
}

// The callback gets the whole pad and may change what its sound is made from, so the sound is
// rebuilt every time, whichever field was touched. Edits that leave the sound itself alone have
// their own methods, such as setLevel and editShape, which skip that work.
void PadEdits::editPad (int pad, const std::function<void (Pad&)>& change)
{
    if (! selection.validPad (pad))
        return;
    undo.checkpoint ("pad:" + juce::String (selection.currentBank()) + ":" + juce::String (pad));
    change (selectedBank (kit, selection).pads[(size_t) pad]);
    store.rebuildSound (selection.currentBank(), pad);
    store.pushLab();
    context.markChanged();
}

void PadEdits::setLevel (int pad, double gain)
{
    if (! selection.validPad (pad))
        return;
    undo.checkpoint ("pad:" + juce::String (selection.currentBank()) + ":" + juce::String (pad));
    // Gain is a pad setting and not part of the built sound, so pushLab is enough and no rebuild
    // follows. A value of 1.3 is stored as 1.0.
    selectedBank (kit, selection).pads[(size_t) pad].gain = juce::jlimit (0.0, 1.0, gain);
    store.pushLab();
    context.markChanged();
}

void PadEdits::clearPad (int pad)
{
    if (! selection.validPad (pad))
        return;
    undo.checkpoint ({});
    auto& b = selectedBank (kit, selection);
    // The pad's settings and its three pattern rows live in separate arrays of the bank, so each
    // is reset by itself. Leaving one out would let old steps, locks or knob values apply to the
    // next sound put on this pad.
    b.pads[(size_t) pad] = Pad();
    b.steps[(size_t) pad].fill (0);
    b.locks[(size_t) pad].fill (StepLock());
    b.knobs[(size_t) pad].fill (KnobLock());
    // Three separate hand-overs, one for each thing that was reset: the pattern rows, the pad's
    // settings and its sound.
    store.applyPattern();
    store.pushLab();
    store.rebuildSound (selection.currentBank(), pad);
    context.markChanged();
}

void PadEdits::editShape (int pad, const std::function<void (Pad&)>& change)
{
    if (! selection.validPad (pad))
        return;
    undo.checkpoint ("shape:" + juce::String (pad));
    auto& p = selectedBank (kit, selection).pads[(size_t) pad];
    // Only the shape is copied, since it is all the comparison below needs. Changes the callback
    // makes elsewhere in the pad are pushed too but not reported.
    const auto before = p.shape;
    change (p);
    store.pushLab();
    const auto& s = p.shape;
    // The filter fields are tested first, so an edit that touches both the filter and another part
    // of the shape counts as pad_filter alone. An edit that leaves the shape equal reports
    // nothing.
    if (s.filter != before.filter || s.cutoff != before.cutoff || s.resonance != before.resonance
        || s.envAmount != before.envAmount)
        context.labUsed ("pad_filter");
    else if (! (s == before))
        context.labUsed ("pad_shape");
    context.markChanged();
}

void PadEdits::toggleStep (int pad, int step)
{
    if (! selection.validPad (pad) || ! selection.validStep (step))
        return;
    undo.checkpoint ("steps");
    auto& v = selectedBank (kit, selection).steps[(size_t) pad][(size_t) step];
    // Velocity doubles as the on flag, with 0 meaning off. The old value is not remembered: a step
    // at 90 goes to 0 and comes back at 110.
    v = v == 0 ? 110 : 0;
    padEngine.setStep (selection.currentBank(), pad, step, v);
    context.markChanged();
}

void PadEdits::setStepVelocity (int pad, int step, int velocity)
{
    // A step that is off is refused before the checkpoint, so setting a velocity can't switch a
    // step on and leaves no undo step behind.
    if (! selection.validPad (pad) || ! selection.validStep (step)
        || selectedBank (kit, selection).steps[(size_t) pad][(size_t) step] == 0)
        return;
    undo.checkpoint ("velocity");
    auto& v = selectedBank (kit, selection).steps[(size_t) pad][(size_t) step];
    // The lower limit is 1 because 0 would switch the step off; 200 becomes 127, which also fits
    // the byte.
    v = (uint8_t) juce::jlimit (1, 127, velocity);
    padEngine.setStep (selection.currentBank(), pad, step, v);
    context.labUsed ("step_detail");
    context.markChanged();
}

// Hands the step's whole lock to the callback and sends it to the engine as the callback left it.
// Only this one step is sent, so the rest of the pattern needs no republishing.
void PadEdits::editLock (int pad, int step, const std::function<void (StepLock&)>& change)
{
    if (! selection.validPad (pad) || ! selection.validStep (step))
        return;
    undo.checkpoint ("lock:" + juce::String (pad) + ":" + juce::String (step));
    auto& lock = selectedBank (kit, selection).locks[(size_t) pad][(size_t) step];
    change (lock);
    padEngine.setLock (selection.currentBank(), pad, step, lock);
    context.labUsed ("step_detail");
    context.markChanged();
}

void PadEdits::toggleMute (int pad)
{
    if (! selection.validPad (pad))
        return;
    undo.checkpoint ({});
    auto& b = selectedBank (kit, selection);
    // One bit per pad, flipped by exclusive or: for pad 3 the bit is 8, so a mask of 0 becomes 8
    // and the next call brings it back to 0. This mask is separate from mixMute, which
    // toggleMixMute changes.
    b.muted = (uint16_t) (b.muted ^ (1u << pad));
    padEngine.setMuteMask (selection.currentBank(), b.muted);
    context.labUsed ("mute");
    context.markChanged();
}

// Takes a bank index of its own instead of using the selected bank, so a bank can be layered
// without selecting it.
void PadEdits::setLayer (int bankIndex, bool on)
{
    if (bankIndex < 0 || bankIndex >= (int) kit.banks.size())
        return;
    undo.checkpoint ({});
    kit.banks[(size_t) bankIndex].layer = on;
    // Worked out after the flag is written, so it includes the change. The same mask goes to the
    // engine and gives the number of banks in the report.
    const auto mask = kit.patternBanks (selection.currentBank());
    padEngine.setLayerMask (mask);
    juce::NamedValueSet values;
    values.set ("on", on ? 1 : 0);
    values.set ("banks", juce::BigInteger ((juce::int64) mask).countNumberOfSetBits());
    Analytics::event ("pads_layer", values);
    context.markChanged();
}

//==============================================================================
// The arpeggiator, equaliser, notes, timing and knob locks of a pad's steps.

void PadEdits::editArp (int pad, const std::function<void (arp::Settings&)>& change)
{
    if (! selection.validPad (pad))
        return;
    undo.checkpoint ("arp:" + juce::String (pad));
    auto& a = selectedBank (kit, selection).pads[(size_t) pad].arp;
    const bool wasOn = a.on;
    change (a);
    // The limits run on every edit, whichever field the callback touched, and come before pushLab
    // so that the new settings are passed on already in range. An octave count of 5, for example,
    // is stored as 3.
    a.gate = juce::jlimit (1, 100, a.gate);
    a.octaves = juce::jlimit (1, 3, a.octaves);
    a.root = juce::jlimit (0, 11, a.root);
    // The engine indexes its tables with these: a callback's stray value must not reach it.
    a.scale = juce::jlimit (0, arp::scaleCount - 1, a.scale);
    a.pattern = (arp::Pattern) juce::jlimit (0, arp::patternCount - 1, (int) a.pattern);
    a.rate = (arp::Rate) juce::jlimit (0, arp::rateCount - 1, (int) a.rate);
    store.pushLab();
    // Reported only when the arpeggiator goes from off to on, so turning its other controls while
    // it runs stays quiet. The pattern was limited above, which keeps the key lookup in bounds.
    if (a.on && ! wasOn)
    {
        juce::NamedValueSet values;
        values.set ("pattern", arp::patternKeys[(int) a.pattern]);
        Analytics::event ("pads_arp", values);
    }
    context.markChanged();
}

void PadEdits::editPadEq (int pad, const std::function<void (PadEq&)>& change)
{
    if (! selection.validPad (pad))
        return;
    undo.checkpoint ("eq:" + juce::String (pad));
    auto& eq = selectedBank (kit, selection).pads[(size_t) pad].eq;
    change (eq);
    // The callback may write any number, so all five fields are brought into range before the
    // push: a low gain of 20 becomes 15, and a middle frequency of 50 becomes 100.
    eq.low = juce::jlimit (-15.0, 15.0, eq.low);
    eq.mid = juce::jlimit (-15.0, 15.0, eq.mid);
    eq.high = juce::jlimit (-15.0, 15.0, eq.high);
    eq.midHz = juce::jlimit (100.0, 10000.0, eq.midHz);
    eq.midQ = juce::jlimit (0.3, 10.0, eq.midQ);
    store.pushLab();
    reportMixer ("eq");
    context.markChanged();
}

void PadEdits::toggleMixMute (int pad)
{
    toggleMixBit (pad, false);
}

void PadEdits::toggleSolo (int pad)
{
    toggleMixBit (pad, true);
}

// Shared body of toggleMixMute and toggleSolo, which differ only in the mask they flip. Both masks
// are then sent, so the engine gets the bank's full mute and solo state whichever one changed.
// Muting and soloing stay independent: flipping one leaves the pad's bit in the other.
void PadEdits::toggleMixBit (int pad, bool solo)
{
    if (! selection.validPad (pad))
        return;
    undo.checkpoint ({});
    auto& b = selectedBank (kit, selection);
    auto& mask = solo ? b.solo : b.mixMute;
    mask = (uint16_t) (mask ^ (1u << pad));
    padEngine.setMixMuteMask (selection.currentBank(), b.mixMute);
    padEngine.setSoloMask (selection.currentBank(), b.solo);
    if (solo)
        reportMixer ("solo");
    context.markChanged();
}

void PadEdits::reportMixer (const juce::String& feature)
{
    // insert says whether the name is new, so a feature is reported the first time it is used and
    // later calls return here.
    if (! reportedMixerFeatures.insert (feature).second)
        return;
    juce::NamedValueSet values;
    values.set ("feature", feature);
    Analytics::event ("pads_mixer", values);
}

// A value places a note on the step and no value removes it. A note is a velocity in the steps and
// a pitch in the locks, so both are changed together and both are sent to the engine.
void PadEdits::setNote (int pad, int step, std::optional<int> note)
{
    if (! selection.validPad (pad) || ! selection.validStep (step))
        return;
    const auto& p = selectedBank (kit, selection).pads[(size_t) pad];
    // A pad with neither a sample nor an instrument has nothing to play, so the call ends before a
    // checkpoint is taken.
    if (p.sample.isEmpty() && ! p.instrument)
        return;
    undo.checkpoint ("note:" + juce::String (pad) + ":" + juce::String (step));
    auto& velocity = selectedBank (kit, selection).steps[(size_t) pad][(size_t) step];
    auto& lock = selectedBank (kit, selection).locks[(size_t) pad][(size_t) step];
    if (note.has_value())
    {
        // Only a silent step gets the default velocity. Moving an existing note to another pitch
        // keeps the velocity it had.
        if (velocity == 0)
            velocity = 110;
        lock.pitch = juce::jlimit (-12, 12, *note);
    }
    else
    {
        // Only velocity and pitch are cleared; the length and nudge in the lock stay as they were.
        velocity = 0;
        lock.pitch = 0;
    }
    padEngine.setStep (selection.currentBank(), pad, step, velocity);
    padEngine.setLock (selection.currentBank(), pad, step, lock);
    reportNotes();
    context.markChanged();
}

void PadEdits::editTiming (int pad, int step, const std::function<void (StepLock&)>& change)
{
    if (! selection.validPad (pad) || ! selection.validStep (step))
        return;
    undo.checkpoint ("timing:" + juce::String (pad) + ":" + juce::String (step));
    auto& lock = selectedBank (kit, selection).locks[(size_t) pad][(size_t) step];
    // The callback sees the whole lock, but only length and nudge are limited afterwards. A nudge
    // of -20 becomes -11, and a length of 0 becomes 1, so a step keeps some length.
    change (lock);
    lock.len = juce::jlimit (1, 384, lock.len);
    lock.nudge = juce::jlimit (-11, 11, lock.nudge);
    padEngine.setLock (selection.currentBank(), pad, step, lock);
    context.markChanged();
}

void PadEdits::editKnobLock (int pad, int step, int knob, std::optional<double> value)
{
    if (! selection.validPad (pad) || ! selection.validStep (step) || knob < 0 || knob >= knobCount)
        return;
    undo.checkpoint ("knoblock:" + juce::String (pad) + ":" + juce::String (step));
    auto& knobs = selectedBank (kit, selection).knobs[(size_t) pad][(size_t) step];
    // One byte per knob holds 0..1 as 0..254, with KnobLock::noLock marking a knob that isn't
    // locked. A value of 0.5 gives 127, and 0.25 gives 63.5, which rounds to the even 64.
    auto& byte = knobs.values[(size_t) knob];
    // NaN has to be caught first: it fails both comparisons below and would reach the conversion
    // to a byte, which is undefined for it. It clears the lock, just as passing no value does.
    if (! value.has_value() || std::isnan (*value))
        byte = KnobLock::noLock;
    else if (*value < 0)
        byte = 0;
    else if (*value > 1)
        byte = 254;
    else
        byte = (uint8_t) std::nearbyint (*value * 254.0); // halves to even
    padEngine.setKnobLock (selection.currentBank(), pad, step, knobs);
    context.markChanged();
}

//==============================================================================
// Pattern tools.

bool PadEdits::toolsOnAllPads() const
{
    // Until the setting is stored, the tools act on the selected pad alone.
    return context.settings().getBoolValue ("pads.toolsAll", false);
}

void PadEdits::setToolsOnAllPads (bool on)
{
    // This is an app setting and not part of the kit, so there is no checkpoint and the kit isn't
    // marked as changed. The message lets listeners show the new state.
    context.settings().setValue ("pads.toolsAll", on);
    context.sendChangeMessage();
}

void PadEdits::applyTool (Tool tool, int amount)
{
    // One bit per pad row: all sixteen, or just the selected pad, where pad 3 gives 8.
    const auto rows = toolsOnAllPads() ? (unsigned short) 0xffff : (unsigned short) (1u << selection.selectedPad());
    undo.checkpoint ({});
    auto& b = selectedBank (kit, selection);
    // Starts as the quantise key, which is why that case sets none; the other cases overwrite it.
    const char* key = "quantise";
    switch (tool)
    {
        case Tool::quantise:
            tools::quantise (b, rows, tools::gridFromIndex (juce::jlimit (0, 5, amount)));
            break;
        case Tool::shift:
            key = "shift";
            tools::shift (b, rows, juce::jlimit (-16, 16, amount));
            break;
        case Tool::doubleLength:
            key = "double";
            // Doubling and halving get the bank without rows, because all its pads share one
            // length. When the tool refuses, the user is told why and the return skips the
            // republishing and the report.
            if (! tools::doubleLength (b))
            {
                context.showGuidance ("Pattern can't double", "Only 16 and 32 step patterns double (64 steps at most).");
                return;
            }
            break;
        case Tool::halveLength:
            key = "halve";
            if (! tools::halveLength (b))
            {
                context.showGuidance ("Pattern can't halve", "Only 32 and 64 step patterns halve.");
                return;
            }
            break;
        case Tool::reverse:
            key = "reverse";
            tools::reverse (b, rows);
            break;
        case Tool::humanise:
            key = "humanise";
            tools::humanise (b, rows, amount, selection.currentBank());
            break;
        case Tool::transpose:
            key = "transpose";
            tools::transpose (b, rows, amount);
            break;
    }
    // A tool can change many steps at once, so the pattern is republished as a whole instead of
    // step by step.
    store.applyPattern();
    context.markChanged();
    juce::NamedValueSet values;
    values.set ("tool", key);
    Analytics::event ("pads_tool", values);
}

//==============================================================================
// Instrument pads and the built-in drum kits.

void PadEdits::setInstrument (int pad, Engine engine)
{
    if (! selection.validPad (pad) || (int) engine < 0 || (int) engine >= ombrex::inst::engineCount)
        return;
    undo.checkpoint ({});
    auto& p = selectedBank (kit, selection).pads[(size_t) pad];
    // These values are read before the pad is reset below, since the reset wipes what they depend
    // on.
    const bool wasEmpty = p.sample.isEmpty() && ! p.instrument;
    const int oldBus = p.bus;
    const auto oldName = p.name;
    // A name counts as the user's own when the pad already was an instrument and its name differs
    // from its present engine's. Such a name survives the switch. The engine's own name is
    // replaced by the new one's, and so is the name of a sample pad.
    const bool namedByUser = p.instrument && p.name.isNotEmpty() && p.name != ombrex::inst::engineName (p.engine);

    // Starts from a fresh pad, so the sample, shape, equaliser, arpeggiator and effects of the old
    // sound don't carry over. The steps and locks belong to the bank and stay, so the pattern goes
    // on with the new instrument.
    p = Pad();
    if (wasEmpty)
    {
        // Only a pad that was empty gets a bus picked by engine: 1 for bass, 2 for the five listed
        // after it and 0 for the rest. A pad in use keeps its bus, so swapping its sound doesn't
        // undo the user's routing.
        switch (engine)
        {
            case Engine::bass:
                p.bus = 1;
                break;
            case Engine::poly:
            case Engine::fm:
            case Engine::wave:
            case Engine::mallet:
            case Engine::bell:
                p.bus = 2;
                break;
            default:
                p.bus = 0;
                break;
        }
    }
    else
        p.bus = oldBus;
    p.engine = engine;
    p.params = ombrex::inst::defaultPatch (engine).knobs;
    p.instrument = true;
    p.name = namedByUser ? oldName : ombrex::inst::engineName (engine);
    p.mode = 0;

    store.rebuildSound (selection.currentBank(), pad);
    store.pushLab();
    context.markChanged();
    juce::NamedValueSet values;
    values.set ("engine", ombrex::inst::engineName (engine).toLowerCase());
    Analytics::event ("pads_instrument", values);
}

void PadEdits::setInstrumentKnob (int pad, int knob, double value)
{
    if (! selection.validPad (pad) || knob < 0 || knob >= ombrex::inst::knobCount)
        return;
    // Knob values belong to an instrument, so a sample pad is left untouched and gets no
    // checkpoint.
    if (! selectedBank (kit, selection).pads[(size_t) pad].instrument)
        return;
    undo.checkpoint ("knob:" + juce::String (pad) + ":" + juce::String (knob));
    selectedBank (kit, selection).pads[(size_t) pad].params[(size_t) knob] = (float) juce::jlimit (0.0, 1.0, value);
    store.pushLab();
    context.markChanged();
}

void PadEdits::applyInstrumentPatch (int pad, const ombrex::inst::Patch& patch)
{
    if (! selection.validPad (pad) || ! selectedBank (kit, selection).pads[(size_t) pad].instrument)
        return;
    undo.checkpoint ({});
    auto& p = selectedBank (kit, selection).pads[(size_t) pad];
    // Compared before the engine is overwritten on the next line; afterwards the two would always
    // be equal and the sound would never be rebuilt.
    const bool newEngine = p.engine != patch.engine;
    p.engine = patch.engine;
    p.params = patch.knobs;
    p.instrument = true;
    // With the same engine only the knob values differ, and pushLab passes those on without a
    // rebuild. The pad's name, bus and effects stay as they are in either case.
    if (newEngine)
        store.rebuildSound (selection.currentBank(), pad);
    store.pushLab();
    context.markChanged();
}

void PadEdits::loadDrumKit (int index)
{
    const auto& all = kits::all();
    if (index < 0 || index >= (int) all.size())
        return;
    undo.checkpoint ({});
    const auto& drumKit = all[(size_t) index];
    std::vector<std::pair<int, std::unique_ptr<Sound>>> sounds;
    // A kit with more pads than a bank holds is cut short, and one with fewer leaves the bank's
    // remaining pads as they were.
    const int count = std::min ((int) drumKit.pads.size(), padsPerBank);
    for (int i = 0; i < count; ++i)
    {
        const auto& source = drumKit.pads[(size_t) i];
        // A fresh pad for each entry, so settings the kit doesn't give take their defaults instead
        // of staying from the pad that was there. The bank's steps are kept.
        Pad p;
        p.name = source.name;
        p.engine = source.engine;
        p.params = source.knobs;
        p.choke = source.choke;
        p.gain = source.gain;
        p.pan = source.pan;
        p.instrument = true;
        p.bus = 0;
        p.mode = 0;
        selectedBank (kit, selection).pads[(size_t) i] = p;
        // Sounds are numbered through all the banks: with 16 pads per bank, pad 3 of bank 1 is 19.
        // They are collected here and installed together after the loop.
        sounds.emplace_back (selection.currentBank() * padsPerBank + i, store.makeSound (p, padEngine.getRate()));
    }
    store.installSounds (std::move (sounds));
    store.applyPattern();
    store.pushLab();
    context.markChanged();
    juce::NamedValueSet values;
    values.set ("kit", drumKit.key);
    Analytics::event ("pads_kit", values);
}

void PadEdits::reportNotes()
{
    // One flag for the whole object: the first setNote that gets through reports, and later ones
    // return here.
    if (notesReported)
        return;
    notesReported = true;
    Analytics::event ("pads_notes", {});
}

//==============================================================================
// The bank's pattern as a whole.

void PadEdits::setLength (int steps)
{
    undo.checkpoint ({});
    auto& b = selectedBank (kit, selection);
    // Steps beyond a shorter length are not erased, so going from 32 to 16 and back to 32 brings
    // the second half back. Lengths under 16 become 16.
    b.length = juce::jlimit (16, maxSteps, steps);
    padEngine.setBankLength (selection.currentBank(), b.length);
    context.markChanged();
}

void PadEdits::clearPattern()
{
    undo.checkpoint ({});
    auto& b = selectedBank (kit, selection);
    for (auto& row : b.steps)
        row.fill (0);
    for (auto& row : b.locks)
        row.fill (StepLock());
    for (auto& row : b.knobs)
        row.fill (KnobLock());
    // The pattern mutes are cleared with the steps and sent by their own call below. The length,
    // the pads and the mixer's mute and solo masks are left alone.
    b.muted = 0;
    store.applyPattern();
    padEngine.setMuteMask (selection.currentBank(), 0);
    context.markChanged();
}

void PadEdits::addBank()
{
    if ((int) kit.banks.size() >= maxBanks)
        return;
    // Taken after the size check, so a kit that is already full gets no empty undo step.
    undo.checkpoint ({});
    kit.banks.emplace_back();
    store.applyPattern();
    context.setChanged (true);
    // Selected last because the index must already exist: a kit of two banks grows to three and
    // index 2 is selected.
    selection.selectBank ((int) kit.banks.size() - 1, false);
}

// Puts the locks and knob locks of one pad back to their defaults. The velocities aren't touched,
// so the same steps still play, without their own pitch, length or nudge.
void PadEdits::resetStepDetails (int pad)
{
    if (! selection.validPad (pad))
        return;
    undo.checkpoint ({});
    auto& b = selectedBank (kit, selection);
    const int bank = selection.currentBank();
    // Runs over all steps and not just the bank's length, so no old lock comes back when the
    // pattern is made longer. Each step is also reset in the engine, which keeps it in line with
    // the kit.
    for (int s = 0; s < maxSteps; ++s)
    {
        b.locks[(size_t) pad][(size_t) s] = StepLock();
        b.knobs[(size_t) pad][(size_t) s] = KnobLock();
        padEngine.setLock (bank, pad, s, StepLock());
        padEngine.setKnobLock (bank, pad, s, KnobLock());
    }
    context.markChanged();
}

//==============================================================================
// A pad's own effect rack.

void PadEdits::switchPadEffect (int pad, int slot, bool on)
{
    if (! selection.validPad (pad) || slot < 0 || slot >= rackSlotCount)
        return;
    undo.checkpoint ({});
    selectedBank (kit, selection).pads[(size_t) pad].fxRack.slots[(size_t) slot].on = on;
    // The set is shared with movePadEffect, which stores its own pad:order entry. Each kind is
    // reported the first time it is switched on, on whichever pad.
    if (on && reportedPadEffects.insert ("pad:" + rackId (slot)).second)
    {
        juce::NamedValueSet values;
        values.set ("kind", rackId (slot));
        Analytics::event ("pads_pad_fx", values);
    }
    store.pushLab();
    context.markChanged();
}

void PadEdits::setPadEffectAmount (int pad, int slot, double amount)
{
    if (! selection.validPad (pad) || slot < 0 || slot >= rackSlotCount)
        return;
    // The key names bank, pad and slot, so edits of different amounts carry different keys.
    // switchPadEffect passes an empty key instead.
    undo.checkpoint ("padfx:" + juce::String (selection.currentBank()) + ":" + juce::String (pad) + ":" + juce::String (slot));
    selectedBank (kit, selection).pads[(size_t) pad].fxRack.slots[(size_t) slot].amount = juce::jlimit (0.0, 1.0, amount);
    store.pushLab();
    context.markChanged();
}

void PadEdits::movePadEffect (int pad, int slot, int delta)
{
    if (! selection.validPad (pad) || slot < 0 || slot >= rackSlotCount)
        return;
    undo.checkpoint ({});
    auto& order = selectedBank (kit, selection).pads[(size_t) pad].fxRack.order;
    // order lists slot numbers in sequence, so the slot's position has to be looked up first. The
    // slots themselves don't move and keep their amounts and on flags.
    const auto at = std::find (order.begin(), order.end(), slot);
    if (at != order.end())
    {
        const auto p = (int) (at - order.begin());
        // A move past either end is ignored. With an order starting 2, 0, 1, moving slot 0 by -1
        // finds it at position 1 and gives 0, 2, 1.
        if (p + delta >= 0 && p + delta < rackSlotCount)
            std::swap (order[(size_t) p], order[(size_t) (p + delta)]);
    }
    if (reportedPadEffects.insert ("pad:order").second)
    {
        juce::NamedValueSet values;
        values.set ("kind", "order");
        Analytics::event ("pads_pad_fx", values);
    }
    store.pushLab();
    context.markChanged();
}
