// Offline renders of banks through a private pad engine.
#include "sampler/SamplerStudio.h"

using namespace ombrex::sampler;

namespace
{
// Plays a copy of a bank through a private PadEngine, block by block, and collects the output as
// audio. The engine's clock is a local frame count, so a render runs as fast as it can be
// computed. renderBank fills the engine's bank 0, raises `playing` last and then pulls blocks
// through the pattern and its tail. renderBankToFile writes that audio to a file, while
// renderToPad saves it as a looped sample and puts it on a free pad. Sounds come from makeSound,
// so renders share the studio's sample and stretch caches.
constexpr int renderBlock = 512;
// A count of frames, not a time: 3 seconds at 48000, but 1.5 at 96000.
constexpr int tailFrames = 144000;
constexpr int maxRenderBars = 64;

/// A bank's automation lane re-aimed at the render engine's bank 0.
ModTarget reaim (ModTarget target)
{
    switch (target.kind)
    {
        case ModTargetKind::padPitch:
        case ModTargetKind::padCutoff:
        case ModTargetKind::padResonance:
        case ModTargetKind::padPan:
        case ModTargetKind::padLevel:
            // Pad targets count across the kit's banks; the remainder drops the bank and leaves
            // the pad.
            target.index %= padsPerBank;
            break;
        case ModTargetKind::instParam:
            // The index packs slot times knobCount plus knob. If knobCount were 8 and padsPerBank
            // 16, index 139 would be slot 17, knob 3, and become pad 1, knob 3, which is 11.
            target.index = ((target.index / knobCount) % padsPerBank) * knobCount + target.index % knobCount;
            break;
        default:
            break;
    }
    return target;
}
}

// A bus in range is rendered alone by muting the others; any other value, such as -1, renders the
// full mix. If progress returns false the result has an empty buffer, which renderBankToFile
// reports as a stopped render.
Audio SamplerStudio::renderBank (const Bank& source, int bars, double rate, bool loop, int bus,
                                 const std::function<bool (double)>& progress)
{
    Audio result;
    result.rate = rate > 0 ? rate : 48000;
    rate = result.rate;
    const Bank bankCopy = source; // the progress callback may change the kit
    bars = juce::jlimit (1, maxRenderBars, bars);

    long long frames = 0;
    // The engine reads its time through this reference, so time moves when the loop below adds to
    // `frames`, which must outlive the engine.
    PadEngine engine ([&frames] { return frames; }, [] {});
    engine.prepareToPlay (4096, rate);

    std::vector<std::pair<int, std::unique_ptr<Sound>>> sounds;
    for (int p = 0; p < padsPerBank; ++p)
        sounds.emplace_back (p, makeSound (bankCopy.pads[(size_t) p], rate));
    engine.setSounds (std::move (sounds));

    // A kit with this one bank makes the lab state describe it as bank 0, matching the slots
    // filled above, while the buses stay the kit's.
    Kit one = kit;
    one.banks = { bankCopy };
    auto lab = std::make_unique<LabState> (LabState::fromKit (one));
    if (bus >= 0 && bus < busCount)
        for (int b = 0; b < busCount; ++b)
            lab->buses[(size_t) b].mute = b != bus;
    engine.publish (*lab);

    engine.bpm.store (kit.bpm);
    engine.swing.store (kit.swing);
    engine.volume.store ((float) kit.volume);
    engine.bankLength[0].store (bankCopy.length);
    engine.muteMask[0].store (bankCopy.muted);
    engine.mixMuteMask[0].store (bankCopy.mixMute);
    engine.soloMask[0].store (bankCopy.solo);
    for (int l = 0; l < maxLanes; ++l)
    {
        if (l < (int) bankCopy.automation.size())
            engine.setAutomation (0, l, reaim (bankCopy.automation[(size_t) l].target), bankCopy.automation[(size_t) l].values);
    }
    for (int p = 0; p < padsPerBank; ++p)
        for (int s = 0; s < maxSteps; ++s)
        {
            engine.setStep (0, p, s, bankCopy.steps[(size_t) p][(size_t) s]);
            engine.setLock (0, p, s, bankCopy.locks[(size_t) p][(size_t) s]);
            engine.setKnobLock (0, p, s, bankCopy.knobs[(size_t) p][(size_t) s]);
        }
    // Bit 0 alone: bank 0 is the one layer that plays.
    engine.layerMask.store (1);
    engine.startAt.store (0);
    engine.playing.store (true);

    // Four beats to a bar: 2 bars at 120 BPM and 48000 are 192000 frames.
    const long long patternFrames = std::llround (bars * 4 * 60.0 / kit.bpm * rate);
    const long long total = patternFrames + tailFrames;
    juce::AudioBuffer<float> out (2, (int) total);
    out.clear();
    juce::AudioBuffer<float> scratch (2, renderBlock);
    while (frames < total)
    {
        // The pattern stops exactly at its end; only ringing voices and tails follow.
        const long long limit = frames < patternFrames ? patternFrames : total;
        // The block is shortened to land on the pattern's end, which the equality test below
        // relies on. One bar at 130 BPM and 48000 is 88615 frames: 173 full blocks, then one of
        // 39.
        const int n = (int) std::min<long long> (renderBlock, limit - frames);
        scratch.clear();
        engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&scratch, 0, n));
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, (int) frames, scratch, c, 0, n);
        frames += n;
        if (frames == patternFrames)
        {
            engine.playing.store (false);
            engine.countInFrom.store (-1);
        }
        if (progress && ! progress ((double) frames / (double) total))
            return { {}, rate };
    }

    if (! loop)
    {
        result.buffer = std::move (out);
        return result;
    }
    result.buffer.setSize (2, (int) patternFrames);
    // For a loop, what rings past the end is added onto the start, as it would sound on repeating.
    // A pattern shorter than the tail takes just its own length: one bar at 120 BPM and 48000
    // folds 96000 frames and drops the other 48000.
    const int fold = (int) std::min<long long> (patternFrames, tailFrames);
    for (int c = 0; c < 2; ++c)
    {
        result.buffer.copyFrom (c, 0, out, c, 0, (int) patternFrames);
        result.buffer.addFrom (c, 0, out, c, (int) patternFrames, fold);
    }
    return result;
}

// Returns an empty string on success, otherwise a message to show.
juce::String SamplerStudio::renderBankToFile (int bankIndex, int bars, bool loop, int bus, const juce::File& file,
                                              const std::function<bool (double)>& progress)
{
    if (bankIndex < 0 || bankIndex >= (int) kit.banks.size())
        return "There's no bank " + juce::String::charToString ((juce::juce_wchar) ('A' + juce::jlimit (0, 25, bankIndex)))
               + " in this kit.";
    const auto audio = renderBank (kit.banks[(size_t) bankIndex], bars, 48000, loop, bus, progress);
    if (audio.buffer.getNumSamples() == 0)
        return "The render was stopped.";
    if (! writeWav (file, audio.buffer, audio.rate))
        return "Couldn't write \"" + file.getFullPathName() + "\".";
    return {};
}

int SamplerStudio::renderToPad (int bankIndex, int bars, const juce::String& name)
{
    if (bankIndex < 0 || bankIndex >= (int) kit.banks.size())
        return -1;
    // Checked before the render, so a full bank fails without the wait.
    const int target = targetPad();
    if (target < 0)
    {
        showError ("No empty pad in this bank: clear one or add a bank.");
        return -1;
    }
    const Bank rendered = kit.banks[(size_t) bankIndex];
    const auto audio = renderBank (rendered, juce::jlimit (1, 8, bars), 48000, true, -1);
    const auto id = saveSample (audio, name);
    if (id.isEmpty())
    {
        showError ("Couldn't save the rendered pattern.");
        return -1;
    }
    // Comes after the steps that can fail and before the bank is changed, so a failed render or
    // save adds no checkpoint.
    checkpoint ({});

    Pad pad;
    pad.name = name;
    pad.sample = id;
    pad.mode = 2;
    pad.sync = true;
    // With the kit's present tempo as its source, the loop plays unstretched until the tempo
    // changes; makeSound then stretches it.
    pad.sourceBpm = kit.bpm;
    // The last bus is the fallback; the loop below prefers the first one without an active effect,
    // since the audio was already rendered through the kit's buses.
    pad.bus = busCount - 1;
    for (int b = 0; b < busCount; ++b)
    {
        const auto& chain = kit.buses[(size_t) b].chain;
        if (std::none_of (chain.begin(), chain.end(), [] (const Effect& e) { return e.on && e.kind != EffectKind::none; }))
        {
            pad.bus = b;
            break;
        }
    }
    const int steps = std::min (rendered.length, maxSteps);
    for (int p = 0; p < padsPerBank; ++p)
    {
        const auto& source = rendered.pads[(size_t) p];
        // The first pad with a key decides, whether or not it has hits.
        if (pad.sourceKey.isEmpty() && source.sourceKey.isNotEmpty())
            pad.sourceKey = source.sourceKey;
        const auto& row = rendered.steps[(size_t) p];
        // Steps beyond the bank's length don't count as hits.
        const bool hits = std::any_of (row.begin(), row.begin() + steps, [] (uint8_t v) { return v != 0; });
        if (source.sampled && (source.sample.isNotEmpty() || source.instrument) && hits)
            pad.sampled = true;
    }
    bank().pads[(size_t) target] = pad;
    // The pad must be in the bank by now, because rebuildSound and pushLab both read the kit.
    rebuildSound (currentBank, target);
    pushLab();
    markChanged();
    return target;
}
