// The pad engine's 32 voices: starting, releasing and rendering notes. Audio thread.
#include "sampler_engine/PadEngine.h"
#include <algorithm>
#include <cmath>

namespace ombrex::sampler
{
namespace
{
constexpr int fadeFrames = 512;

/// The sample's two channels at a fractional frame, linear between neighbours.
void readSample (const float* const channels[2], double position, float& l, float& r) noexcept
{
    // Reads frame + 1 as well, so position must lie below the last frame; sampleContinues sees to
    // that before each read.
    const auto frame = (int) std::floor (position);
    const auto t = (float) (position - frame);
    l = channels[0][frame] + (channels[0][frame + 1] - channels[0][frame]) * t;
    r = channels[1][frame] + (channels[1][frame + 1] - channels[1][frame]) * t;
}
}

// Starts a note delay frames into the slice. It first tries to glide a held bass, then cuts or
// fades the voices the note replaces, and last takes a free voice or the one started longest ago.
// An unknown pad, a missing sound or an empty sample starts nothing.
void PadEngine::startVoice (int pad, float velocity, double semitones, int delay, int length, const StepLock& lock,
                            const KnobLock& knobs, bool arpNote) noexcept
{
    if (pad < 0 || pad >= padCount)
        return;
    const Sound* s = sounds[(size_t) pad].load();
    if (s == nullptr)
        return;
    const float vel = std::clamp (velocity, 0.0f, 1.0f);

    // A mono bass held by the same pad glides to the new note instead of starting another.
    if (s->instrument && s->engine == inst::Engine::bass && delay == 0)
        for (auto& v : voices)
            if (v.sound == s && v.pad == pad && v.fade < 0 && v.delay == 0 && ! v.inst.isDone())
            {
                // The voice keeps its envelope, filter and gain state. isNew is left alone too, so
                // a glide does not restart pad-triggered modulators.
                v.inst.retarget (48 + s->pitch + semitones + lock.pitch, vel);
                v.held = true;
                v.velocity = vel;
                v.length = length;
                v.semitones = semitones;
                v.lock = lock;
                v.knobs = knobs;
                v.serial = ++startCounter;
                return;
            }

    if (! s->instrument && s->audio.getNumSamples() == 0)
        return;

    const int bank = pad / padsPerBank;
    // A sounding voice fades now, or at the new note's frame; when a cut is already set, the
    // earlier one counts. A voice that is still waiting and would begin no sooner than the new
    // note is removed, as it has made no sound yet.
    auto cut = [&] (Voice& v) {
        if (v.delay < 1)
        {
            if (delay == 0)
                v.fade = fadeFrames;
            else
                v.stopAt = v.stopAt >= 0 ? std::min (v.stopAt, delay) : delay;
        }
        else if (v.delay >= delay)
            v.sound = nullptr;
        else
            v.stopAt = v.stopAt >= 0 ? std::min (v.stopAt, delay) : delay;
    };

    int samePad = 0;
    Voice* oldest = nullptr;
    for (auto& v : voices)
    {
        if (v.sound == nullptr || v.fade >= 0)
            continue;
        // Choke groups work between different pads of one bank. Further hits on the same pad are
        // handled below: a sample pad cuts its own earlier voice unless the note comes from the
        // arpeggiator, while an instrument pad may stack notes.
        const bool sameChoke = s->choke >= 1 && v.pad != pad && v.pad / padsPerBank == bank && v.sound->choke == s->choke;
        if (s->instrument)
        {
            if (v.pad == pad)
            {
                ++samePad;
                if (oldest == nullptr || v.serial < oldest->serial)
                    oldest = &v;
            }
            else if (sameChoke)
                cut (v);
        }
        else if (sameChoke || (! arpNote && v.pad == pad))
            cut (v);
    }
    // Voices already fading are not counted, so with eight live notes the oldest fades and the new
    // one brings the pad back to eight.
    if (s->instrument && samePad > 7 && oldest != nullptr && oldest->fade < 0)
        oldest->fade = fadeFrames;

    Voice* voice = nullptr;
    for (auto& v : voices)
        if (v.sound == nullptr)
        {
            voice = &v;
            break;
        }
    if (voice == nullptr)
    {
        // With all voices taken, the one with the lowest serial is overwritten at once, without a
        // fade.
        voice = &voices[0];
        for (auto& v : voices)
            if (v.serial < voice->serial)
                voice = &v;
    }

    auto& v = *voice;
    v.sound = s;
    v.pad = pad;
    v.position = 0;
    v.semitones = semitones;
    v.velocity = vel;
    v.delay = std::max (0, delay);
    v.fade = v.stopAt = -1;
    v.length = length;
    v.held = v.isNew = true;
    v.serial = ++startCounter;
    v.lock = lock;
    v.knobs = knobs;
    v.envelope = {};
    // A fresh ramp holds -1 as its previous gain, so the first slice starts directly at its target
    // instead of rising from silence.
    v.gain = {};
    v.filter.filter.reset();
    v.eq.reset();
    v.instrument = s->instrument;
    if (s->instrument)
    {
        auto patch = lab().pads[(size_t) pad].patch;
        // The knobs come from the parameter block, but the engine comes from the sound this voice
        // holds, as the two are published separately.
        patch.engine = s->engine;
        for (int i = 0; i < knobCount; ++i)
            if (knobs.values[(size_t) i] != KnobLock::noLock)
                patch.knobs[(size_t) i] = (float) knobs.values[(size_t) i] / 254.0f;
        // Note 48 is the base: a lock of 12 semitones with everything else at 0 plays note 60.
        v.inst.start (patch, lock.pitch + 48 + s->pitch + semitones, vel, rate, v.serial * 0x9E3779B1u);
    }
}

void PadEngine::enterRelease (Voice& v) noexcept
{
    v.envelope.startRelease (lab().pads[(size_t) v.pad].release, rate);
}

// Releases the held voices of a pad; NaN as the note matches them all, otherwise semitones must
// agree within 1e-6. One-shot samples lose their held flag but play on.
void PadEngine::releaseVoices (int pad, double note) noexcept
{
    for (auto& v : voices)
    {
        if (v.sound == nullptr || v.pad != pad || ! v.held)
            continue;
        if (! std::isnan (note) && std::abs (v.semitones - note) >= 1e-6)
            continue;
        v.held = false;
        if (v.instrument)
        {
            if (! v.inst.isReleased() && ! v.inst.isDone())
                v.inst.release();
        }
        else if (v.sound->mode != 0 && v.fade < 0 && v.envelope.stage != PadEnvelope::release)
            enterRelease (v);
    }
}

// Renders frames z to m - 1 of one slice into the voice's output and frees the voice when it ends.
// Pitch, filter and equaliser settings are fixed for the slice; the envelope and the gain move
// with each frame.
void PadEngine::renderVoice (Voice& v, int m) noexcept
{
    if (v.delay >= m)
    {
        v.delay -= m;
        return;
    }
    const int z = v.delay; // the voice starts this far into the slice
    v.delay = 0;
    const Sound& s = *v.sound;
    const auto& P = lab().pads[(size_t) v.pad];

    // Settings for the slice.
    const double pitchTerm = modulation (ModTargetKind::padPitch, v.pad, s.pitch);
    // Twelve semitones double the speed, and the rate ratio corrects the sample rate: a 44.1 kHz
    // sample on a 48 kHz output advances 0.91875 frames at pitch 0.
    const double speed = std::pow (2.0, (s.pitch + v.semitones + v.lock.pitch + pitchTerm) / 12.0) * s.rate / rate;
    const auto gains = voiceGains (v, P);
    v.gain.begin (gains[0], gains[1]);
    v.eq.begin (P.eq, rate);
    v.filter.begin (P,
                    { v.envelope.level, v.velocity, v.lock.filter, modulation (ModTargetKind::padCutoff, v.pad, P.cutoff),
                      modulation (ModTargetKind::padResonance, v.pad, P.resonance) },
                    rate);
    const auto steps = PadEnvelope::steps (P, v.velocity, rate);
    const float* mono = v.instrument ? renderInstrument (v, z, m) : nullptr;
    const auto out = outputFor (v, P);
    const int frames = s.audio.getNumSamples();
    // A sample with one channel feeds both sides from it.
    const float* src[2] = { frames > 0 ? s.audio.getReadPointer (0) : nullptr,
                            frames > 0 ? s.audio.getReadPointer (std::min (1, s.audio.getNumChannels() - 1)) : nullptr };

    // Frame by frame: cuts, source position, envelope and fade, source, gain ramp, filter,
    // equaliser, output.
    bool ended = false;
    float peak = 0;
    for (int j = z; j < m; ++j)
    {
        float level = 0;
        cutWhenDue (v);
        // The order matters: sampleContinues may start the release that the envelope then
        // advances, and fadeContinues reads the level just computed. A due cut has been turned
        // into a fade before this, so it acts from this same frame.
        ended = (! v.instrument && ! sampleContinues (v, s, frames)) || ! v.envelope.next (steps) || ! fadeContinues (v, level);
        if (ended)
            break;
        float l, r;
        if (v.instrument)
            l = r = mono[j];
        else
            readSample (src, v.position, l, r);
        const float ramp = (float) (j - z + 1) / (float) (m - z);
        l *= level * v.gain.at (0, ramp);
        r *= level * v.gain.at (1, ramp);
        v.filter.process (l, r);
        v.eq.process (l, r);
        peak = std::max (peak, std::max (std::abs (l), std::abs (r)));
        out.add (j, l, r);
        v.position += speed;
    }
    v.gain.end();
    meterVoice (v.pad, peak);
    if (ended || (v.instrument && v.inst.isDone()))
        v.sound = nullptr;
}

std::array<float, 2> PadEngine::voiceGains (const Voice& v, const PadLab& P) const noexcept
{
    // velLevel sets how much velocity counts: velocity 0.5 gives a factor of 0.5 at velLevel 1,
    // 0.75 at 0.5, and 1 at 0.
    float g = (float) ((1.0 - (1.0 - v.velocity) * P.velLevel) * P.gain * std::max (0.0, 1.0 + levelModulation (v.pad, P.gain)));
    const int bank = v.pad / padsPerBank, bit = 1 << (v.pad % padsPerBank);
    const int solo = soloMasks[(size_t) bank].load(), focus = focusedPads.load();
    // Silenced pads keep running at gain 0, so a note can return partway through, and the gain
    // ramp smooths both changes. Solo applies within the pad's bank; the focus mask has no bank of
    // its own and covers the same pad positions in each bank.
    if ((mixMuteMasks[(size_t) bank].load() & bit) != 0 || (solo != 0 && (solo & bit) == 0) || (focus != 0 && (focus & bit) == 0))
        g = 0;
    const auto h = (float) std::clamp (v.lock.pan / 100.0 + P.pan + modulation (ModTargetKind::padPan, v.pad, P.pan), -1.0, 1.0);
    // Panning lowers the far side and leaves the near one at full gain: h = 0.25 gives 0.75 left
    // and 1 right.
    return { h > 0 ? g * (1 - h) : g, h < 0 ? g * (1 + h) : g };
}

const float* PadEngine::renderInstrument (Voice& v, int z, int m) noexcept
{
    // A note length that ends within the slice releases the note before it renders.
    if (v.length >= 0 && v.length < m - z)
    {
        if (! v.inst.isReleased() && ! v.inst.isDone())
            v.inst.release();
        // -1 marks the length as used up. A length that ends exactly with the slice is left at 0
        // and releases at the start of the next one.
        v.length = -1;
    }
    else if (v.length >= 0)
        v.length -= m - z;
    v.inst.setKnobs (instrumentKnobs (v.pad, v.knobs));
    float* mono = instBuffer.getWritePointer (0);
    // The buffer is shared by the instrument voices, so what the last one left must be cleared; a
    // finished instrument then yields silence.
    std::fill (mono, mono + m, 0.0f);
    if (! v.inst.isDone())
        v.inst.render (mono + z, m - z);
    return mono;
}

bool PadEngine::sampleContinues (Voice& v, const Sound& s, int frames) noexcept
{
    if (v.length > 0)
        --v.length;
    // The length stays at 0 once reached, so the stage test keeps the release from starting again
    // on each frame.
    if (v.length == 0 && v.envelope.stage != PadEnvelope::release)
        enterRelease (v);
    if ((int) std::floor (v.position) < frames - 1)
        return true;
    // Only mode 2 wraps, and not while fading. A sample of one frame is refused, as the loop below
    // would subtract 0 forever.
    if (s.mode != 2 || v.fade >= 0 || frames <= 1)
        return false;
    // Subtracting keeps the fraction, so the pitch stays even across the seam: with 1000 frames,
    // 1000.5 becomes 1.5. The loop covers speeds that pass the whole sample in one frame.
    while (v.position >= frames - 1)
        v.position -= frames - 1;
    return true;
}

void PadEngine::cutWhenDue (Voice& v) noexcept
{
    if (v.stopAt < 0)
        return;
    // A fade already under way is left to run, since setting it again would jump back to full
    // level.
    if (v.stopAt == 0 && v.fade < 0)
        v.fade = fadeFrames;
    v.stopAt = v.stopAt > 0 ? v.stopAt - 1 : -1;
}

bool PadEngine::fadeContinues (Voice& v, float& level) noexcept
{
    level = v.envelope.level;
    if (v.fade < 0)
        return true;
    if (v.fade == 0)
        return false;
    // The fade runs from 512/512 down to 1/512, and the voice ends on the frame after that.
    level *= (float) v.fade / (float) fadeFrames;
    --v.fade;
    return true;
}

VoiceOutput PadEngine::outputFor (const Voice& v, const PadLab& P) noexcept
{
    // A pad with a rack of its own plays into it; every other pad into its bus.
    const float fx = (float) v.lock.fx / 100.0f;
    // Both sides of the link must agree, otherwise the voice plays into its bus.
    const bool toRack = P.rackSlot >= 0 && P.rackSlot < padRackCount && lab().rackPads[(size_t) P.rackSlot] == v.pad;
    juce::AudioBuffer<float>* chain;
    juce::AudioBuffer<float>* direct;
    if (toRack)
    {
        auto& rack = racks[(size_t) P.rackSlot];
        rack.hasInput = true;
        chain = &rack.chainIn;
        direct = &rack.directIn;
    }
    else
    {
        auto& bus = buses[(size_t) std::clamp (P.bus, 0, busCount - 1)];
        bus.active = true;
        // The flag stays set once a voice sends part of its signal directly; an effects amount of
        // 100 sends none.
        bus.directUsed = bus.directUsed || fx < 1;
        chain = &bus.chainIn;
        direct = &bus.directIn;
    }
    return { { chain->getWritePointer (0), chain->getWritePointer (1) },
             { direct->getWritePointer (0), direct->getWritePointer (1) },
             fx };
}

void PadEngine::meterVoice (int pad, float peak) noexcept
{
    // The maximum is kept because several voices of one pad can sound in the same slice.
    sideLevels[(size_t) pad] = std::max (sideLevels[(size_t) pad], peak);
    if (pad == watchedPad.load())
        watchedLevel = std::max (watchedLevel, peak);
    raisePadPeak (pad, peak);
}
}
