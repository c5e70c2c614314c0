#pragma once

namespace ombrex::sampler
{
struct Kit;
}
class StudioContext;
class SampleStore;

/** Scenes: the kit's buses, master and modulators kept in eight slots, recalled or
    blended between two of them by the scene fader. Message thread. */
class StudioScenes
{
public:
    StudioScenes (StudioContext& context, ombrex::sampler::Kit& kit, SampleStore& store);

    void saveScene (int slot);
    void clearScene (int slot);
    void recallScene (int slot);
    /// Blends scene A and scene B at `fade` (0..1) into the kit.
    void setSceneFade (double fade);

    /// The slots the scene fader blends.
    int sceneA() const noexcept { return slotA; }
    int sceneB() const noexcept { return slotB; }
    void setFadeSlots (int a, int b) noexcept
    {
        slotA = a;
        slotB = b;
    }
    /// 0 scene A .. 1 scene B.
    double sceneFade() const noexcept { return fadePosition; }
    /// Moves the fader's position without changing the kit (a new A or B slot: the next
    /// fader move blends).
    void setFadePosition (double fade) noexcept { fadePosition = fade < 0 ? 0 : fade > 1 ? 1 : fade; }

private:
    StudioContext& context;
    ombrex::sampler::Kit& kit;
    SampleStore& store;
    int slotA = 0, slotB = 1;
    double fadePosition = 0;
};
