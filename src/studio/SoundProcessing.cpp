// Sample processing: resampling through a bus chain, normalising, matching the lead deck's
// key, printing an instrument note to a sample and an arpeggio into the steps; synth
// samples, granular textures and chord renders.
#include "studio/SoundProcessing.h"
#include "core/UsageEvents.h"
#include "generator/TextureGrains.h"
#include "sampler/Kit.h"
#include "sampler/SampleAudio.h"
#include "sampler_engine/Arpeggiator.h"
#include "sampler_engine/BusEq.h"
#include "sampler_engine/ChainEffect.h"
#include "sampler_engine/InstrumentVoice.h"
#include "sampler/PatternTools.h"
#include "sampler_engine/SynthPatch.h"
#include "studio/BankRenders.h"
#include "studio/PadEdits.h"
#include "studio/PadPlaying.h"
#include "studio/PadSelection.h"
#include "studio/PadsUndo.h"
#include "studio/SampleStore.h"
#include "studio/StudioContext.h"
#include "studio/StudioDecks.h"
#include <cmath>

using namespace ombrex::sampler;
using ombrex::inst::Engine;

namespace
{
constexpr float normalPeak = 0.891f; // -1 dB
// The chain runs in blocks of 512 frames, and each block is told the beat at its first frame, so
// this size also sets how finely the effects hear the beat move.
constexpr int processBlock = 512;

/// The first of buses 0..3 without an active chain effect, or `fallback` when every bus has one.
int plainBus (const Kit& kit, int fallback)
{
    for (int b = 0; b < busCount; ++b)
    {
        const auto& chain = kit.buses[(size_t) b].chain;
        if (std::none_of (chain.begin(), chain.end(), [] (const Effect& e) { return e.on && e.kind != EffectKind::none; }))
            return b;
    }
    return fallback;
}

/// Some pad of the bank is sampled, has a sound and is played within the pattern.
bool playsSampledSound (const Bank& bank)
{
    // A length above maxSteps would run the search past the row, and a negative one becomes an
    // empty range, so such a bank counts as playing nothing.
    const int steps = std::clamp (bank.length, 0, maxSteps);
    for (int p = 0; p < padsPerBank; ++p)
    {
        const auto& pad = bank.pads[(size_t) p];
        const auto& row = bank.steps[(size_t) p];
        if (pad.sampled && (pad.sample.isNotEmpty() || pad.instrument)
            && std::any_of (row.begin(), row.begin() + steps, [] (uint8_t v) { return v != 0; }))
            return true;
    }
    return false;
}

// An instrument pad has no sample id but still counts as filled, so textures and chords don't land
// on it.
bool isEmpty (const Pad& pad)
{
    return pad.sample.isEmpty() && ! pad.instrument;
}

juce::String busNameOf (const Kit& kit, int bus)
{
    const auto& name = kit.buses[(size_t) bus].name;
    return name.isNotEmpty() ? name : defaultBusName (bus);
}

/// Effects whose sound goes on after the input stops.
bool leavesTail (EffectKind kind)
{
    // resampleThroughChain adds four seconds of room for these kinds; a chain with none of them is
    // rendered at the source's own length.
    switch (kind)
    {
        case EffectKind::filter:
        case EffectKind::chorus:
        case EffectKind::phaser:
        case EffectKind::wobble:
        case EffectKind::stutter:
        case EffectKind::echo:
        case EffectKind::reverb:
            return true;
        default:
            return false;
    }
}

/// Frames of an instrument print at 48000 Hz: long enough for the engine's note to fade.
int printFrames (const Pad& pad)
{
    const auto& p = pad.params;
    double t = -1;
    switch (pad.engine)
    {
        case Engine::bass:
            // A fixed 1.08 s plus the 64 spare frames the other engines get below: 51840 + 64.
            return 51904;
        case Engine::poly:
        case Engine::fm:
            // The first second is the time printToSample holds the note, and the rest grows with
            // the parameter: p[5] = 0.5 gives 2.52 s, about 121024 frames.
            t = p[5] * 3.0 + 1.02;
            break;
        case Engine::wave:
            t = p[4] * 3.0 + 1.02;
            break;
        case Engine::mallet:
            t = (p[2] * 2.5 + 0.08) * 6;
            break;
        case Engine::perc:
            t = (p[2] * 0.5 + 0.02) * 7;
            break;
        case Engine::kick:
            t = (p[2] * 1.2 + 0.08) * 7;
            break;
        case Engine::snare:
            t = (p[2] * 0.4 + 0.06) * 7;
            break;
        case Engine::clap:
            t = (p[0] * 0.012 + 0.006) * 3 + (p[1] * 0.4 + 0.05) * 7;
            break;
        case Engine::hats:
            t = (p[0] * 0.12 + 0.02) * (6 * p[2] + 1) * 7;
            break;
        case Engine::rim:
            t = (p[1] * 0.05 + 0.008) * 8;
            break;
        case Engine::tom:
            t = (p[1] * 0.8 + 0.08) * 7;
            break;
        case Engine::bell:
            t = (p[1] * 3.0 + 0.2) * 6;
            break;
        default:
            return 48064;
    }
    // The print is capped at 30 s plus 64 frames, which bounds the buffer printToSample allocates.
    return t < 30 ? (int) std::ceil (t * 48000.0) + 64 : 1440064;
}
}

SoundProcessing::SoundProcessing (StudioContext& c, Kit& k, const StudioDecks& d, PadSelection& s, PadsUndo& u, PadEdits& e,
                                  const PadPlaying& p, SampleStore& st, BankRenders& r)
    : context (c), kit (k), decks (d), selection (s), undo (u), edits (e), playing (p), store (st), renders (r)
{
}

// Gives the pad's stored audio with at least one frame, or shows the guidance itself and returns
// null, so callers just return.
const Audio* SoundProcessing::soundOf (const Pad& pad)
{
    const auto* sample = isEmpty (pad) ? nullptr : store.cachedSample (pad.sample);
    if (sample != nullptr && sample->buffer.getNumSamples() > 0)
        return sample;
    context.showGuidance ("Empty pad", "Load a sound on this pad first.");
    return nullptr;
}

// Renders the pad's cropped region through its bus's chain and EQ onto an empty pad; the source
// pad stays as it is, and the kit isn't touched until the new sample is saved.
void SoundProcessing::resampleThroughChain (int padIndex)
{
    if (! selection.validPad (padIndex))
        return;
    const Pad source = selectedBank (kit, selection).pads[(size_t) padIndex];
    const auto* sample = soundOf (source);
    if (sample == nullptr)
        return;
    // The target is looked up before the render, so a full bank costs no work and leaves no saved
    // sample without a pad.
    const int target = selection.targetPad();
    if (target < 0)
    {
        context.showGuidance ("No empty pad", "No empty pad in this bank: clear one or add a bank.");
        return;
    }

    const int b = juce::jlimit (0, busCount - 1, source.bus);
    const Bus bus = kit.buses[(size_t) b];
    const double rate = sample->rate;
    // Start, end and reverse are baked into the audio here, which is why the new pad keeps its
    // defaults for them.
    const auto region = crop (sample->buffer, source.start, source.end, source.reverse);
    const int n = region.getNumSamples();
    const bool tail =
        std::any_of (bus.chain.begin(), bus.chain.end(), [] (const Effect& e) { return e.on && leavesTail (e.kind); });
    // At 44100 Hz a chain with a tail gets 176400 extra frames of silence to ring out into.
    const int length = n + (tail ? (int) std::floor (4 * rate) : 0);

    Audio result;
    result.rate = rate;
    result.buffer.setSize (2, length);
    result.buffer.clear();
    // A mono region has channel 0 copied to both sides, since the chain and the EQ work on a left
    // and a right.
    for (int c = 0; c < 2; ++c)
        result.buffer.copyFrom (c, 0, region, std::min (c, region.getNumChannels() - 1), 0, n);

    // Each chain slot has its own effect object for the whole render, so its state carries over
    // from block to block, starting fresh for this sound.
    std::array<ChainEffect, chainLength> chain;
    for (auto& effect : chain)
        effect.prepare (rate);
    BusEq eq;
    eq.prepare (rate);
    const double bpm = juce::jlimit (40.0, 250.0, kit.bpm);
    auto* left = result.buffer.getWritePointer (0);
    auto* right = result.buffer.getWritePointer (1);
    for (int f = 0; f < length; f += processBlock)
    {
        const int count = std::min (processBlock, length - f);
        for (int s = 0; s < chainLength; ++s)
        {
            const auto& effect = bus.chain[(size_t) s];
            // The beat counts from 0 at the start of the region: at 120 bpm and 48000 Hz the block
            // at frame 192000 starts on beat 8. Slots run in order, each fed by the one before.
            if (effect.on && effect.kind != EffectKind::none)
                chain[(size_t) s].process (left + f, right + f, count, effect, { bpm, f * bpm / 60.0 / rate });
        }
        // The EQ comes after the whole chain and also runs on the tail, because the loop goes to
        // length and not to n.
        eq.process (left + f, right + f, count, bus, 0, 0, 0);
    }

    // Trim the silent end of the tail, never into the source's own length.
    int kept = length;
    // The limit is -70 dB, and both channels must be under it for a frame to go. At least one
    // frame is kept when there is a tail.
    while (kept > std::max (n, 1) && std::max (std::abs (left[kept - 1]), std::abs (right[kept - 1])) < 0.00031622776f)
        --kept;
    result.buffer.setSize (2, kept, true);
    // A 5 ms fade, 240 frames at 48000 Hz, but at most a quarter of a short sound. It counts back
    // from the end: i = 0 silences the last frame, so the cut makes no click.
    const int fade = std::min ((int) std::floor (rate * 0.005), kept / 4);
    for (int i = 0; i < fade; ++i)
        for (int c = 0; c < 2; ++c)
            result.buffer.setSample (c, kept - 1 - i, result.buffer.getSample (c, kept - 1 - i) * (float) i / (float) fade);

    const auto name = source.name + " (" + busNameOf (kit, b) + ")";
    const auto id = store.saveSample (result, name);
    if (id.isEmpty())
    {
        context.showError ("Couldn't save the resampled sound.");
        return;
    }
    // The undo step is taken after the save succeeded and before the kit is written, so a failed
    // save leaves no empty step in the history.
    undo.checkpoint ({});
    Pad pad;
    pad.name = name;
    pad.sample = id;
    // These settings weren't applied in the render, so they are copied for the new pad to play as
    // the source does.
    pad.mode = source.mode;
    pad.pitch = source.pitch;
    pad.gain = source.gain;
    pad.choke = source.choke;
    pad.pan = source.pan;
    pad.sourceKey = source.sourceKey;
    pad.sampled = source.sampled;
    // The chain is in the audio now, so a bus without active effects is preferred to keep it from
    // being applied twice. With no such bus the source's own is kept.
    pad.bus = plainBus (kit, source.bus);
    selectedBank (kit, selection).pads[(size_t) target] = pad;
    // rebuildSound is given just the bank and pad index, so the pad must be in the kit before it
    // is called.
    store.rebuildSound (selection.currentBank(), target);
    store.pushLab();
    context.markChanged();
    selection.select (target);
    context.labUsed ("resample_chain");
    context.showInfo ("Resampled",
                      "Pad " + juce::String (padIndex + 1) + " through " + busNameOf (kit, b) + "'s chain is on pad "
                          + juce::String (target + 1) + ".");
}

// Replaces the pad's sound in place with its cropped region, scaled to the target peak. The change
// goes through PadEdits instead of a checkpoint taken here.
void SoundProcessing::normalise (int padIndex)
{
    if (! selection.validPad (padIndex))
        return;
    const Pad source = selectedBank (kit, selection).pads[(size_t) padIndex];
    const auto* sample = soundOf (source);
    if (sample == nullptr)
        return;
    Audio region;
    region.rate = sample->rate;
    region.buffer = crop (sample->buffer, source.start, source.end, source.reverse);
    const float peak = region.buffer.getMagnitude (0, region.buffer.getNumSamples());
    // Dividing by a peak this close to zero would give an enormous gain, so anything under -120 dB
    // is treated as silence.
    if (peak < 0.000001f)
    {
        context.showGuidance ("Silent sound", "This pad's sound is silent.");
        return;
    }
    // A peak of 0.5 gets a gain of 1.782; a peak above 0.891 is turned down instead.
    region.buffer.applyGain (normalPeak / peak);
    const auto id = store.saveSample (region, source.name + " normalised");
    if (id.isEmpty())
    {
        context.showError ("Couldn't save the normalised sound.");
        return;
    }
    // The new sample already holds the cropped and reversed region, so leaving the old start, end
    // or reverse would apply them a second time.
    edits.editPad (padIndex, [&id] (Pad& p) {
        p.sample = id;
        p.start = 0;
        p.end = 1;
        p.reverse = false;
    });
    Analytics::event ("pads_normalise", {});
    context.showInfo ("Normalised", "Pad " + juce::String (padIndex + 1) + " now peaks at -1 dB.");
}

// Matches by setting the pad's pitch in semitones from the two tonics; the sample itself isn't
// rendered again.
void SoundProcessing::matchKey (int padIndex)
{
    if (! selection.validPad (padIndex))
        return;
    const int deck = decks.leadDeck();
    // The host's deckKey callback may be unset, so it is tested before the call. No lead deck, no
    // callback and no detected key all end in the same guidance.
    const auto deckKey = deck >= 0 && context.host().deckKey ? context.host().deckKey (deck) : juce::String();
    if (deckKey.isEmpty())
    {
        context.showGuidance ("No key to match", "Play a deck with a detected key first.");
        return;
    }
    const auto padKey = selectedBank (kit, selection).pads[(size_t) padIndex].sourceKey;
    if (padKey.isEmpty())
    {
        context.showGuidance ("Key unknown", "This pad's key isn't known (only sounds from your library have one).");
        return;
    }
    // A key that tonic can't read ends the operation without a message.
    const auto from = tonic (padKey), to = tonic (deckKey);
    if (! from.has_value() || ! to.has_value())
        return;
    const int h = ((*to - *from) % 12 + 12) % 12;
    const int shift = h < 6 ? h : h - 12; // the nearest way; a tritone goes down
    // The pitch is set, not added to, so matching twice gives the same result, and a pitch dialled
    // in by hand is replaced.
    edits.editPad (padIndex, [shift] (Pad& p) { p.pitch = shift; });
}

// Renders one note of the pad's instrument, held for a second and then released, and turns the pad
// into a sample pad in place. A pad without an instrument is left alone without a message.
void SoundProcessing::printToSample (int padIndex)
{
    if (! selection.validPad (padIndex) || ! selectedBank (kit, selection).pads[(size_t) padIndex].instrument)
        return;
    const Pad source = selectedBank (kit, selection).pads[(size_t) padIndex];
    constexpr double rate = 48000;
    constexpr int held = 48000;
    const int frames = printFrames (source);
    juce::AudioBuffer<float> mono (1, frames);
    mono.clear();

    ombrex::inst::Voice voice;
    // The note is fixed at 48, a C, without the pad's pitch; that stays on the pad and goes on
    // shifting the printed sample.
    voice.start ({ source.engine, source.params }, 48, 1.0f, rate, 12345);
    auto* out = mono.getWritePointer (0);
    bool touched = false;
    for (int done = 0; done < frames && ! voice.isDone();)
    {
        int n = std::min (256, frames - done);
        // The block is cut so that done lands exactly on held: 187 blocks of 256 make 47872
        // frames, and the next is cut to 128. Without the cut the test for done == held would
        // never be true and the note would not be released.
        if (done < held)
            n = std::min (n, held - done);
        voice.render (out + done, n);
        touched = true;
        done += n;
        if (done == held)
            voice.release();
    }
    const float peak = mono.getMagnitude (0, 0, frames);
    if (! touched || peak < 0.000001f)
    {
        context.showGuidance ("Silent note", "This instrument's note is silent.");
        return;
    }
    // Loud prints are turned down to the peak, but quiet ones are left quiet, unlike in normalise.
    if (peak > normalPeak)
        mono.applyGain (normalPeak / peak);

    Audio audio;
    audio.rate = rate;
    audio.buffer.setSize (2, frames);
    audio.buffer.copyFrom (0, 0, mono, 0, 0, frames);
    audio.buffer.copyFrom (1, 0, mono, 0, 0, frames);
    const auto id = store.saveSample (audio, source.name + " print");
    if (id.isEmpty())
    {
        context.showError ("Couldn't save the printed sound.");
        return;
    }
    undo.checkpoint ({});
    auto& pad = selectedBank (kit, selection).pads[(size_t) padIndex];
    // The pad is edited rather than replaced, so its name, pitch, gain, pan, choke, bus and
    // arpeggiator settings stay.
    pad.instrument = false;
    pad.sample = id;
    pad.start = 0;
    pad.end = 1;
    pad.reverse = false;
    pad.sync = false;
    pad.sourceKey = "8B"; // the printed note is a C
    // This depends on the order of the Engine values: those up to and including wave get mode 1.
    // An engine added before wave would get it too.
    if ((int) source.engine <= (int) Engine::wave)
        pad.mode = 1; // held notes sustain
    // The pad no longer plays its instrument, so the knob locks of its steps are reset. The step
    // locks, with their pitches and lengths, stay.
    for (auto& lock : selectedBank (kit, selection).knobs[(size_t) padIndex])
        lock = KnobLock();
    store.rebuildSound (selection.currentBank(), padIndex);
    // Clearing the knob locks changed the pattern as well as the pad, so the pattern is applied
    // along with the rebuilt sound.
    store.applyPattern();
    store.pushLab();
    context.markChanged();
    context.showInfo ("Printed", "Pad " + juce::String (padIndex + 1) + " now plays a sample of its instrument.");
}

// Writes what the arpeggiator would play over the pattern's length into the pad's row as steps
// with pitch, nudge and length locks, then switches the arpeggiator off. The pad's earlier steps
// are overwritten.
void SoundProcessing::printArp (int padIndex)
{
    if (! selection.validPad (padIndex))
        return;
    auto& row = selectedBank (kit, selection).steps[(size_t) padIndex];
    const Pad pad = selectedBank (kit, selection).pads[(size_t) padIndex];
    if (pad.sample.isEmpty() && ! pad.instrument)
        return;
    // The length is at least 1 and never past the row, so the loops below stay inside the step
    // arrays.
    const int length = juce::jlimit (1, maxSteps, selectedBank (kit, selection).length);

    // The notes: the chord held into the selected pad's arpeggiator, else the pitch locks
    // of the pad's hits, each once, in step order.
    std::vector<int> notes;
    if (padIndex == selection.selectedPad())
    {
        const auto& held = playing.heldNotes();
        notes.assign (held.begin(), held.begin() + std::min<std::ptrdiff_t> ((std::ptrdiff_t) held.size(), arp::maxHeld));
    }
    const bool fromHeld = ! notes.empty();
    for (int s = 0; ! fromHeld && s < length && (int) notes.size() < arp::maxHeld; ++s)
    {
        const int pitch = selectedBank (kit, selection).locks[(size_t) padIndex][(size_t) s].pitch;
        if (row[(size_t) s] != 0 && std::find (notes.begin(), notes.end(), pitch) == notes.end())
            notes.push_back (pitch);
    }
    if (notes.empty())
    {
        context.showGuidance (
            "No notes to print",
            "Play a chord into the arpeggiator first (16 levels or a MIDI keyboard), or give the pad some steps.");
        return;
    }

    // The notes must be collected before this point: the pad's hits and pitch locks may be their
    // source, and the next lines wipe them.
    undo.checkpoint ({});
    row.fill (0);
    selectedBank (kit, selection).locks[(size_t) padIndex].fill (StepLock());
    selectedBank (kit, selection).knobs[(size_t) padIndex].fill (KnobLock());

    const auto& settings = pad.arp;
    const double r = arp::rateFactor (settings.rate);
    // The pad's pitch is rounded to a semitone around note 48, the same note printToSample
    // renders, to serve as the base for the scale snap.
    const int base = (int) std::lround (pad.pitch) + 48;
    // The seed depends on the bank and the pad alone, so printing again from the same notes and
    // settings passes the same seed: bank 0, pad index 2 gives 15839.
    const unsigned seed = (unsigned) ((selection.currentBank() * padsPerBank + padIndex) * 7919 + 1);
    int written = 0, collisions = 0;
    int chosen[arp::maxHeld];
    // r is the distance between notes in steps. The small margin keeps rounding from letting in a
    // note on the pattern's end: with r = 4/3 and 16 steps, k = 12 belongs to the next round.
    for (long long k = 0; (double) k * r < length - 0.000000001; ++k)
    {
        // A step holds one pitch for this pad, so just the first chosen note is written, even if
        // several were chosen.
        if (arp::notesAt (notes.data(), (int) notes.size(), settings.pattern, settings.octaves, k, seed, chosen) == 0)
            continue;
        int n = arp::snapToScale (chosen[0], base, settings.scale, settings.root);
        // Notes are moved by whole octaves into -12..12, which keeps the note name: 19 becomes 7
        // and -14 becomes -2.
        while (n > 12)
            n -= 12;
        while (n < -12)
            n += 12;
        const auto [step, nudge] = tools::placeAt ((double) k * r, length);
        // The first note on a step keeps it. With r = 0.5 and 16 steps there are 32 places for
        // notes, so up to half of them can't be written, and the message reports how many fell
        // out.
        if (row[(size_t) step] != 0)
        {
            ++collisions;
            continue;
        }
        row[(size_t) step] = 100;
        auto& lock = selectedBank (kit, selection).locks[(size_t) padIndex][(size_t) step];
        lock.pitch = n;
        lock.nudge = nudge;
        // Gate is a percentage and a step is 24 units: gate 50 with r = 1 gives 12, half a step.
        // The limit of 384 is 16 steps.
        lock.len = juce::jlimit (1, 384, (int) std::lround (settings.gate * r * 24 / 100.0));
        ++written;
    }
    // The local pad is a copy, so the flag is cleared on the kit's own pad. Left on, the
    // arpeggiator would run again over the printed notes.
    selectedBank (kit, selection).pads[(size_t) padIndex].arp.on = false;
    store.applyPattern();
    store.pushLab();
    context.markChanged();
    auto text = juce::String (written) + " notes are in pad " + juce::String (padIndex + 1)
        + "'s pattern; its arpeggiator is off now so they play as written.";
    if (collisions > 0)
        text << " " << collisions << " fell on a step that had one already (1/32 is finer than the steps).";
    context.showInfo ("Printed", text);
}

//==============================================================================
// Synth samples: one note of the offline synth rendered onto the selected pad.

void SoundProcessing::makeSynth (const ombrex::synth::Patch& patch, const juce::String& name)
{
    // The note is rendered and saved before the kit changes. It then takes over the selected pad
    // even when that holds a sound, with the checkpoint as the way back.
    const auto mono = ombrex::synth::render (patch);
    Audio audio;
    audio.rate = ombrex::synth::renderRate;
    audio.buffer.setSize (2, mono.getNumSamples());
    for (int c = 0; c < 2; ++c)
        audio.buffer.copyFrom (c, 0, mono, 0, 0, mono.getNumSamples());
    const auto title = "Synth " + name;
    const auto id = store.saveSample (audio, title);
    if (id.isEmpty())
    {
        context.showError ("Couldn't save the synth sound.");
        return;
    }
    undo.checkpoint ({});
    auto& pad = selectedBank (kit, selection).pads[(size_t) selection.selectedPad()];
    // The pad is reset on the next line, so its old state is copied first; the choke and perhaps
    // the bus are taken from it.
    const Pad old = pad;
    pad = Pad();
    pad.name = title;
    pad.sample = id;
    pad.mode = patch.length > 1 ? 1 : 0;
    pad.choke = old.choke;
    // The old bus is kept if the pad had a sound; an empty pad starts on bus 2.
    pad.bus = old.sample.isNotEmpty() || old.instrument ? old.bus : 2;
    // With a key stored, matchKey can work on the synth pad; without one it would report the key
    // as unknown.
    pad.sourceKey = ombrex::synth::majorKey (patch.note);
    store.rebuildSound (selection.currentBank(), selection.selectedPad());
    store.pushLab();
    context.markChanged();
    juce::NamedValueSet values;
    values.set ("preset", name.toLowerCase().replaceCharacter (' ', '_'));
    Analytics::event ("pads_synth", values);
}

//==============================================================================
// Generator results made of audio: granular textures of a pad and chord renders per bar.

namespace
{
/// The texture of `region` (at `rate`): each grain of the plan read from its position,
/// transposed, Hann-windowed, panned and added; peaking at 0.89 when anything sounded.
Audio textureOf (const juce::AudioBuffer<float>& region, double rate, const ombrex::gen::TextureSettings& settings,
                 const std::function<bool()>& stopped, const std::function<void (double)>& progress)
{
    const int n = region.getNumSamples();
    // For a mono region this is channel 0, so both sides read the same audio.
    const int right = std::min (1, region.getNumChannels() - 1);
    Audio out;
    out.rate = rate;
    out.buffer.setSize (2, std::max (0, (int) std::floor (settings.length * rate)));
    out.buffer.clear();
    const int frames = out.buffer.getNumSamples();
    bool added = false;
    const auto plan = ombrex::gen::grainPlan (settings);
    for (size_t g = 0; g < plan.size(); ++g)
    {
        const auto& grain = plan[g];
        // Stopping is checked before each grain, and a stopped render returns an empty Audio
        // instead of a half-built texture. makeTexture passes empty callbacks, hence the tests
        // before calling them.
        if (stopped && stopped())
            return {};
        if (progress)
            progress ((double) g / (double) plan.size());
        const int s = (int) std::floor (rate * grain.start);
        const int length = (int) std::floor (rate * grain.length);
        if (length <= 0)
            continue;
        // The ratio is the reading step through the source: 12 semitones up reads two frames per
        // output frame, 12 down reads half a frame.
        const double ratio = std::pow (2.0, grain.pitch / 12.0);
        // Position runs over the region from 0 to its last frame. At exactly 1 there is no next
        // frame to interpolate with, so the grain adds nothing.
        double x = std::max (n - 1, 0) * grain.position;
        // Equal-power panning: pan 0 gives each side 0.707 of the gain, pan -1 gives all of it to
        // the left. Pan must stay within -1..1, or a square root of a negative number would spoil
        // the sum.
        const double gains[2] { std::sqrt ((1 - grain.pan) / 2) * grain.gain, std::sqrt ((1 + grain.pan) / 2) * grain.gain };
        // A grain ends at its own length, at the end of the output or where the source runs out,
        // whichever comes first.
        for (int j = 0; j < length && s + j < frames && (int) std::floor (x) + 1 < n; ++j, x += ratio)
        {
            // A grain that starts before the output loses its head, but j and x still advance, so
            // its window and reading position stay in line.
            if (s + j < 0)
                continue;
            // The window is 0 at both ends and 1 in the middle, so grains join without clicks. The
            // max avoids dividing by zero for a grain of one frame, which comes out silent.
            const double w = 0.5 - 0.5 * std::cos (2 * M_PI * j / std::max (length - 1, 1));
            const int i = (int) std::floor (x);
            const double frac = x - i;
            for (int c = 0; c < 2; ++c)
            {
                const auto* in = region.getReadPointer (c == 0 ? 0 : right);
                // Reads between frames in a straight line: x = 10.25 takes three quarters of frame
                // 10 and one quarter of frame 11.
                const double v = in[i] + (in[i + 1] - in[i]) * frac;
                out.buffer.addSample (c, s + j, (float) (v * w * gains[c]));
            }
            added = true;
        }
    }
    // Overlapping grains can add up past full scale, so the level is set once over the finished
    // sum. The peak test also avoids dividing by zero when the grains read silence.
    const float peak = frames > 0 ? out.buffer.getMagnitude (0, frames) : 0.0f;
    if (added && peak > 0)
        out.buffer.applyGain (0.89f / peak);
    return out;
}
}

// The checks shared by both ways of making a texture: it shows the guidance itself, and fills
// region and rate just when it returns true.
bool SoundProcessing::textureSource (juce::AudioBuffer<float>& region, double& rate)
{
    const Pad& source = selectedBank (kit, selection).pads[(size_t) selection.selectedPad()];
    const auto* sample = soundOf (source);
    if (sample == nullptr)
        return false;
    if (selection.targetPad() < 0)
    {
        context.showGuidance ("No empty pad", "No empty pad in this bank: clear one or add a bank.");
        return false;
    }
    rate = sample->rate;
    region = crop (sample->buffer, source.start, source.end, source.reverse);
    return true;
}

void SoundProcessing::makeTexture (const ombrex::gen::TextureSettings& settings)
{
    juce::AudioBuffer<float> region;
    double rate = 0;
    // Renders on the calling thread, which waits until the texture is on its pad.
    if (textureSource (region, rate))
        landTexture (textureOf (region, rate, settings, {}, {}), selection.selectedPad(),
                     selectedBank (kit, selection).pads[(size_t) selection.selectedPad()]);
}

bool SoundProcessing::makeTextureInBackground (const ombrex::gen::TextureSettings& settings,
                                               std::function<void (double)> progress, std::function<void()> done)
{
    // A texture uses the same background runner as the bank renders, so it is refused while one of
    // those is going.
    if (renders.isRenderingBank())
        return false;
    // The audio is held by shared pointers because the job goes on after this call has returned;
    // the job writes made and the finishing callback reads it.
    auto region = std::make_shared<juce::AudioBuffer<float>>();
    double rate = 0;
    if (! textureSource (*region, rate))
        return false;
    const int sourceIndex = selection.selectedPad();
    // The pad is copied now, so the texture takes its name, bus and key from the pad it was made
    // from, even if that pad is edited while the render runs.
    const Pad source = selectedBank (kit, selection).pads[(size_t) sourceIndex];
    auto made = std::make_shared<Audio>();
    return renders.runInBackground (
        [region, rate, settings, made] (const std::function<bool()>& stopped, const std::function<void (double)>& told) {
            *made = textureOf (*region, rate, settings, stopped, told);
        },
        std::move (progress),
        [this, made, sourceIndex, source, done] (bool finished) {
            // A render that didn't finish puts nothing on a pad, but done is still called so that
            // the caller can end its waiting state.
            if (finished)
                landTexture (*made, sourceIndex, source);
            if (done)
                done();
        });
}

void SoundProcessing::landTexture (const Audio& out, int sourceIndex, const Pad& source)
{
    // The target is looked up again because the pads or the selection may have changed during a
    // background render. The texture lands in the bank selected now.
    const int target = selection.targetPad();
    if (target < 0)
    {
        context.showGuidance ("No empty pad", "No empty pad in this bank: clear one or add a bank.");
        return;
    }
    const auto name = source.name + " texture";
    const auto id = store.saveSample (out, name);
    if (id.isEmpty())
    {
        context.showError ("Couldn't save the texture.");
        return;
    }
    undo.checkpoint ({});
    Pad pad;
    pad.name = name;
    pad.sample = id;
    // Pitch, gain, pan and choke aren't carried over from the source, unlike in
    // resampleThroughChain; they keep the defaults of a new pad.
    pad.mode = 1;
    pad.bus = source.bus;
    pad.sourceKey = source.sourceKey;
    pad.sampled = source.sampled;
    selectedBank (kit, selection).pads[(size_t) target] = pad;
    store.rebuildSound (selection.currentBank(), target);
    store.pushLab();
    context.markChanged();
    selection.select (target);
    juce::NamedValueSet values;
    values.set ("mode", "texture");
    values.set ("style", "-");
    values.set ("bars", 0);
    Analytics::event ("pads_generate", values);
    context.showInfo ("Texture",
                      "The texture of pad " + juce::String (sourceIndex + 1) + " is on pad " + juce::String (target + 1) + ".");
}

// Builds a one-bar bank for each bar, holding what sounds on that bar's first step. An empty
// result means there is nothing to render, and the guidance, where there is some, has been shown
// here.
std::vector<Bank> SoundProcessing::chordBanks()
{
    const Bank& source = selectedBank (kit, selection);
    std::vector<Bank> chords;
    if (source.length < 1)
        return chords;
    // The chord of a bar is what its first step plays: none on a sound, nothing to render.
    bool anyChord = false;
    for (int s = 0; s < std::min (source.length, maxSteps) && ! anyChord; s += 16)
        for (int p = 0; p < padsPerBank && ! anyChord; ++p)
            anyChord = source.steps[(size_t) p][(size_t) s] != 0 && ! isEmpty (source.pads[(size_t) p]);
    if (! anyChord)
    {
        context.showGuidance (BankRenders::nothingToRender,
                              "No bar of the pattern starts with a sound: put steps on the "
                              "first step of a bar, on pads with sounds, then render the chords.");
        return chords;
    }
    // A started bar counts as a whole one: 40 steps give 3 bars.
    const int bars = (std::min (source.length, maxSteps) + 15) / 16;
    const int empty = (int) std::count_if (source.pads.begin(), source.pads.end(), [] (const Pad& p) { return isEmpty (p); });
    if (empty == 0)
    {
        context.showGuidance ("No empty pad", "No empty pad in this bank: clear one or add a bank.");
        return chords;
    }
    // Only as many chords as there are empty pads to take them.
    for (int i = 0; i < std::min (bars, empty); ++i)
    {
        // What every pad plays on the first step of bar i, as a one-bar pattern.
        Bank chord = source;
        // A bar whose first step is empty still gets its bank, so the position in the list stays
        // the bar's number, which landChords uses for the names.
        for (int p = 0; p < padsPerBank; ++p)
        {
            auto& row = chord.steps[(size_t) p];
            const uint8_t hit = source.steps[(size_t) p][(size_t) (16 * i)];
            row.fill (0);
            row[0] = hit;
            for (int s = 0; s < 16; ++s)
            {
                // The locks move with the bar to steps 0..15, and the limit keeps the reading
                // inside the arrays when the last bar is cut short.
                const int from = std::min (16 * i + s, maxSteps - 1);
                chord.locks[(size_t) p][(size_t) s] = source.locks[(size_t) p][(size_t) from];
                chord.knobs[(size_t) p][(size_t) s] = source.knobs[(size_t) p][(size_t) from];
            }
        }
        chord.length = 16;
        chords.push_back (std::move (chord));
    }
    return chords;
}

// Puts each audible chord on the next empty pad, with one undo step for the whole batch. Chords
// placed before a failure stay, and are still published and reported.
void SoundProcessing::landChords (const std::vector<Audio>& chords, bool sampled)
{
    int made = 0, first = -1;
    bool silent = false;
    for (size_t i = 0; i < chords.size(); ++i)
    {
        // A bar that starts on no sound renders silence: no pad of silence is made for it.
        if (! BankRenders::soundsSomething (chords[i]))
        {
            silent = true;
            continue;
        }
        int target = -1;
        // The search starts at the selected pad and wraps round the bank. A pad filled by an
        // earlier chord is no longer empty, so the next chord moves on by itself.
        for (int k = 0; k < padsPerBank && target < 0; ++k)
            if (isEmpty (selectedBank (kit, selection).pads[(size_t) ((selection.selectedPad() + k) % padsPerBank)]))
                target = (selection.selectedPad() + k) % padsPerBank;
        if (target < 0)
        {
            if (made == 0)
            {
                context.showGuidance ("No empty pad", "No empty pad in this bank: clear one or add a bank.");
                return;
            }
            break;
        }

        const auto name = "Chord " + juce::String ((int) i + 1);
        const auto id = store.saveSample (chords[i], name);
        if (id.isEmpty())
        {
            // Nothing was changed by this chord; the ones before it stay and are reported.
            context.showError ("Couldn't save the chord of bar " + juce::String ((int) i + 1) + ".");
            if (made == 0)
                return;
            break;
        }
        // The checkpoint waits for the first saved chord, so a batch that places nothing adds no
        // undo step, and one undo takes back all the chords.
        if (made == 0)
            undo.checkpoint ({});
        Pad pad;
        pad.name = name;
        pad.sample = id;
        pad.bus = 3;
        pad.sampled = sampled;
        selectedBank (kit, selection).pads[(size_t) target] = pad;
        store.rebuildSound (selection.currentBank(), target);
        if (first < 0)
            first = target;
        ++made;
    }
    if (made == 0)
    {
        // With no chords handed in nothing was silent either, so no message is added to the one
        // chordBanks may have shown.
        if (silent)
            context.showGuidance (BankRenders::nothingToRender,
                                  "The chords sounded nothing: the pads on the bars' first "
                                  "steps are muted, silent or turned down. Make them heard, "
                                  "then render the chords again.");
        return;
    }
    // Each pad's sound was rebuilt in the loop, while publishing and marking the change are done
    // once for the batch.
    store.pushLab();
    context.markChanged();
    juce::NamedValueSet values;
    values.set ("bars", 1);
    values.set ("count", made);
    values.set ("kind", "chords");
    Analytics::event ("pads_render", values);
    context.showInfo ("Rendered",
                      juce::String (made) + (made == 1 ? " chord is" : " chords are") + " on the pads from pad "
                          + juce::String (first + 1) + ".");
}

void SoundProcessing::renderChords()
{
    // The flag is taken from the whole bank, so a sampled pad that plays anywhere in the pattern
    // marks each chord as sampled, even those it has no part in.
    const bool sampled = playsSampledSound (selectedBank (kit, selection));
    std::vector<Audio> audio;
    for (const auto& chord : chordBanks())
        audio.push_back (renders.renderBank (chord, 1, 48000, true, -1));
    landChords (audio, sampled);
}

bool SoundProcessing::renderChordsInBackground (std::function<void (double)> progress, std::function<void()> done)
{
    if (renders.isRenderingBank())
        return false;
    // Worked out before the render starts, so it describes the bank being rendered even if the
    // pads change or another bank is selected in the meantime.
    const bool sampled = playsSampledSound (selectedBank (kit, selection));
    std::vector<BankRenders::Request> requests;
    for (auto& chord : chordBanks())
        requests.push_back ({ std::move (chord), 1, true, -1 });
    return renders.renderInBackground (std::move (requests), std::move (progress),
                                       [this, sampled, done] (std::vector<Audio> audio, const juce::String&) {
                                           // The chords land in the bank selected when the render
                                           // ends, and done is called however many of them found a
                                           // pad.
                                           landChords (audio, sampled);
                                           if (done)
                                               done();
                                       });
}
