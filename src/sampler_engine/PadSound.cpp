/*
 * Converts a kit's pads into the parameter block the engine reads, and unpacks the step lock words
 * used by the sequencer. A kit passes through pad by pad, and racks are handed out on the way
 * until they run out.
 */
#include "sampler_engine/PadSound.h"
#include <algorithm>

namespace ombrex::sampler
{
PadLab padLab (const Pad& pad)
{
    PadLab lab;
    lab.gain = (float) pad.gain;
    lab.bus = pad.bus;
    lab.pan = (float) pad.pan;
    lab.attack = pad.shape.attack;
    lab.decay = pad.shape.decay;
    lab.sustain = pad.shape.sustain;
    lab.release = pad.shape.release;
    lab.filter = pad.shape.filter;
    lab.cutoff = pad.shape.cutoff;
    lab.resonance = pad.shape.resonance;
    lab.envAmount = pad.shape.envAmount;
    lab.velLevel = pad.shape.velLevel;
    lab.velFilter = pad.shape.velFilter;
    lab.velDecay = pad.shape.velDecay;
    // Sample pads get a fixed default patch, so the pad's engine and params do not reach the block
    // for them.
    if (pad.instrument)
        lab.patch = { pad.engine, pad.params };
    else
        lab.patch = { inst::Engine::poly, {} };
    lab.eq = pad.eq;
    lab.arp = pad.arp;
    lab.fxRack = pad.fxRack;
    return lab;
}

LabState LabState::fromKit (const Kit& kit)
{
    LabState lab;
    lab.buses = kit.buses;
    lab.master = kit.master;
    lab.mods = kit.mods;
    int nextRack = 0;
    const int banks = std::min ((int) kit.banks.size(), maxBanks);
    for (int b = 0; b < banks; ++b)
        for (int p = 0; p < padsPerBank; ++p)
        {
            const auto& pad = kit.banks[(size_t) b].pads[(size_t) p];
            auto& entry = lab.pads[(size_t) (b * padsPerBank + p)];
            entry = padLab (pad);
            const bool anyOn =
                std::any_of (pad.fxRack.slots.begin(), pad.fxRack.slots.end(), [] (const FxRack::Slot& s) { return s.on; });
            if (anyOn && nextRack < padRackCount)
            {
                // The link is stored in both directions, and PadEngine::outputFor checks that both
                // agree before it uses the rack.
                entry.rackSlot = nextRack;
                lab.rackPads[(size_t) nextRack++] = b * padsPerBank + p;
            }
        }
    return lab;
}

// Fields are packed from bit 0 upwards, signed ones with an offset: a stored pitch of 12 means 0.
// An all-zero word is therefore not neutral; it decodes to pitch -12 and chance 0.
StepLock unpackLock (uint64_t word) noexcept
{
    auto bits = [word] (int shift, int width) { return (int) ((word >> shift) & ((1ull << width) - 1)); };
    StepLock lock;
    lock.pitch = bits (0, 5) - 12;
    lock.filter = bits (5, 8) - 100;
    lock.pan = bits (13, 8) - 100;
    lock.fx = bits (21, 7);
    lock.chance = bits (28, 7);
    lock.ratchet = bits (35, 2) + 1;
    lock.when = std::min (bits (37, 2), 2);
    lock.len = bits (39, 9) + 1;
    // The range is -11..20, and the sequencer's look-ahead of 11 ticks relies on that lower limit.
    lock.nudge = bits (48, 5) - 11;
    return lock;
}
}
