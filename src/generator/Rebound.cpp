/*
 * Simulates the bouncing balls and records their strikes as a pattern. Each step call moves the
 * balls by 1/240 s and reports strikes as a zone and a strength. captureRebound runs its own copy
 * ahead, keeps the strongest strike per step and pad, drops the weakest share and turns what is
 * left into velocities. In notes mode the zone sets the pitch on one pad; otherwise it chooses the
 * pad.
 */
#include "generator/Rebound.h"
#include <cmath>

namespace ombrex::gen
{
namespace
{
constexpr double wallLow = 0.025, wallHigh = 0.975, minBounce = 0.4, restitution = 0.96;

/// The velocity across a struck wall after the bounce: reversed and damped, but never
/// slower than minBounce, so a ball keeps hopping instead of coming to rest.
double bounce (double v, double awaySign) noexcept
{
    // A ball hitting the left wall at -1 leaves at 0.96; at -0.2 the damped 0.192 is below
    // minBounce, so it leaves at 0.4.
    const double w = -restitution * v;
    return std::abs (w) < minBounce ? awaySign * minBounce : w;
}
}

void Rebound::addBall (Rng& rng)
{
    Ball ball;
    ball.x = 0.2 + 0.6 * rng.uniform();
    ball.y = 0.15 + 0.4 * rng.uniform();
    const double theta = 2.0 * juce::MathConstants<double>::pi * rng.uniform();
    ball.vx = speedScale() * std::cos (theta);
    ball.vy = speedScale() * std::sin (theta);
    balls.push_back (ball);
}

int Rebound::zoneAt (double fraction) const noexcept
{
    const int n = zoneCount();
    // The limit matters at fraction 1, which would otherwise give n, one past the last zone.
    return juce::jlimit (0, n - 1, (int) (n * fraction));
}

void Rebound::step (std::vector<ReboundHit>& hits)
{
    const double s = speedScale();
    const double gx = 3.0 * gravity * std::sin (angle), gy = 3.0 * gravity * std::cos (angle);
    // Full strength is reached at 1.2 times the speed scale: at speed 0.5 the scale is 1, so a
    // strike at 0.6 counts as 0.5.
    auto strengthOf = [s] (double v) { return juce::jlimit (0.0, 1.0, std::abs (v) / (1.2 * s)); };

    for (auto& b : balls)
    {
        b.vx += gx / 240.0;
        b.vy += gy / 240.0;
        b.x += b.vx / 240.0;
        b.y += b.vy / 240.0;

        if (b.x < wallLow)
        {
            const double before = b.vx;
            b.x = wallLow;
            b.vx = bounce (before, 1.0);
            // The perimeter runs clockwise as a fraction, a quarter per side: top x / 4, right (1
            // + y) / 4, bottom (3 - x) / 4, left (4 - y) / 4. The fixed values at the corners make
            // both walls report the same place. At the top-left, 0.00625 is 0.025 / 4, the top
            // wall's own value; the plain formula would give 0.99375, the last zone instead of the
            // first.
            const double f = b.y <= 0.025000001 ? 0.00625 : b.y >= 0.974999999 ? 0.74375 : (4.0 - b.y) / 4.0;
            hits.push_back ({ zoneAt (f), strengthOf (before) });
        }
        else if (b.x > wallHigh)
        {
            const double before = b.vx;
            b.x = wallHigh;
            b.vx = bounce (before, -1.0);
            const double f = b.y <= 0.025000001 ? 0.24375 : (1.0 + b.y) / 4.0;
            hits.push_back ({ zoneAt (f), strengthOf (before) });
        }

        // Tested separately from the side walls, so a ball in a corner yields two hits in one
        // step. b.x has already been brought back inside by now.
        if (b.y < wallLow)
        {
            const double before = b.vy;
            b.y = wallLow;
            b.vy = bounce (before, 1.0);
            hits.push_back ({ zoneAt (b.x / 4.0), strengthOf (before) });
        }
        else if (b.y > wallHigh)
        {
            const double before = b.vy;
            b.y = wallHigh;
            b.vy = bounce (before, -1.0);
            const double f = b.x >= 0.974999999 ? 0.49375 : (3.0 - b.x) / 4.0;
            hits.push_back ({ zoneAt (f), strengthOf (before) });
        }

        // Gravity keeps adding speed, so it is capped here; scaling both parts by the same factor
        // keeps the direction.
        const double v = std::hypot (b.vx, b.vy), limit = 2.2 * s;
        if (v > limit)
        {
            b.vx *= limit / v;
            b.vy *= limit / v;
        }
    }
}

Result captureRebound (Rebound rebound, const sampler::Kit& kit, int bankIndex, const Settings& settings, int steps,
                       double stepSeconds, double thinOut)
{
    Result result;
    if (bankIndex < 0 || bankIndex >= (int) kit.banks.size())
        return result;
    result.bank = kit.banks[(size_t) bankIndex];
    auto& bank = result.bank;
    // The inner max keeps the upper bound from falling below the lower one when the pattern length
    // is 0.
    const int n = juce::jlimit (1, std::max (1, patternLength (bank)), steps);

    std::vector<int> targets;
    if (rebound.notes)
    {
        const int p = settings.pad;
        if (p >= 0 && p < sampler::padsPerBank && hasSound (bank.pads[(size_t) p]) && ! isLocked (settings, p))
            targets.push_back (p);
    }
    else
    {
        for (int p = 0; p < sampler::padsPerBank; ++p)
            if (hasSound (bank.pads[(size_t) p]) && ! isLocked (settings, p))
                targets.push_back (p);
    }
    if (targets.empty())
    {
        result.summary = "Rebound needs a pad with a sound";
        return result;
    }
    for (int p : targets)
        clearRow (bank, p);

    struct Slot
    {
        double strength = 0;
        int zone = 0;
    };
    std::vector<std::array<Slot, sampler::padsPerBank>> slots ((size_t) n);
    // A step of 0.125 s takes 30 simulation steps; even a tiny duration takes one.
    const int subSteps = std::max (1, roundHalfAway (stepSeconds * 240.0));
    std::vector<ReboundHit> hits;
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < subSteps; ++k)
        {
            hits.clear();
            rebound.step (hits);
            for (const auto& hit : hits)
            {
                // Zones wrap around the pads: with 5 targets, zone 6 plays targets[1]. The early
                // return above keeps the divisor from being 0.
                const int pad = rebound.notes ? targets[0] : targets[(size_t) hit.zone % targets.size()];
                auto& slot = slots[(size_t) j][(size_t) pad];
                if (hit.strength > slot.strength)
                    slot = { hit.strength, hit.zone };
            }
        }

    std::vector<double> strengths;
    for (const auto& row : slots)
        for (const auto& slot : row)
            if (slot.strength > 0)
                strengths.push_back (slot.strength);
    double threshold = 0;
    if (! strengths.empty() && thinOut > 0)
    {
        std::sort (strengths.begin(), strengths.end());
        const double t = std::min (thinOut, 1.0);
        const size_t count = strengths.size();
        // With ten strikes and thinOut 0.5 the threshold is the sixth weakest, so up to five are
        // dropped. Strikes equal to it stay, and at 1 the strongest still survives.
        threshold = strengths[std::min (count - 1, (size_t) (count * t))];
    }

    for (int j = 0; j < n; ++j)
        for (int pad = 0; pad < sampler::padsPerBank; ++pad)
        {
            const auto& slot = slots[(size_t) j][(size_t) pad];
            if (slot.strength <= 0 || slot.strength < threshold)
                continue;
            // Maps strength to 50..127, so 0.5 gives 88.5 and is rounded to 89.
            bank.steps[(size_t) pad][(size_t) j] = (uint8_t) juce::jlimit (1, 127, roundHalfAway (slot.strength * 77.0 + 50.0));
            if (rebound.notes)
            {
                int pitch = degreeSemitones (settings.scale, slot.zone);
                while (pitch > 12)
                    pitch -= 12;
                bank.locks[(size_t) pad][(size_t) j].pitch = pitch;
            }
            ++result.hits;
        }

    result.written = result.hits > 0;
    result.summary = "Rebound: " + juce::String (result.hits) + " hits over " + juce::String (n) + " steps";
    return result;
}
}
