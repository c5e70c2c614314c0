/*
 * Renders a synth note offline, sample by sample, then levels and fades the finished buffer. Each
 * pass mixes two oscillators with a sine one octave below the first, drives the sum through a
 * ladder filter with feedback and scales it by the amplitude envelope. Phases are counted in
 * cycles from 0 to 1, and both oscillators draw from one noise state. The peak is only known once
 * the whole note exists, so the gain comes after the loop.
 */
#include "sampler_engine/SynthPatch.h"
#include <cmath>

namespace ombrex::synth
{
namespace
{
constexpr double twoPi = 6.283185307179586;

// Smooths a jump of a waveform over one step on either side of phase 0, to reduce aliasing. It
// runs from 0 up to 1 just before the wrap, and from -1 back to 0 after it. A saw at phase 0 is
// therefore -1 - (-1) = 0, the middle of its jump.
double blep (double q, double dt) noexcept
{
    if (q < dt)
    {
        const double v = q / dt;
        return 2 * v - v * v - 1;
    }
    if (q > 1 - dt)
    {
        const double v = (q - 1) / dt;
        return v * v + 2 * v + 1;
    }
    return 0;
}

/// One oscillator's state: its phase, its step and the triangle's integrator.
struct Osc
{
    double phase = 0, step = 0, integrator = 0;

    double next (int wave, uint64_t& noise) noexcept
    {
        const double p = phase;
        double out = 0;
        // The square rises at phase 0 and falls at 0.5, so the second correction is shifted by
        // half a cycle and has the opposite sign.
        auto square = [&] { return (p < 0.5 ? 1.0 : -1.0) + blep (p, step) - blep (std::fmod (p + 0.5, 1.0), step); };
        switch (wave)
        {
            case 0:
                out = std::sin (twoPi * p);
                break;
            case 1:
                // The triangle is the running sum of the square: half a cycle lasts 0.5 / step
                // samples, so 4 * step each moves it by 2, from -1 to 1. The small leak lets a
                // constant offset die away, by about 1% a cycle.
                integrator = 4 * step * square() + (1 - 0.01 * step) * integrator;
                out = integrator;
                break;
            case 2:
                out = 2 * p - 1 - blep (p, step);
                break;
            case 3:
                out = square();
                break;
            case 4:
                // A 48-bit linear congruential generator; the weaker low 16 bits are dropped and
                // the other 32 scaled to -1..1. The seed is fixed in render, so a patch renders
                // the same noise each time.
                noise = (25214903917ull * noise + 11ull) & ((1ull << 48) - 1);
                out = 2.0 * (double) (noise >> 16) / 4294967296.0 - 1.0;
                break;
            default:
                break;
        }
        phase += step;
        if (phase >= 1)
            phase -= 1;
        return out;
    }
};
}

juce::AudioBuffer<float> render (const Patch& patch)
{
    const double length = std::clamp (patch.length, 0.2, 8.0);
    const double release = std::clamp (patch.amp.release, 0.0, 10.0);
    const int n = (int) std::ceil ((length + release) * renderRate);
    juce::AudioBuffer<float> out (1, n);
    out.clear();

    const double f1 = 440 * std::pow (2.0, (patch.note - 69) / 12.0);
    const double f2 =
        f1 * std::pow (2.0, (std::clamp (patch.detune, -24.0, 24.0) + std::clamp (patch.fine, -50.0, 50.0) / 100) / 12);
    const double l2 = std::clamp (patch.osc2Level, 0.0, 1.0), ls = std::clamp (patch.sub, 0.0, 1.0);
    const double drive = 1 + 6 * std::clamp (patch.drive, 0.0, 1.0);
    const double k = 3.9 * std::clamp (patch.resonance, 0.0, 1.0);
    const double depth = 6 * std::clamp (patch.envAmount, -1.0, 1.0);
    // The cutoff follows the note, with 48 as the pivot: note 60 doubles it.
    const double cutoff = std::clamp (patch.cutoff, 20.0, 20000.0) * std::pow (2.0, (patch.note - 48) / 12.0);

    Osc o1, o2;
    o1.step = f1 / renderRate;
    o2.step = f2 / renderRate;
    double subPhase = 0;
    const double subStep = f1 / 2 / renderRate;
    uint64_t noise = 1;
    inst::Ladder ladder;
    auto* data = out.getWritePointer (0);
    for (int j = 0; j < n; ++j)
    {
        const double t = j / renderRate;
        const double a = o1.next (patch.osc1, noise);
        const double b = o2.next (patch.osc2, noise);
        const double s = std::sin (twoPi * subPhase);
        subPhase += subStep;
        if (subPhase >= 1)
            subPhase -= 1;
        const double mix = (a + l2 * b + ls * s) / (1 + l2 + ls);

        const double fc = cutoff * std::pow (2.0, depth * env (patch.filterEnv, t, length));
        // Limited again here, since note tracking and the envelope can carry the cutoff well
        // outside the patch's own range.
        const double w =
            fc < 20 ? -twoPi * 20 / renderRate : (fc > 21600 ? -twoPi * 21600 / renderRate : -twoPi * fc / renderRate);
        const double g = 1 - std::exp (w);
        // The feedback is the ladder's output from the previous sample, read before process moves
        // it on. The tanh bounds what enters the filter to ±1, however high drive and resonance
        // are.
        const double y = ladder.process (std::tanh (drive * mix - k * ladder.output()), g);
        data[j] = (float) (y * env (patch.amp, t, length));
    }

    const float peak = out.getMagnitude (0, 0, n);
    // A silent note is left alone, as its gain would divide by zero.
    if (peak > 0.000001f)
        out.applyGain (0.891f / peak);
    const int m = std::min (n, 240);
    for (int i = 0; i < m; ++i)
        data[n - m + i] *= 1.0f - (float) i / (float) m;
    return out;
}

juce::String majorKey (int note)
{
    // Indexed by pitch class from C. The second modulo brings negative notes into range: -1 gives
    // 11, the entry for B.
    static const char* const keys[12] { "8B", "3B", "10B", "5B", "12B", "7B", "2B", "9B", "4B", "11B", "6B", "1B" };
    return keys[((note % 12) + 12) % 12];
}
}
