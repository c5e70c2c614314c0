// The kit's JSON object: the content of kit.json and of every session file.
#include "sampler/Kit.h"
#include "sampler/SamplerJson.h"
#include "sampler/SectionRecords.h"
#include <algorithm>
#include <charconv>
#include <cmath>

namespace ombrex::sampler
{
/// A pad from its record, starting from a default pad.
Pad padFromVar (const json::In& v);

namespace
{
using json::member;

// Keys made once: a dense kit has half a million of them.
struct Keys
{
    // Writers and readers share these objects, so a member's spelling cannot differ between them.
    // One key may serve several records with different meanings: "fx" is a percentage in a step
    // lock, a yes/no in an older pad and an effect number in an older kit. "fxAmount" is read for
    // older kits but not written.
    const json::Key bpm { "bpm" }, swing { "swing" }, volume { "volume" }, buses { "buses" }, master { "master" },
        effects { "effects" }, mods { "mods" }, scenes { "scenes" }, song { "song" }, songLoop { "songLoop" }, banks { "banks" },
        fx { "fx" }, fxAmount { "fxAmount" }, bank { "bank" }, repeats { "repeats" }, pads { "pads" }, steps { "steps" },
        length { "length" }, layer { "layer" }, muted { "muted" }, mixMute { "mixMute" }, solo { "solo" },
        automation { "automation" }, locks { "locks" }, pad { "pad" }, step { "step" }, pitch { "pitch" }, filter { "filter" },
        pan { "pan" }, chance { "chance" }, ratchet { "ratchet" }, when { "when" }, len { "len" }, nudge { "nudge" },
        knobs { "knobs" }, target { "target" }, index { "index" }, values { "values" }, name { "name" }, sample { "sample" },
        start { "start" }, end { "end" }, mode { "mode" }, gain { "gain" }, reverse { "reverse" }, choke { "choke" },
        bus { "bus" }, shape { "shape" }, sync { "sync" }, sourceBpm { "sourceBpm" }, sourceKey { "sourceKey" },
        sampled { "sampled" }, instrument { "instrument" }, engine { "engine" }, params { "params" }, eq { "eq" },
        fxRack { "fxRack" }, arp { "arp" }, attack { "attack" }, decay { "decay" }, sustain { "sustain" }, release { "release" },
        cutoff { "cutoff" }, resonance { "resonance" }, envAmount { "envAmount" }, velLevel { "velLevel" },
        velFilter { "velFilter" }, velDecay { "velDecay" }, low { "low" }, mid { "mid" }, midHz { "midHz" }, midQ { "midQ" },
        high { "high" }, on { "on" }, hold { "hold" }, pattern { "pattern" }, rate { "rate" }, gate { "gate" },
        octaves { "octaves" }, scale { "scale" }, root { "root" };
};

// Built on the first call, which the language makes safe even if two threads arrive together.
// Functions fetch the reference once into a local k instead of calling this for each member.
const Keys& keys()
{
    static const Keys k;
    return k;
}

/// Per engine, the file key of each knob ("index_decay").
const std::vector<json::Key>& paramKeys (inst::Engine engine)
{
    // Keys are pushed in the order of inst::params, so entry i belongs to Pad::params[i]. They are
    // derived from the knob captions: rewording a caption changes the file key, and values stored
    // under the old one would then read as the engine's default.
    static const auto table = [] {
        std::array<std::vector<json::Key>, inst::engineCount> t;
        for (int e = 0; e < inst::engineCount; ++e)
            for (const auto& p : inst::params ((inst::Engine) e))
                t[(size_t) e].push_back (json::Key (juce::Identifier (inst::paramKey (p.name))));
        return t;
    }();
    static const std::vector<json::Key> none;
    const int e = (int) engine;
    return e >= 0 && e < inst::engineCount ? table[(size_t) e] : none;
}

// The position is the value of StepLock::when. lockFromVar compares with "fill" and "notFill"
// directly, so a renamed key has to be changed there too.
const char* const whenKeys[] = { "always", "fill", "notFill" };

/// A value × 1000 rounded half away from zero in 32-bit float, over 1000: three decimals.
double threeDecimals (float value)
{
    // Dividing by the double 1000.0 gives the double nearest to the decimal; a float division
    // would leave a long tail of digits in the file. For knob lock bytes three decimals are
    // enough: 100 / 254 = 0.3937 is written as 0.394, and 0.394 × 254 = 100.08 rounds back to 100.
    return std::round (value * 1000.0f) / 1000.0;
}

/// The double written for a 32-bit knob value: the shortest decimal that reads back as
/// the same float ("0.35", not the float's exact binary value 0.3499999940395355).
double shortestOf (float value)
{
    // to_chars without a precision gives the shortest text that restores the float, and does not
    // end it with a zero, which is why its end pointer is passed on. d starts as the plain value
    // so that it holds something usable if parsing yields nothing.
    char text[32];
    const auto [end, error] = std::to_chars (text, text + sizeof (text), value);
    double d = value;
    std::from_chars (text, end, d);
    return d;
}

// Returns -1 for anything that is not a hex digit, which lets the step reader pass over such
// characters.
int hexDigit (juce::juce_wchar c) noexcept
{
    if (c >= '0' && c <= '9')
        return (int) (c - '0');
    if (c >= 'a' && c <= 'f')
        return (int) (c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return (int) (c - 'A' + 10);
    return -1;
}

// padToVar compares a pad with these two exactly and leaves the record out when equal; the readers
// return the same defaults when the record is missing.
const PadShape defaultShape {};
const arp::Settings defaultArp {};

//==========================================================================
juce::var shapeToVar (const PadShape& s)
{
    // The returned var holds a counted reference to the raw object and so frees it; the other
    // writers here hand over their objects in the same way. All eleven values are written, even
    // those at their default.
    const auto& k = keys();
    auto* o = new juce::DynamicObject();
    o->setProperty (k.attack, s.attack);
    o->setProperty (k.decay, s.decay);
    o->setProperty (k.sustain, s.sustain);
    o->setProperty (k.release, s.release);
    o->setProperty (k.filter, s.filter);
    o->setProperty (k.cutoff, s.cutoff);
    o->setProperty (k.resonance, s.resonance);
    o->setProperty (k.envAmount, s.envAmount);
    o->setProperty (k.velLevel, s.velLevel);
    o->setProperty (k.velFilter, s.velFilter);
    o->setProperty (k.velDecay, s.velDecay);
    return juce::var (o);
}

// A missing record gives a default PadShape, while a missing member of an existing record takes
// the fallback given here. The two must agree, so a changed default in PadShape has to be repeated
// in this function.
PadShape shapeFromVar (const json::In& v)
{
    const auto& k = keys();
    PadShape s;
    if (! json::isObject (v))
        return s;
    s.attack = json::number (member (v, k.attack), 0, 0, 2);
    s.decay = json::number (member (v, k.decay), 0.3, 0.01, 4);
    s.sustain = json::number (member (v, k.sustain), 1, 0, 1);
    s.release = json::number (member (v, k.release), 0.01, 0.005, 4);
    s.filter = json::integer (member (v, k.filter), 0, 0, 3);
    s.cutoff = json::number (member (v, k.cutoff), 1, 0, 1);
    s.resonance = json::number (member (v, k.resonance), 0, 0, 1);
    s.envAmount = json::number (member (v, k.envAmount), 0, -1, 1);
    s.velLevel = json::number (member (v, k.velLevel), 1, 0, 1);
    s.velFilter = json::number (member (v, k.velFilter), 0, 0, 1);
    s.velDecay = json::number (member (v, k.velDecay), 0, 0, 1);
    return s;
}

juce::var arpToVar (const arp::Settings& a)
{
    const auto& k = keys();
    auto* o = new juce::DynamicObject();
    o->setProperty (k.on, a.on);
    o->setProperty (k.hold, a.hold);
    // The clamps on pattern, rate and scale keep a value outside its enum from reading past the
    // table; the nearest end of the table is written instead. The plain numbers go out as they are
    // and are bounded on reading.
    o->setProperty (k.pattern, arp::patternKeys[std::clamp ((int) a.pattern, 0, arp::patternCount - 1)]);
    o->setProperty (k.rate, arp::rateTexts[std::clamp ((int) a.rate, 0, arp::rateCount - 1)]);
    o->setProperty (k.gate, a.gate);
    o->setProperty (k.octaves, a.octaves);
    o->setProperty (k.scale, arp::scaleKeys[std::clamp (a.scale, 0, arp::scaleCount - 1)]);
    o->setProperty (k.root, a.root);
    return juce::var (o);
}

// Exact, case-sensitive match that returns the position in the table. Callers cast it to an enum
// or store it as an index, so the fallback must be a valid position as well.
int lookUp (const juce::String& text, const char* const* names, int count, int fallback)
{
    for (int i = 0; i < count; ++i)
        if (text == names[i])
            return i;
    return fallback;
}

arp::Settings arpFromVar (const json::In& v)
{
    const auto& k = keys();
    arp::Settings a;
    if (! json::isObject (v))
        return a;
    a.on = json::boolean (member (v, k.on), false);
    a.hold = json::boolean (member (v, k.hold), false);
    a.pattern = (arp::Pattern) lookUp (json::text (member (v, k.pattern)), arp::patternKeys, arp::patternCount, 0);
    // Fallback 2 is "1/16", the default of arp::Settings; for pattern and scale the default is the
    // first entry.
    a.rate = (arp::Rate) lookUp (json::text (member (v, k.rate)), arp::rateTexts, arp::rateCount, 2);
    a.gate = json::integer (member (v, k.gate), 50, 1, 100);
    a.octaves = json::integer (member (v, k.octaves), 1, 1, 3);
    a.scale = lookUp (json::text (member (v, k.scale)), arp::scaleKeys, arp::scaleCount, 0);
    a.root = json::integer (member (v, k.root), 0, 0, 11);
    return a;
}

//==========================================================================
juce::var lockToVar (int pad, int step, const StepLock& lock, const KnobLock& knobs)
{
    const auto& k = keys();
    auto* o = new juce::DynamicObject();
    o->setProperty (k.pad, pad);
    o->setProperty (k.step, step);
    o->setProperty (k.pitch, lock.pitch);
    o->setProperty (k.filter, lock.filter);
    o->setProperty (k.pan, lock.pan);
    o->setProperty (k.fx, lock.fx);
    o->setProperty (k.chance, lock.chance);
    o->setProperty (k.ratchet, lock.ratchet);
    // Any value outside 0..2 is written as "always", so the table is not read out of bounds.
    o->setProperty (k.when, whenKeys[lock.when >= 0 && lock.when <= 2 ? lock.when : 0]);
    // len and nudge are left out at their defaults, 24 and 0, which are the fallbacks lockFromVar
    // uses for them.
    if (lock.len != 24)
        o->setProperty (k.len, lock.len);
    if (lock.nudge != 0)
        o->setProperty (k.nudge, lock.nudge);
    if (! knobs.isEmpty())
    {
        juce::Array<juce::var> list;
        list.ensureStorageAllocated (knobCount);
        // The list is positional, one entry per knob, so an unlocked knob needs the placeholder
        // -1. Byte 0 is a real lock and is written as 0, byte 254 as 1.
        for (const auto byte : knobs.values)
            list.add (byte == KnobLock::noLock ? juce::var (-1) : juce::var (threeDecimals ((float) byte / 254.0f)));
        o->setProperty (k.knobs, list);
    }
    return juce::var (o);
}

void lockFromVar (Bank& bank, const json::In& v)
{
    const auto& k = keys();
    // A missing pad or step reads as -1, and the whole record is then dropped, since these two
    // index the arrays below. A step past the bank's length but below 64 is accepted.
    const int pad = json::integer (member (v, k.pad), -1);
    const int step = json::integer (member (v, k.step), -1);
    if (pad < 0 || pad >= padsPerBank || step < 0 || step >= maxSteps)
        return;
    auto& lock = bank.locks[(size_t) pad][(size_t) step];
    lock.pitch = json::integer (member (v, k.pitch), 0, -12, 12);
    lock.filter = json::integer (member (v, k.filter), 0, -100, 100);
    lock.pan = json::integer (member (v, k.pan), 0, -100, 100);
    lock.fx = json::integer (member (v, k.fx), 100, 0, 100);
    lock.chance = json::integer (member (v, k.chance), 100, 0, 100);
    lock.ratchet = json::integer (member (v, k.ratchet), 1, 1, 4);
    const auto when = json::text (member (v, k.when));
    lock.when = when == "fill" ? 1 : when == "notFill" ? 2 : 0;
    lock.len = json::integer (member (v, k.len), 24, 1, 384);
    lock.nudge = json::integer (member (v, k.nudge), 0, -11, 11);
    // Bytes are only set where the list gives a value. If two records name the same step, the
    // later one replaces all fields of the lock, but knob locks of the earlier one stay where the
    // later has none.
    auto& bytes = bank.knobs[(size_t) pad][(size_t) step].values;
    size_t i = 0;
    json::forEach (member (v, k.knobs), knobCount, [&bytes, &i] (const json::In& element) {
        // An element that is not a number becomes -1 and so means no lock. Values above 1 are held
        // at 254, so 255, the mark for no lock, cannot come out of a stored number. The counter
        // moves on in either case to stay in step with the knobs.
        const double value = json::number (element, -1.0);
        if (value >= 0.0)                                                            // else no lock: the byte stays as it was
            bytes[i] = value > 1.0 ? 254 : (uint8_t) std::nearbyint (value * 254.0); // ties to even
        ++i;
    });
}

juce::var laneToVar (const AutomationLane& lane)
{
    const auto& k = keys();
    auto* o = new juce::DynamicObject();
    // The kind is clamped to stay inside the key table, but the index is written untouched, in
    // keeping with the reader, which accepts it in range or not.
    o->setProperty (k.target, targetKindKeys[std::clamp ((int) lane.target.kind, 0, modTargetKindCount - 1)]);
    o->setProperty (k.index, lane.target.index);
    juce::Array<juce::var> values;
    values.ensureStorageAllocated (maxSteps);
    // All 64 values are written whatever the bank's length, unlike steps and locks.
    for (const float v : lane.values)
        values.add (threeDecimals (v));
    o->setProperty (k.values, values);
    return juce::var (o);
}

std::optional<AutomationLane> laneFromVar (const json::In& v)
{
    const auto& k = keys();
    AutomationLane lane;
    // An unknown or missing name falls back to position 0, the kind none, and the lane is then
    // refused. bankFromVar skips it, so no lane without a target gets into a bank.
    lane.target.kind = (ModTargetKind) lookUp (json::text (member (v, k.target)), targetKindKeys, modTargetKindCount, 0);
    if (lane.target.kind == ModTargetKind::none)
        return std::nullopt;
    lane.target.index = json::integer (member (v, k.index), -1); // kept as written, in range or not
    // Steps for which the file has no value stay at 0, and the limit of maxSteps keeps j inside
    // the array.
    size_t j = 0;
    json::forEach (member (v, k.values), maxSteps,
                   [&lane, &j] (const json::In& value) { lane.values[j++] = (float) json::number (value, 0, 0, 1); });
    return lane;
}

//==========================================================================
juce::var bankToVar (const Bank& bank)
{
    const auto& k = keys();
    // The clamped copy bounds the loops and the text buffer below, while the length member gets
    // the bank's own value. Steps and locks beyond the length are not saved: a bank shortened from
    // 64 to 16 steps loses the other 48 in the file.
    const int length = std::clamp (bank.length, 0, maxSteps);
    auto* o = new juce::DynamicObject();

    juce::Array<juce::var> pads;
    pads.ensureStorageAllocated (padsPerBank);
    for (const auto& pad : bank.pads)
        pads.add (padToVar (pad));
    o->setProperty (k.pads, pads);

    juce::Array<juce::var> steps;
    steps.ensureStorageAllocated (padsPerBank);
    static const char digits[] = "0123456789abcdef";
    for (const auto& row : bank.steps)
    {
        // Two hex digits per step, high digit first: velocity 100 is 0x64 and becomes "64", and a
        // row of 16 steps has 32 characters. There is no terminating zero, so the String is given
        // the count.
        char text[2 * maxSteps];
        for (int j = 0; j < length; ++j)
        {
            text[2 * j] = digits[(row[(size_t) j] >> 4) & 0xf];
            text[2 * j + 1] = digits[row[(size_t) j] & 0xf];
        }
        steps.add (juce::String (text, (size_t) (2 * length)));
    }
    o->setProperty (k.steps, steps);
    o->setProperty (k.length, bank.length);
    // From here on members are written only when they differ from what bankFromVar assumes for a
    // missing one: off, no bits set, an empty list.
    if (bank.layer)
        o->setProperty (k.layer, true);
    if (bank.muted != 0)
        o->setProperty (k.muted, (int) bank.muted);
    if (bank.mixMute != 0)
        o->setProperty (k.mixMute, (int) bank.mixMute);
    if (bank.solo != 0)
        o->setProperty (k.solo, (int) bank.solo);
    if (! bank.automation.empty())
    {
        juce::Array<juce::var> lanes;
        for (const auto& lane : bank.automation)
            lanes.add (laneToVar (lane));
        o->setProperty (k.automation, lanes);
    }
    juce::Array<juce::var> locks;
    // Locks are stored sparsely, each record naming its pad and step. A step needs a record if
    // either its parameter lock or one of its knob locks is set.
    for (int p = 0; p < padsPerBank; ++p)
        for (int j = 0; j < length; ++j)
        {
            const auto& lock = bank.locks[(size_t) p][(size_t) j];
            const auto& knobs = bank.knobs[(size_t) p][(size_t) j];
            if (! lock.isDefault() || ! knobs.isEmpty())
                locks.add (lockToVar (p, j, lock, knobs));
        }
    if (! locks.isEmpty())
        o->setProperty (k.locks, locks);
    return juce::var (o);
}

Bank bankFromVar (const json::In& v)
{
    const auto& k = keys();
    Bank bank;
    if (! json::isObject (v))
        return bank;
    const int length = json::integer (member (v, k.length), 16);
    // Rounds down to a multiple of 16 and then bounds the result: 40 becomes 32, 10 becomes 0 and
    // then 16, 100 becomes 96 and then 64.
    bank.length = std::clamp (length - length % 16, 16, maxSteps);
    bank.layer = json::boolean (member (v, k.layer), false);
    // The cast keeps the low 16 bits, one for each pad; higher bits of a stored number are
    // dropped. The same holds for mixMute and solo.
    bank.muted = (uint16_t) (unsigned) json::integer (member (v, k.muted), 0);
    bank.mixMute = (uint16_t) (unsigned) json::integer (member (v, k.mixMute), 0);
    bank.solo = (uint16_t) (unsigned) json::integer (member (v, k.solo), 0);
    json::forEach (member (v, k.automation), [&bank] (const json::In& element) {
        // The limit counts lanes that were accepted, so refused records do not use up a place as
        // they would with a limit passed to forEach.
        if (bank.automation.size() < (size_t) maxLanes)
            if (auto lane = laneFromVar (element))
                bank.automation.push_back (*lane);
    });
    json::forEach (member (v, k.locks), [&bank] (const json::In& element) { lockFromVar (bank, element); });
    size_t pad = 0;
    json::forEach (member (v, k.pads), padsPerBank,
                   [&bank, &pad] (const json::In& element) { bank.pads[pad++] = padFromVar (element); });
    size_t row = 0;
    json::forEach (member (v, k.steps), padsPerBank, [&bank, &row] (const json::In& element) {
        const auto text = json::text (element);
        auto p = text.getCharPointer();
        // A single character left over at the end is ignored, and text beyond 64 steps is cut off.
        // Steps past the bank's length are still read if the text has them.
        const int count = std::min (text.length() / 2, maxSteps);
        for (int j = 0; j < count; ++j)
        {
            int value = 0;
            // A character that is not a hex digit adds nothing: "g5" gives 5. Pairs can reach 255,
            // so the result is held at 127, the highest velocity: "ff" becomes 127.
            for (int c = 0; c < 2; ++c)
                if (const int digit = hexDigit (p.getAndAdvance()); digit >= 0)
                    value = value * 16 + digit;
            bank.steps[row][(size_t) j] = (uint8_t) std::min (value, 127);
        }
        // Counts up even when the text was empty, so later rows stay with their own pads.
        ++row;
    });
    return bank;
}

juce::var sceneToVar (const Scene& scene)
{
    const auto& k = keys();
    auto* o = new juce::DynamicObject();
    juce::Array<juce::var> buses, mods;
    // The used flag is not stored. Kit::toVar writes a null for an unused slot, and sceneFromVar
    // sets the flag for each record it reads.
    for (const auto& b : scene.buses)
        buses.add (busToVar (b));
    o->setProperty (k.buses, buses);
    o->setProperty (k.master, masterToVar (scene.master));
    for (const auto& m : scene.mods)
        mods.add (modToVar (m));
    o->setProperty (k.mods, mods);
    return juce::var (o);
}

Scene sceneFromVar (const json::In& v)
{
    const auto& k = keys();
    Scene scene;
    scene.used = true;
    // A Scene starts with unnamed buses, so the named defaults go in first and remain for each bus
    // the record does not list.
    scene.buses = Kit::defaultBuses();
    int bus = 0;
    json::forEach (member (v, k.buses), busCount, [&scene, &bus] (const json::In& element) {
        scene.buses[(size_t) bus] = busFromVar (element, bus);
        ++bus;
    });
    scene.master = masterFromVar (member (v, k.master));
    size_t mod = 0;
    json::forEach (member (v, k.mods), modCount,
                   [&scene, &mod] (const json::In& element) { scene.mods[mod++] = modFromVar (element); });
    return scene;
}

/// The single effect of an older kit ("fx", "fxAmount") as the first chain slot of bus 0.
Effect legacyEffect (const json::In& v)
{
    const auto& k = keys();
    // Without "fx" the effect is 1, the filter; zero or less gives an empty slot and 4 or more the
    // crush.
    const int fx = json::integer (member (v, k.fx), 1);
    const double a = json::number (member (v, k.fxAmount), 0.5, 0, 1);
    Effect e;
    if (fx <= 0)
        return e;
    // The one old amount goes to different knobs depending on the effect: the filter's cutoff, the
    // echo's mix, the reverb's size and mix, or both crush knobs. With fx 2 and fxAmount 0.3 the
    // echo gets amount 0.5, tone 0.4 and mix 0.3.
    if (fx == 1)
        e = { EffectKind::filter, a, 0.16, 1.0, true };
    else if (fx == 2)
        e = { EffectKind::echo, 0.5, 0.4, a, true };
    else if (fx == 3)
        e = { EffectKind::reverb, a, 0.4, a, true };
    else
        e = { EffectKind::crush, a, a, 1.0, true };
    return e;
}
}

//==============================================================================
juce::var padToVar (const Pad& pad)
{
    const auto& k = keys();
    auto* o = new juce::DynamicObject();
    o->setProperty (k.name, pad.name);
    o->setProperty (k.sample, pad.sample);
    o->setProperty (k.start, pad.start);
    o->setProperty (k.end, pad.end);
    o->setProperty (k.mode, pad.mode);
    o->setProperty (k.pitch, pad.pitch);
    o->setProperty (k.gain, pad.gain);
    o->setProperty (k.reverse, pad.reverse);
    o->setProperty (k.choke, pad.choke);
    // Must be written even when it is 0, because padFromVar takes a pad without this member for an
    // older one and picks its bus from "fx".
    o->setProperty (k.bus, pad.bus);
    if (pad.pan != 0.0)
        o->setProperty (k.pan, pad.pan);
    if (pad.shape != defaultShape)
        o->setProperty (k.shape, shapeToVar (pad.shape));
    o->setProperty (k.sync, pad.sync);
    o->setProperty (k.sourceBpm, pad.sourceBpm);
    o->setProperty (k.sourceKey, pad.sourceKey);
    if (pad.sampled)
        o->setProperty (k.sampled, true);
    // Engine and knobs are stored only while the pad plays its instrument; for a sample pad they
    // are not kept in the file.
    if (pad.instrument)
    {
        auto* instrument = new juce::DynamicObject();
        instrument->setProperty (k.engine, inst::engineName (pad.engine).toLowerCase());
        auto* params = new juce::DynamicObject();
        const auto& names = paramKeys (pad.engine);
        for (size_t i = 0; i < names.size() && i < (size_t) knobCount; ++i)
            params->setProperty (names[i], shortestOf (pad.params[i]));
        instrument->setProperty (k.params, juce::var (params));
        o->setProperty (k.instrument, juce::var (instrument));
    }
    // Only the three gains decide. With all of them at 0 a changed midHz or midQ is not saved, and
    // both read back as 1000 and 0.7.
    if (pad.eq.low != 0.0 || pad.eq.mid != 0.0 || pad.eq.high != 0.0)
    {
        auto* eq = new juce::DynamicObject();
        eq->setProperty (k.low, pad.eq.low);
        eq->setProperty (k.mid, pad.eq.mid);
        eq->setProperty (k.midHz, pad.eq.midHz);
        eq->setProperty (k.midQ, pad.eq.midQ);
        eq->setProperty (k.high, pad.eq.high);
        o->setProperty (k.eq, juce::var (eq));
    }
    if (! pad.fxRack.isDefault())
        o->setProperty (k.fxRack, rackToVar (pad.fxRack));
    if (pad.arp != defaultArp)
        o->setProperty (k.arp, arpToVar (pad.arp));
    return juce::var (o);
}

Pad padFromVar (const json::In& v)
{
    const auto& k = keys();
    Pad pad;
    if (! json::isObject (v))
        return pad;
    pad.name = json::text (member (v, k.name));
    pad.sample = json::fileName (member (v, k.sample));
    pad.start = json::number (member (v, k.start), 0, 0, 1);
    // start is already within 0..1 here, which makes the result lie in start..1: start 0.6 with
    // end 0.4 gives 0.6, and an end of 1.7 gives 1.
    const double end = json::number (member (v, k.end), 1);
    pad.end = pad.start > end ? pad.start : std::min (end, 1.0);
    pad.mode = json::integer (member (v, k.mode), 0, 0, 2);
    pad.pitch = json::number (member (v, k.pitch), 0, -24, 24);
    pad.gain = json::number (member (v, k.gain), 0.8, 0, 1);
    pad.reverse = json::boolean (member (v, k.reverse), false);
    pad.choke = json::integer (member (v, k.choke), 0, 0, maxChokeGroup);
    if (json::has (v, k.bus))
        pad.bus = json::integer (member (v, k.bus), 0, 0, busCount - 1);
    else // an older pad: "fx" chose between the effects bus and the dry one
        pad.bus = json::boolean (member (v, k.fx), false) ? 0 : 1;
    pad.pan = json::number (member (v, k.pan), 0, -1, 1);
    pad.shape = shapeFromVar (member (v, k.shape));
    pad.sync = json::boolean (member (v, k.sync), false);
    // A negative tempo becomes 0, which stands for none given.
    pad.sourceBpm = std::max (0.0, json::number (member (v, k.sourceBpm), 0));
    pad.sourceKey = json::text (member (v, k.sourceKey));
    pad.sampled = json::boolean (member (v, k.sampled), false);

    const auto& instrument = member (v, k.instrument);
    if (json::isObject (instrument))
    {
        // The text must equal an engine's name in lower case, as padToVar writes it. If none
        // matches, instrument stays false and the pad is treated as a sample pad.
        const auto engineText = json::text (member (instrument, k.engine));
        for (int e = 0; e < inst::engineCount; ++e)
        {
            const auto engine = (inst::Engine) e;
            if (engineText != inst::engineName (engine).toLowerCase())
                continue;
            pad.engine = engine;
            pad.instrument = true;
            // The engine's defaults go in before the stored values, since each one is the fallback
            // for its own knob in the loop below. Knobs beyond the engine's list keep the 0 from
            // defaultPatch.
            pad.params = inst::defaultPatch (engine).knobs;
            const auto params = member (instrument, k.params);
            const auto& names = paramKeys (engine);
            for (size_t i = 0; i < names.size() && i < (size_t) knobCount; ++i)
                pad.params[i] = (float) json::number (member (params, names[i]), pad.params[i], 0, 1);
            break;
        }
    }

    const auto& eq = member (v, k.eq);
    if (json::isObject (eq))
    {
        pad.eq.low = json::number (member (eq, k.low), 0, -15, 15);
        pad.eq.mid = json::number (member (eq, k.mid), 0, -15, 15);
        pad.eq.midHz = json::number (member (eq, k.midHz), 1000, 100, 10000);
        pad.eq.midQ = json::number (member (eq, k.midQ), 0.7, 0.3, 10);
        pad.eq.high = json::number (member (eq, k.high), 0, -15, 15);
    }
    pad.fxRack = rackFromVar (member (v, k.fxRack));
    pad.arp = arpFromVar (member (v, k.arp));
    return pad;
}

//==============================================================================
juce::var Kit::toVar() const
{
    const auto& k = keys();
    auto* o = new juce::DynamicObject();
    o->setProperty (k.bpm, bpm);
    o->setProperty (k.swing, swing);
    o->setProperty (k.volume, volume);
    juce::Array<juce::var> busList;
    for (const auto& b : buses)
        busList.add (busToVar (b));
    o->setProperty (k.buses, busList);
    o->setProperty (k.master, masterToVar (master));
    // The master's rack is also given a member of its own at the top level, which fromJson applies
    // after reading the master.
    o->setProperty (k.effects, rackToVar (master.effects));
    juce::Array<juce::var> modList;
    for (const auto& m : mods)
        modList.add (modToVar (m));
    o->setProperty (k.mods, modList);
    juce::Array<juce::var> sceneList;
    // The null holds the place of an unused scene, so that the others keep their slot numbers when
    // read back.
    for (const auto& s : scenes)
        sceneList.add (s.used ? sceneToVar (s) : juce::var());
    o->setProperty (k.scenes, sceneList);
    if (! song.empty())
    {
        juce::Array<juce::var> entries;
        for (const auto& e : song)
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty (k.bank, e.bank);
            entry->setProperty (k.repeats, e.repeats);
            entries.add (juce::var (entry));
        }
        o->setProperty (k.song, entries);
    }
    o->setProperty (k.songLoop, songLoop);
    juce::Array<juce::var> bankList;
    bankList.ensureStorageAllocated ((int) banks.size());
    for (const auto& b : banks)
        bankList.add (bankToVar (b));
    o->setProperty (k.banks, bankList);
    return juce::var (o);
}

Kit Kit::fromVar (const juce::var& object)
{
    return fromJson (object);
}

Kit Kit::fromJson (const json::In& v)
{
    const auto& k = keys();
    // Starts as a complete kit with one default bank and the named buses, so whatever the object
    // lacks is already filled in.
    Kit kit;
    if (! json::isObject (v))
        return kit;
    kit.bpm = json::number (member (v, k.bpm), 120, 40, 250);
    kit.swing = json::number (member (v, k.swing), 0, 0, 0.5);
    kit.volume = json::number (member (v, k.volume), 0.85, 0, 1);

    const auto effects = member (v, k.effects);
    const auto buses = member (v, k.buses);
    // The old single effect is converted only if the object has neither a bus list nor an effects
    // record; an empty bus list counts as present and leaves the default buses.
    if (json::size (buses) >= 0)
    {
        int bus = 0;
        json::forEach (buses, busCount, [&kit, &bus] (const json::In& element) {
            kit.buses[(size_t) bus] = busFromVar (element, bus);
            ++bus;
        });
    }
    else if (! json::isObject (effects))
        kit.buses[0].chain[0] = legacyEffect (v);

    kit.master = masterFromVar (member (v, k.master));
    // Has to follow the line above, which replaces the whole master, rack included.
    if (json::isObject (effects))
        kit.master.effects = rackFromVar (effects);

    size_t mod = 0;
    json::forEach (member (v, k.mods), modCount,
                   [&kit, &mod] (const json::In& element) { kit.mods[mod++] = modFromVar (element); });

    size_t scene = 0;
    json::forEach (member (v, k.scenes), sceneCount, [&kit, &scene] (const json::In& element) {
        if (json::isObject (element))
            kit.scenes[scene] = sceneFromVar (element);
        // Moves on for a null as well, so a scene stored third ends up in the third slot.
        ++scene;
    });

    // The bank number is bounded here only by the largest possible kit, because the banks have not
    // been read yet; the final check is at the end.
    json::forEach (member (v, k.song), maxSongEntries, [&kit, &k] (const json::In& element) {
        kit.song.push_back ({ json::integer (member (element, k.bank), 0, 0, maxBanks - 1),
                              json::integer (member (element, k.repeats), 1, 1, 16) });
    });
    kit.songLoop = json::boolean (member (v, k.songLoop), true);

    if (const auto banks = member (v, k.banks); json::size (banks) > 0)
    {
        // The constructor's default bank must go first, or it would stay in front and shift every
        // bank number in the song and in the targets. A missing or empty list does not get here,
        // so the kit keeps that one bank and is not left without any.
        kit.banks.clear();
        json::forEach (banks, maxBanks, [&kit] (const json::In& element) { kit.banks.push_back (bankFromVar (element)); });
    }
    const int bankCount = (int) kit.banks.size();
    // Entries for banks the kit does not have are removed, not redirected: with two banks an entry
    // for bank 2 is dropped. An index taken from the song therefore lies inside banks.
    std::erase_if (kit.song, [bankCount] (const SongEntry& e) { return e.bank >= bankCount; });
    return kit;
}
}
