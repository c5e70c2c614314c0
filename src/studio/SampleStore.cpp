// The sample store and what the studio publishes to the pad engine.
#include "studio/SampleStore.h"
#include "core/FileNames.h"
#include "core/ThreadStop.h"
#include "sampler_engine/PadEngine.h"
#include "studio/PadSelection.h"
#include "studio/StudioContext.h"

using namespace ombrex::sampler;

namespace
{
/// A sample as the store keeps it: at most 60 s; null when the file gives no audio.
std::shared_ptr<const Audio> readSample (const juce::File& folder, const juce::String& id)
{
    // A file name read from a kit or groove must name a file directly inside its folder.
    if (! ombrex::isPlainFileName (id))
        return nullptr;
    auto audio = readRegion (folder.getChildFile (id), 0, 1e9, 60);
    if (audio.buffer.getNumSamples() == 0)
        return nullptr;
    return std::make_shared<const Audio> (std::move (audio));
}

/// Any thread: a pad's sound from its decoded sample (null for instrument pads), synced
/// pads stretched from `kitBpm` through the shared cache.
template <typename Cache>
std::unique_ptr<Sound> soundFor (const Pad& pad, const Audio* audio, double kitBpm, double rate, Cache& stretches)
{
    auto sound = std::make_unique<Sound>();
    sound->pitch = pad.pitch;
    sound->mode = pad.mode;
    sound->choke = pad.choke;
    if (pad.instrument)
    {
        // An instrument pad carries no audio, so it takes the requested rate and needs no sample.
        sound->rate = rate;
        sound->instrument = true;
        sound->engine = pad.engine;
        return sound;
    }
    if (audio == nullptr)
        return nullptr;
    // Tempi within 0.01 BPM count as equal, and a pad without a source tempo can't be stretched;
    // both use the plain crop below.
    if (pad.sync && pad.sourceBpm > 0 && std::abs (pad.sourceBpm - kitBpm) > 0.01)
    {
        // The key holds everything the stretched audio depends on, so a change to the region,
        // direction, either tempo or the rate misses the cache. The tempi stand between "@" signs
        // with six decimals, the form restretchSyncedPads searches for; change both together.
        const auto key = pad.sample + "@" + juce::String (pad.start, 9) + "@" + juce::String (pad.end, 9)
            + (pad.reverse ? "@rev@" : "@") + juce::String (pad.sourceBpm, 6) + "@" + juce::String (kitBpm, 6) + "@"
            + juce::String (rate, 0);
        std::shared_ptr<const juce::AudioBuffer<float>> stretched;
        {
            const std::lock_guard<std::mutex> held (stretches.lock);
            if (auto found = stretches.buffers.find (key); found != stretches.buffers.end())
                stretched = found->second;
        }
        if (stretched == nullptr)
        {
            // Stretched outside the lock: two builds of one region at once only cost time.
            auto region = crop (audio->buffer, pad.start, pad.end, pad.reverse);
            const double seconds = audio->rate > 0 ? region.getNumSamples() / audio->rate : 0.0;
            // The region keeps its number of beats: 2 s at 120 BPM in a kit at 100 BPM lasts 2.4
            // s, which is 115200 frames at 48000 Hz. The count is capped below before it is
            // narrowed to int.
            const auto frames = std::llround (pad.sourceBpm * seconds / kitBpm * rate);
            Audio source { std::move (region), audio->rate };
            stretched = std::make_shared<const juce::AudioBuffer<float>> (
                stretchTo (source, (int) std::min<long long> (frames, 1 << 30), rate, 0));
            const std::lock_guard<std::mutex> held (stretches.lock);
            // If another build stored this key meanwhile, emplace leaves that buffer in place and
            // this build goes on with its own.
            stretches.buffers.emplace (key, stretched);
        }
        // The sound gets its own copy; the cached buffer stays constant and shared.
        sound->audio = *stretched;
        sound->rate = rate;
    }
    else
    {
        sound->audio = crop (audio->buffer, pad.start, pad.end, pad.reverse);
        // Unstretched audio keeps its file's rate, while a stretched one is already at the
        // requested rate.
        sound->rate = audio->rate;
    }
    sound->instrument = false;
    sound->engine = ombrex::inst::Engine::bass;
    return sound;
}
}

SampleStore::SampleStore (StudioContext& c, const Kit& k, PadEngine& e, const PadSelection& s)
    : context (c), kit (k), padEngine (e), selection (s)
{
}

SampleStore::~SampleStore()
{
    // Sounds still being made stop at their next pad.
    abandoned->store (true);
    ombrex::finishPoolPatiently (soundBuilder, "the pads' sound builder");
}

const Audio* SampleStore::cachedSample (const juce::String& id)
{
    if (auto found = sampleCache.find (id); found != sampleCache.end())
        return found->second.get();
    // Nothing is kept for a file that gives no audio, so one written later is read then.
    auto audio = readSample (context.samplesFolder(), id);
    if (audio == nullptr)
        return nullptr;
    // The cache owns the audio, so the pointer holds until this id is forgotten or replaced.
    // Adding other samples doesn't move it.
    return sampleCache.insert_or_assign (id, std::move (audio)).first->second.get();
}

const Audio* SampleStore::cachedPhrase (const juce::String& file)
{
    if (! ombrex::isPlainFileName (file))
        return nullptr;
    if (auto found = phraseCache.find (file); found != phraseCache.end())
        return &found->second;
    auto audio = readRegion (context.grooveFolder().getChildFile ("Phrases").getChildFile (file), 0, 1e9, 600);
    if (audio.buffer.getNumSamples() == 0)
        return nullptr;
    // The pointer leads into the map's own entry: keepPhrase for the same file overwrites the
    // audio behind it, and forgetPhrase ends it.
    return &phraseCache.insert_or_assign (file, std::move (audio)).first->second;
}

juce::String SampleStore::saveSample (const Audio& audio, const juce::String& name)
{
    // The name is cut to 40 characters and trimmed, then gets a space, 8 random hex digits and the
    // extension, so an id has at most 53 characters and two samples of one name get separate
    // files.
    const auto id = ombrex::fileNameFor (name, "Sample").substring (0, 40).trim() + " "
        + juce::Uuid().toString().substring (0, 8).toLowerCase() + ".wav";
    // The file comes first: when writing fails, the cache is left as it was and no id refers to a
    // missing file.
    if (! writeWav (context.samplesFolder().getChildFile (id), audio.buffer, audio.rate))
        return {};
    sampleCache.insert_or_assign (id, std::make_shared<const Audio> (audio));
    return id;
}

void SampleStore::forgetSample (const juce::String& id)
{
    // Sound orders already queued hold their own share of the audio, so a build in progress is not
    // disturbed.
    sampleCache.erase (id);
}

void SampleStore::keepPhrase (const juce::String& file, Audio audio)
{
    phraseCache.insert_or_assign (file, std::move (audio));
}

void SampleStore::forgetPhrase (const juce::String& file)
{
    phraseCache.erase (file);
}

std::unique_ptr<Sound> SampleStore::makeSound (const Pad& pad, double rate)
{
    // Runs wholly on the calling thread, including any file reading and stretching, so a sampled
    // pad can take a while here; rebuildAllSounds sends those to the builder instead.
    return soundFor (pad, pad.instrument ? nullptr : cachedSample (pad.sample), kit.bpm, rate, *stretchCache);
}

void SampleStore::installSounds (std::vector<std::pair<int, std::unique_ptr<Sound>>> batch)
{
    // A new number marks these slots as changed after every build ordered so far. Results of those
    // builds carry older numbers, and takeBackgroundResults drops them for these slots. The range
    // check keeps the marking inside the array.
    ++soundGeneration;
    for (const auto& entry : batch)
        if (entry.first >= 0 && entry.first < padCount)
            slotGeneration[(size_t) entry.first] = soundGeneration;
    padEngine.setSounds (std::move (batch));
}

void SampleStore::rebuildSound (int bankIndex, int pad)
{
    if (bankIndex < 0 || bankIndex >= (int) kit.banks.size() || ! selection.validPad (pad))
        return;
    const int slot = bankIndex * padsPerBank + pad;
    if (slot >= padCount)
        return;
    std::vector<std::pair<int, std::unique_ptr<Sound>>> batch;
    batch.emplace_back (slot, makeSound (kit.banks[(size_t) bankIndex].pads[(size_t) pad], padEngine.getRate()));
    installSounds (std::move (batch));
}

void SampleStore::rebuildAllSounds (bool keepOld)
{
    // Cropping and stretching a full kit takes far longer than a frame, so sampled pads
    // are built on the builder thread; everything else changes in one batch now.
    std::vector<std::pair<int, std::unique_ptr<Sound>>> now;
    std::vector<SoundOrder> orders;
    const double rate = padEngine.getRate();
    for (int b = 0; b < maxBanks; ++b)
        for (int p = 0; p < padsPerBank; ++p)
        {
            const int slot = b * padsPerBank + p;
            if (b >= (int) kit.banks.size())
            {
                now.emplace_back (slot, nullptr);
                continue;
            }
            const auto& pad = kit.banks[(size_t) b].pads[(size_t) p];
            if (pad.instrument || pad.sample.isEmpty())
            {
                now.emplace_back (slot, makeSound (pad, rate));
                continue;
            }
            // Without keepOld the slot is emptied now and stays silent until its build lands.
            if (! keepOld)
                now.emplace_back (slot, nullptr);
            orders.push_back (soundOrder (slot, pad));
        }
    // The order matters: installing first and ordering the builds second gives the sampled slots
    // the newer generation. The other way round, the empty sounds put in when keepOld is false
    // would be the newest, and the finished builds would be dropped.
    installSounds (std::move (now));
    buildInBackground (std::move (orders));
}

void SampleStore::restretchSyncedPads()
{
    // Stretches made for earlier tempi will not be asked for again soon.
    const auto tempo = "@" + juce::String (kit.bpm, 6) + "@";
    {
        const std::lock_guard<std::mutex> held (stretchCache->lock);
        auto& buffers = stretchCache->buffers;
        for (auto it = buffers.begin(); it != buffers.end();)
            it = it->first.contains (tempo) ? std::next (it) : buffers.erase (it);
    }
    // The synced pads keep sounding at the old tempo until their new stretches land.
    std::vector<SoundOrder> orders;
    for (int b = 0; b < std::min ((int) kit.banks.size(), maxBanks); ++b)
        for (int p = 0; p < padsPerBank; ++p)
            if (const auto& pad = kit.banks[(size_t) b].pads[(size_t) p]; pad.sync && ! pad.instrument && pad.sample.isNotEmpty())
                orders.push_back (soundOrder (b * padsPerBank + p, pad));
    buildInBackground (std::move (orders));
}

SampleStore::SoundOrder SampleStore::soundOrder (int slot, const Pad& pad) const
{
    // Only looks in the cache and never reads a file, so ordering a whole kit doesn't hold up the
    // message thread. A sample not found is left null for the builder to read.
    const auto found = sampleCache.find (pad.sample);
    return { slot, pad, found != sampleCache.end() ? found->second : nullptr };
}

void SampleStore::buildInBackground (std::vector<SoundOrder> orders)
{
    if (orders.empty())
        return;
    // All orders of one call share a generation. Marking their slots now makes earlier builds for
    // them outdated even before this job starts.
    const auto generation = ++soundGeneration;
    for (const auto& order : orders)
        slotGeneration[(size_t) order.slot] = generation;
    // Rate, tempo, folder and pads are copied here on the message thread, so later edits to the
    // kit don't reach a running job. Through the studio's own object the job uses only the
    // finished list and its lock.
    soundBuilder.addJob ([this, generation, orders = std::move (orders), rate = padEngine.getRate(), bpm = kit.bpm,
                          folder = context.samplesFolder(), stretches = stretchCache, token = context.liveness().token(),
                          abandoned = abandoned] {
        BuiltSounds built;
        built.generation = generation;
        std::map<juce::String, std::shared_ptr<const Audio>> read;
        for (const auto& order : orders)
        {
            // With its owner gone there is nobody to take the sounds, so the job leaves without
            // storing or posting anything.
            if (! token.isAlive())
                return;
            if (abandoned->load())
                break; // what is built so far is still taken in
            auto audio = order.audio;
            if (audio == nullptr)
            {
                auto found = read.find (order.pad.sample);
                // Pads sharing a file read it once per job through this local map; the sample
                // cache belongs to the message thread and must not be touched here. A failed read
                // isn't remembered, so the next pad with that file tries again.
                audio = found != read.end() ? found->second : readSample (folder, order.pad.sample);
                if (found == read.end() && audio != nullptr)
                    read.emplace (order.pad.sample, audio);
            }
            // A pad whose sample gave no audio still yields a result, a null sound for its slot.
            built.sounds.emplace_back (order.slot, soundFor (order.pad, audio.get(), bpm, rate, *stretches));
        }
        built.samplesRead.assign (read.begin(), read.end());
        {
            // The result is stored before the message is posted, so the message finds it. If the
            // timer took it first, the message finds an empty list and does nothing.
            const std::lock_guard<std::mutex> held (finishedLock);
            finishedSounds.push_back (std::move (built));
        }
        token.post ([this] { takeBackgroundResults(); });
    });
}

void SampleStore::takeBackgroundResults()
{
    std::vector<BuiltSounds> sounds;
    {
        const std::lock_guard<std::mutex> held (finishedLock);
        // Swapping the list out keeps the lock short; the builder can store its next result while
        // these are taken in.
        sounds.swap (finishedSounds);
    }
    std::vector<std::pair<int, std::unique_ptr<Sound>>> batch;
    for (auto& built : sounds)
    {
        // emplace doesn't replace a sample that was cached in the meantime, so pointers handed out
        // by cachedSample stay valid.
        for (auto& [id, audio] : built.samplesRead)
            sampleCache.emplace (id, std::move (audio));
        for (auto& entry : built.sounds)
            if (slotGeneration[(size_t) entry.first] == built.generation)
                batch.push_back (std::move (entry));
    }
    // Straight to the engine: these slots' generations are already the newest.
    if (! batch.empty())
        padEngine.setSounds (std::move (batch));
}

void SampleStore::finishBackgroundWork()
{
    // One thread runs the jobs in order, so a marker job ends after them all.
    juce::WaitableEvent done;
    soundBuilder.addJob ([&done] { done.signal(); });
    done.wait();
    // Results are taken in directly instead of waiting for their posted messages, so the sounds
    // are in the engine when this returns.
    takeBackgroundResults();
}

void SampleStore::cutBackgroundWork()
{
    // The flag must be set before the wait, or the marker job would sit behind every queued
    // stretch. It is never reset, so later jobs stop before their first pad.
    abandoned->store (true);
    finishBackgroundWork();
}

void SampleStore::pushLab()
{
    auto lab = std::make_unique<LabState> (LabState::fromKit (kit));
    padEngine.publish (*lab);
}

void SampleStore::applyPattern()
{
    const int banks = std::min ((int) kit.banks.size(), maxBanks);
    for (int b = 0; b < banks; ++b)
    {
        const auto& bk = kit.banks[(size_t) b];
        padEngine.setBankLength (b, bk.length);
        padEngine.setMuteMask (b, bk.muted);
        padEngine.setMixMuteMask (b, bk.mixMute);
        padEngine.setSoloMask (b, bk.solo);
        for (int l = 0; l < maxLanes; ++l)
        {
            // Lanes the bank doesn't have are published empty, so a removed lane doesn't go on
            // playing its old values.
            if (l < (int) bk.automation.size())
                padEngine.setAutomation (b, l, bk.automation[(size_t) l].target, bk.automation[(size_t) l].values);
            else
                padEngine.setAutomation (b, l, {}, {});
        }
        for (int p = 0; p < padsPerBank; ++p)
            for (int s = 0; s < maxSteps; ++s)
            {
                padEngine.setStep (b, p, s, bk.steps[(size_t) p][(size_t) s]);
                padEngine.setLock (b, p, s, bk.locks[(size_t) p][(size_t) s]);
                padEngine.setKnobLock (b, p, s, bk.knobs[(size_t) p][(size_t) s]);
            }
    }
    // The mask is worked out from the current bank, so the selection must already be up to date
    // when this is called.
    padEngine.setLayerMask (kit.patternBanks (selection.currentBank()));
    padEngine.setSong (kit.song, kit.songLoop);
}
