#pragma once
#include "core/JuceBase.h"
#include "core/WorkerPool.h"
#include "sampler/Kit.h"
#include "sampler/SampleAudio.h"
#include "sampler_engine/PadSound.h"
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace ombrex::sampler
{
class PadEngine;
}
class StudioContext;
class PadSelection;

/** The sampler's sample store and what it publishes to the pad engine: decoded samples
    and phrases read once, stretches of synced pads kept by tempo, pad sounds built at once
    or on the "pad sounds" thread, and the kit's pattern and sound settings.
    Message thread; the builder thread touches only the copies it is handed and the
    shared stretch cache. */
class SampleStore
{
public:
    SampleStore (StudioContext& context, const ombrex::sampler::Kit& kit, ombrex::sampler::PadEngine& padEngine,
                 const PadSelection& selection);
    ~SampleStore();

    /// The decoded sample of a pad by its sample id (at most 60 s), read once from the
    /// samples folder; null when the id is empty, not a plain file name or gives no audio.
    const ombrex::sampler::Audio* cachedSample (const juce::String& id);
    /// The same for a phrase file in the groove's "Phrases" folder (at most 600 s).
    const ombrex::sampler::Audio* cachedPhrase (const juce::String& file);
    /// Stores audio as a new sample file named after `name`; its id, or "" when the
    /// file could not be written.
    juce::String saveSample (const ombrex::sampler::Audio& audio, const juce::String& name);
    /// Forgets a sample's audio (its file was taken away).
    void forgetSample (const juce::String& id);
    /// Keeps a phrase file's audio, just written, so it is not read again.
    void keepPhrase (const juce::String& file, ombrex::sampler::Audio audio);
    /// Forgets a phrase file's audio.
    void forgetPhrase (const juce::String& file);

    /// The pad's prepared sound at `rate` (cropped, stretched when synced), or null.
    std::unique_ptr<ombrex::sampler::Sound> makeSound (const ombrex::sampler::Pad& pad, double rate);
    /// Builds one pad's sound and swaps it into the pad engine.
    void rebuildSound (int bank, int pad);
    /// The same for every pad of the kit. Instrument and empty pads change at once, and
    /// the slots of banks the kit lacks are emptied; sampled pads are cropped and
    /// stretched on the sound builder thread and swapped in when ready, meanwhile
    /// keeping their previous sounds (`keepOld`) or falling silent.
    void rebuildAllSounds (bool keepOld = true);
    /// Swaps sounds into the pad engine (one wait for the batch); a background build
    /// still running for these slots no longer replaces them.
    void installSounds (std::vector<std::pair<int, std::unique_ptr<ombrex::sampler::Sound>>> batch);
    /// After a tempo change: forgets stretches made for other tempi and re-stretches the
    /// synced pads in the background; they keep sounding at the old tempo until then.
    void restretchSyncedPads();
    /// Waits for the sounds being built in the background, then takes them in.
    void finishBackgroundWork();
    /// The studio closes: the builder stops at its next pad (a whole kit's stretches can
    /// take seconds, which closing never waits for) and what it built is taken in; later
    /// builds build nothing.
    void cutBackgroundWork();
    /// Takes in the sounds the builder has finished (the timer; they are also posted).
    void takeBackgroundResults();

    /// Publishes the buses, master, modulators and every pad's sound settings.
    void pushLab();
    /// Publishes every bank's pattern words, the playing banks and the song.
    void applyPattern();

private:
    StudioContext& context;
    const ombrex::sampler::Kit& kit;
    ombrex::sampler::PadEngine& padEngine;
    const PadSelection& selection;

    /// Decoded samples by id, shared with sound builds running in the background.
    std::map<juce::String, std::shared_ptr<const ombrex::sampler::Audio>> sampleCache;
    std::map<juce::String, ombrex::sampler::Audio> phraseCache;
    /// Stretched regions of synced pads by sample, region, tempi and rate: pads and kits
    /// that share a sample, and a kit switched back to, stretch nothing again. Emptied of
    /// other tempi when the tempo settles. Used by the message thread and the builder.
    struct StretchCache
    {
        std::mutex lock;
        std::map<juce::String, std::shared_ptr<const juce::AudioBuffer<float>>> buffers;
    };
    std::shared_ptr<StretchCache> stretchCache = std::make_shared<StretchCache>();

    /// A sampled pad's sound to build in the background; `audio` null: read it there.
    struct SoundOrder
    {
        int slot = 0;
        ombrex::sampler::Pad pad;
        std::shared_ptr<const ombrex::sampler::Audio> audio;
    };
    struct BuiltSounds
    {
        uint64_t generation = 0;
        std::vector<std::pair<int, std::unique_ptr<ombrex::sampler::Sound>>> sounds;
        std::vector<std::pair<juce::String, std::shared_ptr<const ombrex::sampler::Audio>>> samplesRead;
    };
    /// The newest request for each pad slot: a background result lands only where it is
    /// still the newest.
    std::array<uint64_t, (size_t) ombrex::sampler::padCount> slotGeneration {};
    uint64_t soundGeneration = 0;
    std::mutex finishedLock;
    std::vector<BuiltSounds> finishedSounds; ///< guarded by finishedLock
    /// Set by cutBackgroundWork; the builder looks at it before each pad.
    std::shared_ptr<std::atomic<bool>> abandoned = std::make_shared<std::atomic<bool>> (false);
    // Declared last so that its thread ends before anything it uses goes.
    ombrex::WorkerPool soundBuilder { "pad sounds", 1 };

    SoundOrder soundOrder (int slot, const ombrex::sampler::Pad& pad) const;
    void buildInBackground (std::vector<SoundOrder> orders);
};
