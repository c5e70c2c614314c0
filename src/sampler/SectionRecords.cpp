/*
 * Converts the kit's sections to framework values for JSON and back, one writer and one reader for
 * each record. The pairs share one set of keys and the name tables, so both directions spell a
 * field alike. Larger records are built from smaller ones: a bus and a chain preset hold a chain,
 * and the master holds a rack. Writers leave out some parts, such as an inactive duck or a default
 * rack, and the readers restore these by starting from a default object and overwriting only what
 * they find.
 */
#include "sampler/SectionRecords.h"
#include "sampler/SamplerJson.h"
#include <algorithm>

namespace ombrex::sampler
{
// The position of a name is the number of its enum value: writers index the table with the enum
// and lookUp() turns the position back into it. Reordering names would change what the readers
// make of saved texts, and the first entry is the fallback for unknown ones.
const char* const effectKindKeys[effectKindCount] = { "none",  "filter", "drive",   "compressor", "chorus", "phaser",
                                                      "crush", "wobble", "stutter", "echo",       "reverb" };
// Follows the same rule as effectKindKeys: the order must match ModTargetKind, with "none" first.
const char* const targetKindKeys[modTargetKindCount] = { "none",     "padPitch",     "padCutoff", "padResonance", "padPan",
                                                         "padLevel", "busLow",       "busMid",    "busHigh",      "busLevel",
                                                         "busPan",   "effectAmount", "instParam", "rackLevel" };

namespace
{
using json::member;

// Keys made once: an identifier costs a look-up in the framework's string pool.
struct Keys
{
    const json::Key kind { "kind" }, amount { "amount" }, tone { "tone" }, mix { "mix" }, on { "on" }, name { "name" },
        lowCut { "lowCut" }, highCut { "highCut" }, low { "low" }, mid { "mid" }, midHz { "midHz" }, high { "high" },
        level { "level" }, pan { "pan" }, mute { "mute" }, chain { "chain" }, duck { "duck" }, from { "from" },
        threshold { "threshold" }, ratio { "ratio" }, attack { "attack" }, release { "release" }, order { "order" },
        glue { "glue" }, glueAmount { "glueAmount" }, limiter { "limiter" }, effects { "effects" }, shape { "shape" },
        sync { "sync" }, beats { "beats" }, hz { "hz" }, depth { "depth" }, retrigger { "retrigger" }, steps { "steps" },
        target { "target" }, targetIndex { "targetIndex" }, crossFrom { "crossFrom" }, crossRate { "crossRate" },
        crossAmount { "crossAmount" }, chains { "chains" };
    // Indexed by slot number. The same names serve as the keys of the slot objects and as the
    // texts that rackFromVar() matches in the order list.
    std::array<json::Key, rackSlotCount> slots { "filter", "echo", "reverb", "crush" };
};

const Keys& keys()
{
    // Built on the first call and not at program start, so it does not depend on the order in
    // which static objects of other files are set up.
    static const Keys k;
    return k;
}

/// The index of a text among `count` names compared exactly, or `fallback`.
int lookUp (const juce::String& text, const char* const* names, int count, int fallback = 0)
{
    // The comparison is case-sensitive: "Echo" does not match "echo" and so gives the fallback.
    for (int i = 0; i < count; ++i)
        if (text == names[i])
            return i;
    return fallback;
}

// A new shape needs its name here in enum order, and also a change to the limit 4 in modToVar()
// and the count 5 in modFromVar().
const char* const shapeKeys[] = { "sine", "triangle", "square", "random", "steps" };
// The limit 2 in modToVar() and the count 3 in modFromVar() go with this table.
const char* const retriggerKeys[] = { "free", "pad", "bar" };

/// The integer after the first ":" of a text (leading digits; none gives 0).
int numberAfterColon (const juce::String& text)
{
    // "bus:2" gives 2 and "pad:12x" gives 12, while "bus:-1" stops at the minus sign and gives 0.
    const auto digits = text.fromFirstOccurrenceOf (":", false, false);
    juce::int64 value = 0;
    // Capping after each digit keeps the next multiplication far inside 64 bits and the final
    // value inside an int, however many digits the text has.
    for (auto p = digits.getCharPointer(); ! p.isEmpty() && *p >= '0' && *p <= '9'; ++p)
        value = std::min<juce::int64> (value * 10 + (*p - '0'), 1'000'000'000);
    return (int) value;
}
}

juce::var chainToVar (const Chain& chain)
{
    const auto& k = keys();
    juce::Array<juce::var> list;
    // Each slot is written, those of kind "none" included, because the reader takes an element's
    // place in the list as its slot.
    for (const auto& effect : chain)
    {
        auto* o = new juce::DynamicObject();
        // The clamp keeps an enum value outside the table from reading past its end.
        o->setProperty (k.kind, effectKindKeys[std::clamp ((int) effect.kind, 0, effectKindCount - 1)]);
        o->setProperty (k.amount, effect.amount);
        o->setProperty (k.tone, effect.tone);
        o->setProperty (k.mix, effect.mix);
        o->setProperty (k.on, effect.on);
        // The var takes shared ownership of the reference-counted object, so the raw pointer is
        // not deleted here.
        list.add (juce::var (o));
    }
    return list;
}

Chain chainFromVar (const json::In& value)
{
    const auto& k = keys();
    Chain chain {};
    size_t i = 0;
    // The chainLength limit also protects the unchecked chain[i++] inside, so the two must stay
    // together.
    json::forEach (value, chainLength, [&] (const json::In& e) {
        // The index moves on before the type check: in a list of object, null, object the second
        // slot keeps its default and the third element still lands in the third slot.
        auto& effect = chain[i++];
        if (! json::isObject (e))
            return;
        effect.kind = (EffectKind) lookUp (json::text (member (e, k.kind)), effectKindKeys, effectKindCount);
        effect.amount = json::number (member (e, k.amount), 0.5, 0.0, 1.0);
        effect.tone = json::number (member (e, k.tone), 0.5, 0.0, 1.0);
        effect.mix = json::number (member (e, k.mix), 1.0, 0.0, 1.0);
        effect.on = json::boolean (member (e, k.on), true);
    });
    return chain;
}

juce::var busToVar (const Bus& bus)
{
    const auto& k = keys();
    auto* o = new juce::DynamicObject();
    o->setProperty (k.name, bus.name);
    o->setProperty (k.lowCut, bus.lowCut);
    o->setProperty (k.highCut, bus.highCut);
    o->setProperty (k.low, bus.low);
    o->setProperty (k.mid, bus.mid);
    o->setProperty (k.midHz, bus.midHz);
    o->setProperty (k.high, bus.high);
    o->setProperty (k.level, bus.level);
    o->setProperty (k.pan, bus.pan);
    o->setProperty (k.mute, bus.mute);
    o->setProperty (k.chain, chainToVar (bus.chain));
    const auto& d = bus.duck;
    // With no bus or pad as source the whole duck object is left out, so its threshold, ratio and
    // times are not kept either.
    if (d.fromKind == Duck::fromBus || d.fromKind == Duck::fromPad)
    {
        auto* duck = new juce::DynamicObject();
        // Gives texts such as "bus:2" or "pad:17", which busFromVar() splits again by prefix and
        // numberAfterColon().
        duck->setProperty (k.from, juce::String (d.fromKind == Duck::fromBus ? "bus:" : "pad:") + juce::String (d.fromIndex));
        duck->setProperty (k.threshold, d.threshold);
        duck->setProperty (k.ratio, d.ratio);
        duck->setProperty (k.attack, d.attack);
        duck->setProperty (k.release, d.release);
        duck->setProperty (k.amount, d.amount);
        o->setProperty (k.duck, juce::var (duck));
    }
    return juce::var (o);
}

Bus busFromVar (const json::In& value, int position)
{
    const auto& k = keys();
    Bus bus;
    // Set before the type check, so even a value that is not an object gives a bus with a name.
    bus.name = defaultBusName (position);
    if (! json::isObject (value))
        return bus;
    // An empty or missing name keeps the default one, and a long one is cut to the limit.
    if (const auto name = json::text (member (value, k.name)); name.isNotEmpty())
        bus.name = name.substring (0, maxBusNameLength);
    // The arguments after the value are the default, the lowest and the highest: a missing low cut
    // gives 20, and a written 5 is raised to 20.
    bus.lowCut = json::number (member (value, k.lowCut), 20, 20, 20000);
    bus.highCut = json::number (member (value, k.highCut), 20000, 20, 20000);
    bus.low = json::number (member (value, k.low), 0, -15, 15);
    bus.mid = json::number (member (value, k.mid), 0, -15, 15);
    bus.midHz = json::number (member (value, k.midHz), 1000, 200, 5000);
    bus.high = json::number (member (value, k.high), 0, -15, 15);
    bus.level = json::number (member (value, k.level), 1, 0, 1);
    bus.pan = json::number (member (value, k.pan), 0, -1, 1);
    bus.mute = json::boolean (member (value, k.mute), false);
    bus.chain = chainFromVar (member (value, k.chain));

    const auto duck = member (value, k.duck);
    if (json::isObject (duck))
    {
        auto& d = bus.duck;
        const auto from = json::text (member (duck, k.from));
        // A text with neither prefix leaves the source at its default, though the numbers below
        // are still read.
        if (from.startsWith ("bus:"))
        {
            d.fromKind = Duck::fromBus;
            // An index past the end is pulled to the last bus and not rejected, so "bus:999" ducks
            // from bus busCount - 1.
            d.fromIndex = std::clamp (numberAfterColon (from), 0, busCount - 1);
        }
        else if (from.startsWith ("pad:"))
        {
            d.fromKind = Duck::fromPad;
            d.fromIndex = std::clamp (numberAfterColon (from), 0, maxPadIndex);
        }
        d.threshold = json::number (member (duck, k.threshold), -24, -40, 0);
        d.ratio = json::number (member (duck, k.ratio), 4, 1, 20);
        d.attack = json::number (member (duck, k.attack), 5, 0.1, 50);
        d.release = json::number (member (duck, k.release), 150, 10, 800);
        d.amount = json::number (member (duck, k.amount), 12, 0, 24);
    }
    return bus;
}

juce::var rackToVar (const FxRack& rack)
{
    const auto& k = keys();
    auto* o = new juce::DynamicObject();
    // Slots are written by slot number whatever the playing order is; a changed order goes into
    // its own list below.
    for (size_t s = 0; s < rack.slots.size(); ++s)
    {
        auto* slot = new juce::DynamicObject();
        slot->setProperty (k.on, rack.slots[s].on);
        slot->setProperty (k.amount, rack.slots[s].amount);
        o->setProperty (k.slots[s], juce::var (slot));
    }
    // A missing list means the default order to rackFromVar(), which then leaves the order of the
    // new rack alone.
    if (rack.order != FxRack::defaultOrder)
    {
        juce::Array<juce::var> order;
        for (const int s : rack.order)
            order.add (rackId (s));
        o->setProperty (k.order, order);
    }
    return juce::var (o);
}

FxRack rackFromVar (const json::In& value)
{
    const auto& k = keys();
    FxRack rack;
    if (! json::isObject (value))
        return rack;
    for (size_t s = 0; s < rack.slots.size(); ++s)
    {
        const auto slot = member (value, k.slots[s]);
        if (! json::isObject (slot))
            continue;
        rack.slots[s].on = json::boolean (member (slot, k.on), false);
        // The fallback is the slot's own starting amount, so slots may have different defaults.
        rack.slots[s].amount = json::number (member (slot, k.amount), rack.slots[s].amount, 0.0, 1.0);
    }
    // A size of zero passes as well; the empty list is then filled up to the default order.
    if (const auto list = member (value, k.order); json::size (list) >= 0)
    {
        std::vector<int> order;
        // A slot named twice counts once, at its first place, so that the order never plays one
        // slot twice and loses another.
        auto add = [&order] (int slot) {
            if (std::find (order.begin(), order.end(), slot) == order.end())
                order.push_back (slot);
        };
        json::forEach (list, [&] (const json::In& element) {
            // Only texts name slots; four names found end the search.
            if (order.size() == (size_t) rackSlotCount)
                return;
            const auto name = json::text (element);
            for (int s = 0; s < rackSlotCount; ++s)
                if (name == k.slots[(size_t) s].id.toString())
                    add (s);
        });
        // Appends the slots the list did not name. A list with only "echo" gives echo first and
        // then the others in their default order.
        for (const int s : FxRack::defaultOrder)
            add (s);
        // Reads exactly rackSlotCount entries, which the loop above guarantees as long as
        // defaultOrder names each slot.
        std::copy_n (order.begin(), rackSlotCount, rack.order.begin());
    }
    return rack;
}

juce::var masterToVar (const Master& master)
{
    const auto& k = keys();
    auto* o = new juce::DynamicObject();
    o->setProperty (k.glue, master.glue);
    o->setProperty (k.glueAmount, master.glueAmount);
    o->setProperty (k.limiter, master.limiter);
    // A default rack is omitted; masterFromVar() then passes a missing member to rackFromVar(),
    // which returns the default rack.
    if (! master.effects.isDefault())
        o->setProperty (k.effects, rackToVar (master.effects));
    return juce::var (o);
}

Master masterFromVar (const json::In& value)
{
    const auto& k = keys();
    Master master;
    if (! json::isObject (value))
        return master;
    master.glue = json::boolean (member (value, k.glue), false);
    master.glueAmount = json::number (member (value, k.glueAmount), 0.5, 0.0, 1.0);
    // The limiter is on unless the file says otherwise, while glue above starts off.
    master.limiter = json::boolean (member (value, k.limiter), true);
    master.effects = rackFromVar (member (value, k.effects));
    return master;
}

juce::var modToVar (const Modulator& mod)
{
    const auto& k = keys();
    auto* o = new juce::DynamicObject();
    o->setProperty (k.shape, shapeKeys[std::clamp ((int) mod.shape, 0, 4)]);
    o->setProperty (k.sync, mod.sync);
    o->setProperty (k.beats, mod.beats);
    o->setProperty (k.hz, mod.hz);
    o->setProperty (k.depth, mod.depth);
    o->setProperty (k.retrigger, retriggerKeys[std::clamp ((int) mod.retrigger, 0, 2)]);
    juce::Array<juce::var> steps;
    // Reserves room for the whole list at once, so the loop does not reallocate.
    steps.ensureStorageAllocated (modStepCount);
    for (const double s : mod.steps)
        steps.add (s);
    o->setProperty (k.steps, steps);
    o->setProperty (k.target, targetKindKeys[std::clamp ((int) mod.target.kind, 0, modTargetKindCount - 1)]);
    o->setProperty (k.targetIndex, mod.target.index);
    o->setProperty (k.crossFrom, mod.crossFrom);
    o->setProperty (k.crossRate, mod.crossRate);
    o->setProperty (k.crossAmount, mod.crossAmount);
    return juce::var (o);
}

Modulator modFromVar (const json::In& value)
{
    const auto& k = keys();
    Modulator mod;
    if (! json::isObject (value))
        return mod;
    // A missing or unknown shape becomes the first one, "sine"; retrigger falls back to "free" in
    // the same way.
    mod.shape = (Modulator::Shape) lookUp (json::text (member (value, k.shape)), shapeKeys, 5);
    mod.sync = json::boolean (member (value, k.sync), true);
    mod.beats = json::number (member (value, k.beats), 4, 0.25, 32);
    mod.hz = json::number (member (value, k.hz), 1, 0.05, 20);
    mod.depth = json::number (member (value, k.depth), 0.5, 0, 1);
    mod.retrigger = (Modulator::Retrigger) lookUp (json::text (member (value, k.retrigger)), retriggerKeys, 3);
    // Counts the steps read. A shorter list leaves the remaining steps at their defaults, and the
    // modStepCount limit keeps a longer one inside the array.
    size_t i = 0;
    json::forEach (member (value, k.steps), modStepCount,
                   [&mod, &i] (const json::In& step) { mod.steps[i++] = json::number (step, 0, -1, 1); });
    mod.target.kind = (ModTargetKind) lookUp (json::text (member (value, k.target)), targetKindKeys, modTargetKindCount);
    // An index is kept as written, in range or not, so a kit saved again says what it said.
    mod.target.index = mod.target.kind == ModTargetKind::none ? -1 : json::integer (member (value, k.targetIndex), -1);
    // -1 stands for no cross source, which is also the value for a missing key.
    mod.crossFrom = json::integer (member (value, k.crossFrom), -1, -1, modCount - 1);
    mod.crossRate = json::boolean (member (value, k.crossRate), false);
    mod.crossAmount = json::number (member (value, k.crossAmount), 0.5, 0, 1);
    return mod;
}

juce::var chainPresetsToVar (const std::vector<ChainPreset>& presets)
{
    const auto& k = keys();
    juce::Array<juce::var> list;
    for (const auto& preset : presets)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty (k.name, preset.name);
        entry->setProperty (k.chain, chainToVar (preset.chain));
        list.add (juce::var (entry));
    }
    auto* o = new juce::DynamicObject();
    o->setProperty (k.chains, list);
    return juce::var (o);
}

std::vector<ChainPreset> chainPresetsFromVar (const json::In& value)
{
    const auto& k = keys();
    std::vector<ChainPreset> presets;
    // There is no limit on the count here, and presets with equal names are all kept.
    json::forEach (member (value, k.chains), [&] (const json::In& entry) {
        if (auto name = json::text (member (entry, k.name)); name.isNotEmpty())
            presets.push_back ({ std::move (name), chainFromVar (member (entry, k.chain)) });
    });
    return presets;
}
}
