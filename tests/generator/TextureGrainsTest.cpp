/*
 * Checks how grainPlan turns a TextureSettings into a list of timed grains. One test pins the plan
 * of the starting values and then the bounds of every grain, one feeds settings outside their
 * ranges, and one shows how a pitch range shifts the random draws. The tests share no state and
 * rely on equal settings giving equal plans.
 */
#include "generator/TextureGrains.h"
#include <gtest/gtest.h>

using namespace ombrex::gen;

TEST (TextureGrains, StartingValuesGiveTheKnownPlan)
{
    TextureSettings settings; // length 4, grain 0.08, 20/s, position 0.5, spray 0.1, seed 1
    const auto plan = grainPlan (settings);
    // At 20 grains a second, 4 s would hold 80 evenly spaced grains; the uneven starts of this
    // seed give 79.
    ASSERT_EQ (plan.size(), 79u);
    EXPECT_EQ (plan[0].start, 0.0);
    EXPECT_NEAR (plan[0].position, 0.524578, 1e-6);
    EXPECT_NEAR (plan[0].length, 0.082662, 1e-6);
    EXPECT_EQ (plan[0].pitch, 0.0);
    EXPECT_NEAR (plan[0].pan, 0.471003, 1e-6);
    EXPECT_NEAR (plan[0].gain, 0.777744, 1e-6);
    EXPECT_NEAR (plan[1].start, 0.047213, 1e-6);
    EXPECT_NEAR (plan.back().start, 3.985289, 1e-6);
    EXPECT_NEAR (plan.back().length, 0.014711, 1e-6);
    // The last grain is cut short to end with the texture: 3.985289 + 0.014711 = 4.
    EXPECT_DOUBLE_EQ (plan.back().start + plan.back().length, 4.0);

    for (size_t i = 0; i < plan.size(); ++i)
    {
        const auto& g = plan[i];
        if (i > 0)
        {
            EXPECT_GT (g.start, plan[i - 1].start);
        }
        EXPECT_LT (g.start, 4.0);
        EXPECT_LE (g.start + g.length, 4.0 + 1e-12);
        EXPECT_GT (g.length, 0.005);
        EXPECT_LE (g.length, 1.25 * 0.08 + 1e-12);
        // Spray is the full width of the spread, so 0.1 reaches 0.05 to either side of 0.5.
        EXPECT_GE (g.position, 0.45);
        EXPECT_LE (g.position, 0.55);
        EXPECT_LE (std::abs (g.pan), 0.5);
        EXPECT_GE (g.gain, 0.6);
        EXPECT_LE (g.gain, 1.0);
    }
    EXPECT_EQ (grainPlan (settings).size(), plan.size());
}

TEST (TextureGrains, SettingsAreClampedAsTheyAreUsed)
{
    TextureSettings s;
    s.length = 0;
    EXPECT_TRUE (grainPlan (s).empty());
    s.length = -3;
    EXPECT_TRUE (grainPlan (s).empty());

    auto same = [] (TextureSettings a, TextureSettings b) {
        const auto pa = grainPlan (a), pb = grainPlan (b);
        if (pa.size() != pb.size())
            return false;
        for (size_t i = 0; i < pa.size(); ++i)
            if (pa[i].start != pb[i].start || pa[i].length != pb[i].length || pa[i].pan != pb[i].pan)
                return false;
        return true;
    };
    TextureSettings base, other;
    base.grainLength = 0.001;
    other.grainLength = 0.01;
    EXPECT_TRUE (same (base, other));
    base.grainLength = other.grainLength = 0.08;
    base.grainsPerSecond = 0;
    other.grainsPerSecond = 1;
    EXPECT_TRUE (same (base, other));
    base.grainsPerSecond = 500;
    other.grainsPerSecond = 100;
    EXPECT_TRUE (same (base, other));
    base.width = 3;
    other.width = 1;
    // Both rates go back to 20 so that only the widths differ, and 3 has to act as 1.
    other.grainsPerSecond = base.grainsPerSecond = 20;
    EXPECT_TRUE (same (base, other));

    TextureSettings mono;
    mono.width = -1;
    mono.spray = 0;
    mono.position = 1.7;
    for (const auto& g : grainPlan (mono))
    {
        EXPECT_EQ (g.pan, 0.0);
        EXPECT_EQ (g.position, 1.0);
    }

    // The upper part of a spread near the end is clamped to 1.
    TextureSettings edge;
    edge.position = 0.95;
    edge.spray = 0.3;
    bool clamped = false;
    for (const auto& g : grainPlan (edge))
    {
        EXPECT_LE (g.position, 1.0);
        EXPECT_GE (g.position, 0.8);
        // The spread reaches 0.95 + 0.15 = 1.1, so some grain must land on exactly 1; the bounds
        // alone would not show that.
        clamped = clamped || g.position == 1.0;
    }
    EXPECT_TRUE (clamped);
}

TEST (TextureGrains, APitchRangeAddsOneDrawPerGrain)
{
    TextureSettings flat, pitched;
    pitched.pitchRange = 0.01;
    const auto a = grainPlan (flat), b = grainPlan (pitched);
    ASSERT_FALSE (b.empty());
    // The added draw comes before the one for the pan, which therefore gets another random number.
    EXPECT_NE (a[0].pan, b[0].pan);
    for (const auto& g : b)
    {
        EXPECT_LE (std::abs (g.pitch), 0.01);
    }
    EXPECT_EQ (a[0].position, b[0].position); // the draws before the transposition are shared
}
