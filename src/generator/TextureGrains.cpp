/*
 * Lays out the grains of a texture by walking through its length and drawing duration, read
 * position, pitch, pan and gain for each grain in turn.
 */
#include "generator/TextureGrains.h"
#include "generator/GenModel.h"

namespace ombrex::gen
{
std::vector<Grain> grainPlan (const TextureSettings& settings)
{
    std::vector<Grain> plan;
    const double g = juce::jlimit (0.01, 0.5, settings.grainLength);
    const double r = juce::jlimit (1.0, 100.0, settings.grainsPerSecond);
    const double wd = juce::jlimit (0.0, 1.0, settings.width);
    if (! (settings.length > 0))
        return plan;

    Rng rng ((uint64_t) settings.seed);
    for (double t = 0; t < settings.length;)
    {
        double d = (0.75 + 0.5 * rng.uniform()) * g;
        const double p = juce::jlimit (0.0, 1.0, settings.position + settings.spray * 0.5 * (2.0 * rng.uniform() - 1.0));
        // Without a pitch range no draw is made here, so the later values of the same seed shift.
        const double q = settings.pitchRange > 0 ? settings.pitchRange * (2.0 * rng.uniform() - 1.0) : 0.0;
        const double s = (2.0 * rng.uniform() - 1.0) * wd;
        const double k = 0.6 + 0.4 * rng.uniform();
        if (t + d > settings.length)
            d = settings.length - t;
        if (d > 0.005)
            plan.push_back ({ t, p, d, q, s, k });
        // At 20 grains per second the gap is 25 to 75 ms, whether or not the grain was kept.
        t += (0.5 + rng.uniform()) / r;
    }
    return plan;
}
}
