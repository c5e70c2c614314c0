// Pad, pattern and kit edits: checkpoint, change, clamp, republish what changed, report.
#include "studio/SamplerStudio.h"
#include "core/UsageEvents.h"
#include "sampler/PatternTools.h"
#include <cmath>

using namespace ombrex::sampler;

// The checkpoint comes before the change so that undo gets the pad as it was, and its key holds
// bank and pad, so edits of different pads have different keys. The sound is rebuilt whatever the
// callback touched.
void SamplerStudio::editPad (int pad, const std::function<void (Pad&)>& change)
{
    if (! validPad (pad))
        return;
    checkpoint ("pad:" + juce::String (currentBank) + ":" + juce::String (pad));
    change (bank().pads[(size_t) pad]);
    rebuildSound (currentBank, pad);
    pushLab();
    markChanged();
}

void SamplerStudio::clearPad (int pad)
{
    if (! validPad (pad))
        return;
    checkpoint ({});
    auto& b = bank();
    b.pads[(size_t) pad] = Pad();
    // Steps, locks and knob locks sit beside the pads in the bank, so a fresh Pad alone would
    // leave the old pattern to trigger whatever lands here next. The pad's mute bit is not reset.
    b.steps[(size_t) pad].fill (0);
    b.locks[(size_t) pad].fill (StepLock());
    b.knobs[(size_t) pad].fill (KnobLock());
    applyPattern();
    pushLab();
    rebuildSound (currentBank, pad);
    markChanged();
}

void SamplerStudio::editShape (int pad, const std::function<void (Pad&)>& change)
{
    if (! validPad (pad))
        return;
    checkpoint ("shape:" + juce::String (pad));
    auto& p = bank().pads[(size_t) pad];
    const auto before = p.shape;
    change (p);
    pushLab();
    const auto& s = p.shape;
    // One report per edit, the filter first: a change of cutoff and another shape field together
    // counts as pad_filter, and an edit that leaves the shape as it was reports nothing.
    if (s.filter != before.filter || s.cutoff != before.cutoff || s.resonance != before.resonance
        || s.envAmount != before.envAmount)
        labUsed ("pad_filter");
    else if (! (s == before))
        labUsed ("pad_shape");
    markChanged();
}

void SamplerStudio::toggleStep (int pad, int step)
{
    if (! validPad (pad) || ! validStep (step))
        return;
    checkpoint ("steps");
    auto& v = bank().steps[(size_t) pad][(size_t) step];
    // Velocity 0 means the step is off. The old velocity isn't remembered: a step at 64 goes to 0
    // and comes back at 110.
    v = v == 0 ? 110 : 0;
    padEngine->setStep (currentBank, pad, step, v);
    markChanged();
}

void SamplerStudio::setStepVelocity (int pad, int step, int velocity)
{
    // A step that is off stays off: this call can't switch it on, and the lower limit of 1 below
    // means it can't switch one off either.
    if (! validPad (pad) || ! validStep (step) || bank().steps[(size_t) pad][(size_t) step] == 0)
        return;
    checkpoint ("velocity");
    auto& v = bank().steps[(size_t) pad][(size_t) step];
    v = (uint8_t) juce::jlimit (1, 127, velocity);
    padEngine->setStep (currentBank, pad, step, v);
    labUsed ("step_detail");
    markChanged();
}

void SamplerStudio::editLock (int pad, int step, const std::function<void (StepLock&)>& change)
{
    if (! validPad (pad) || ! validStep (step))
        return;
    checkpoint ("lock:" + juce::String (pad) + ":" + juce::String (step));
    auto& lock = bank().locks[(size_t) pad][(size_t) step];
    change (lock);
    padEngine->setLock (currentBank, pad, step, lock);
    labUsed ("step_detail");
    markChanged();
}

void SamplerStudio::toggleMute (int pad)
{
    if (! validPad (pad))
        return;
    checkpoint ({});
    auto& b = bank();
    // Each pad owns one bit: muting pad 3 flips the bit worth 8, and a second call flips it back.
    // The engine gets the bank's whole mask.
    b.muted = (uint16_t) (b.muted ^ (1u << pad));
    padEngine->muteMask[(size_t) currentBank].store (b.muted);
    labUsed ("mute");
    markChanged();
}

void SamplerStudio::setLayer (int bankIndex, bool on)
{
    if (bankIndex < 0 || bankIndex >= (int) kit.banks.size())
        return;
    checkpoint ({});
    kit.banks[(size_t) bankIndex].layer = on;
    const auto mask = kit.patternBanks (currentBank);
    padEngine->layerMask.store (mask);
    juce::NamedValueSet values;
    values.set ("on", on ? 1 : 0);
    values.set ("banks", juce::BigInteger ((juce::int64) mask).countNumberOfSetBits());
    Analytics::event ("pads_layer", values);
    markChanged();
}

void SamplerStudio::editBus (int bus, const std::function<void (Bus&)>& change)
{
    if (bus < 0 || bus >= busCount)
        return;
    auto& b = kit.buses[(size_t) bus];
    const auto before = b;
    change (b);
    pushLab();
    // Covers the six equaliser fields alone, so an edit of anything else on the bus, or one that
    // changes nothing, is reported as bus_mix.
    const bool sameEq = b.lowCut == before.lowCut && b.highCut == before.highCut && b.low == before.low
                        && b.mid == before.mid && b.high == before.high && b.midHz == before.midHz;
    labUsed (sameEq ? "bus_mix" : "bus_eq");
    markChanged();
}

void SamplerStudio::editMod (int modulator, const std::function<void (Modulator&)>& change)
{
    if (modulator < 0 || modulator >= modCount)
        return;
    auto& m = kit.mods[(size_t) modulator];
    const auto shapeBefore = m.shape;
    const auto crossBefore = m.crossFrom;
    change (m);
    // A modulator can't be crossed with itself, so that choice becomes -1, no source. The report
    // goes out only when a source is set where there was none, not on a change from one to
    // another.
    if (m.crossFrom == modulator)
        m.crossFrom = -1;
    else if (m.crossFrom >= 0 && crossBefore < 0)
        labUsed ("mod_cross");
    if (m.shape == Modulator::Shape::steps && shapeBefore != Modulator::Shape::steps)
        labUsed ("mod_steps");
    pushLab();
    markChanged();
}

// A new tempo takes effect in two stages: the engine gets the value at once, while the stretches
// wait for settleTempo, so a run of small changes doesn't order them each time. tempoChangedAt
// uses 0 for no change waiting, which is why a clock reading of 0 is stored as 1.
void SamplerStudio::setTempo (double newBpm)
{
    const double clamped = juce::jlimit (40.0, 250.0, newBpm);
    if (std::abs (clamped - kit.bpm) <= 1e-9)
        return;
    kit.bpm = clamped;
    padEngine->bpm.store (kit.bpm);
    padEngine->swing.store (kit.swing);
    // Synced pads are re-stretched once the tempo has settled (the timer).
    tempoChangedAt = std::max<uint32_t> (1, now());
    markChanged();
}

void SamplerStudio::settleTempo()
{
    tempoChangedAt = 0;
    // syncedTempo is the tempo the stretches were last ordered for. Going from 120 to 124 and back
    // to 120 before the tempo settles leaves nothing to stretch; the arrangement is rebuilt either
    // way.
    if (std::abs (syncedTempo - kit.bpm) > 0.01)
    {
        syncedTempo = kit.bpm;
        // Stretches made for earlier tempi will not be asked for again soon.
        const auto tempo = "@" + juce::String (kit.bpm, 6) + "@";
        {
            // The lock covers the clean-up alone and is released before the new stretches are
            // ordered. Keys are matched with the @ on both sides, as in @124.000000@, so that a
            // tempo of 24 isn't found inside 124.
            const std::lock_guard<std::mutex> held (stretchCache->lock);
            auto& buffers = stretchCache->buffers;
            for (auto it = buffers.begin(); it != buffers.end();)
                it = it->first.contains (tempo) ? std::next (it) : buffers.erase (it);
        }
        // The synced pads keep sounding at the old tempo until their new stretches land.
        std::vector<SoundOrder> orders;
        for (int b = 0; b < std::min ((int) kit.banks.size(), maxBanks); ++b)
            for (int p = 0; p < padsPerBank; ++p)
                if (const auto& pad = kit.banks[(size_t) b].pads[(size_t) p]; pad.sync && ! pad.instrument && pad.sample.isNotEmpty())
                    orders.push_back (soundOrder (b * padsPerBank + p, pad));
        buildInBackground (std::move (orders));
    }
    rebuildArrangement();
    changed = true;
}

//==============================================================================
// The arpeggiator, equaliser, notes, timing and knob locks of a pad's steps.

void SamplerStudio::editArp (int pad, const std::function<void (arp::Settings&)>& change)
{
    if (! validPad (pad))
        return;
    checkpoint ("arp:" + juce::String (pad));
    auto& a = bank().pads[(size_t) pad].arp;
    const bool wasOn = a.on;
    change (a);
    // The callback may write anything, so the limits are applied after it and before pushLab hands
    // the settings on. The lookup in patternKeys below relies on them too.
    a.gate = juce::jlimit (1, 100, a.gate);
    a.octaves = juce::jlimit (1, 3, a.octaves);
    a.root = juce::jlimit (0, 11, a.root);
    // The engine indexes its tables with these: a callback's stray value must not reach it.
    a.scale = juce::jlimit (0, arp::scaleCount - 1, a.scale);
    a.pattern = (arp::Pattern) juce::jlimit (0, arp::patternCount - 1, (int) a.pattern);
    a.rate = (arp::Rate) juce::jlimit (0, arp::rateCount - 1, (int) a.rate);
    pushLab();
    if (a.on && ! wasOn)
    {
        juce::NamedValueSet values;
        values.set ("pattern", arp::patternKeys[(int) a.pattern]);
        Analytics::event ("pads_arp", values);
    }
    markChanged();
}

void SamplerStudio::editPadEq (int pad, const std::function<void (PadEq&)>& change)
{
    if (! validPad (pad))
        return;
    checkpoint ("eq:" + juce::String (pad));
    auto& eq = bank().pads[(size_t) pad].eq;
    change (eq);
    eq.low = juce::jlimit (-15.0, 15.0, eq.low);
    eq.mid = juce::jlimit (-15.0, 15.0, eq.mid);
    eq.high = juce::jlimit (-15.0, 15.0, eq.high);
    eq.midHz = juce::jlimit (100.0, 10000.0, eq.midHz);
    eq.midQ = juce::jlimit (0.3, 10.0, eq.midQ);
    pushLab();
    if (reportedMixerFeatures.insert ("eq").second)
    {
        juce::NamedValueSet values;
        values.set ("feature", "eq");
        Analytics::event ("pads_mixer", values);
    }
    markChanged();
}

void SamplerStudio::setNote (int pad, int step, std::optional<int> note)
{
    if (! validPad (pad) || ! validStep (step))
        return;
    const auto& p = bank().pads[(size_t) pad];
    // Without a sample or an instrument the pad has nothing to pitch, and no undo step is taken.
    if (p.sample.isEmpty() && ! p.instrument)
        return;
    checkpoint ("note:" + juce::String (pad) + ":" + juce::String (step));
    auto& velocity = bank().steps[(size_t) pad][(size_t) step];
    auto& lock = bank().locks[(size_t) pad][(size_t) step];
    if (note.has_value())
    {
        // A step already on keeps its velocity; only a silent one gets the default 110. A note of
        // 15 is held at 12.
        if (velocity == 0)
            velocity = 110;
        lock.pitch = juce::jlimit (-12, 12, *note);
    }
    else
    {
        velocity = 0;
        lock.pitch = 0;
    }
    padEngine->setStep (currentBank, pad, step, velocity);
    padEngine->setLock (currentBank, pad, step, lock);
    if (! notesReported)
    {
        notesReported = true;
        Analytics::event ("pads_notes", {});
    }
    markChanged();
}

void SamplerStudio::editTiming (int pad, int step, const std::function<void (StepLock&)>& change)
{
    if (! validPad (pad) || ! validStep (step))
        return;
    checkpoint ("timing:" + juce::String (pad) + ":" + juce::String (step));
    auto& lock = bank().locks[(size_t) pad][(size_t) step];
    change (lock);
    // Length and nudge are put in range before the engine sees them: a length of 0 becomes 1, a
    // nudge of -20 becomes -11.
    lock.len = juce::jlimit (1, 384, lock.len);
    lock.nudge = juce::jlimit (-11, 11, lock.nudge);
    padEngine->setLock (currentBank, pad, step, lock);
    markChanged();
}

void SamplerStudio::editKnobLock (int pad, int step, int knob, std::optional<double> value)
{
    if (! validPad (pad) || ! validStep (step) || knob < 0 || knob >= knobCount)
        return;
    checkpoint ("knoblock:" + juce::String (pad) + ":" + juce::String (step));
    auto& knobs = bank().knobs[(size_t) pad][(size_t) step];
    auto& byte = knobs.values[(size_t) knob];
    // NaN has to be caught here, as it fails both comparisons below and would reach the conversion
    // to a byte. Values from 0 to 1 map onto 0 to 254: 0.5 gives 127, and 0.25 gives 63.5, rounded
    // to 64.
    if (! value.has_value() || std::isnan (*value))
        byte = KnobLock::noLock;
    else if (*value < 0)
        byte = 0;
    else if (*value > 1)
        byte = 254;
    else
        byte = (uint8_t) std::nearbyint (*value * 254.0); // halves to even
    padEngine->setKnobLock (currentBank, pad, step, knobs);
    markChanged();
}

//==============================================================================
// Pattern tools.

void SamplerStudio::applyTool (Tool tool, int amount)
{
    // One bit per pad: all 16, or the selected one, so pad 3 gives 8. Doubling and halving take no
    // rows, since they change the length of the whole pattern.
    const auto rows = settings().getBoolValue ("pads.toolsAll", false) ? (unsigned short) 0xffff
                                                                       : (unsigned short) (1u << selectedPad);
    checkpoint ({});
    auto& b = bank();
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
            if (! tools::doubleLength (b))
            {
                // Leaves before applyPattern, so a refused tool republishes no pattern and isn't
                // reported.
                showError ("Only 16 and 32 step patterns double (64 steps at most).");
                return;
            }
            break;
        case Tool::halveLength:
            key = "halve";
            if (! tools::halveLength (b))
            {
                showError ("Only 32 and 64 step patterns halve.");
                return;
            }
            break;
        case Tool::reverse:
            key = "reverse";
            tools::reverse (b, rows);
            break;
        case Tool::humanise:
            key = "humanise";
            tools::humanise (b, rows, amount, currentBank);
            break;
        case Tool::transpose:
            key = "transpose";
            tools::transpose (b, rows, amount);
            break;
    }
    applyPattern();
    markChanged();
    juce::NamedValueSet values;
    values.set ("tool", key);
    Analytics::event ("pads_tool", values);
}

//==============================================================================
// Bus chains, ducking, learning and the song order (kit-wide: no undo step).

void SamplerStudio::loadChain (int bus, const Chain& chain)
{
    if (bus < 0 || bus >= busCount)
        return;
    // Modulators aimed at an effect of this bus keep their slot index, so they now move whatever
    // the new chain has in that slot.
    kit.buses[(size_t) bus].chain = chain;
    pushLab();
    labUsed ("chain_load");
    markChanged();
}

void SamplerStudio::moveEffect (int bus, int from, int to)
{
    if (bus < 0 || bus >= busCount || from < 0 || from >= chainLength || to < 0 || to >= chainLength || from == to)
        return;
    auto& chain = kit.buses[(size_t) bus].chain;
    std::swap (chain[(size_t) from], chain[(size_t) to]);
    // A modulator keeps moving the effect it was aimed at, wherever it now sits.
    const int a = bus * chainLength + from, b = bus * chainLength + to;
    // Effect targets are numbered through all buses: with chains of 4, slots 0 and 2 of bus 1 are
    // 4 and 6.
    for (auto& m : kit.mods)
        if (m.target.kind == ModTargetKind::effectAmount)
        {
            // The else matters: as two separate tests, a target just moved from a to b would be
            // moved straight back.
            if (m.target.index == a)
                m.target.index = b;
            else if (m.target.index == b)
                m.target.index = a;
        }
    pushLab();
    markChanged();
}

void SamplerStudio::editDuck (int bus, const std::function<void (Duck&)>& change)
{
    if (bus < 0 || bus >= busCount)
        return;
    auto& duck = kit.buses[(size_t) bus].duck;
    // Reads the duck through a reference, so the same test gives the state before and after the
    // callback, and the event goes out only when ducking starts.
    auto active = [&duck] { return duck.fromKind != Duck::noSource && duck.amount > 0; };
    const bool wasActive = active();
    change (duck);
    // The kind is limited first, because it decides how far the index may go: pads up to
    // maxPadIndex, otherwise buses.
    duck.fromKind = juce::jlimit ((int) Duck::noSource, (int) Duck::fromPad, duck.fromKind);
    duck.fromIndex = juce::jlimit (0, duck.fromKind == Duck::fromPad ? maxPadIndex : busCount - 1, duck.fromIndex);
    duck.threshold = juce::jlimit (-40.0, 0.0, duck.threshold);
    duck.ratio = juce::jlimit (1.0, 20.0, duck.ratio);
    duck.attack = juce::jlimit (0.1, 50.0, duck.attack);
    duck.release = juce::jlimit (10.0, 800.0, duck.release);
    duck.amount = juce::jlimit (0.0, 24.0, duck.amount);
    if (duck.fromKind == Duck::fromBus && duck.fromIndex == bus)
        duck.fromKind = Duck::noSource; // a bus never ducks itself
    else if (active() && ! wasActive)
        Analytics::event ("pads_sidechain", {});
    pushLab();
    markChanged();
}

void SamplerStudio::learn (const ModTarget& target)
{
    if (learningModulator < 0 || learningModulator >= modCount)
        return;
    const int m = learningModulator;
    // Cleared before the edit, so one target ends the learning; a second call does nothing until a
    // modulator is set to learn again.
    learningModulator = -1;
    // An unknown kind becomes none, and the index is then limited for the kind that is left. The
    // lookup in kinds below relies on this range.
    const auto kind = (int) target.kind >= 0 && (int) target.kind < modTargetKindCount ? target.kind : ModTargetKind::none;
    const ModTarget aim { kind, clampTargetIndex (kind, target.index) };
    editMod (m, [&aim] (Modulator& mod) {
        mod.target = aim;
        // A depth of 0 would leave the new target unmoved, so it gets 0.5; a positive depth is
        // kept.
        if (mod.depth <= 0)
            mod.depth = 0.5;
    });
    static const char* const shapes[] = { "sine", "triangle", "square", "random", "steps" };
    static const char* const kinds[] = { "none", "padPitch", "padCutoff", "padResonance", "padPan", "padLevel", "busLow",
                                         "busMid", "busHigh", "busLevel", "busPan", "effectAmount", "instParam", "rackLevel" };
    // Checks the number of names only; their order has to follow the enum by hand.
    static_assert (std::size (kinds) == (size_t) modTargetKindCount);
    const auto& mod = kit.mods[(size_t) m];
    juce::NamedValueSet values;
    values.set ("shape", shapes[juce::jlimit (0, 4, (int) mod.shape)]);
    values.set ("target", kinds[(int) aim.kind]);
    Analytics::event ("pads_mod", values);
}

void SamplerStudio::moveSongEntry (int index, int delta)
{
    const int other = index + delta;
    const int count = (int) kit.song.size();
    // Also catches a delta of 0. A larger delta swaps with the entry that far away instead of
    // shifting those between: in A B C, index 0 and delta 2 give C B A.
    if (index < 0 || index >= count || other < 0 || other >= count || other == index)
        return;
    std::swap (kit.song[(size_t) index], kit.song[(size_t) other]);
    padEngine->setSong (kit.song, kit.songLoop);
    markChanged();
}
