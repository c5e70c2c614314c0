// The six sounds the pads make themselves: mono arrays synthesised in double precision.
#include "performance/SoundPads.h"
#include <cmath>

namespace lumo
{
// A value outside the enum falls past the switch and gives an empty string.
juce::String soundTitle (BuiltInSound sound)
{
    switch (sound)
    {
        case BuiltInSound::airHorn:
            return "Air horn";
        case BuiltInSound::siren:
            return "Siren";
        case BuiltInSound::laser:
            return "Laser";
        case BuiltInSound::riser:
            return "Riser";
        case BuiltInSound::noise:
            return "Noise sweep";
        case BuiltInSound::boom:
            return "Boom";
    }
    return {};
}

juce::String soundRawValue (BuiltInSound sound)
{
    switch (sound)
    {
        case BuiltInSound::airHorn:
            return "airHorn";
        case BuiltInSound::siren:
            return "siren";
        case BuiltInSound::laser:
            return "laser";
        case BuiltInSound::riser:
            return "riser";
        case BuiltInSound::noise:
            return "noise";
        case BuiltInSound::boom:
            return "boom";
    }
    return {};
}

namespace
{
constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

// White noise: nextDouble lies in 0 to just below 1, so the result lies in -1 to just below 1.
double noise (juce::Random& random)
{
    return random.nextDouble() * 2.0 - 1.0;
}

// Scales the sound to a peak of 0.7, so that all six are equally high whatever their synthesis
// gains, then fades both ends to zero against clicks. A silent array skips the scaling, which
// would divide by zero.
void finish (std::vector<float>& x, double rate)
{
    float peak = 0.0f;
    for (auto v : x)
        peak = std::max (peak, std::abs (v));
    if (peak > 0.0f)
        for (auto& v : x)
            v *= 0.7f / peak;
    const size_t length = x.size();
    // 4 ms, or 176 frames at 44.1 kHz. The cap of a quarter of the length keeps the two ramps from
    // overlapping in a very short array.
    const size_t fade = std::min (length / 4, (size_t) (0.004 * rate));
    for (size_t i = 0; i < fade; ++i)
    {
        const float g = (float) i / (float) fade;
        x[i] *= g;
        x[length - 1 - i] *= g;
    }
}
}

// Renders one sound at the sample rate R. The oscillators accumulate phase in cycles (frequency /
// R per frame), so a gliding pitch never makes the waveform jump. The riser and the noise sweep
// draw on a randomly seeded generator and differ from call to call.
std::vector<float> makeBuiltInSound (BuiltInSound sound, double R)
{
    // Written as a negation so that a NaN rate is refused too.
    if (! (R > 0) || (int) sound < 0 || (int) sound > 5)
        return {};
    juce::Random random;
    std::vector<float> x;
    switch (sound)
    {
        case BuiltInSound::airHorn:
        {
            x.assign ((size_t) (0.55 * R), 0.0f);
            // Sounds for 0.42 s of the 0.55 s array; the rest stays silent.
            const int made = (int) (0.42 * R);
            const double f[] = { 440.0, 554.4, 659.3, 443.0 };
            double phase[4] = {};
            for (int i = 0; i < made; ++i)
            {
                const double t = i / R;
                const double vibrato = 1.0 + 0.006 * std::sin (twoPi * 6.0 * t);
                double sum = 0.0;
                for (int k = 0; k < 4; ++k)
                {
                    phase[k] += f[k] * vibrato / R;
                    sum += 2.0 * (phase[k] - std::floor (phase[k])) - 1.0;
                }
                // 10 ms attack, then full level until the last 30 ms: at t = 0.405 the gain is
                // 0.015 / 0.03 = 0.5.
                const double envelope = t / 0.01 < 1.0 ? t / 0.01 : std::min ((0.42 - t) / 0.03, 1.0);
                x[(size_t) i] = (float) (std::tanh (0.6 * sum) * 0.55 * envelope);
            }
            break;
        }
        case BuiltInSound::siren:
        {
            x.assign ((size_t) (1.2 * R), 0.0f);
            const double N = (double) x.size();
            double phase = 0.0;
            for (size_t i = 0; i < x.size(); ++i)
            {
                // One raised-cosine sweep: 600 Hz at both ends, 1300 Hz in the middle.
                const double f = 600.0 + 700.0 * (0.5 - 0.5 * std::cos (twoPi * (double) i / N));
                phase += f / R;
                // A triangle wave: the distance to the nearest whole cycle runs from 0 to 0.5,
                // which maps to -1 to 1.
                x[i] = (float) (0.45 * (4.0 * std::abs (phase - std::floor (phase + 0.5)) - 1.0));
            }
            break;
        }
        case BuiltInSound::laser:
        {
            x.assign ((size_t) (0.28 * R), 0.0f);
            const int M = (int) (0.2 * R);
            double phase = 0.0;
            for (int i = 0; i < M; ++i)
            {
                const double r = (double) i / M;
                // Falls exponentially from 2400 Hz towards 2400 * 0.06 = 144 Hz, in equal musical
                // steps per unit of time.
                phase += 2400.0 * std::pow (0.06, r) / R;
                double v = (phase - std::floor (phase) < 0.5 ? 0.35 : -0.35) * (1.0 - r);
                if (i < 40)
                    v *= i / 40.0;
                x[(size_t) i] = (float) v;
            }
            break;
        }
        case BuiltInSound::riser:
        {
            x.assign ((size_t) (2.0 * R), 0.0f);
            const double N = (double) x.size();
            double phase = 0.0, filtered = 0.0;
            for (size_t i = 0; i < x.size(); ++i)
            {
                const double r = (double) i / N;
                // Rises exponentially from 200 Hz towards 2000 Hz, just over three octaves.
                phase += 200.0 * std::pow (10.0, r) / R;
                const double cutoff = std::min ((300.0 + 9000.0 * r * r) / R, 0.45);
                // The exact one-pole coefficient: below 1 at every rate, so the filter
                // stays stable where the linear 2 pi fc would pass 2 (rates below ~29 kHz).
                const double coefficient = 1.0 - std::exp (-twoPi * cutoff);
                filtered += coefficient * (noise (random) - filtered);
                double v = (0.3 * std::sin (twoPi * phase) + 0.9 * filtered) * (0.15 + 0.55 * r);
                if ((1.0 - r) / 0.01 < 1.0)
                    v *= (1.0 - r) / 0.01;
                x[i] = (float) v;
            }
            break;
        }
        case BuiltInSound::noise:
        {
            x.assign ((size_t) (1.6 * R), 0.0f);
            const double N = (double) x.size();
            double low = 0.0, band = 0.0;
            for (size_t i = 0; i < x.size(); ++i)
            {
                // Sweeps from 300 Hz up to 9000 Hz and back. The cap at R / 6 holds k at 2 sin(pi
                // / 6) = 1 or less, where the filter below is stable; at 44.1 kHz it flattens the
                // top of the sweep at 7350 Hz.
                const double centre = std::min (R / 6.0, 300.0 * std::pow (30.0, 0.5 - 0.5 * std::cos (twoPi * (double) i / N)));
                const double k = 2.0 * std::sin (juce::MathConstants<double>::pi * centre / R);
                // A state-variable filter: band must use the low value just updated, as the
                // stability for k up to 1 depends on this order.
                low += k * band;
                band += k * (noise (random) - low - 0.5 * band);
                x[i] = (float) (0.5 * band);
            }
            break;
        }
        case BuiltInSound::boom:
        {
            x.assign ((size_t) (1.4 * R), 0.0f);
            double phase = 0.0;
            for (size_t i = 0; i < x.size(); ++i)
            {
                const double t = (double) i / R;
                // The pitch drops from 90 Hz towards 35 Hz.
                phase += (35.0 + 55.0 * std::exp (-3.0 * t)) / R;
                // tanh flattens the sine and so adds harmonics. The decay still leaves about a
                // tenth of the level after 1.4 s, which the fade in finish closes.
                double v = 0.75 * std::tanh (1.8 * std::sin (twoPi * phase)) * std::exp (-1.6 * t);
                if (i < 64)
                    v *= (double) i / 64.0;
                x[i] = (float) v;
            }
            break;
        }
    }
    // Must come before finish: one infinite sample would make its gain 0 and silence the whole
    // sound.
    for (auto& v : x)
        if (! std::isfinite (v))
            v = 0.0f;
    finish (x, R);
    return x;
}
}
