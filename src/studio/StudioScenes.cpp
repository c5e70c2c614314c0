// Scenes: saving, recalling and crossfading the kit's buses, master and modulators.
#include "studio/StudioScenes.h"
#include "sampler/Kit.h"
#include "studio/SampleStore.h"
#include "studio/StudioContext.h"
#include <cmath>

using namespace ombrex::sampler;

namespace
{
double linear (double a, double b, double f)
{
    return a + (b - a) * f;
}

// Blends by ratio, so equal fader moves change the value by equal factors: from 100 to 10000 the
// middle is 1000, where a linear blend gives 5050. A zero or negative end has no usable ratio and
// falls back to the linear blend.
double geometric (double a, double b, double f)
{
    return a > 0 && b > 0 ? a * std::pow (b / a, f) : linear (a, b, f);
}

// A muted bus counts as level 0, so a fade from a muted bus to one at 0.8 rises from silence and
// stands at 0.2 a quarter of the way.
double effectiveLevel (const Bus& bus)
{
    return bus.mute ? 0.0 : bus.level;
}

// Effects of the same kind are blended value by value; different kinds swap at the middle, where
// the mix has reached 0.
Effect blendSlot (const Effect& a, const Effect& b, double f)
{
    const bool nearA = f < 0.5;
    if (a.kind == b.kind)
    {
        Effect e = nearA ? a : b;
        e.amount = linear (a.amount, b.amount, f);
        if (a.kind != EffectKind::stutter && a.kind != EffectKind::echo)
            e.tone = linear (a.tone, b.tone, f);
        // An effect that is off counts as mix 0 and fades in or out, which is why the result stays
        // on when either side is on.
        e.mix = linear (a.on ? a.mix : 0.0, b.on ? b.mix : 0.0, f);
        e.on = a.on || b.on;
        return e;
    }
    // Different effects: the nearer one, its mix fading towards the middle.
    Effect e = nearA ? a : b;
    // At 0.25 the first effect keeps half its mix, at 0.5 the second starts from 0, and at 0.75 it
    // has half of its own.
    e.mix *= nearA ? 1 - 2 * f : 2 * f - 1;
    return e;
}
}

StudioScenes::StudioScenes (StudioContext& c, Kit& k, SampleStore& s) : context (c), kit (k), store (s) {}

void StudioScenes::saveScene (int slot)
{
    if (slot < 0 || slot >= sceneCount)
        return;
    auto& scene = kit.scenes[(size_t) slot];
    // Recalling and fading both skip a slot without this mark.
    scene.used = true;
    scene.buses = kit.buses;
    scene.master = kit.master;
    scene.mods = kit.mods;
    context.labUsed ("scene_save");
    context.markChanged();
}

void StudioScenes::clearScene (int slot)
{
    if (slot < 0 || slot >= sceneCount)
        return;
    kit.scenes[(size_t) slot] = Scene();
    context.markChanged();
}

void StudioScenes::recallScene (int slot)
{
    if (slot < 0 || slot >= sceneCount || ! kit.scenes[(size_t) slot].used)
        return;
    kit.apply (kit.scenes[(size_t) slot]);
    fadePosition = slot == slotB ? 1.0 : 0.0;
    context.labUsed ("scene_recall");
    store.pushLab();
    context.markChanged();
}

// Blends from the two stored scenes and not from the kit's present state, so moving the fader back
// and forth adds up no error.
void StudioScenes::setSceneFade (double fade)
{
    const double f = juce::jlimit (0.0, 1.0, fade);
    // Stored before the slots are checked: with an empty or repeated slot the fader still moves
    // and listeners are told, but the kit stays as it is.
    fadePosition = f;
    const bool valid = slotA >= 0 && slotA < sceneCount && slotB >= 0 && slotB < sceneCount && slotA != slotB;
    if (! valid || ! kit.scenes[(size_t) slotA].used || ! kit.scenes[(size_t) slotB].used)
    {
        context.sendChangeMessage();
        return;
    }
    const auto& a = kit.scenes[(size_t) slotA];
    const auto& b = kit.scenes[(size_t) slotB];
    // Starts as a whole copy of the nearer scene, so whatever isn't blended below switches at the
    // middle.
    Scene blend = f < 0.5 ? a : b;
    for (int i = 0; i < busCount; ++i)
    {
        const auto& x = a.buses[(size_t) i];
        const auto& y = b.buses[(size_t) i];
        auto& z = blend.buses[(size_t) i];
        z.lowCut = geometric (x.lowCut, y.lowCut, f);
        z.highCut = geometric (x.highCut, y.highCut, f);
        z.midHz = geometric (x.midHz, y.midHz, f);
        z.low = linear (x.low, y.low, f);
        z.mid = linear (x.mid, y.mid, f);
        z.high = linear (x.high, y.high, f);
        z.pan = linear (x.pan, y.pan, f);
        z.level = linear (effectiveLevel (x), effectiveLevel (y), f);
        // Muted only when both sides are; a mute on one side is already in the level, and keeping
        // it here would silence the fade.
        z.mute = x.mute && y.mute;
        for (int s = 0; s < chainLength; ++s)
            z.chain[(size_t) s] = blendSlot (x.chain[(size_t) s], y.chain[(size_t) s], f);
    }
    blend.master.glueAmount = linear (a.master.glueAmount, b.master.glueAmount, f);
    for (int m = 0; m < modCount; ++m)
    {
        const auto& x = a.mods[(size_t) m];
        const auto& y = b.mods[(size_t) m];
        auto& z = blend.mods[(size_t) m];
        z.beats = geometric (x.beats, y.beats, f);
        z.hz = geometric (x.hz, y.hz, f);
        z.crossAmount = linear (x.crossAmount, y.crossAmount, f);
        // Depths for different targets aren't comparable, so the nearer scene's depth stays with
        // its target.
        if (x.target == y.target)
            z.depth = linear (x.depth, y.depth, f);
        if (x.shape == Modulator::Shape::steps && y.shape == Modulator::Shape::steps)
            for (int k = 0; k < modStepCount; ++k)
                z.steps[(size_t) k] = linear (x.steps[(size_t) k], y.steps[(size_t) k], f);
    }
    kit.apply (blend);
    context.labUsed ("scene_fade");
    store.pushLab();
    context.markChanged();
}
