/*
 * Builds a reproducible, richly filled kit for tests that need data in every section. One seeded
 * generator feeds all random values, so adding, removing or moving a draw changes everything drawn
 * after it. The kit-wide settings are filled first, because the scenes copy the finished buses,
 * master and modulators. Banks follow with their lanes, pads, hits and locks, and the song comes
 * last, pointing at banks by index.
 */
#pragma once
#include "sampler/Kit.h"
#include <random>

namespace test
{
/** A kit with every section away from its defaults, every value inside its range and
    exactly representable in the file (automation values in thousandths). `lockEvery`
    locks every n-th step (1 = every step, with knob locks on every other one); `lanes`
    automation lanes per bank. The same seed gives the same kit. */
inline ombrex::sampler::Kit fullKit (int bankCount, int lockEvery, int lanes, unsigned seed = 1)
{
    using namespace ombrex::sampler;
    std::mt19937 random (seed);
    // The engine's sequence is fixed by the C++ standard but the distributions are not, so equal
    // seeds give equal kits only with the same standard library.
    auto unit = [&random] { return std::uniform_real_distribution<double> (0.0, 1.0) (random); };
    auto between = [&random] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (random); };

    Kit kit;
    kit.bpm = 128.5;
    kit.swing = 0.21;
    kit.volume = 0.7;
    kit.songLoop = false;
    for (int b = 0; b < busCount; ++b)
    {
        auto& bus = kit.buses[(size_t) b];
        // One name holds multi-byte UTF-8, which code that treats text as single bytes would
        // damage.
        bus.name = b == 2 ? juce::String (juce::CharPointer_UTF8 ("M\xc3\xbasica \xe2\x99\xaa")) : "Bus " + juce::String (b);
        bus.lowCut = 20 + 100 * unit();
        bus.highCut = 20000 - 5000 * unit();
        bus.low = -15 + 30 * unit();
        bus.mid = 3.5;
        bus.high = -2;
        bus.midHz = 200 + 4000 * unit();
        bus.level = unit();
        bus.pan = -1 + 2 * unit();
        bus.mute = b == 3;
        // The kinds run on from bus to bus, bus 1 starting at 3, and slot 1 is off in each chain.
        // A braced list is evaluated left to right, so the order of the draws is fixed.
        for (int s = 0; s < chainLength; ++s)
            bus.chain[(size_t) s] = { (EffectKind) ((b * 3 + s) % effectKindCount), unit(), unit(), unit(), s != 1 };
        if (b == 1)
            bus.duck = { Duck::fromBus, 0, -30, 6, 2.5, 300, 18 };
        if (b == 2)
            bus.duck = { Duck::fromPad, 401, -12, 2, 10, 90, 6 };
    }
    kit.master.glue = true;
    kit.master.glueAmount = 0.66;
    kit.master.limiter = false;
    kit.master.effects.slots[0] = { true, 0.25 };
    kit.master.effects.slots[3] = { true, 0.9 };
    kit.master.effects.order = { 3, 0, 2, 1 };
    for (int m = 0; m < modCount; ++m)
    {
        auto& mod = kit.mods[(size_t) m];
        mod.shape = (Modulator::Shape) (m + 1);
        mod.sync = m % 2 == 0;
        mod.beats = 0.25 + m;
        mod.hz = 0.05 + 3 * m;
        mod.depth = unit();
        mod.retrigger = (Modulator::Retrigger) (m % 3);
        for (auto& s : mod.steps)
            s = -1 + 2 * unit();
        const auto kind = (ModTargetKind) (m * 3 + 1);
        // The raw index can be too large for the kind, so it is clamped to keep the target valid.
        // The same goes for the lanes below.
        mod.target = { kind, clampTargetIndex (kind, m * 7) };
        // Each modulator after the first takes the one before it, so none refers to itself; -1
        // means none.
        mod.crossFrom = m == 0 ? -1 : m - 1;
        mod.crossRate = m == 2;
        mod.crossAmount = unit();
    }
    // Every second scene stays unused, so both states occur. A used one differs from the kit in
    // the level of bus 1, 0.4 for scene 4, and in its default effects.
    for (int s = 0; s < sceneCount; s += 2)
    {
        auto& scene = kit.scenes[(size_t) s];
        scene.used = true;
        scene.buses = kit.buses;
        scene.buses[1].level = 0.1 * s;
        scene.master = kit.master;
        scene.master.effects = FxRack();
        scene.mods = kit.mods;
    }

    for (int n = 0; n < bankCount; ++n)
    {
        auto& bank = kit.banks.emplace_back();
        // The lengths go 16, 32, 48, 64 and start again with the fifth bank.
        bank.length = 16 * (1 + n % 4);
        bank.layer = n % 3 == 1;
        bank.muted = (uint16_t) (0x8001 + n);
        bank.mixMute = (uint16_t) (n % 2 == 0 ? 0 : 0x00f0);
        bank.solo = (uint16_t) (n % 5 == 0 ? 0 : 0x0100);
        for (int l = 0; l < lanes; ++l)
        {
            AutomationLane lane;
            const auto kind = (ModTargetKind) (1 + l % 13);
            lane.target = { kind, clampTargetIndex (kind, 7 * l + n) };
            for (auto& v : lane.values)
                v = (float) between (0, 1000) / 1000.0f;
            bank.automation.push_back (lane);
        }
        for (int p = 0; p < padsPerBank; ++p)
        {
            auto& pad = bank.pads[(size_t) p];
            // Pad 3 has quotes, a backslash and a tab in its name, which a text format has to
            // escape. The sample name below drops them, as it keeps only digits, dots, spaces and
            // the letters P, a and d.
            pad.name = "Pad " + juce::String (n) + "." + juce::String (p) + (p == 3 ? " \"quoted\" \\ tab\t" : "");
            pad.sample = pad.name.retainCharacters ("0123456789Pad. ") + " 1a2b3c4d.wav";
            // The start is at most 0.1 and the end at least 0.5, so the region is never empty.
            pad.start = 0.1 * unit();
            pad.end = 0.5 + 0.5 * unit();
            pad.mode = p % 3;
            pad.pitch = -24 + 48 * unit();
            pad.gain = unit();
            pad.reverse = p % 4 == 1;
            pad.choke = p % 5;
            pad.bus = p % 4;
            pad.pan = p % 2 == 0 ? 0.0 : -1 + 2 * unit();
            if (p % 3 == 0)
                pad.shape = { 1.5, 0.02, 0.4, 3.9, 2, 0.3, 0.8, -0.6, 0.5, 0.25, 0.75 };
            pad.sync = p % 2 == 1;
            pad.sourceBpm = p % 2 == 1 ? 90 + p : 0;
            pad.sourceKey = p % 2 == 1 ? juce::String (1 + p % 12) + "A" : juce::String();
            pad.sampled = p % 3 == 2;
            if (p % 4 == 3)
            {
                pad.instrument = true;
                pad.engine = (ombrex::inst::Engine) ((n + p) % ombrex::inst::engineCount);
                // The number of parameters depends on the engine; the entries past it keep their
                // defaults.
                const auto count = ombrex::inst::params (pad.engine).size();
                for (size_t k = 0; k < count; ++k)
                    pad.params[k] = (float) unit();
            }
            if (p % 5 == 0)
                pad.eq = { -3, 4.5, 2500, 1.2, 6 };
            if (p % 6 == 0)
            {
                pad.fxRack.slots[1] = { true, 0.3 };
                pad.fxRack.order = { 0, 1, 2, 3 };
            }
            if (p % 7 == 0)
                pad.arp = { true, p == 7, arp::Pattern::updown_ends, arp::Rate::eighthTriplet, 75, 3, 7, 9 };

            for (int j = 0; j < bank.length; ++j)
            {
                // Velocities start at 1, since 0 would mean an empty step.
                if ((j + p) % 3 == 0)
                    bank.steps[(size_t) p][(size_t) j] = (uint8_t) between (1, 127);
                // The first test keeps a lockEvery of 0 away from the modulo. Locks do not follow
                // the hits, so with lockEvery 2 pad 0 has a lock on the empty step 2.
                if (lockEvery > 0 && (j + p) % lockEvery == 0)
                {
                    auto& lock = bank.locks[(size_t) p][(size_t) j];
                    lock = { between (-12, 12), between (-100, 100), between (-100, 100), between (0, 100), between (0, 100),
                             between (1, 4),    between (0, 2),      between (1, 384),    between (-11, 11) };
                    if (j % 2 == 0)
                        for (auto& byte : bank.knobs[(size_t) p][(size_t) j].values)
                            byte = between (0, 3) == 0 ? KnobLock::noLock : (uint8_t) between (0, 254);
                }
            }
        }
    }
    // It goes last, so that the banks made above move down to the indices 0 to bankCount - 1 the
    // song uses.
    kit.banks.erase (kit.banks.begin()); // the default bank the kit started with
    // Three banks give the entries (0, 1), (1, 2), (2, 3), (0, 4), (1, 5) and (2, 6). Without
    // banks the loop does not run, so there is no modulo by 0.
    for (int e = 0; e < std::min (bankCount * 2, maxSongEntries); ++e)
        kit.song.push_back ({ e % bankCount, 1 + e % 16 });
    return kit;
}
}
