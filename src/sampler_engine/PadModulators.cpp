// The pad engine's four modulators and the automation lanes, evaluated once per slice,
// and how each destination adds them to its own value. Audio thread.
#include "sampler_engine/PadEngine.h"
#include <algorithm>
#include <cmath>

namespace ombrex::sampler
{
namespace
{
/// How far a modulator at full depth moves each kind of target.
double modScale (ModTargetKind kind) noexcept
{
    // The amounts are in each destination's own unit: padPitch is added to semitones, so a
    // modulator at output 1 and depth 0.5 raises a pad by 6 semitones.
    switch (kind)
    {
        case ModTargetKind::padPitch:
            return 12;
        case ModTargetKind::padCutoff:
        case ModTargetKind::padResonance:
            return 0.5;
        case ModTargetKind::padPan:
        case ModTargetKind::padLevel:
            return 1;
        case ModTargetKind::busLow:
        case ModTargetKind::busMid:
        case ModTargetKind::busHigh:
            return 12;
        case ModTargetKind::busLevel:
            return 0.5;
        case ModTargetKind::busPan:
            return 1;
        case ModTargetKind::effectAmount:
        case ModTargetKind::instParam:
        case ModTargetKind::rackLevel:
            return 0.5;
        case ModTargetKind::none:
            break;
    }
    return 0;
}

/// The value range an automation lane of each kind spans.
std::pair<double, double> automationRange (int kind) noexcept
{
    // The kind arrives as a raw int because it is unpacked from a lane's target word. A lane value
    // of 0.75 on padPitch becomes -24 + 0.75 × 48 = 12 semitones; kinds not listed keep the plain
    // 0..1 range.
    switch ((ModTargetKind) kind)
    {
        case ModTargetKind::padPitch:
            return { -24, 24 };
        case ModTargetKind::padPan:
        case ModTargetKind::busPan:
            return { -1, 1 };
        case ModTargetKind::busLow:
        case ModTargetKind::busMid:
        case ModTargetKind::busHigh:
            return { -15, 15 };
        default:
            return { 0, 1 };
    }
}

bool isPadKind (ModTargetKind kind) noexcept
{
    // This range test depends on the enum keeping the pad kinds next to each other, from padPitch
    // to padLevel.
    return kind >= ModTargetKind::padPitch && kind <= ModTargetKind::padLevel;
}

// Scrambles an integer into a repeatable value in -1..1: the 32-bit result divided by half its
// maximum gives 0..2, then 1 is taken off. No generator state is kept, so equal input gives equal
// output.
double hashValue (uint32_t h) noexcept
{
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return (double) h / 2147483647.5 - 1.0;
}
}

void PadEngine::runModulators (long long t, int m) noexcept
{
    const auto& state = lab();
    const bool running = playing.load();
    const double B = std::clamp (tempo.load(), 40.0, 250.0);
    const double s = seqClock.stepLength();
    // While playing, beats count from the sequencer's origin, four steps to a beat, so synced
    // shapes line up with the pattern. While stopped they count from the running frame position:
    // frame 48000 at 120 BPM and 48 kHz is beat 2.
    const double beat = running ? (double) (t - seqClock.origin) / s * 0.25 : (double) t * B / 60.0 / rate;
    sliceBeat = beat;

    // Voices that begin sounding in this slice restart pad-triggered modulators.
    for (auto& v : voices)
        if (v.sound != nullptr && v.isNew && v.delay < m)
        {
            // Clearing the flag lets a voice trigger once. A voice whose delay reaches past this
            // slice keeps it for a later one.
            v.isNew = false;
            for (int k = 0; k < modCount; ++k)
            {
                const auto& mod = state.mods[(size_t) k];
                // A modulator aimed at a pad restarts just for hits of that pad; one aimed at any
                // other kind restarts for a hit on any pad.
                if (mod.retrigger == Modulator::Retrigger::pad && (! isPadKind (mod.target.kind) || mod.target.index == v.pad))
                    modRetrigger[(size_t) k] = true;
            }
        }

    for (int k = 0; k < modCount; ++k)
    {
        const auto& mod = state.mods[(size_t) k];
        double factor = 1, depth = mod.depth;
        // The source's output is read from modOutput while this loop runs: a source with a lower
        // index supplies this slice's value, a higher one the previous slice's. A modulator cannot
        // cross itself.
        const bool crossed = mod.crossFrom >= 0 && mod.crossFrom < modCount && mod.crossFrom != k;
        if (crossed)
        {
            const double x =
                std::clamp ((double) modOutput[(size_t) mod.crossFrom], -1.0, 1.0) * std::clamp (mod.crossAmount, 0.0, 1.0);
            // A rate cross is exponential: x = 1 runs four times as fast, x = -1 at a quarter. A
            // depth cross scales the own depth instead, so 0.6 at x = 0.5 becomes 0.9.
            if (mod.crossRate)
                factor = std::pow (4.0, x);
            else
                depth = std::clamp (mod.depth * (1 + x), 0.0, 1.0);
        }
        if (modRetrigger[(size_t) k])
        {
            modPhase[(size_t) k] = 0;
            modRetrigger[(size_t) k] = false;
        }
        const double beats = std::clamp (mod.beats, 0.25, 32.0);
        // A locked phase is computed from the beat and so cannot drift. A rate cross or a pad
        // restart needs a phase that moves independently of the beat, so those cases accumulate in
        // modPhase even when synced.
        const bool locked = mod.sync && ! (crossed && mod.crossRate) && mod.retrigger != Modulator::Retrigger::pad;
        double p = modPhase[(size_t) k];
        if (locked)
        {
            p = beat;
            // Folding into a four-beat bar before dividing by the length restarts the cycle at
            // each bar: with beats = 3, beat 5 folds to 1 and gives phase 1/3.
            if (mod.retrigger == Modulator::Retrigger::bar)
                p -= std::floor (p / 4) * 4;
            p /= beats;
        }
        const double f = p - std::floor (p);
        double target = 0;
        switch (mod.shape)
        {
            case Modulator::Shape::sine:
                target = std::sin (juce::MathConstants<double>::twoPi * f);
                break;
            case Modulator::Shape::triangle:
                // Starts at 0 and rises like the sine: 1 at a quarter, 0 at half, -1 at three
                // quarters.
                target = f < 0.25 ? 4 * f : f < 0.75 ? 2 - 4 * f : 4 * f - 4;
                break;
            case Modulator::Shape::square:
                target = f < 0.5 ? 1 : -1;
                break;
            case Modulator::Shape::random:
                // The whole part of the phase numbers the cycle, so the value holds for one cycle
                // and changes with the next. The modulator index keeps two random modulators from
                // moving alike.
                target = hashValue ((uint32_t) (k * 1013 + (long long) std::floor (p) * 7919 + 1));
                break;
            case Modulator::Shape::steps:
                target = std::clamp (mod.steps[(size_t) std::clamp ((int) std::floor (f * 16), 0, 15)], -1.0, 1.0);
                break;
        }
        auto& out = modOutput[(size_t) k];
        // Sine and triangle are continuous and pass straight through. The others jump, so they
        // approach the target with a 4 ms time constant: 64 frames at 48 kHz cover about 28% of
        // the distance.
        if (mod.shape == Modulator::Shape::sine || mod.shape == Modulator::Shape::triangle)
            out = (float) target;
        else
            out += (float) ((1 - std::exp (-m / (0.004 * rate))) * (target - out));
        modValues[(size_t) k].store (out);
        modAmount[(size_t) k] =
            mod.target.kind == ModTargetKind::none || mod.depth <= 0 ? 0.0 : out * depth * modScale (mod.target.kind);
        // Storing the locked phase lets the modulator carry on from the same point if it stops
        // being locked. Otherwise the phase moves by m frames at cycles per second; synced to 4
        // beats at 120 BPM that is 0.5.
        if (locked)
            modPhase[(size_t) k] = p;
        else
            modPhase[(size_t) k] += m * factor * (mod.sync ? B / 60.0 / beats : std::clamp (mod.hz, 0.05, 20.0)) / rate;
    }

    // Overrides are rebuilt for each slice, so when the sequencer stops, or before a scheduled
    // start is reached, destinations fall back to their own values.
    overrideCount = 0;
    if (! running || t < seqClock.origin)
    {
        automationPlayhead.store (-1.0);
        return;
    }
    const double P = (double) (t - seqClock.origin) / s;
    automationPlayhead.store (P);
    const uint32_t mask = layers.load();
    const double start = (double) songEntryStart.load();
    for (int j = 0; j < maxBanks; ++j)
    {
        if ((mask & (1u << j)) == 0)
            continue;
        const int L = std::clamp ((int) bankLengths[(size_t) j].load(), 1, maxSteps);
        // Lanes loop from where the song entry began: at step 37 in an entry that began at step
        // 32, a bank of length 4 reads its step 1.
        const double q = std::max (0.0, P - start);
        const double d = std::fmod (q, (double) L);
        const auto i0 = (int) std::floor (d);
        for (int lane = 0; lane < maxLanes && overrideCount < (int) overrides.size(); ++lane)
        {
            const auto row = (size_t) (j * maxLanes + lane);
            // The top byte holds the target kind and the low 24 bits its index; a zero word is a
            // lane without a target.
            const uint32_t word = automationTargets[row].load();
            if (word == 0)
                continue;
            const float a = automationValues[row * maxSteps + (size_t) i0].load();
            // The neighbour wraps, so the last step glides towards the first: position 15.5 of 16
            // lies halfway between steps 15 and 0.
            const float b = automationValues[row * maxSteps + (size_t) ((i0 + 1) % L)].load();
            const double v = a + (b - a) * (d - i0);
            const auto [lo, hi] = automationRange ((int) (word >> 24));
            overrides[(size_t) overrideCount++] = { (int) (word >> 24), (int) (word & 0xffffff),
                                                    v < 0       ? lo
                                                        : v > 1 ? hi
                                                                : lo + v * (hi - lo) };
        }
    }
}

// Returns an offset that the caller adds to base. A lane contributes its value minus base, which
// makes it replace the setting: base 0.2 with a lane at 0.5 returns 0.3. Pass the same base that
// is added afterwards.
double PadEngine::modulation (ModTargetKind kind, int index, double base) const noexcept
{
    double sum = 0;
    const auto& state = lab();
    for (int k = 0; k < modCount; ++k)
        if (state.mods[(size_t) k].target.kind == kind && state.mods[(size_t) k].target.index == index)
            sum += modAmount[(size_t) k];
    for (int i = 0; i < overrideCount; ++i)
        if (overrides[(size_t) i].kind == (int) kind && overrides[(size_t) i].index == index)
            sum += overrides[(size_t) i].value - base;
    return sum;
}

// Returns a relative change, which voiceGains applies as gain × (1 + sum). With gain 0.8 a lane at
// 0.4 gives -0.5 and so a level of 0.4. At gain 0 the lanes are skipped, since the division has no
// result.
double PadEngine::levelModulation (int pad, double gain) const noexcept
{
    double sum = 0;
    const auto& state = lab();
    for (int k = 0; k < modCount; ++k)
        if (state.mods[(size_t) k].target.kind == ModTargetKind::padLevel && state.mods[(size_t) k].target.index == pad)
            sum += modAmount[(size_t) k];
    if (gain > 0)
        for (int i = 0; i < overrideCount; ++i)
            if (overrides[(size_t) i].kind == (int) ModTargetKind::padLevel && overrides[(size_t) i].index == pad)
                sum += overrides[(size_t) i].value / gain - 1;
    return sum;
}

// Sources rank from weak to strong: the patch, then an automation lane, then the step's knob lock.
// Modulators are added on top of whichever won, and the sum is held to 0..1.
std::array<float, knobCount> PadEngine::instrumentKnobs (int pad, const KnobLock& knobs) const noexcept
{
    const auto& state = lab();
    std::array<float, knobCount> result = state.pads[(size_t) pad].patch.knobs;
    for (int knob = 0; knob < knobCount; ++knob)
    {
        // Lanes and modulators address a knob as pad × 8 + knob, so pad 3, knob 2 is index 26.
        const int index = pad * 8 + knob;
        double value = result[(size_t) knob];
        for (int i = 0; i < overrideCount; ++i)
            if (overrides[(size_t) i].kind == (int) ModTargetKind::instParam && overrides[(size_t) i].index == index)
                value = overrides[(size_t) i].value;
        if (knobs.values[(size_t) knob] != KnobLock::noLock)
            value = knobs.values[(size_t) knob] / 254.0;
        for (int k = 0; k < modCount; ++k)
            if (state.mods[(size_t) k].target.kind == ModTargetKind::instParam && state.mods[(size_t) k].target.index == index)
                value += modAmount[(size_t) k];
        result[(size_t) knob] = (float) std::clamp (value, 0.0, 1.0);
    }
    return result;
}
}
