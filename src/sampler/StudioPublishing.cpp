// The sample store and what the studio publishes to the pad engine.
#include "sampler/SamplerStudio.h"

using namespace ombrex::sampler;

namespace
{
/// A file name read from a kit or groove must name a file directly inside its folder.
bool plainFileName (const juce::String& name)
{
    return name.isNotEmpty() && ! name.containsAnyOf ("/\\") && name != "." && name != "..";
}

// Looks the name up in the cache and reads the file on a miss. The result points into the map,
// whose entries stay put while others are added, so it lasts until its own entry is erased. Null
// means a name that isn't plain or a file without audio. A cached entry is returned without
// looking at the disk again.
const Audio* cachedAudio (std::map<juce::String, Audio>& cache, const juce::File& folder, const juce::String& name,
                          double maxSeconds)
{
    if (! plainFileName (name))
        return nullptr;
    if (auto found = cache.find (name); found != cache.end())
        return &found->second;
    auto audio = readRegion (folder.getChildFile (name), 0, 1e9, maxSeconds);
    // Nothing is kept for a file that gives no audio, so one written later is read then.
    if (audio.buffer.getNumSamples() == 0)
        return nullptr;
    return &cache.insert_or_assign (name, std::move (audio)).first->second;
}
}

const Audio* SamplerStudio::cachedSample (const juce::String& id)
{
    return cachedAudio (sampleCache, samplesFolder(), id, 60);
}

const Audio* SamplerStudio::cachedPhrase (const juce::String& file)
{
    return cachedAudio (phraseCache, grooveFolder().getChildFile ("Phrases"), file, 600);
}

juce::String SamplerStudio::saveSample (const Audio& audio, const juce::String& name)
{
    // The name is cut to 40 characters and gets eight hex digits of a new Uuid, so two samples
    // saved as "Kick" become separate files, such as "Kick 3fa2b1c0.wav". The id is the whole file
    // name, which cachedSample later looks up in the folder.
    const auto id = juce::File::createLegalFileName (name).substring (0, 40).trim() + " "
                    + juce::Uuid().toString().substring (0, 8).toLowerCase() + ".wav";
    if (! writeWav (samplesFolder().getChildFile (id), audio.buffer, audio.rate))
        return {};
    // Cached after the write succeeds, so a failed save leaves no id that has audio in memory but
    // no file.
    sampleCache.insert_or_assign (id, audio);
    return id;
}

// Builds what the engine plays for a pad: an instrument without audio, a region stretched to the
// kit's tempo, or the plain region. Null when the sample can't be had.
std::unique_ptr<Sound> SamplerStudio::makeSound (const Pad& pad, double rate)
{
    auto sound = std::make_unique<Sound>();
    sound->gain = (float) pad.gain;
    sound->pitch = pad.pitch;
    sound->mode = pad.mode;
    sound->choke = pad.choke;
    if (pad.instrument)
    {
        sound->rate = rate;
        sound->instrument = true;
        sound->engine = pad.engine;
        return sound;
    }
    const auto* audio = cachedSample (pad.sample);
    if (audio == nullptr)
        return nullptr;
    // Tempos within 0.01 of one another count as equal, and a source tempo of zero or less means
    // unknown; both take the unstretched path.
    if (pad.sync && pad.sourceBpm > 0 && std::abs (pad.sourceBpm - kit.bpm) > 0.01)
    {
        // The key names what shapes the stretched audio: sample, region, direction, both tempos
        // and output rate. A new input to the stretch must join it, or an old result would be
        // returned. Gain and pitch stay out because they are set on the Sound.
        const auto key = pad.sample + "@" + juce::String (pad.start, 9) + "@" + juce::String (pad.end, 9)
                         + (pad.reverse ? "@rev@" : "@") + juce::String (pad.sourceBpm, 6) + "@" + juce::String (kit.bpm, 6)
                         + "@" + juce::String (rate, 0);
        auto found = stretchCache.find (key);
        if (found == stretchCache.end())
        {
            auto region = crop (audio->buffer, pad.start, pad.end, pad.reverse);
            const double seconds = audio->rate > 0 ? region.getNumSamples() / audio->rate : 0.0;
            // Keeps the number of beats: 2 seconds at 120 BPM are 4 beats, which last 2.4 seconds
            // at a kit tempo of 100, or 115200 frames at 48000. The cap below keeps the cast to
            // int in range.
            const auto frames = std::llround (pad.sourceBpm * seconds / kit.bpm * rate);
            Audio source { std::move (region), audio->rate };
            found = stretchCache.emplace (key, stretchTo (source, (int) std::min<long long> (frames, 1 << 30), rate, 0)).first;
        }
        sound->audio = found->second;
        sound->rate = rate;
    }
    else
    {
        sound->audio = crop (audio->buffer, pad.start, pad.end, pad.reverse);
        // The plain region keeps the file's own rate, whereas the stretched one is already at the
        // engine's.
        sound->rate = audio->rate;
    }
    sound->instrument = false;
    sound->engine = ombrex::inst::Engine::bass;
    return sound;
}

void SamplerStudio::rebuildSound (int bankIndex, int pad)
{
    if (bankIndex < 0 || bankIndex >= (int) kit.banks.size() || ! validPad (pad))
        return;
    const int slot = bankIndex * padsPerBank + pad;
    // A kit may hold more banks than the engine has slots for; pads beyond them are skipped.
    if (slot >= padCount)
        return;
    padEngine->setSound (slot, makeSound (kit.banks[(size_t) bankIndex].pads[(size_t) pad], padEngine->getRate()));
}

void SamplerStudio::rebuildAllSounds()
{
    // Every pointer is exchanged first and the whole batch waits once: a full kit would
    // otherwise block the message thread for one callback pair per pad.
    std::vector<std::pair<int, std::unique_ptr<Sound>>> batch;
    batch.reserve (padCount);
    const double rate = padEngine->getRate();
    // Runs to maxBanks rather than to the kit's size, so slots of banks the kit lacks receive null
    // and don't keep the sounds of a larger kit loaded before.
    for (int b = 0; b < maxBanks; ++b)
        for (int p = 0; p < padsPerBank; ++p)
            batch.emplace_back (b * padsPerBank + p,
                                b < (int) kit.banks.size() ? makeSound (kit.banks[(size_t) b].pads[(size_t) p], rate) : nullptr);
    padEngine->setSounds (std::move (batch));
}

void SamplerStudio::pushLab()
{
    // Reads the whole kit, so a change must be in the kit before this is called, as in
    // renderToPad.
    auto lab = std::make_unique<LabState> (LabState::fromKit (kit));
    padEngine->publish (*lab);
}

void SamplerStudio::applyPattern()
{
    const int banks = std::min ((int) kit.banks.size(), maxBanks);
    for (int b = 0; b < banks; ++b)
    {
        const auto& bk = kit.banks[(size_t) b];
        padEngine->bankLength[(size_t) b].store (bk.length);
        padEngine->muteMask[(size_t) b].store (bk.muted);
        padEngine->mixMuteMask[(size_t) b].store (bk.mixMute);
        padEngine->soloMask[(size_t) b].store (bk.solo);
        for (int l = 0; l < maxLanes; ++l)
        {
            // Lanes the bank doesn't have are set to an empty target and no values, otherwise
            // automation from an earlier pattern would remain in the engine.
            if (l < (int) bk.automation.size())
                padEngine->setAutomation (b, l, bk.automation[(size_t) l].target, bk.automation[(size_t) l].values);
            else
                padEngine->setAutomation (b, l, {}, {});
        }
        for (int p = 0; p < padsPerBank; ++p)
            for (int s = 0; s < maxSteps; ++s)
            {
                padEngine->setStep (b, p, s, bk.steps[(size_t) p][(size_t) s]);
                padEngine->setLock (b, p, s, bk.locks[(size_t) p][(size_t) s]);
                padEngine->setKnobLock (b, p, s, bk.knobs[(size_t) p][(size_t) s]);
            }
    }
    padEngine->layerMask.store (kit.patternBanks (currentBank));
    padEngine->setSong (kit.song, kit.songLoop);
}
