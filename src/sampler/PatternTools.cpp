/*
 * Edits a bank's step rows in place. Quantise, shift and reverse each supply a rule from old step
 * to new step, and moveRow collects a row, clears it and puts the hits back through that rule.
 * Quantise, reverse and placeAt work on fractional positions, which are wrapped into the pattern
 * and then split into a step and a nudge. The other edits write slots directly, as no hit has to
 * compete for a place. A velocity of 0 marks an empty slot throughout.
 */
#include "sampler/PatternTools.h"
#include <algorithm>
#include <cmath>

namespace ombrex::sampler::tools
{
namespace
{
constexpr int ticksPerStep = 24;

/// One step's content while a row is being moved.
struct Hit
{
    uint8_t velocity = 0;
    StepLock lock {};
    KnobLock knobs {};
};

// Clamping keeps step loops inside the arrays and gives the rules a non-zero divisor for their
// modulo, even if the stored length is 0 or too large.
int patternLength (const Bank& bank) noexcept
{
    return std::clamp (bank.length, 1, maxSteps);
}

/// A position in steps, already wrapped into [0, length), as a step and a nudge: a
/// position half-way between two steps goes to the later one with nudge -11.
std::pair<int, int> toStepAndNudge (double position, int length) noexcept
{
    const long ticks = std::lround (ticksPerStep * position);
    // Rounds to the nearest step, so a position late in the last step can yield raw == length; the
    // modulo sends it to step 0 with a negative nudge. With length 16, 15.75 is 378 ticks, raw 16,
    // step 0, nudge -6.
    const long raw = (ticks + ticksPerStep / 2) / ticksPerStep;
    const int step = (int) (raw % length);
    const int nudge = (int) (ticks - ticksPerStep * raw);
    return { step, std::max (nudge, -11) };
}

double wrap (double position, int length) noexcept
{
    double p = std::fmod (position, (double) length);
    if (p < 0.0)
        p += length;
    // fmod of a value just below zero can come back as exactly `length` after the addition.
    return p >= length ? 0.0 : p;
}

void clearRow (Bank& bank, int pad) noexcept
{
    bank.steps[(size_t) pad].fill (0);
    bank.locks[(size_t) pad].fill (StepLock());
    bank.knobs[(size_t) pad].fill (KnobLock());
}

void put (Bank& bank, int pad, int step, const Hit& hit) noexcept
{
    bank.steps[(size_t) pad][(size_t) step] = hit.velocity;
    // An empty slot gets default locks, so no stale lock waits there for a later hit.
    bank.locks[(size_t) pad][(size_t) step] = hit.velocity != 0 ? hit.lock : StepLock();
    bank.knobs[(size_t) pad][(size_t) step] = hit.velocity != 0 ? hit.knobs : KnobLock();
}

/// Gathers the row's hits below the length, clears the row and puts each hit where
/// `rule` sends it; the rule returns the step and may change the hit's nudge.
template <typename Rule>
void moveRow (Bank& bank, int pad, Rule rule) noexcept
{
    const int length = patternLength (bank);
    // The row is copied out first because a rule may target a slot whose own hit has not been
    // moved yet.
    std::array<Hit, maxSteps> hits;
    for (int j = 0; j < length; ++j)
        hits[(size_t) j] = { bank.steps[(size_t) pad][(size_t) j], bank.locks[(size_t) pad][(size_t) j],
                             bank.knobs[(size_t) pad][(size_t) j] };
    clearRow (bank, pad);
    for (int j = 0; j < length; ++j)
    {
        auto hit = hits[(size_t) j];
        if (hit.velocity == 0)
            continue;
        const int step = rule (j, hit, length);
        // A cleared slot holds 0, so the first hit to arrive is stored. The strict comparison,
        // with j ascending, is what lets the earlier step win a tie.
        if (bank.steps[(size_t) pad][(size_t) step] < hit.velocity)
            put (bank, pad, step, hit);
    }
}

template <typename Rule>
void forRows (Bank& bank, unsigned short pads, Rule rule) noexcept
{
    for (int p = 0; p < padsPerBank; ++p)
        if ((pads >> p) & 1u)
            moveRow (bank, p, rule);
}

double positionOf (int step, const Hit& hit) noexcept
{
    return step + hit.lock.nudge / (double) ticksPerStep;
}
}

Grid gridFromIndex (int index) noexcept
{
    return (Grid) std::clamp (index, 0, 5);
}

double spacing (Grid grid) noexcept
{
    switch (grid)
    {
        case Grid::quarter:
            return 4.0;
        case Grid::eighth:
            return 2.0;
        case Grid::sixteenth:
            return 1.0;
        case Grid::thirtySecond:
            return 0.5;
        case Grid::eighthTriplet:
            return 4.0 / 3.0;
        case Grid::sixteenthTriplet:
            return 2.0 / 3.0;
    }
    return 1.0;
}

void quantise (Bank& bank, unsigned short pads, Grid grid) noexcept
{
    const double g = spacing (gridFromIndex ((int) grid));
    forRows (bank, pads, [g] (int j, Hit& hit, int length) {
        // Works on the nudged position, not the bare step. On the eighth-triplet grid an unnudged
        // hit at step 5 gives 5 / (4/3) = 3.75, rounds to point 4 at 5.333, and is stored as step
        // 5, nudge 8.
        const double point = g * std::round (positionOf (j, hit) / g);
        const auto [step, nudge] = toStepAndNudge (wrap (point, length), length);
        hit.lock.nudge = nudge;
        return step;
    });
}

void shift (Bank& bank, unsigned short pads, int steps) noexcept
{
    // The sum is widened so a huge shift cannot overflow, and the second modulo handles negative
    // remainders: steps -3 from step 1 in 16 gives -2, then 14. The nudge stays as it is.
    forRows (bank, pads,
             [steps] (int j, Hit&, int length) { return (int) ((((long long) steps + j) % length + length) % length); });
}

void reverse (Bank& bank, unsigned short pads) noexcept
{
    forRows (bank, pads, [] (int j, Hit& hit, int length) {
        // Mirroring the nudged position also flips the nudge: in 16 steps, step 0 with nudge 5
        // becomes step 15 with nudge -5. A late nudge on the last step gives a negative position,
        // which wrap brings round to step 0.
        const auto [step, nudge] = toStepAndNudge (wrap ((length - 1) - positionOf (j, hit), length), length);
        hit.lock.nudge = nudge;
        return step;
    });
}

std::pair<int, int> placeAt (double position, int length) noexcept
{
    const int l = std::max (1, length);
    if (! std::isfinite (position))
        return { 0, 0 };
    return toStepAndNudge (wrap (position, l), l);
}

bool doubleLength (Bank& bank) noexcept
{
    const int length = patternLength (bank);
    if (length * 2 > maxSteps)
        return false;
    for (int p = 0; p < padsPerBank; ++p)
        for (int j = 0; j < length; ++j)
            put (bank, p, length + j,
                 { bank.steps[(size_t) p][(size_t) j], bank.locks[(size_t) p][(size_t) j], bank.knobs[(size_t) p][(size_t) j] });
    bank.length = length * 2;
    return true;
}

bool halveLength (Bank& bank) noexcept
{
    if (bank.length <= 0 || bank.length > maxSteps || bank.length % 32 != 0)
        return false;
    const int half = bank.length / 2;
    for (int p = 0; p < padsPerBank; ++p)
        for (int j = half; j < maxSteps; ++j)
            put (bank, p, j, {});
    bank.length = half;
    return true;
}

namespace
{
/// The first output of a SplitMix64 generator started at `state`.
uint64_t splitMix (uint64_t state) noexcept
{
    uint64_t z = state + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
}

void humanise (Bank& bank, unsigned short pads, int amount, int bankIndex) noexcept
{
    const int e = std::clamp (amount, 1, 30);
    // The seed fills the upper 32 bits, leaving the lower ones for step and pad, so each draw
    // depends on its place and not on how many hits came before.
    const uint64_t seed = (uint64_t) ((uint32_t) (bankIndex * 131) ^ (uint32_t) amount ^ 0x5EEDu) << 32;
    const int length = patternLength (bank);
    for (int p = 0; p < padsPerBank; ++p)
    {
        if (((pads >> p) & 1u) == 0)
            continue;
        for (int s = 0; s < length; ++s)
        {
            auto& velocity = bank.steps[(size_t) p][(size_t) s];
            if (velocity == 0)
                continue;
            auto& lock = bank.locks[(size_t) p][(size_t) s];
            const auto stepBits = (uint64_t) s << 16;
            if (amount >= 3)
            {
                const int n = e / 3;
                // The pad is left out of this key, so rows share a step's nudge; 1000 keeps it
                // apart from the pad keys below. Amount 10 gives n = 3 and a change of -3..3.
                lock.nudge += (int) (splitMix (seed ^ stepBits ^ 1000u) % (uint64_t) (2 * n + 1)) - n;
            }
            lock.nudge = std::clamp (lock.nudge, -11, 11);
            const int offset = (int) (splitMix (seed ^ (uint64_t) (p + 1) ^ stepBits) % (uint64_t) (2 * e + 1)) - e;
            // The floor of 1 matters: a velocity of 0 would turn the hit into an empty slot.
            velocity = (uint8_t) std::clamp (velocity + offset, 1, 127);
        }
    }
}

void transpose (Bank& bank, unsigned short pads, int semitones) noexcept
{
    const int length = patternLength (bank);
    for (int p = 0; p < padsPerBank; ++p)
        if ((pads >> p) & 1u)
            for (int s = 0; s < length; ++s)
                if (bank.steps[(size_t) p][(size_t) s] != 0)
                {
                    auto& pitch = bank.locks[(size_t) p][(size_t) s].pitch;
                    // Widened so the sum cannot overflow before the clamp. Clamping loses
                    // information: pitch 10 raised by 5 stops at 12, and lowering by 5 then gives
                    // 7.
                    pitch = (int) std::clamp ((long long) pitch + semitones, -12ll, 12ll);
                }
}
}
