// Pad, pattern and kit edits: checkpoint, change, clamp, republish what changed, report.
#include "sampler/SamplerStudio.h"
#include "core/UsageEvents.h"

using namespace ombrex::sampler;

void SamplerStudio::editPad (int pad, const std::function<void (Pad&)>& change)
{
    if (! validPad (pad))
        return;
    // Taken before the callback runs, while the kit still holds the old pad. The key names bank
    // and pad, so edits of different pads get different keys.
    checkpoint ("pad:" + juce::String (currentBank) + ":" + juce::String (pad));
    change (bank().pads[(size_t) pad]);
    // Must follow the change, because the sound is built from the pad as edited.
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
    // The pad's steps, locks and knobs go with its sound, so a sample loaded here later does not
    // inherit the old pattern.
    b.pads[(size_t) pad] = Pad();
    b.steps[(size_t) pad].fill (0);
    b.locks[(size_t) pad].fill (StepLock());
    b.knobs[(size_t) pad].fill (KnobLock());
    // Called once all four rows are cleared, so the pattern it applies is the empty one.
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
    // A copy and not a reference, since the callback edits the shape in place and the old values
    // are needed for the comparison.
    const auto before = p.shape;
    change (p);
    pushLab();
    const auto& s = p.shape;
    // Filter fields are tested first: an edit that touches both filter and envelope counts as
    // "pad_filter", and one that changes nothing in the shape records no use.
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
    // Zero means off. Switching a step off forgets its velocity, so one at 64 comes back at 110.
    v = v == 0 ? 110 : 0;
    padEngine->setStep (currentBank, pad, step, v);
    markChanged();
}

void SamplerStudio::setStepVelocity (int pad, int step, int velocity)
{
    // A step that is off is left alone, since giving it a velocity would switch it on.
    if (! validPad (pad) || ! validStep (step) || bank().steps[(size_t) pad][(size_t) step] == 0)
        return;
    checkpoint ("velocity");
    auto& v = bank().steps[(size_t) pad][(size_t) step];
    // The lower limit is 1 because 0 would turn the step off: 0 becomes 1 and 200 becomes 127.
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
    // Sends the whole lock after the callback has finished with it, so the engine gets no
    // half-made edit.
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
    // Flips only this pad's bit: for pad 3 the mask 0001 becomes 1001, and a second call restores
    // it. The cast is needed because the shift and xor work in unsigned int.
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
    // Computed after the flag is set, and from the current bank as well as the layer flags, so it
    // cannot be derived from `on` alone.
    const auto mask = kit.patternBanks (currentBank);
    padEngine->layerMask.store (mask);
    juce::NamedValueSet values;
    values.set ("on", on ? 1 : 0);
    // Counts the banks in the mask: binary 101 gives 2.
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
    // An edit that changes both tone and level counts as "bus_eq"; "bus_mix" stands for everything
    // that leaves these six values alone.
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
    // A modulator may not be its own cross source, so its own index is turned into none. Use is
    // recorded only on going from none to a source, not on swapping sources.
    if (m.crossFrom == modulator)
        m.crossFrom = -1;
    else if (m.crossFrom >= 0 && crossBefore < 0)
        labUsed ("mod_cross");
    if (m.shape == Modulator::Shape::steps && shapeBefore != Modulator::Shape::steps)
        labUsed ("mod_steps");
    pushLab();
    markChanged();
}

void SamplerStudio::setTempo (double newBpm)
{
    const double clamped = juce::jlimit (40.0, 250.0, newBpm);
    // Compared after clamping, so asking for 300 when the tempo is already 250 changes nothing and
    // starts no new wait.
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
    // Zero means that no tempo change is waiting, which is why setTempo() stores at least 1 even
    // when the clock reads 0.
    tempoChangedAt = 0;
    // Compares with the tempo of the last stretches: going from 120 to 125 and back before
    // settling orders no new ones.
    if (std::abs (syncedTempo - kit.bpm) > 0.01)
    {
        syncedTempo = kit.bpm;
        // Stretches made for earlier tempi will not be asked for again soon.
        const auto tempo = "@" + juce::String (kit.bpm, 6) + "@";
        {
            // Held only for the sweep and released before the new stretches are ordered.
            const std::lock_guard<std::mutex> held (stretchCache->lock);
            auto& buffers = stretchCache->buffers;
            for (auto it = buffers.begin(); it != buffers.end();)
                it = it->first.contains (tempo) ? std::next (it) : buffers.erase (it);
        }
        // The synced pads keep sounding at the old tempo until their new stretches land.
        std::vector<SoundOrder> orders;
        // Pads are numbered through all banks: with 16 pads a bank, pad 2 of bank 1 is 18.
        // Instruments, empty pads and pads without sync are passed over, as the tempo does not
        // stretch them.
        for (int b = 0; b < std::min ((int) kit.banks.size(), maxBanks); ++b)
            for (int p = 0; p < padsPerBank; ++p)
                if (const auto& pad = kit.banks[(size_t) b].pads[(size_t) p]; pad.sync && ! pad.instrument && pad.sample.isNotEmpty())
                    orders.push_back (soundOrder (b * padsPerBank + p, pad));
        buildInBackground (std::move (orders));
    }
    rebuildArrangement();
    // Sets the flag alone: unlike markChanged() this neither moves lastChange nor broadcasts,
    // which setTempo() has already done for the edit.
    changed = true;
}
