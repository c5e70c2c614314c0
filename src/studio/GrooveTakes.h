#pragma once
#include "core/JuceBase.h"
#include "core/WorkerPool.h"
#include "sampler_engine/GrooveEngine.h"
#include "studio/GrooveTakeTiming.h"
#include <atomic>
#include <memory>
#include <vector>

class StudioContext;
class StudioDecks;
class GrooveEdits;
class GroovePhrases;
class GroovePlayer;

/** Groove takes: arming one (handed to the engine at once with its first seconds of
    buffer, the rest made on the "Ombrex groove takes" thread while it waits or records),
    ended early when the groove stops or its tempo moves, and completed into phrases (or
    overdub layers) and a clip on the take's lane. Message thread, but for the making and
    freeing of take buffers; the audio thread fills the take through
    GrooveEngine::feedInput. */
class GrooveTakes
{
public:
    GrooveTakes (StudioContext& context, ombrex::sampler::Groove& groove, ombrex::sampler::GrooveEngine& grooveEngine,
                 const StudioDecks& decks, GrooveEdits& edits, GroovePhrases& phrases, GroovePlayer& player);
    ~GrooveTakes();

    /// What the take button asks for; the groove's timing is read here, when it arms.
    struct TakeOrder
    {
        int track = 0;           ///< the armed lane; its input and stereo flag are recorded
        bool startNow = false;   ///< "NOW" instead of the next bar (not for loop takes)
        bool loop = false;       ///< repeated passes over the same bars
        bool overdub = false;    ///< passes become layers of the phrase on the lane
        int loopBars = 4;        ///< the stored pass bars
        bool followDecks = true; ///< a stopped groove starts on the lead deck's next bar
        long long latency = 0;   ///< input and output latency plus the loop offset
    };
    /// Arms a take on the order (replacing one armed): plans it now and hands it to the
    /// engine with its buffer's first seconds made, so that it records from its planned
    /// start; the worker makes the rest of the buffer ahead of the recording. False (with
    /// the error shown) when a single take would last too long.
    bool armTake (const TakeOrder& order);
    /// Stops the take at engine time `now` once it has begun, else withdraws it.
    void stopOrCancelTake (long long now);
    /// A take is armed in the engine (waiting for its start or recording).
    bool takeActive() const noexcept;
    /// Frames of an armed take's buffer made on the message thread at the click: the first
    /// seconds, which cover the recording until the worker has made the next parts.
    static int firstFrames (double rate) noexcept { return (int) (rate * 5.0); }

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
    /// moved, completes one recorded through its end, tries again to save the takes that
    /// couldn't be written (every retryMs), and rebuilds after a rate change.
    void tickGroove();

    /// Completed takes whose audio couldn't be written yet: kept, and tried again.
    int unsavedTakes() const noexcept { return (int) unsaved.size(); }
    static constexpr uint32_t retryMs = 5000;

private:
    using Take = ombrex::sampler::GrooveEngine::Take;

    /** A completed take's passes with what placing them needs: the plan as it was when the
        take ran (a later take sets another). */
    struct Recorded
    {
        TakePlan plan;
        std::vector<juce::AudioBuffer<float>> passes;
        juce::String name; ///< the lane's name, which the phrases are named after
        int bars = 1;
        double rate = 48000, barLength = 0;
    };

    StudioContext& context;
    ombrex::sampler::Groove& groove;
    ombrex::sampler::GrooveEngine& grooveEngine;
    const StudioDecks& decks;
    GrooveEdits& edits;
    GroovePhrases& phrases;
    GroovePlayer& player;
    TakePlan takePlan;
    std::vector<Recorded> unsaved;
    uint32_t nextTry = 0;
    /// Set at closing: a buffer being made stops at its next part.
    std::atomic<bool> closing { false };
    // Declared last so that its thread ends before anything it uses goes.
    ombrex::WorkerPool maker { 1 };

    /// The take request for the order with the groove's timing now.
    ombrex::sampler::TakeRequest requestNow (const TakeOrder& order) const;
    /// Has the worker make the parts of an armed take's buffer not made yet.
    void makeRest (const ombrex::sampler::TakeAudio& audio);
    /// Frees a buffer on the worker: a few hundred megabytes of parts take a while to give back.
    void dispose (ombrex::sampler::TakeAudio audio);
    void completeTake();
    /// Writes the take's audio and places it (phrases or layers and a clip); the cause when a
    /// write failed, and the groove is then as it was.
    juce::String land (const Recorded& take);
    void retryUnsaved();
};
