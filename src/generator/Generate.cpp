/*
 * Runs one generation: generate copies the chosen bank into the result, seeds one random source
 * and hands both to the chosen mode, which edits the copy in place. Two of the modes, pulses and
 * vocal chops, are here as well; both take their pads from freePads, clear those rows and write
 * new velocities. All draws come from the one source in a fixed order, so adding, dropping or
 * moving a draw changes the pattern a given seed yields.
 */
#include "generator/Generate.h"
#include "generator/GenModes.h"

namespace ombrex::gen
{
Result generate (const sampler::Kit& kit, int bankIndex, const Settings& settings)
{
    Result result;
    if (bankIndex < 0 || bankIndex >= (int) kit.banks.size())
        return result;

    result.bank = kit.banks[(size_t) bankIndex];
    // The mode joins the seed so that each mode starts its own sequence.
    Rng rng ((((uint64_t) settings.seed) << 8) ^ (uint64_t) (int64_t) (int) settings.mode);

    switch (settings.mode)
    {
        case Mode::drums:
            drumsMode (result.bank, settings, rng, result);
            break;
        case Mode::pulses:
            pulsesMode (result.bank, settings, rng, result);
            break;
        case Mode::melody:
            melodyMode (result.bank, settings, rng, result);
            break;
        case Mode::chords:
            chordsMode (result.bank, settings, rng, result);
            break;
        case Mode::variations:
            variationsMode (result.bank, settings, rng, result);
            break;
        case Mode::vox:
            voxChops (result.bank, settings, rng, result);
            break;
        case Mode::rebound:
        case Mode::texture:
        default:
            break;
    }

    // Counted from the finished banks, so hits in rows the mode left alone count too. After a
    // variations run the sum takes in the unchanged bank plus its copies.
    result.hits = countHits (result.bank);
    for (const auto& b : result.banks)
        result.hits += countHits (b);
    return result;
}

namespace
{
/// Pads with a sound that are not locked, in pad order, at most `limit`.
std::vector<int> freePads (const sampler::Bank& bank, const Settings& settings, int limit)
{
    std::vector<int> pads;
    for (int p = 0; p < sampler::padsPerBank && (int) pads.size() < limit; ++p)
        if (hasSound (bank.pads[(size_t) p]) && ! isLocked (settings, p))
            pads.push_back (p);
    return pads;
}
}

void pulsesMode (sampler::Bank& bank, const Settings& settings, Rng& rng, Result& result)
{
    // No length may exceed 16, the size of the cells array below, and the mask 7 needs exactly
    // eight entries.
    static constexpr int lengths[8] = { 16, 12, 8, 6, 5, 7, 10, 9 };
    const auto pads = freePads (bank, settings, juce::jlimit (2, 6, settings.pulsePads));
    const int steps = patternLength (bank);

    for (size_t i = 0; i < pads.size(); ++i)
    {
        const int p = pads[i];
        clearRow (bank, p);
        const int cycle = i == 0 ? 16 : lengths[rng.next() & 7];
        // Density 0.5 on a cycle of 16 gives k = 6, and the random bit makes it 6 or 7. The clamp
        // then leaves at least one hit and one gap.
        const int k = roundHalfAway ((0.45 * settings.density + 0.15) * cycle);
        int h = k + (int) (rng.next() & 1);
        h = h <= 0 ? 1 : std::min (h, cycle - 1);
        const int rotation = rng.belowInt (cycle);

        std::array<bool, 16> cells {};
        // Spreads h hits evenly over the cycle: with cycle 8 and h = 3 the test holds at m = 0, 3
        // and 6. The rotation then turns that ring to a random start.
        for (int m = 0; m < cycle; ++m)
            if ((m * h) % cycle < h)
                cells[(size_t) ((rotation + m) % cycle)] = true;

        for (int s = 0; s < steps; ++s)
            if (cells[(size_t) (s % cycle)])
                bank.steps[(size_t) p][(size_t) s] = (uint8_t) (88 + rng.belowInt (9) + (s % cycle == 0 ? 20 : 0));
        result.written = true;
    }
    result.summary = "Pulses on " + juce::String ((int) pads.size()) + " pads";
}

void voxChops (sampler::Bank& bank, const Settings& settings, Rng& rng, Result& result)
{
    const auto pads = freePads (bank, settings, juce::jlimit (2, 16, settings.chopPads));
    if (pads.empty())
    {
        result.summary = "Chop a vocal onto the pads first";
        return;
    }
    for (int p : pads)
        clearRow (bank, p);

    const int n = (int) pads.size();
    const int mainPad = pads[(size_t) rng.belowInt (n)];
    const double c = settings.complexity;
    for (int o = 0; o < patternLength (bank); ++o)
    {
        // At density 0.5 the factor below is 1, so a beat fires with 0.55, the step halfway
        // between beats with 0.35 and an odd step with 0.3 to 0.5, rising with complexity.
        const double w = o % 4 == 0 ? 0.55 : (o % 2 == 1 ? 0.3 + 0.2 * c : 0.35);
        if (! rng.chance ((0.45 + 1.1 * settings.density) * w))
            continue;

        int pad = 0, base = 0;
        if (o % 8 == 0 && rng.chance (0.6))
        {
            pad = mainPad;
            base = 110;
        }
        else
        {
            pad = pads[(size_t) rng.belowInt (n)];
            base = o % 4 == 0 ? 110 : 90;
        }
        bank.steps[(size_t) pad][(size_t) o] = (uint8_t) (base - 4 + rng.belowInt (9));
        if (rng.chance (0.2 * c))
            bank.locks[(size_t) pad][(size_t) o].ratchet = 2;
    }
    result.written = true;
    result.summary = "Vocal chops over " + juce::String (n) + " pads";
}
}
