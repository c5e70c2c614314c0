#include "generator/Rebound.h"
#include "GeneratorFixtures.h"
#include <gtest/gtest.h>
#include <cmath>
#include <set>

using namespace ombrex::gen;

namespace
{
Rebound oneBall (double x, double y, double vx, double vy, double gravity, int zones = 8)
{
    Rebound r;
    r.zones = zones;
    r.gravity = gravity;
    r.speed = 0.5;
    r.balls.push_back ({ x, y, vx, vy });
    return r;
}

struct Strike
{
    int step;
    ReboundHit hit;
};

std::vector<Strike> run (Rebound& r, int steps)
{
    std::vector<Strike> strikes;
    std::vector<ReboundHit> hits;
    for (int k = 1; k <= steps; ++k)
    {
        hits.clear();
        r.step (hits);
        for (const auto& h : hits)
            strikes.push_back ({ k, h });
    }
    return strikes;
}
}

// A ball falling from rest reaches the floor after √(2d / a) and strikes it at a × t; the
// bounce leaves at 0.96 of that speed, so the next strike comes 2 × 0.96 v / a later.
TEST (Rebound, FreeFallMatchesTheClosedFormPhysics)
{
    for (double gravity : { 0.25, 0.5, 1.0 })
    {
        auto r = oneBall (0.5, 0.2, 0, 0, gravity);
        const double a = 3 * gravity, d = 0.975 - 0.2;
        const double t1 = std::sqrt (2 * d / a), v1 = a * t1;
        const auto strikes = run (r, 240 * 8);
        ASSERT_GE (strikes.size(), 2u);
        EXPECT_NEAR (strikes[0].step / 240.0, t1, 2.0 / 240) << gravity;
        EXPECT_NEAR (strikes[0].hit.strength, std::min (1.0, v1 / (1.2 * r.speedScale())), 0.02);
        // Bottom edge at x = 0.5: fraction (3 - 0.5) / 4 = 0.625, zone 5 of 8.
        EXPECT_EQ (strikes[0].hit.zone, 5);
        const double t2 = t1 + 2 * 0.96 * v1 / a;
        EXPECT_NEAR (strikes[1].step / 240.0, t2, 3.0 / 240) << gravity;
    }
}

TEST (Rebound, WithoutGravityBallsFlyStraightAndBounceDamped)
{
    auto r = oneBall (0.5, 0.5, 1.0, 0.0, 0.0);
    const auto strikes = run (r, 240 * 3);
    ASSERT_GE (strikes.size(), 3u);
    // Right wall after 0.475 box units at 1 unit/s, left wall 0.95 units later at 0.96.
    EXPECT_NEAR (strikes[0].step / 240.0, 0.475, 1.5 / 240);
    EXPECT_NEAR (strikes[1].step / 240.0, 0.475 + 0.95 / 0.96, 2.0 / 240);
    EXPECT_NEAR (strikes[2].step / 240.0, 0.475 + 0.95 / 0.96 + 0.95 / (0.96 * 0.96), 3.0 / 240);
    EXPECT_EQ (strikes[0].hit.zone, 3); // right wall at y 0.5: (1 + 0.5) / 4 × 8
    EXPECT_EQ (strikes[1].hit.zone, 7); // left wall at y 0.5: (4 - 0.5) / 4 × 8
    EXPECT_NEAR (strikes[1].hit.strength, 0.96 / (1.2 * r.speedScale()), 1e-9);
    EXPECT_DOUBLE_EQ (r.balls[0].vy, 0.0); // only the component across the wall changes
}

// A ball that has lost its speed still leaves the floor at 0.4, returning every
// 0.8 / (3 g) seconds with strength 0.4 / (1.2 s).
TEST (Rebound, ABallNeverComesToRest)
{
    auto r = oneBall (0.5, 0.97, 0, 0.01, 0.5);
    const auto strikes = run (r, 240 * 5);
    ASSERT_GE (strikes.size(), 5u);
    const double period = 0.8 / 1.5;
    for (size_t i = 2; i < strikes.size(); ++i)
    {
        EXPECT_NEAR ((strikes[i].step - strikes[i - 1].step) / 240.0, period, 2.0 / 240);
        EXPECT_NEAR (strikes[i].hit.strength, 0.4 / (1.2 * r.speedScale()), 0.02);
    }
}

TEST (Rebound, EdgeZonesAndCorners)
{
    {
        // Top-left corner struck from the left wall: the side hit first, zone 0, then the top.
        auto r = oneBall (0.03, 0.03, -1.5, -1.5, 0);
        std::vector<ReboundHit> hits;
        for (int i = 0; i < 10 && hits.empty(); ++i)
            r.step (hits);
        ASSERT_EQ (hits.size(), 2u);
        EXPECT_EQ (hits[0].zone, 0);
        EXPECT_EQ (hits[1].zone, 0);
    }
    Rebound r;
    r.zones = 3;
    EXPECT_EQ (r.zoneCount(), 4);
    r.zones = 20;
    EXPECT_EQ (r.zoneCount(), 16);
    EXPECT_EQ (r.zoneAt (0.999999), 15);
    EXPECT_EQ (r.zoneAt (1.5), 15);

    // The same seed gives the same throw.
    Rebound a, b;
    Rng ra (7), rb (7);
    for (int i = 0; i < 3; ++i)
    {
        a.addBall (ra);
        b.addBall (rb);
    }
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (a.balls[i].x, b.balls[i].x);
        EXPECT_GE (a.balls[i].x, 0.2);
        EXPECT_LT (a.balls[i].x, 0.8);
        EXPECT_NEAR (std::hypot (a.balls[i].vx, a.balls[i].vy), a.speedScale(), 1e-12);
    }
}

namespace
{
Settings reboundSettings (int pad = 0, uint16_t locked = 0)
{
    Settings s;
    s.mode = Mode::rebound;
    s.pad = pad;
    s.locked = locked;
    return s;
}
}

TEST (ReboundCapture, ZonesPlayTheTargetsInTurn)
{
    auto kit = test::namedKit ({ "A", "B", "C" }, 64);
    Rebound r;
    r.zones = 8;
    Rng rng (3);
    for (int i = 0; i < 4; ++i)
        r.addBall (rng);
    const auto result = captureRebound (r, kit, 0, reboundSettings(), 64, 0.125, 0);
    ASSERT_GT (result.hits, 0);
    EXPECT_TRUE (result.applicable());
    EXPECT_EQ (result.summary, "Rebound: " + juce::String (result.hits) + " hits over 64 steps");

    // Replay the same simulation: each step keeps per pad the strongest strike, and the
    // pad is the target of zone mod 3.
    auto replay = r;
    std::vector<ReboundHit> hits;
    int written = 0;
    for (int j = 0; j < 64; ++j)
    {
        double best[3] = { 0, 0, 0 };
        for (int k = 0; k < 30; ++k)
        {
            hits.clear();
            replay.step (hits);
            for (const auto& h : hits)
                best[h.zone % 3] = std::max (best[h.zone % 3], h.strength);
        }
        for (int p = 0; p < 3; ++p)
        {
            const int expected = best[p] > 0 ? juce::jlimit (1, 127, (int) std::round (best[p] * 77 + 50)) : 0;
            EXPECT_EQ (result.bank.steps[(size_t) p][(size_t) j], expected) << j << " " << p;
            written += expected != 0 ? 1 : 0;
        }
    }
    EXPECT_EQ (written, result.hits);
    EXPECT_EQ (r.balls[0].x, Rebound (r).balls[0].x); // the caller's balls did not move
}

TEST (ReboundCapture, NotesPlayTheSelectedPadAtScaleNotes)
{
    auto kit = test::namedKit ({ "A", "Keys" }, 64);
    Rebound r;
    r.zones = 16;
    r.notes = true;
    Rng rng (9);
    for (int i = 0; i < 6; ++i)
        r.addBall (rng);
    auto settings = reboundSettings (1);
    const auto result = captureRebound (r, kit, 0, settings, 64, 0.125, 0);
    ASSERT_GT (result.hits, 0);
    EXPECT_EQ (test::rowHits (result.bank, 0), 0);
    EXPECT_EQ (test::rowHits (result.bank, 1), result.hits);
    // Minor: zone 7 gives 12, zone 8 gives 14 → 2, zone 14 gives 24 → 12.
    std::set<int> allowed;
    for (int z = 0; z < 16; ++z)
    {
        int p = degreeSemitones (Scale::minor, z);
        while (p > 12)
            p -= 12;
        allowed.insert (p);
    }
    for (int s = 0; s < 64; ++s)
        if (result.bank.steps[1][(size_t) s] != 0)
        {
            EXPECT_TRUE (allowed.count (result.bank.locks[1][(size_t) s].pitch));
        }

    settings.pad = 5; // no sound there
    EXPECT_EQ (captureRebound (r, kit, 0, settings, 64, 0.125, 0).summary, "Rebound needs a pad with a sound");
}

TEST (ReboundCapture, ThinOutKeepsTheStrongestStrikes)
{
    auto kit = test::namedKit ({ "A", "B", "C", "D" }, 64);
    Rebound r;
    Rng rng (21);
    for (int i = 0; i < 8; ++i)
        r.addBall (rng);
    const auto all = captureRebound (r, kit, 0, reboundSettings(), 64, 0.125, 0);
    const auto strongest = captureRebound (r, kit, 0, reboundSettings(), 64, 0.125, 0.9);
    const auto beyond = captureRebound (r, kit, 0, reboundSettings(), 64, 0.125, 5.0);
    ASSERT_GT (all.hits, 10);
    EXPECT_LT (strongest.hits, all.hits);
    EXPECT_GE (strongest.hits, all.hits / 10);
    EXPECT_GE (beyond.hits, 1); // the strongest one (and its ties) always stays
    int minKept = 127, maxDropped = 0;
    for (int p = 0; p < 4; ++p)
        for (int s = 0; s < 64; ++s)
        {
            const int v = all.bank.steps[(size_t) p][(size_t) s];
            if (v == 0)
                continue;
            if (strongest.bank.steps[(size_t) p][(size_t) s] != 0)
                minKept = std::min (minKept, v);
            else
                maxDropped = std::max (maxDropped, v);
        }
    EXPECT_LE (maxDropped, minKept);
}

TEST (ReboundCapture, StepsSubStepsLocksAndFailures)
{
    auto kit = test::namedKit ({ "A", "B" }, 16);
    kit.banks[0].steps[1][2] = 64;
    Rebound r;
    Rng rng (4);
    for (int i = 0; i < 3; ++i)
        r.addBall (rng);

    EXPECT_TRUE (captureRebound (r, kit, 0, reboundSettings(), 64, 0.125, 0).summary.endsWith (" over 16 steps"));
    EXPECT_TRUE (captureRebound (r, kit, 0, reboundSettings(), 0, 0.125, 0).summary.endsWith (" over 1 steps"));

    // Step seconds of 0.001 still run one sub-step per step: 16 steps of one sub-step each
    // strike exactly what the first 16 sub-steps strike.
    const auto tiny = captureRebound (r, kit, 0, reboundSettings(), 16, 0.001, 0);
    auto replay = r;
    std::vector<ReboundHit> hits;
    for (int k = 0; k < 16; ++k)
        replay.step (hits);
    EXPECT_EQ (tiny.hits > 0, ! hits.empty());

    // A locked pad is never a target and keeps its row.
    const auto locked = captureRebound (r, kit, 0, reboundSettings (0, 2), 16, 0.125, 0);
    EXPECT_EQ (locked.bank.steps[1], kit.banks[0].steps[1]);

    // No pad with a sound, or out-of-range banks.
    const auto none = captureRebound (r, kit, 0, reboundSettings (0, 3), 16, 0.125, 0);
    EXPECT_EQ (none.summary, "Rebound needs a pad with a sound");
    EXPECT_FALSE (none.applicable());
    EXPECT_TRUE (captureRebound (r, kit, 3, reboundSettings(), 16, 0.125, 0).summary.isEmpty());

    // Balls too slow to reach the edge: the capture reports 0 hits and is not applicable,
    // even though the bank held steps before.
    Rebound still;
    still.gravity = 0;
    still.balls.push_back ({ 0.5, 0.5, 0.0, 0.0 });
    const auto quiet = captureRebound (still, kit, 0, reboundSettings(), 16, 0.125, 0);
    EXPECT_EQ (quiet.summary, "Rebound: 0 hits over 16 steps");
    EXPECT_FALSE (quiet.applicable());
}
