#pragma once
#include "core/JuceBase.h"
#include "core/WorkerPool.h"
#include "sampler_engine/GrooveEngine.h"
#include "studio/GrooveTakeTiming.h"
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class StudioContext;
class StudioDecks;
class GrooveEdits;
class GroovePhrases;
class GroovePlayer;

/** Groove takes: arming one (its buffer made on the "Ombrex groove takes" thread, then
    handed to the engine), ended early when the groove stops or its tempo moves, and
    completed into phrases (or overdub layers) and a clip on the take's lane. Message
    thread, but for the buffer's making; the audio thread fills the take through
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
    /// Arms a take on the order (one being prepared is dropped): plans it now and has its
    /// buffer made on the worker; the engine gets it on the message thread once made, planned
    /// again then when its start is no longer ahead or the groove's timing changed. False
    /// (with the error shown) when a single take would last too long.
    bool armTake (const TakeOrder& order);
    /// Stops the take at engine time `now` once it has begun, else withdraws it; drops one
    /// still being prepared.
    void stopOrCancelTake (long long now);
    /// A take's buffer is being made: the lane of its order.
    std::optional<int> preparingTrack() const noexcept;
    /// A take is being prepared or is armed in the engine.
    bool takeActive() const noexcept;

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

    /** A take whose buffer is being made: the order, and the timing planned at the click
        together with the groove's timing it was planned from. */
    struct Preparing
    {
        uint64_t generation = 0;
        TakeOrder order;
        ombrex::sampler::TakeRequest request;
        ombrex::sampler::TakeTiming timing;
    };

    StudioContext& context;
    ombrex::sampler::Groove& groove;
    ombrex::sampler::GrooveEngine& grooveEngine;
    const StudioDecks& decks;
    GrooveEdits& edits;
    GroovePhrases& phrases;
    GroovePlayer& player;
    TakePlan takePlan;
    std::optional<Preparing> preparing;
    /// The newest preparation; a made buffer of an older one is dropped.
    std::atomic<uint64_t> generation { 0 };
    std::mutex madeLock;
    std::unique_ptr<Take> made;  ///< guarded by madeLock
    uint64_t madeGeneration = 0; ///< guarded by madeLock
    std::vector<Recorded> unsaved;
    uint32_t nextTry = 0;
    // Declared last so that its thread ends before anything it uses goes.
    ombrex::WorkerPool maker { 1 };

    /// The take request for the order with the groove's timing now.
    ombrex::sampler::TakeRequest requestNow (const TakeOrder& order) const;
    void prepare (Preparing next);
    /// Message thread: hands the made take to the engine (or prepares a larger one).
    void takePrepared();
    void completeTake();
    /// Writes the take's audio and places it (phrases or layers and a clip); the cause when a
    /// write failed, and the groove is then as it was.
    juce::String land (const Recorded& take);
    void retryUnsaved();
};
