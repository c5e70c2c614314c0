#pragma once
#include "core/JuceBase.h"
#include "sampler_engine/GrooveArranger.h"
#include "sampler_engine/GrooveEngine.h"
#include <functional>
#include <memory>
#include <set>

namespace ombrex::sampler
{
struct Groove;
}
class StudioContext;
class StudioDecks;
class SampleStore;

/** The groove's arrangements: the live one the groove engine plays (with its lane gains),
    its start and stop, and offline ones rendered into audio or a WAV file. Message
    thread. */
class GroovePlayer
{
public:
    GroovePlayer (StudioContext& context, const ombrex::sampler::Groove& groove, ombrex::sampler::GrooveEngine& grooveEngine,
                  const StudioDecks& decks, SampleStore& store);

    /// Arranges the groove again and hands the engine the result; notes missing phrases.
    void rebuildArrangement();
    /// Takes a phrase's audio stretched on another thread for the groove at `bpm` and
    /// `rate`, which the next arrangement at that tempo and rate then need not make.
    void adoptStretched (const ombrex::sampler::Phrase& phrase, double bpm, double rate,
                         std::shared_ptr<juce::AudioBuffer<float>> stretched);
    /// An offline arrangement (`track` -1: every lane; `unity`: lane gains 1); without
    /// `withMaster` the master volume and limiter are left out.
    std::unique_ptr<ombrex::sampler::GrooveEngine::Arrangement> buildArrangement (int track, bool unity, bool withMaster);
    /// Publishes each lane's volume and pan (muted and soloed-out lanes silent).
    void publishLaneGains();
    /// Publishes the master volume and limiter.
    void publishMaster();
    /// Drives the groove's XY performance effect (held or let go, at x and y 0..1); no
    /// change message.
    void setXY (bool on, float x, float y);
    /// Ids of the phrases whose audio was missing in the last arrangement.
    const std::set<juce::String>& missingPhrases() const noexcept { return missing; }

    /// Starts the groove on the lead deck's next bar when following, else 1024 samples ahead.
    void playGroove();
    void stopGroove();
    /// The whole groove rendered offline at the groove engine's rate (`track` -1: every
    /// lane; `unity`: lane gains 1). `withMaster` off leaves out the master volume and limiter.
    juce::AudioBuffer<float> renderGroove (int track, bool unity, bool withMaster);
    /// The same render streamed into a 24-bit WAV file block by block, through a temporary
    /// file that then replaces `file`; "" when written, else why not. `gain` scales it.
    juce::String renderGrooveToFile (const juce::File& file, int track, bool unity, bool withMaster,
                                     const std::function<bool (double)>& progress = {}, float gain = 1.0f);

private:
    StudioContext& context;
    const ombrex::sampler::Groove& groove;
    ombrex::sampler::GrooveEngine& grooveEngine;
    const StudioDecks& decks;
    SampleStore& store;
    ombrex::sampler::GrooveArranger arranger;
    std::set<juce::String> missing;
};
