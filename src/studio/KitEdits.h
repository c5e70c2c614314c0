#pragma once
#include "sampler/Kit.h"
#include <functional>
#include <set>

namespace ombrex::sampler
{
class PadEngine;
}
class StudioContext;
class SampleStore;

/** Kit-wide edits without an undo step: the buses with their chains and ducking, the
    modulators and what they learn to move, and the song order. Message thread. */
class KitEdits
{
public:
    KitEdits (StudioContext& context, ombrex::sampler::Kit& kit, ombrex::sampler::PadEngine& padEngine, SampleStore& store);

    void editBus (int bus, const std::function<void (ombrex::sampler::Bus&)>& change);
    /// The kit's master section (glue, its amount, the limiter); no undo step.
    void editMaster (const std::function<void (ombrex::sampler::Master&)>& change);
    void editMod (int modulator, const std::function<void (ombrex::sampler::Modulator&)>& change);
    void loadChain (int bus, const ombrex::sampler::Chain& chain);
    /// One effect of a bus chain (its on flag, amount, tone, mix); no usage event.
    void editEffect (int bus, int slot, const std::function<void (ombrex::sampler::Effect&)>& change);
    /// Puts a kind in a chain slot with the kind's starting values, switched on. Empty
    /// removes the effect and frees the modulators aimed at its amount; another kind keeps
    /// them on the new effect.
    void setEffectKind (int bus, int slot, ombrex::sampler::EffectKind kind);
    /// The amount, tone and mix a kind starts from.
    static ombrex::sampler::Effect startingEffect (ombrex::sampler::EffectKind kind);
    /// Swaps two effects of a bus chain; modulators aimed at them follow.
    void moveEffect (int bus, int from, int to);
    void editDuck (int bus, const std::function<void (ombrex::sampler::Duck&)>& change);
    /// The kit's effect rack after the buses: a slot on or off, its amount. Like the
    /// buses, the rack is kit-wide and outside the pads undo history, so these take no
    /// undo step (one would undo nothing).
    void switchRackSlot (int slot, bool on);
    void setRackAmount (int slot, double amount);
    /// Swaps a song entry with its neighbour `delta` (-1 up, +1 down) away.
    void moveSongEntry (int index, int delta);
    /// Any other change of the song and its loop flag: entries beyond 64 are dropped,
    /// repeats kept within 1..16 and banks within the kit; then it is published.
    void editSong (const std::function<void (std::vector<ombrex::sampler::SongEntry>&, bool& loop)>& change);

    /// The modulator (0..3) whose target the next learned control becomes; -1 none.
    int learningModulator() const noexcept { return learning; }
    /// Starts learning for a modulator (-1 stops), with a change message.
    void setLearningModulator (int modulator);
    /// Gives the learning modulator its target (a touched learnable control).
    void learn (const ombrex::sampler::ModTarget& target);
    /// A modulation or automation target's present value on a 0..1 scale.
    double targetValue (const ombrex::sampler::ModTarget& target) const;

private:
    StudioContext& context;
    ombrex::sampler::Kit& kit;
    ombrex::sampler::PadEngine& padEngine;
    SampleStore& store;
    int learning = -1;
    std::set<juce::String> reportedRackKinds;
};
