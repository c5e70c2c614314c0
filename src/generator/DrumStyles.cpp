/*
 * Writes a drum pattern into a bank from fixed style tables, varied by density, complexity and
 * seeded draws. drumsMode gives the pads their roles, looks up each role's row in the style's
 * table and has writeDrumPad repeat its sixteen steps over the pattern length. One random source
 * runs through the pads in index order, so the order and number of draws are part of the result:
 * an added or dropped draw changes every later one.
 */
#include "generator/DrumRoles.h"
#include "generator/GenModes.h"

namespace ombrex::gen
{
// The tables are static, so the returned reference stays valid. A value outside the enum gets the
// boom bap table.
const StyleTable& table (DrumStyle style)
{
    // A row is a role, sixteen steps and a base velocity. In the steps, x is a hit, 0 is none and
    // a digit from 1 to 9 is a chance that grows with density.
    static const StyleTable boomBap {
        { Role::kick, "x000000x00x00300", 118 },   { Role::snare, "0000x0000000x000", 112 },
        { Role::clap, "0000x0000000x000", 90 },    { Role::hat, "x0x0x0x0x0x0x0x0", 92 },
        { Role::openHat, "0000000000000030", 80 }, { Role::perc, "0000003000000030", 80 },
    };
    static const StyleTable house {
        { Role::kick, "x000x000x000x000", 120 },   { Role::snare, "0000x0000000x000", 96 },
        { Role::clap, "0000x0000000x000", 108 },   { Role::hat, "5050505050505050", 78 },
        { Role::openHat, "00x000x000x000x0", 96 }, { Role::perc, "0003000300030030", 82 },
    };
    static const StyleTable trap {
        { Role::kick, "x000000x00x00030", 120 },   { Role::snare, "00000000x0000000", 116 },
        { Role::clap, "00000000x0000000", 100 },   { Role::hat, "xxxxxxxxxxxxxxxx", 86 },
        { Role::openHat, "0000000000000300", 80 }, { Role::perc, "0000000000300000", 80 },
    };
    static const StyleTable drill {
        { Role::kick, "x00000x000x00300", 120 },   { Role::snare, "000000x00000000x", 114 },
        { Role::clap, "000000x000000000", 96 },    { Role::hat, "x00x00x0x00x00x0", 88 },
        { Role::openHat, "0000000000000000", 80 }, { Role::perc, "0030000000300000", 80 },
    };
    static const StyleTable dnb {
        { Role::kick, "x000000000x00000", 120 },   { Role::snare, "0000x0000000x000", 118 },
        { Role::clap, "0000x00000000000", 90 },    { Role::hat, "x0x0x0x0x0x0x0x0", 86 },
        { Role::openHat, "0000000300000000", 82 }, { Role::perc, "0000000000000030", 80 },
    };
    static const StyleTable lofi {
        { Role::kick, "x0000000x0300000", 104 },   { Role::snare, "0000x0000000x000", 96 },
        { Role::clap, "0000000000000000", 80 },    { Role::hat, "x0x0x0x0x0x0x0x0", 74 },
        { Role::openHat, "0000000000000030", 70 }, { Role::perc, "0000000300000000", 70 },
    };
    static const StyleTable reggaeton {
        { Role::kick, "x000x000x000x000", 118 },   { Role::snare, "000x00x0000x00x0", 108 },
        { Role::clap, "000x00x0000x00x0", 92 },    { Role::hat, "x0x0x0x0x0x0x0x0", 84 },
        { Role::openHat, "0000000000000000", 80 }, { Role::perc, "0030003000300030", 80 },
    };
    static const StyleTable afrobeats {
        { Role::kick, "x00000x000x00000", 116 },   { Role::snare, "0000000x0000x000", 100 },
        { Role::clap, "0000x0000000x000", 96 },    { Role::hat, "x0xxx0xxx0xxx0xx", 80 },
        { Role::openHat, "0000000000000000", 80 }, { Role::perc, "00x00x0000x00x00", 90 },
    };
    switch (style)
    {
        case DrumStyle::house:
            return house;
        case DrumStyle::trap:
            return trap;
        case DrumStyle::drill:
            return drill;
        case DrumStyle::dnb:
            return dnb;
        case DrumStyle::lofi:
            return lofi;
        case DrumStyle::reggaeton:
            return reggaeton;
        case DrumStyle::afrobeats:
            return afrobeats;
        case DrumStyle::boombap:
        default:
            return boomBap;
    }
}

namespace
{
void writeDrumPad (sampler::Bank& bank, int p, const StyleRow& row, const Settings& settings, Rng& rng)
{
    // The loop below stores only hits, so the old velocities and step locks have to go first.
    clearRow (bank, p);
    auto& velocities = bank.steps[(size_t) p];
    auto& locks = bank.locks[(size_t) p];
    const int length = patternLength (bank);
    const double d = settings.density, c = settings.complexity;
    const Role r = row.role;
    // A fill takes the last four steps, and only in patterns of at least 32 steps with complexity
    // from 0.5.
    const bool fillMode = length >= 32 && c >= 0.5;

    for (int j = 0; j < length; ++j)
    {
        const char s = row.pattern[j % 16];
        const bool inFill = fillMode && j >= length - 4;
        // Rises by 14 a step towards the end: with 32 steps, steps 28 to 31 get 70, 84, 98 and
        // 112. Outside the fill the value is not used.
        const int fillVelocity = 126 - 14 * (length - j);
        int v = row.velocity;
        bool hit = false, fromPattern = false;
        bool hatThinned = false;

        if (s == 'x')
        {
            // At low density a hat keeps only the table hits that fall on every fourth step. Their
            // accent is added here, and hatThinned keeps the later accent code from adding it
            // again.
            if (r == Role::hat && d < 0.25)
            {
                if (j % 4 == 0)
                {
                    hit = fromPattern = hatThinned = true;
                    v = row.velocity + 12;
                }
                else
                    continue; // the other steps of a thinned hat draw nothing
            }
            else
                hit = fromPattern = true;
        }
        else if (s >= '1' && s <= '9')
        {
            const double u = rng.uniform();
            // Density scales the digit's chance by 0.4 to 1.6: a 3 hits with probability 0.12 at
            // density 0, 0.3 at 0.5 and 0.48 at 1.
            hit = fromPattern = (s - '0') / 10.0 * (1.2 * d + 0.4) > u;
        }

        // Steps the table left silent, including digits that lost their draw, may still gain a
        // hit. Hats and open hats have no branch here and stay silent.
        if (! hit)
        {
            const bool odd = j % 2 == 1;
            if (r == Role::kick || r == Role::perc)
            {
                // The extra hit's chance is at most 0.18, and 0.045 with density and complexity
                // both at 0.5. Even steps draw nothing.
                if (odd)
                    hit = c * d * 0.18 > rng.uniform();
            }
            else if (r == Role::snare)
            {
                bool ghost = false;
                // Odd is tested first, so even steps use no draw. A quiet extra hit gets a
                // velocity of 34 to 51 before the final variation.
                if (odd && 0.22 * c > rng.uniform())
                {
                    ghost = hit = true;
                    locks[(size_t) j].chance = 70;
                    const auto z = rng.next();
                    v = 34 + (int) (z % 18);
                }
                // This comes after the quiet hit so that the fill's velocity wins. Every silent
                // step of the fill becomes a hit.
                if (inFill)
                {
                    hit = true;
                    v = fillVelocity;
                    if (c >= 0.75)
                        locks[(size_t) j].ratchet = 2;
                }
                juce::ignoreUnused (ghost);
            }
            else if (r == Role::clap)
            {
                if (inFill)
                {
                    hit = true;
                    v = fillVelocity;
                }
            }
        }
        else if (fromPattern && ! hatThinned)
        {
            // Hats are accented on every fourth step and softened on odd ones: the trap hat's 86
            // becomes 98, 72, 86, 72 over four steps.
            if (r == Role::hat || r == Role::openHat)
                v = j % 4 == 0 ? v + 12 : (j % 2 == 1 ? v - 14 : v);
            else if ((r == Role::snare || r == Role::clap) && inFill)
            {
                // Table hits inside the fill join the ramp too: at step 28 of 32 the boom bap
                // snare plays from 70, not 112.
                v = fillVelocity;
                if (r == Role::snare && c >= 0.75)
                    locks[(size_t) j].ratchet = 2;
            }
        }

        if (! hit)
            continue;
        const auto z = rng.next();
        // Each hit varies by -4 to 4. The lower limit of 1 matters because a velocity of 0 means
        // the step is off.
        velocities[(size_t) j] = (uint8_t) juce::jlimit (1, 127, v + (int) (z % 9) - 4);
        if (r == Role::hat && c > 0.6 && j % 2 == 1 && rng.uniform() < 0.25)
            locks[(size_t) j].chance = 80;
    }
}
}

void drumsMode (sampler::Bank& bank, const Settings& settings, Rng& rng, Result& result)
{
    const auto roles = drumRoles (bank, settings.roles);
    const auto& rows = table (settings.style);
    int written = 0;
    for (int p = 0; p < sampler::padsPerBank; ++p)
    {
        // Skipped pads keep their rows and draw nothing, so locking a pad also changes what the
        // pads after it draw.
        if (! hasSound (bank.pads[(size_t) p]) || isLocked (settings, p) || roles[(size_t) p] == Role::none)
            continue;
        // Pads that share a role share a row, but each makes its own draws.
        const auto row = std::find_if (rows.begin(), rows.end(), [&] (const StyleRow& r) { return r.role == roles[(size_t) p]; });
        if (row == rows.end())
            continue;
        writeDrumPad (bank, p, *row, settings, rng);
        // Counts rows written, not hits: the drill open hat's row has no hits, yet its pad counts
        // as a sound.
        ++written;
    }
    result.written = written > 0;
    result.summary = styleCaption (settings.style) + ", " + juce::String (bank.length) + " steps, " + juce::String (written)
        + (written == 1 ? " sound" : " sounds");
}
}
