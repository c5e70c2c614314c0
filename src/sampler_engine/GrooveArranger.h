#pragma once
#include "sampler/Groove.h"
#include "sampler_engine/GrooveEngine.h"
#include "sampler/SampleAudio.h"
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace ombrex::sampler
{
/** Turns the groove into the arrangement the groove engine plays: bars, beats,
    decibels, semitones and fades become samples at one rate, every phrase is stretched
    to the groove's tempo and transposed once, and the lanes get their gains. Stretched
    audio is cached across builds by phrase, length, tempo, rate and pitch, so moving,
    trimming, fading or re-gaining clips stretches nothing. Message thread only; the
    buffers are shared with the arrangements that hold them and never changed once stored. */
class GrooveArranger
{
public:
    struct Options
    {
        int track = -1;     ///< -1: every track; else only this one sounds
        bool unity = false; ///< lane gains 1 instead of the tracks' volume, pan, mute and solo
        bool live = false;  ///< for the live engine: the cache keeps only what this build used
    };

    using PhraseAudio = std::function<const Audio*(const Phrase&)>;

    /// The arrangement at `rate`; clips whose phrase is unknown or unreadable are left
    /// out (an unreadable phrase's id goes to `missing`). Never fails.
    std::unique_ptr<GrooveEngine::Arrangement> build (const Groove& groove, double rate, const PhraseAudio& phraseAudio,
                                                      Options options);

    /// Takes the phrase's audio as the next build at `bpm` and `rate` would stretch it for
    /// a clip played as recorded (made on another thread ahead of the build); a build at
    /// another tempo or rate stretches the phrase itself.
    void adopt (const Phrase& phrase, double bpm, double rate, std::shared_ptr<juce::AudioBuffer<float>> stretched);

    /// Ids of the phrases whose audio was unavailable in the last build.
    const std::set<juce::String>& missingPhrases() const noexcept { return missing; }
    int cachedBuffers() const noexcept { return (int) cache.size(); }

private:
    using Buffer = std::shared_ptr<juce::AudioBuffer<float>>;
    /// The cache's key of a phrase's audio stretched to `bpm` at `rate`, transposed by `pitch` semitones.
    static juce::String keyOf (const Phrase& phrase, double bpm, double rate, double pitch);
    std::map<juce::String, Buffer> cache;
    std::set<juce::String> missing;
};
}
