#pragma once

namespace ombrex::sampler
{
struct Groove;
class GrooveEngine;
}
class StudioContext;
class GrooveEdits;
class GroovePhrases;
class GroovePlayer;

/** Groove takes: the plan the groove screen arms, ended early when the groove stops or
    its tempo moves, and completed into phrases (or overdub layers) and a clip on the
    take's lane. Message thread; the audio thread fills the take through
    GrooveEngine::feedInput. */
class GrooveTakes
{
public:
    GrooveTakes (StudioContext& context, ombrex::sampler::Groove& groove, ombrex::sampler::GrooveEngine& grooveEngine,
                 GrooveEdits& edits, GroovePhrases& phrases, GroovePlayer& player);

    /// The take the groove screen arms (it sets the plan, then hands the engine the
    /// take); the timer completes it into phrases and a clip.
    struct TakePlan
    {
        int track = 0;        ///< the lane the take records onto
        int bar = 0;          ///< groove bar the take starts at
        int offset = 0;       ///< samples from that bar's start to the take's first sample
        double bpm = 120;     ///< the groove's tempo when armed
        bool now = false;     ///< started at once instead of on the next bar
        bool loop = false;    ///< each pass over the same bars is a take
        bool overdub = false; ///< passes become layers of the phrase on the lane
        int loopBars = 4;     ///< bars of one loop pass, 1..16
    };
    const TakePlan& plan() const noexcept { return takePlan; }
    void setPlan (const TakePlan& newPlan) { takePlan = newPlan; }

    /// The timer's groove step: ends a take early when the groove stopped or its tempo
    /// moved, completes one recorded through its end, and rebuilds after a rate change.
    void tickGroove();

private:
    StudioContext& context;
    ombrex::sampler::Groove& groove;
    ombrex::sampler::GrooveEngine& grooveEngine;
    GrooveEdits& edits;
    GroovePhrases& phrases;
    GroovePlayer& player;
    TakePlan takePlan;

    void completeTake();
};
