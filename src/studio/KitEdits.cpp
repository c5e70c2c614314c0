// Kit-wide edits: buses, chains, ducking, modulators, learning and the song order.
#include "studio/KitEdits.h"
#include "core/UsageEvents.h"
#include "sampler/SectionRecords.h"
#include "sampler_engine/PadEngine.h"
#include "studio/SampleStore.h"
#include "studio/StudioContext.h"

using namespace ombrex::sampler;

// Changes the settings that a kit's pads share and passes the result to the sample store or the
// pad engine. A typical edit checks its indices, changes the kit in place (often through a
// caller's callback), limits the values that need it, then calls store.pushLab for sound settings
// or padEngine.setSong for the song, and ends with context.markChanged. Learning is a small state
// beside this: setLearningModulator picks a modulator and learn spends that choice on one target
// through editMod. Chain edits and modulator targets share one numbering of effects, bus *
// chainLength + slot, and must stay in step.
KitEdits::KitEdits (StudioContext& c, Kit& k, PadEngine& e, SampleStore& s) : context (c), kit (k), padEngine (e), store (s) {}

void KitEdits::editBus (int bus, const std::function<void (Bus&)>& change)
{
    if (bus < 0 || bus >= busCount)
        return;
    auto& b = kit.buses[(size_t) bus];
    // A copy, while b is a reference, so the state before the callback is still there to compare
    // with afterwards.
    const auto before = b;
    change (b);
    store.pushLab();
    // A change to both the equaliser and the level counts as bus_eq. bus_mix is what remains when
    // none of these six fields moved, which includes a callback that changed nothing.
    const bool sameEq = b.lowCut == before.lowCut && b.highCut == before.highCut && b.low == before.low && b.mid == before.mid
        && b.high == before.high && b.midHz == before.midHz;
    context.labUsed (sameEq ? "bus_mix" : "bus_eq");
    context.markChanged();
}

void KitEdits::editMaster (const std::function<void (Master&)>& change)
{
    change (kit.master);
    // The callback can write any amount, so it is limited before pushLab passes the master section
    // on: 1.4 becomes 1.0.
    kit.master.glueAmount = juce::jlimit (0.0, 1.0, kit.master.glueAmount);
    context.labUsed ("master");
    store.pushLab();
    context.markChanged();
}

// The shape and cross source remembered from before the callback let the usage reports mark a
// transition rather than a state. learn comes through here too, so a learned target is pushed and
// marked like any other edit.
void KitEdits::editMod (int modulator, const std::function<void (Modulator&)>& change)
{
    if (modulator < 0 || modulator >= modCount)
        return;
    auto& m = kit.mods[(size_t) modulator];
    const auto shapeBefore = m.shape;
    const auto crossBefore = m.crossFrom;
    change (m);
    // A modulator can't be its own cross source, so its own index turns back into -1. A source is
    // reported only when there was none before: going from modulator 0 to 2 stays quiet.
    if (m.crossFrom == modulator)
        m.crossFrom = -1;
    else if (m.crossFrom >= 0 && crossBefore < 0)
        context.labUsed ("mod_cross");
    if (m.shape == Modulator::Shape::steps && shapeBefore != Modulator::Shape::steps)
        context.labUsed ("mod_steps");
    store.pushLab();
    context.markChanged();
}

// Replaces the whole chain without touching kit.mods. Effect targets hold slot positions, so a
// modulator aimed at slot 1 of this bus afterwards moves the amount of whatever the new chain has
// there.
void KitEdits::loadChain (int bus, const Chain& chain)
{
    if (bus < 0 || bus >= busCount)
        return;
    kit.buses[(size_t) bus].chain = chain;
    store.pushLab();
    context.labUsed ("chain_load");
    context.markChanged();
}

void KitEdits::editEffect (int bus, int slot, const std::function<void (Effect&)>& change)
{
    if (bus < 0 || bus >= busCount || slot < 0 || slot >= chainLength)
        return;
    auto& e = kit.buses[(size_t) bus].chain[(size_t) slot];
    change (e);
    // Limited after the callback and before the push, so an overshoot to 1.2 is stored and passed
    // on as 1.0.
    e.amount = juce::jlimit (0.0, 1.0, e.amount);
    e.tone = juce::jlimit (0.0, 1.0, e.tone);
    e.mix = juce::jlimit (0.0, 1.0, e.mix);
    store.pushLab();
    context.markChanged();
}

// The table's rows stand in EffectKind order because the kind is the index, so a new kind needs
// its row at the matching place. Kind number 4, for example, starts at amount 0.5, tone 0.3 and
// mix 0.5.
Effect KitEdits::startingEffect (EffectKind kind)
{
    struct Start
    {
        double amount, tone, mix;
    };
    static constexpr Start starts[effectKindCount] = { { 0.5, 0.5, 1.0 },   { 0.3, 0.3, 1.0 }, { 0.4, 0.6, 1.0 },
                                                       { 0.5, 0.4, 1.0 },   { 0.5, 0.3, 0.5 }, { 0.6, 0.3, 0.6 },
                                                       { 0.5, 0.3, 1.0 },   { 0.4, 0.3, 1.0 }, { 0.7, 0.3, 1.0 },
                                                       { 0.45, 0.4, 0.35 }, { 0.5, 0.4, 0.35 } };
    // Keeps the table read in bounds: a number outside the enum takes the first or last row.
    const int k = juce::jlimit (0, effectKindCount - 1, (int) kind);
    Effect e;
    e.kind = (EffectKind) k;
    e.amount = starts[k].amount;
    e.tone = starts[k].tone;
    e.mix = starts[k].mix;
    e.on = true;
    return e;
}

void KitEdits::setEffectKind (int bus, int slot, EffectKind kind)
{
    if (bus < 0 || bus >= busCount || slot < 0 || slot >= chainLength || (int) kind < 0 || (int) kind >= effectKindCount)
        return;
    kit.buses[(size_t) bus].chain[(size_t) slot] = startingEffect (kind);
    // With the effect gone there is no amount left to move, so modulators aimed at this slot lose
    // their target. With chains of 3, bus 2 slot 1 is target index 7.
    if (kind == EffectKind::none)
    {
        for (auto& m : kit.mods)
            if (m.target.kind == ModTargetKind::effectAmount && m.target.index == bus * chainLength + slot)
                m.target = { ModTargetKind::none, -1 };
    }
    else
    {
        juce::NamedValueSet values;
        values.set ("kind", effectKindKeys[(int) kind]);
        Analytics::event ("pads_effect", values);
    }
    store.pushLab();
    context.markChanged();
}

void KitEdits::moveEffect (int bus, int from, int to)
{
    if (bus < 0 || bus >= busCount || from < 0 || from >= chainLength || to < 0 || to >= chainLength || from == to)
        return;
    auto& chain = kit.buses[(size_t) bus].chain;
    std::swap (chain[(size_t) from], chain[(size_t) to]);
    // A modulator keeps moving the effect it was aimed at, wherever it now sits.
    const int a = bus * chainLength + from, b = bus * chainLength + to;
    // The else-if matters: with two separate tests a target moved from a to b would be sent
    // straight back. With chains of 3, swapping slots 0 and 2 of bus 1 exchanges the indices 3 and
    // 5.
    for (auto& m : kit.mods)
        if (m.target.kind == ModTargetKind::effectAmount)
        {
            if (m.target.index == a)
                m.target.index = b;
            else if (m.target.index == b)
                m.target.index = a;
        }
    store.pushLab();
    context.markChanged();
}

void KitEdits::editDuck (int bus, const std::function<void (Duck&)>& change)
{
    if (bus < 0 || bus >= busCount)
        return;
    auto& duck = kit.buses[(size_t) bus].duck;
    // Ducking counts as active only with both a source and an amount above zero. The lambda reads
    // through the reference, so its second call sees the edited and limited values.
    auto active = [&duck] { return duck.fromKind != Duck::noSource && duck.amount > 0; };
    const bool wasActive = active();
    change (duck);
    // The kind is limited first because it decides the range of the index: pads run up to
    // maxPadIndex, the other kinds up to the last bus.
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
    store.pushLab();
    context.markChanged();
}

// An index outside the modulators stops learning instead of being ignored. The choice lives in
// this object and not in the kit, so listeners are told without markChanged.
void KitEdits::setLearningModulator (int modulator)
{
    learning = modulator >= 0 && modulator < modCount ? modulator : -1;
    context.sendChangeMessage();
}

void KitEdits::learn (const ModTarget& target)
{
    if (learning < 0 || learning >= modCount)
        return;
    // Copied because learning is reset before the edit. One learned control uses up the choice,
    // and a second call returns at the check above.
    const int m = learning;
    learning = -1;
    // An unknown kind becomes none, which also keeps the lookup in kinds below in bounds. The
    // index is then fitted to the kind that is left.
    const auto kind = (int) target.kind >= 0 && (int) target.kind < modTargetKindCount ? target.kind : ModTargetKind::none;
    const ModTarget aim { kind, clampTargetIndex (kind, target.index) };
    editMod (m, [&aim] (Modulator& mod) {
        mod.target = aim;
        // At zero depth the new target would not move, so such a modulator starts at 0.5, while a
        // positive depth is kept.
        if (mod.depth <= 0)
            mod.depth = 0.5;
    });
    static const char* const shapes[] = { "sine", "triangle", "square", "random", "steps" };
    static const char* const kinds[] = { "none",     "padPitch",     "padCutoff", "padResonance", "padPan",
                                         "padLevel", "busLow",       "busMid",    "busHigh",      "busLevel",
                                         "busPan",   "effectAmount", "instParam", "rackLevel" };
    // The names must follow the order of ModTargetKind. The assertion catches a missing name but
    // not two swapped ones.
    static_assert (std::size (kinds) == (size_t) modTargetKindCount);
    const auto& mod = kit.mods[(size_t) m];
    juce::NamedValueSet values;
    values.set ("shape", shapes[juce::jlimit (0, 4, (int) mod.shape)]);
    values.set ("target", kinds[(int) aim.kind]);
    Analytics::event ("pads_mod", values);
}

void KitEdits::moveSongEntry (int index, int delta)
{
    // At either end of the song the move is refused: in a song of 3 entries, index 2 with delta 1
    // gives 3.
    const int other = index + delta;
    const int count = (int) kit.song.size();
    if (index < 0 || index >= count || other < 0 || other >= count || other == index)
        return;
    std::swap (kit.song[(size_t) index], kit.song[(size_t) other]);
    padEngine.setSong (kit.song, kit.songLoop);
    context.markChanged();
}

void KitEdits::editSong (const std::function<void (std::vector<SongEntry>&, bool&)>& change)
{
    change (kit.song, kit.songLoop);
    if (kit.song.size() > (size_t) maxSongEntries)
        kit.song.resize ((size_t) maxSongEntries);
    for (auto& e : kit.song)
    {
        e.repeats = juce::jlimit (1, 16, e.repeats);
        // Entries refer to banks by position, so the limit follows the kit's present size: with 2
        // banks, bank 5 becomes bank 1.
        e.bank = juce::jlimit (0, (int) kit.banks.size() - 1, e.bank);
    }
    padEngine.setSong (kit.song, kit.songLoop);
    context.markChanged();
}

// Maps each setting's own range to 0..1: a pitch of -24 gives 0 and 24 gives 1, and bus equaliser
// gains do the same from -15 to 15. A target without a pad reads as 0, or as the middle, 0.5, for
// pitch and pan.
double KitEdits::targetValue (const ModTarget& target) const
{
    const int i = target.index;
    const Pad* pad = nullptr;
    // Pad targets count through all the banks: with 16 pads per bank, index 18 is pad 2 of bank 1.
    if (i >= 0 && i / padsPerBank < (int) kit.banks.size())
        pad = &kit.banks[(size_t) (i / padsPerBank)].pads[(size_t) (i % padsPerBank)];
    const auto& bus = kit.buses[(size_t) juce::jlimit (0, busCount - 1, i)];
    double value = 0;
    switch (target.kind)
    {
        case ModTargetKind::none:
            return 0;
        case ModTargetKind::padPitch:
            if (pad == nullptr)
                return 0.5;
            value = (pad->pitch + 24) / 48;
            break;
        case ModTargetKind::padCutoff:
            value = pad != nullptr ? pad->shape.cutoff : 0;
            break;
        case ModTargetKind::padResonance:
            value = pad != nullptr ? pad->shape.resonance : 0;
            break;
        case ModTargetKind::padPan:
            if (pad == nullptr)
                return 0.5;
            value = (pad->pan + 1) / 2;
            break;
        case ModTargetKind::padLevel:
            value = pad != nullptr ? pad->gain : 0;
            break;
        case ModTargetKind::busLow:
            value = (bus.low + 15) / 30;
            break;
        case ModTargetKind::busMid:
            value = (bus.mid + 15) / 30;
            break;
        case ModTargetKind::busHigh:
            value = (bus.high + 15) / 30;
            break;
        case ModTargetKind::busLevel:
            value = bus.level;
            break;
        case ModTargetKind::busPan:
            value = (bus.pan + 1) / 2;
            break;
        case ModTargetKind::effectAmount:
        {
            const int k = std::max (0, i);
            value = kit.buses[(size_t) std::min (k / 3, busCount - 1)].chain[(size_t) (k % 3)].amount;
            break;
        }
        case ModTargetKind::instParam:
        {
            if (i >= 0 && i / 128 < (int) kit.banks.size())
            {
                // Eight knobs on each of sixteen pads make 128 numbers per bank, so index 130 is
                // knob 2 of pad 0 in bank 1. A pad without an instrument reads as 0.
                const auto& p = kit.banks[(size_t) (i / 128)].pads[(size_t) ((i / 8) % 16)];
                value = p.instrument ? p.params[(size_t) (i % 8)] : 0;
            }
            break;
        }
        case ModTargetKind::rackLevel:
            value = kit.master.effects.slots[(size_t) juce::jlimit (0, rackSlotCount - 1, i)].amount;
            break;
    }
    return juce::jlimit (0.0, 1.0, value);
}

void KitEdits::switchRackSlot (int slot, bool on)
{
    if (slot < 0 || slot >= rackSlotCount)
        return;
    kit.master.effects.slots[(size_t) slot].on = on;
    // The set is reached only when switching on, and second is true only for a kind not yet in it,
    // so toggling a slot repeatedly reports its kind once in this object's life.
    if (on && reportedRackKinds.insert (rackId (slot)).second)
    {
        juce::NamedValueSet values;
        values.set ("kind", rackId (slot));
        Analytics::event ("pads_rack", values);
    }
    store.pushLab();
    context.markChanged();
}

void KitEdits::setRackAmount (int slot, double amount)
{
    if (slot < 0 || slot >= rackSlotCount)
        return;
    // The on flag is left alone, so a slot that is off keeps the new amount for when it is
    // switched on.
    kit.master.effects.slots[(size_t) slot].amount = juce::jlimit (0.0, 1.0, amount);
    store.pushLab();
    context.markChanged();
}
