/*
 * Turns one bank of a kit into audio by driving a private pad engine block by block. renderBank
 * loads the engine with the kit's state, sounds, steps, masks and tempo before it switches playing
 * on, and soundOf builds each pad's sound from a file cache that lives for one render. The
 * engine's clock is a local count moved on after each block, so time follows the rendered samples
 * and not the wall clock.
 */
#include "store/BankRender.h"
#include "sampler/PadEngine.h"
#include <cmath>
#include <map>

namespace ombrex::store
{
using namespace ombrex::sampler;

namespace
{
constexpr double renderRate = 48000.0;
constexpr int tailSamples = 144000;
constexpr int blockSize = 512;

/// A pad's playable sound from its sample region and settings, or null when it has none.
std::unique_ptr<Sound> soundOf (const Pad& pad, const juce::File& samplesFolder, std::map<juce::String, Audio>& cache)
{
    auto sound = std::make_unique<Sound>();
    sound->gain = (float) pad.gain;
    sound->pitch = pad.pitch;
    sound->mode = pad.mode;
    sound->choke = pad.choke;
    sound->instrument = pad.instrument;
    sound->engine = pad.engine;
    // An instrument pad needs no audio file, so it returns before the check that drops pads
    // without a sample name.
    if (pad.instrument)
        return sound;
    if (pad.sample.isEmpty())
        return nullptr;
    auto found = cache.find (pad.sample);
    if (found == cache.end())
    {
        // Only a plain name inside the samples folder is read.
        const auto file = samplesFolder.getChildFile (juce::File::createLegalFileName (pad.sample));
        Audio audio;
        // A name that createLegalFileName changes fails this comparison and its audio stays empty.
        // The empty result is cached too, so later pads with that name don't try the file again.
        if (file.getFileName() == pad.sample && file.isAChildOf (samplesFolder))
            audio = readRegion (file, 0.0, 1e9, 1e9);
        found = cache.emplace (pad.sample, std::move (audio)).first;
    }
    if (found->second.buffer.getNumSamples() == 0)
        return nullptr;
    sound->audio = crop (found->second.buffer, pad.start, pad.end, pad.reverse);
    sound->rate = found->second.rate;
    return sound;
}
}

Audio renderBank (const Kit& kit, const juce::File& samplesFolder, int bankIndex, int bars, bool loop, int bus)
{
    Audio out;
    out.rate = renderRate;
    if (bankIndex < 0 || bankIndex >= (int) kit.banks.size())
        return out;
    const auto& bank = kit.banks[(size_t) bankIndex];
    // The clamp keeps the division below away from zero, and the engine gets the same tempo, so
    // length and pattern agree. One bar at 120 bpm is 4 * 60 / 120 * 48000 = 96000 samples.
    const double tempo = std::clamp (kit.bpm, 40.0, 250.0);
    const auto plain = (int) std::lround (std::max (1, bars) * 4 * 60.0 / tempo * renderRate);

    long long now = 0;
    PadEngine engine ([&now] { return now; }, [] {});
    engine.prepareToPlay (blockSize, renderRate);
    engine.publish (LabState::fromKit (kit));

    std::map<juce::String, Audio> cache;
    std::vector<std::pair<int, std::unique_ptr<Sound>>> sounds;
    uint16_t busMute = 0;
    for (int p = 0; p < padsPerBank; ++p)
    {
        const auto& pad = bank.pads[(size_t) p];
        if (auto sound = soundOf (pad, samplesFolder, cache))
            sounds.emplace_back (bankIndex * padsPerBank + p, std::move (sound));
        // A single bus is rendered by muting the pads of the others: with bus 2, pad 5 on bus 0
        // sets bit 5 (32). The bank's own mutes are added when the mask is stored.
        if (bus >= 0 && pad.bus != bus)
            busMute |= (uint16_t) (1u << p);
        for (int s = 0; s < maxSteps; ++s)
            if (bank.steps[(size_t) p][(size_t) s] != 0)
                engine.setStep (bankIndex, p, s, bank.steps[(size_t) p][(size_t) s]);
    }
    engine.setSounds (std::move (sounds));
    engine.bankLength[(size_t) bankIndex].store (std::clamp (bank.length, 1, maxSteps));
    engine.muteMask[(size_t) bankIndex].store ((uint16_t) (bank.muted | busMute));
    engine.mixMuteMask[(size_t) bankIndex].store (bank.mixMute);
    engine.soloMask[(size_t) bankIndex].store (bank.solo);
    engine.bpm.store (tempo);
    engine.swing.store (kit.swing);
    engine.volume.store ((float) kit.volume);
    engine.layerMask.store (1u << (unsigned) bankIndex);
    engine.startAt.store (0);
    engine.playing.store (true);

    // The pattern plays for its bars; the tail lets the last hits ring out.
    const int total = plain + tailSamples;
    juce::AudioBuffer<float> rendered (2, total);
    rendered.clear();
    for (int done = 0; done < total; done += blockSize)
    {
        const int n = std::min (blockSize, total - done);
        if (done >= plain)
            engine.playing.store (false);
        engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&rendered, done, n));
        now += n;
    }

    if (! loop)
    {
        out.buffer = std::move (rendered);
        return out;
    }
    out.buffer.setSize (2, plain);
    for (int c = 0; c < 2; ++c)
    {
        out.buffer.copyFrom (c, 0, rendered, c, 0, plain);
        // The tail can be longer than the loop, so it is folded in pieces. With plain at 96000,
        // the first pass adds 96000 samples and the second the last 48000, both from the loop's
        // start.
        for (int i = 0; i < tailSamples; i += plain)
            out.buffer.addFrom (c, 0, rendered, c, plain + i, std::min (plain, tailSamples - i));
    }
    return out;
}
}
