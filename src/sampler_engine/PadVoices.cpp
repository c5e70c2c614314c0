// The pad engine's 32 voices: starting, releasing and rendering notes. Audio thread.
#include "sampler_engine/PadEngine.h"
#include <algorithm>
#include <cmath>

namespace ombrex::sampler
{
namespace
{
constexpr int fadeFrames = 512;
constexpr double cutoffOctaves = 0.4013733275519749; // ln 16 / ln 1000: four octaves of cutoff

void peakSection (mic::Biquad& section, double rate, double hz, double q, double gainDb) noexcept
{
    section.peak (rate, hz, q, gainDb);
}
}

void PadEngine::startVoice (int pad, float velocity, double semitones, int delay, int length,
                            const StepLock& lock, const KnobLock& knobs, bool arpNote) noexcept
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
    v.envState = 0;
    v.envLevel = 0;
    v.releaseStep = 0;
    std::fill (&v.filterState[0][0], &v.filterState[0][0] + 4, 0.0f);
    for (auto& side : v.eq)
        for (auto& section : side)
            section.resetState();
    v.eqValid = false;
    v.prevGain[0] = v.prevGain[1] = -1;
    v.instrument = s->instrument;
    if (s->instrument)
    {
        auto patch = lab().pads[(size_t) pad].patch;
        patch.engine = s->engine;
        for (int i = 0; i < knobCount; ++i)
            if (knobs.values[(size_t) i] != KnobLock::noLock)
                patch.knobs[(size_t) i] = (float) knobs.values[(size_t) i] / 254.0f;
        v.inst.start (patch, lock.pitch + 48 + s->pitch + semitones, vel, rate, v.serial * 0x9E3779B1u);
    }
}

void PadEngine::enterRelease (Voice& v) noexcept
{
    const double release = lab().pads[(size_t) v.pad].release;
    v.envState = 3;
    v.releaseStep = (float) (std::max ((double) v.envLevel, 0.001) / (std::max (release, 0.002) * rate));
}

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
        else if (v.sound->mode != 0 && v.fade < 0 && v.envState != 3)
            enterRelease (v);
    }
}

void PadEngine::renderVoice (Voice& v, int m) noexcept
{
    if (v.delay >= m)
    {
        v.delay -= m;
        return;
    }
    const int z = v.delay;
    v.delay = 0;
    const Sound& s = *v.sound;
    const auto& state = lab();
    const auto& P = state.pads[(size_t) v.pad];

    const double pitchTerm = modulation (ModTargetKind::padPitch, v.pad, s.pitch);
    const double speed = std::pow (2.0, (s.pitch + v.semitones + v.lock.pitch + pitchTerm) / 12.0) * s.rate / rate;

    // Gain and pan, with the mixer's mutes, solos and the focus.
    float g = (float) ((1.0 - (1.0 - v.velocity) * P.velLevel) * s.gain * std::max (0.0, 1.0 + levelModulation (v.pad, s.gain)));
    const int bank = v.pad / padsPerBank, bit = 1 << (v.pad % padsPerBank);
    const int solo = soloMask[(size_t) bank].load(), focus = focusMask.load();
    if ((mixMuteMask[(size_t) bank].load() & bit) != 0 || (solo != 0 && (solo & bit) == 0)
        || (focus != 0 && (focus & bit) == 0))
        g = 0;
    const auto h = (float) std::clamp (v.lock.pan / 100.0 + P.pan + modulation (ModTargetKind::padPan, v.pad, P.pan), -1.0, 1.0);
    const float newGain[2] = { h > 0 ? g * (1 - h) : g, h < 0 ? g * (1 + h) : g };
    if (v.prevGain[0] < 0)
        v.prevGain[0] = newGain[0], v.prevGain[1] = newGain[1];

    // Equaliser, recomputed only when its settings change.
    const bool eqOn = P.eq.low != 0 || P.eq.mid != 0 || P.eq.high != 0;
    if (eqOn)
    {
        const std::array<double, 5> wanted { P.eq.low, P.eq.mid, P.eq.midHz, P.eq.midQ, P.eq.high };
        if (! v.eqValid || wanted != v.eqCache)
        {
            for (auto& side : v.eq)
            {
                side[0].lowShelf (rate, 120, P.eq.low);
                peakSection (side[1], rate, std::clamp (P.eq.midHz, 40.0, 0.45 * rate), std::clamp (P.eq.midQ, 0.3, 10.0), P.eq.mid);
                side[2].highShelf (rate, std::min (0.4 * rate, 8000.0), P.eq.high);
            }
            v.eqCache = wanted;
            v.eqValid = true;
        }
    }

    // Pad filter, once per slice.
    const double cutoffTerm = modulation (ModTargetKind::padCutoff, v.pad, P.cutoff);
    const double resonanceTerm = modulation (ModTargetKind::padResonance, v.pad, P.resonance);
    int filterKind = P.filter;
    double c = 1;
    if (filterKind >= 1 && filterKind <= 3)
    {
        const double V = v.velocity > 1 ? 0.0 : P.velFilter * (1.0 - v.velocity);
        c = std::clamp ((double) v.envLevel * P.envAmount * cutoffOctaves + P.cutoff - V * cutoffOctaves + v.lock.filter / 200.0 + cutoffTerm, 0.0, 1.0);
    }
    else if (v.lock.filter != 0 || cutoffTerm != 0)
    {
        const double o = 2 * cutoffTerm + v.lock.filter / 100.0;
        if (o < -1)
            filterKind = 1, c = 0.3;
        else if (o > 1)
            filterKind = 2, c = 0.7;
        else if (o > 0)
            filterKind = 2, c = 0.7 * o;
        else
            filterKind = 1, c = 1 + 0.7 * o;
    }
    else
        filterKind = 0;
    double a1 = 0, a2 = 0, a3 = 0, k = 0;
    if (filterKind != 0)
    {
        const double f = std::min (20.0 * std::pow (1000.0, c), 0.45 * rate);
        const double q = std::clamp (P.resonance + resonanceTerm, 0.0, 1.0);
        k = 1.0 / (0.6 * std::pow (20.0, q));
        const double gf = std::tan (juce::MathConstants<double>::pi * f / rate);
        a1 = 1.0 / (1.0 + gf * (gf + k));
        a2 = gf * a1;
        a3 = gf * a2;
    }

    // Envelope steps.
    const double D = std::max (1.0 - (1.0 - v.velocity) * P.velDecay, 0.05) * P.decay * rate;
    const auto L = (float) std::clamp (P.sustain, 0.0, 1.0);
    const float decayStep = D > 1 ? (float) ((1.0 - L) / D) : 1.0f - L;
    const float attackStep = P.attack > 0 ? (float) (1.0 / (P.attack * rate)) : 1.0f;

    float* mono = nullptr;
    if (v.instrument)
    {
        if (v.length >= 0 && v.length < m - z)
        {
            if (! v.inst.isReleased() && ! v.inst.isDone())
                v.inst.release();
            v.length = -1;
        }
        else if (v.length >= 0)
            v.length -= m - z;
        v.inst.setKnobs (instrumentKnobs (v.pad, v.knobs));
        mono = instBuffer.getWritePointer (0);
        std::fill (mono, mono + m, 0.0f);
        if (! v.inst.isDone())
            v.inst.render (mono + z, m - z);
    }

    // A pad with a rack of its own plays into it; every other pad into its bus.
    const bool toRack = P.rackSlot >= 0 && P.rackSlot < padRackCount && state.rackPads[(size_t) P.rackSlot] == v.pad;
    auto& bus = buses[(size_t) std::clamp (P.bus, 0, busCount - 1)];
    auto& chainBuffer = toRack ? racks[(size_t) P.rackSlot].chainIn : bus.chainIn;
    auto& directBuffer = toRack ? racks[(size_t) P.rackSlot].directIn : bus.directIn;
    const float fx = (float) v.lock.fx / 100.0f;
    float* chainL = chainBuffer.getWritePointer (0);
    float* chainR = chainBuffer.getWritePointer (1);
    float* directL = directBuffer.getWritePointer (0);
    float* directR = directBuffer.getWritePointer (1);
    const int frames = s.audio.getNumSamples();
    const float* srcL = frames > 0 ? s.audio.getReadPointer (0) : nullptr;
    const float* srcR = frames > 0 ? s.audio.getReadPointer (std::min (1, s.audio.getNumChannels() - 1)) : nullptr;

    bool ended = false;
    float slicePeak = 0;
    for (int j = z; j < m && ! ended; ++j)
    {
        if (v.stopAt >= 0)
        {
            if (v.stopAt == 0 && v.fade < 0)
                v.fade = fadeFrames;
            v.stopAt = v.stopAt > 0 ? v.stopAt - 1 : -1;
        }
        if (! v.instrument)
        {
            if (v.length > 0)
                --v.length;
            if (v.length == 0 && v.envState != 3)
                enterRelease (v);
            if ((int) std::floor (v.position) >= frames - 1)
            {
                if (s.mode == 2 && v.fade < 0 && frames > 1)
                {
                    while (v.position >= frames - 1)
                        v.position -= frames - 1;
                }
                else
                {
                    ended = true;
                    break;
                }
            }
        }
        switch (v.envState)
        {
            case 0:
                v.envLevel += attackStep;
                if (v.envLevel >= 1)
                    v.envLevel = 1, v.envState = 1;
                break;
            case 1:
                v.envLevel -= decayStep;
                if (v.envLevel <= L)
                    v.envLevel = L, v.envState = 2;
                break;
            case 2:
                v.envLevel = L;
                break;
            default:
                v.envLevel -= v.releaseStep;
                break;
        }
        if (v.envLevel <= 0 || (v.envState == 2 && L <= 0.0005f))
        {
            ended = true;
            break;
        }
        float level = v.envLevel;
        if (v.fade >= 0)
        {
            if (v.fade == 0)
            {
                ended = true;
                break;
            }
            level *= (float) v.fade / (float) fadeFrames;
            --v.fade;
        }
        float l, r;
        if (v.instrument)
            l = r = mono[j];
        else
        {
            const auto frame = (int) std::floor (v.position);
            const auto t = (float) (v.position - frame);
            l = srcL[frame] + (srcL[frame + 1] - srcL[frame]) * t;
            r = srcR[frame] + (srcR[frame + 1] - srcR[frame]) * t;
        }
        const float ramp = (float) (j - z + 1) / (float) (m - z);
        l *= level * (v.prevGain[0] + (newGain[0] - v.prevGain[0]) * ramp);
        r *= level * (v.prevGain[1] + (newGain[1] - v.prevGain[1]) * ramp);
        if (filterKind != 0)
        {
            float* io[2] = { &l, &r };
            for (int ch = 0; ch < 2; ++ch)
            {
                auto& s1 = v.filterState[ch][0];
                auto& s2 = v.filterState[ch][1];
                const double x = *io[ch];
                const double w = x - s2;
                const double band = a1 * s1 + a2 * w;
                const double low = s2 + a2 * s1 + a3 * w;
                s1 = (float) (2 * band - s1);
                s2 = (float) (2 * low - s2);
                *io[ch] = (float) (filterKind == 1 ? low : filterKind == 2 ? x - k * band - low : k * band);
            }
        }
        if (eqOn)
        {
            double dl = l, dr = r;
            for (auto& section : v.eq[0])
                dl = section.process (dl);
            for (auto& section : v.eq[1])
                dr = section.process (dr);
            l = (float) dl;
            r = (float) dr;
        }
        slicePeak = std::max (slicePeak, std::max (std::abs (l), std::abs (r)));
        chainL[j] += l * fx;
        chainR[j] += r * fx;
        directL[j] += l * (1 - fx);
        directR[j] += r * (1 - fx);
        v.position += speed;
    }
    if (toRack)
        racks[(size_t) P.rackSlot].hasInput = true;
    else
    {
        bus.active = true;
        bus.directUsed = bus.directUsed || fx < 1;
    }
    v.prevGain[0] = newGain[0];
    v.prevGain[1] = newGain[1];
    sideLevels[(size_t) v.pad] = std::max (sideLevels[(size_t) v.pad], slicePeak);
    if (v.pad == watchedPad.load())
        watchedLevel = std::max (watchedLevel, slicePeak);
    if (slicePeak > padPeaks[(size_t) v.pad].load (std::memory_order_relaxed))
        padPeaks[(size_t) v.pad].exchange (slicePeak);
    if (ended || (v.instrument && v.inst.isDone()))
        v.sound = nullptr;
}
}
