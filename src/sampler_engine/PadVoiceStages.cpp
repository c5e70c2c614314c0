/*
 * Turns pad settings, velocity and modulation into the values the per-frame stages run on:
 * envelope steps, filter cutoff and equaliser coefficients. The steps and both begin methods are
 * evaluated once per slice before its frames are processed, while a release starts whenever the
 * voice needs it.
 */
#include "sampler_engine/PadVoiceStages.h"
#include <algorithm>
#include <cmath>

namespace ombrex::sampler
{
namespace
{
constexpr double cutoffOctaves = 0.4013733275519749; // ln 16 / ln 1000: four octaves of cutoff
}

PadEnvelope::Steps PadEnvelope::steps (const PadLab& pad, float velocity, double rate) noexcept
{
    // Softer hits decay faster: velocity 0.5 with velDecay 0.5 takes 75% of the decay time, and
    // never less than 5%.
    const double frames = std::max (1.0 - (1.0 - velocity) * pad.velDecay, 0.05) * pad.decay * rate;
    const auto level = (float) std::clamp (pad.sustain, 0.0, 1.0);
    return { pad.attack > 0 ? (float) (1.0 / (pad.attack * rate)) : 1.0f,
             frames > 1 ? (float) ((1.0 - level) / frames) : 1.0f - level, level };
}

void PadEnvelope::startRelease (double seconds, double rate) noexcept
{
    stage = release;
    // The floors of 0.001 and 2 ms keep the step above zero and the release from being instant.
    // From level 0.5 over 10 ms at 48 kHz, the level falls by 0.5 / 480 per frame.
    releaseStep = (float) (std::max ((double) level, 0.001) / (std::max (seconds, 0.002) * rate));
}

void PadFilter::begin (const PadLab& pad, const Moves& moves, double rate) noexcept
{
    // The normalised cutoff c spans 20 Hz to 20 kHz over 0..1.
    using Response = StateVariableFilter::Response;
    double c = 1;
    on = true;
    if (pad.filter >= 1 && pad.filter <= 3)
    {
        response = pad.filter == 1 ? Response::lowPass : pad.filter == 2 ? Response::highPass : Response::bandPass;
        // Soft hits close the filter: velFilter 1 at velocity 0.5 takes two octaves off.
        const double v = moves.velocity > 1 ? 0.0 : pad.velFilter * (1.0 - moves.velocity);
        c = std::clamp ((double) moves.envelope * pad.envAmount * cutoffOctaves + pad.cutoff - v * cutoffOctaves
                            + moves.lock / 200.0 + moves.cutoff,
                        0.0, 1.0);
    }
    else if (moves.lock != 0 || moves.cutoff != 0)
    {
        // A lock of -50 gives o = -0.5, a low-pass at c = 0.65 or about 1.8 kHz; a lock of 100
        // gives a high-pass at c = 0.7, about 2.5 kHz.
        const double o = 2 * moves.cutoff + moves.lock / 100.0;
        response = o > 0 ? Response::highPass : Response::lowPass;
        c = o < -1 ? 0.3 : o > 1 ? 0.7 : o > 0 ? 0.7 * o : 1 + 0.7 * o;
    }
    else
    {
        on = false;
        return;
    }
    const double q = std::clamp (pad.resonance + moves.resonance, 0.0, 1.0);
    filter.setCutoff (rate, 20.0 * std::pow (1000.0, c), 1.0 / (0.6 * std::pow (20.0, q)));
}

void PadEqualiser::begin (const PadEq& eq, double rate) noexcept
{
    on = eq.low != 0 || eq.mid != 0 || eq.high != 0;
    if (! on)
        return;
    const std::array<double, 5> wanted { eq.low, eq.mid, eq.midHz, eq.midQ, eq.high };
    // Coefficients are kept while the settings stay equal; reset clears valid, so a restarted
    // voice computes them again.
    if (valid && wanted == settings)
        return;
    for (auto& side : sections)
    {
        side[0].lowShelf (rate, 120, eq.low);
        side[1].peak (rate, std::clamp (eq.midHz, 40.0, 0.45 * rate), std::clamp (eq.midQ, 0.3, 10.0), eq.mid);
        side[2].highShelf (rate, std::min (0.4 * rate, 8000.0), eq.high);
    }
    settings = wanted;
    valid = true;
}
}
