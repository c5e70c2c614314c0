/*
 * Makes altered copies of the bank, one for each variation. variationsMode works out the drum role
 * of the pads and lets varyPad change each unlocked pad with a sound: first pitches, then single
 * hits, then a shift, then a closing fill. The order matters, as the fill must land after the
 * shift to stay on the last steps.
 */
#include "generator/DrumRoles.h"
#include "generator/GenModes.h"

namespace ombrex::gen
{
namespace
{
// The lock is reset with the hit, so a later hit on this step does not inherit its pitch or
// ratchet.
void removeHit (sampler::Bank& bank, int pad, int step) noexcept
{
    bank.steps[(size_t) pad][(size_t) step] = 0;
    bank.locks[(size_t) pad][(size_t) step] = sampler::StepLock();
}

void varyPad (sampler::Bank& copy, int j, Role role, double amt, bool lastVariation, Rng& rng)
{
    auto& row = copy.steps[(size_t) j];
    auto& locks = copy.locks[(size_t) j];
    const int length = patternLength (copy);

    bool melodic = false;
    int first = -1;
    for (int s = 0; s < length; ++s)
        if (row[(size_t) s] != 0)
        {
            if (first < 0)
                first = s;
            melodic = melodic || locks[(size_t) s].pitch != 0;
        }

    if (melodic && rng.chance (0.3 + 0.4 * amt))
    {
        // first is valid here, because melodic can only be true once a hit was found. Mirroring
        // around 0 turns 5 into -5; the other case moves the line up by 2.
        const int f = locks[(size_t) first].pitch;
        const bool mirror = rng.uniform() < 0.5;
        for (int s = 0; s < length; ++s)
            if (row[(size_t) s] != 0)
            {
                const int p = locks[(size_t) s].pitch;
                locks[(size_t) s].pitch = foldOctave (mirror ? 2 * f - p : p + 2);
            }
    }

    for (int s = 0; s < length; ++s)
    {
        const bool on = row[(size_t) s] != 0;
        // These steps carry the beat and are left alone: the kick on each bar's first step, snare
        // and clap on steps 4 and 12.
        if ((role == Role::kick && s % 16 == 0) || ((role == Role::snare || role == Role::clap) && s % 8 == 4))
            continue;
        if (on)
        {
            if (rng.chance (0.22 * amt))
                removeHit (copy, j, s);
        }
        else if (s % 2 == 1 && (role == Role::kick || role == Role::hat || role == Role::perc))
        {
            if (rng.chance ((role == Role::kick ? 0.06 : 0.14) * amt))
                row[(size_t) s] = (uint8_t) (70 + rng.belowInt (30));
        }
    }

    if ((role == Role::hat || role == Role::perc) && rng.chance (0.25 * amt) && length > 1)
    {
        // One step later, the last step wrapping to the first; the locks stay put.
        const auto last = row[(size_t) (length - 1)];
        for (int s = length - 1; s > 0; --s)
            row[(size_t) s] = row[(size_t) (s - 1)];
        row[0] = last;
    }

    if (lastVariation && (role == Role::snare || role == Role::clap))
    {
        static constexpr int fill[3] = { 80, 96, 112 };
        // In a 16-step pattern the rising fill lands on steps 13, 14 and 15, replacing what is
        // there; shorter patterns skip the negative steps.
        for (int i = 0; i < 3; ++i)
        {
            const int s = length - 3 + i;
            if (s >= 0)
                row[(size_t) s] = (uint8_t) juce::jlimit (1, 127, fill[i]);
        }
        if (amt > 0.6 && length > 0)
            locks[(size_t) (length - 1)].ratchet = 2;
    }
}
}

void variationsMode (sampler::Bank& bank, const Settings& settings, Rng& rng, Result& result)
{
    const double amt = juce::jlimit (0.0, 1.0, settings.amount);
    const int count = juce::jlimit (1, 3, settings.variations);
    for (int v = 0; v < count; ++v)
    {
        // Each variation starts from the untouched bank, not from the previous one, so changes do
        // not pile up; the shared random source makes them differ.
        auto copy = bank;
        const auto roles = drumRoles (copy, settings.roles);
        for (int j = 0; j < sampler::padsPerBank; ++j)
            if (hasSound (copy.pads[(size_t) j]) && ! isLocked (settings, j))
                varyPad (copy, j, roles[(size_t) j], amt, v == count - 1, rng);
        result.banks.push_back (std::move (copy));
    }
    result.summary = juce::String (count) + (count == 1 ? " variation" : " variations");
}
}
