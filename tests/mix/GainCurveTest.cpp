/*
 * Pins the gain shapes used when one track gives way to another. A GainCurve runs over a
 * transition from 0 to 1, a StemAutomation over the bars of a track, and presetCurves() hands out
 * a set of curves per stem for each preset, which curveFor() then looks up. Both shapes keep their
 * points sorted and join them with straight lines, and two points at one position make a step.
 * They differ at the edges: an empty curve gives 1 and an empty lane gives no value, and before
 * its first point a curve holds that point's gain while a lane gives 1.
 */
#include "mix/GainCurve.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace ombrex;

TEST (GainCurve, GainTableIncludingSteps)
{
    struct Case
    {
        const char* name;
        GainCurve curve;
        double x;
        double gain;
    };
    // At a step the later of the two points wins, so cutIn (0.5) is already 1 at exactly 0.5 and
    // cutOut (0.5) already 0. Outside the points the nearest end value holds. For the knee, 0.75
    // lies halfway between 1.0 at 0.5 and 0.0 at 1.0, hence 0.5.
    const Case cases[] = {
        { "empty", GainCurve(), -5.0, 1.0 },
        { "empty", GainCurve(), 0.5, 1.0 },
        { "fadeIn", GainCurve::fadeIn(), 0.25, 0.25 },
        { "fadeIn before", GainCurve::fadeIn(), -1.0, 0.0 },
        { "fadeIn after", GainCurve::fadeIn(), 2.0, 1.0 },
        { "fadeOut", GainCurve::fadeOut(), 0.75, 0.25 },
        { "cutIn", GainCurve::cutIn (0.5), 0.4999, 0.0 },
        { "cutIn at step", GainCurve::cutIn (0.5), 0.5, 1.0 },
        { "cutIn after", GainCurve::cutIn (0.5), 0.75, 1.0 },
        { "cutOut", GainCurve::cutOut (0.5), 0.4999, 1.0 },
        { "cutOut at step", GainCurve::cutOut (0.5), 0.5, 0.0 },
        { "cutIn 0.25 at step", GainCurve::cutIn (0.25), 0.25, 1.0 },
        { "cutIn 0.75", GainCurve::cutIn (0.75), 0.7, 0.0 },
        { "knee", GainCurve ({ { 0.0, 1.0 }, { 0.5, 1.0 }, { 1.0, 0.0 } }), 0.75, 0.5 },
        { "unsorted", GainCurve ({ { 0.8, 0.0 }, { 0.2, 1.0 } }), 0.5, 0.5 },
        { "single", GainCurve ({ { 0.3, 0.4 } }), 0.9, 0.4 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (c.curve.gain (c.x), c.gain) << c.name << " at " << c.x;
}

TEST (GainCurve, ConstructorSortsStablyAndKeepsValues)
{
    // Equal x keep their given order: that order decides the side of the step.
    const GainCurve c ({ { 0.5, 0.2 }, { 0.0, 1.5 }, { 0.5, 0.9 } });
    // The two points at 0.5 were given as 0.2, then 0.9, and must stay so. Swapped, the curve
    // would arrive at 0.9 and leave from 0.2.
    ASSERT_EQ (c.points.size(), 3u);
    EXPECT_EQ (c.points[0], (GainCurve::Point { 0.0, 1.5 })); // not clamped
    EXPECT_EQ (c.points[1], (GainCurve::Point { 0.5, 0.2 }));
    EXPECT_EQ (c.points[2], (GainCurve::Point { 0.5, 0.9 }));

    // A point that is not a number must not break the sort.
    const GainCurve n ({ { 0.7, 0.0 }, { std::nan (""), 0.5 }, { 0.1, 1.0 } });
    // Only the count is checked: NaN has no place in an ordering, so where that point ends up is
    // left open.
    EXPECT_EQ (n.points.size(), 3u);
}

// insert() returns the index of the new point, which the caller needs to go on editing it.
// Position and gain are both limited, unlike in the constructor.
TEST (GainCurve, InsertClampsAndKeepsShape)
{
    auto c = GainCurve::fadeIn();
    // No gain is given, so the point takes the curve's own value there and the shape does not
    // change. Position 0.0 is moved to 0.0001, which keeps the new point between the two end
    // points; fadeIn() is 0.0001 there.
    EXPECT_EQ (c.insert (0.0), 1);
    EXPECT_EQ (c.points[1], (GainCurve::Point { 0.0001, 0.0001 }));

    c = GainCurve::fadeIn();
    EXPECT_EQ (c.insert (1.2, 2.0), 1);
    EXPECT_EQ (c.points[1], (GainCurve::Point { 0.9999, 1.0 }));

    // Inserting at an existing x goes after it (upper-bound insertion).
    c = GainCurve::cutIn (0.5);
    // cutIn (0.5) already has two points at 0.5, at index 1 and 2. The new one goes behind both,
    // to index 3, and its gain of -1 becomes 0.
    EXPECT_EQ (c.insert (0.5, -1.0), 3);
    EXPECT_EQ (c.points[3], (GainCurve::Point { 0.5, 0.0 }));
}

TEST (StemAutomation, GainOfLanes)
{
    // No value, rather than 1, lets a caller tell an undrawn lane from one that is drawn at full
    // level.
    EXPECT_FALSE (StemAutomation().gain (3.0).has_value());

    const StemAutomation lane ({ { 8.0, 0.0 }, { 12.0, 1.0 } });
    // Before the first dot the lane has no effect and gives 1, even though that dot is at 0. The
    // gain therefore jumps at bar 8, then rises: bar 9 is a quarter of the way to 12, so 0.25.
    EXPECT_EQ (lane.gain (7.99), 1.0);
    EXPECT_EQ (lane.gain (8.0), 0.0);
    EXPECT_DOUBLE_EQ (*lane.gain (9.0), 0.25);
    EXPECT_EQ (lane.gain (100.0), 1.0);

    const StemAutomation step ({ { 4.0, 0.2 }, { 4.0, 0.8 }, { 6.0, 0.8 } });
    EXPECT_DOUBLE_EQ (*step.gain (4.0), 0.8);
}

TEST (StemAutomation, ConstructorSortsThenClamps)
{
    // Out-of-range dots are pulled in, not dropped: bar -1 becomes 0, gain 1.7 becomes 1 and gain
    // -0.2 becomes 0.
    const StemAutomation lane ({ { 5.0, 0.5 }, { -1.0, 1.7 }, { 2.0, -0.2 } });
    ASSERT_EQ (lane.points.size(), 3u);
    EXPECT_EQ (lane.points[0], (StemAutomation::Point { 0.0, 1.0 }));
    EXPECT_EQ (lane.points[1], (StemAutomation::Point { 2.0, 0.0 }));
    EXPECT_EQ (lane.points[2], (StemAutomation::Point { 5.0, 0.5 }));

    const auto nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN bar turns into 0 and a NaN gain into 0, so no later reading of the lane meets one.
    const StemAutomation odd ({ { 3.0, nan }, { nan, 0.5 } });
    ASSERT_EQ (odd.points.size(), 2u);
    EXPECT_EQ (odd.points[0], (StemAutomation::Point { 0.0, 0.5 }));
    EXPECT_EQ (odd.points[1], (StemAutomation::Point { 3.0, 0.0 }));
}

TEST (StemAutomation, DrawRemovesDotsInsideTheRadius)
{
    // With a radius of 0.25 around bar 4, the dots at 3.8 and 4.2 are 0.2 away and go. Those at
    // 3.75 and 4.25 lie exactly on the radius and stay. The result is the new dot's index.
    StemAutomation lane ({ { 3.75, 1.0 }, { 3.8, 1.0 }, { 4.2, 1.0 }, { 4.25, 1.0 } });
    EXPECT_EQ (lane.draw (4.0, 0.5, 0.25), 1);
    ASSERT_EQ (lane.points.size(), 3u);
    EXPECT_EQ (lane.points[0].bar, 3.75);
    EXPECT_EQ (lane.points[1], (StemAutomation::Point { 4.0, 0.5 }));
    EXPECT_EQ (lane.points[2].bar, 4.25);

    // Bar -3 and gain 7 are limited to 0 and 1 before the dot is placed, so it becomes the first.
    EXPECT_EQ (lane.draw (-3.0, 7.0, 0.1), 0);
    EXPECT_EQ (lane.points[0], (StemAutomation::Point { 0.0, 1.0 }));
}

TEST (StemAutomation, MoveKeepsOrder)
{
    struct Case
    {
        std::vector<double> bars;
        int index;
        double to;
        double expected;
    };
    // A dot stays at least the gap of 0.25 away from its neighbours. Dot 1 between 4.0 and 5.0 can
    // go no further than 5.0 - 0.25 = 4.75; the first dot stops at bar 0. The last one must stay
    // above 4.3 + 0.25 = 4.55 but has no upper bound, so 9.0 is accepted.
    const Case cases[] = {
        { { 4.0, 4.3, 4.4 }, 1, 4.3, 4.2 }, // bounds 4.25 and 4.15 cross: midpoint
        { { 4.0, 4.3, 5.0 }, 1, 6.0, 4.75 }, { { 4.0, 4.3, 5.0 }, 0, -2.0, 0.0 },
        { { 4.0, 4.3, 5.0 }, 2, 1.0, 4.55 }, // last dot: at least the lower bound
        { { 4.0, 4.3, 5.0 }, 2, 9.0, 9.0 },
    };
    for (const auto& c : cases)
    {
        std::vector<StemAutomation::Point> pts;
        for (auto b : c.bars)
            pts.push_back ({ b, 0.5 });
        StemAutomation lane (pts);
        lane.move (c.index, c.to, 1.4, 0.25);
        EXPECT_NEAR (lane.points[(size_t) c.index].bar, c.expected, 1e-12) << c.index << " to " << c.to;
        // The gain of 1.4 passed to move() is limited to 1, whatever happens to the position.
        EXPECT_EQ (lane.points[(size_t) c.index].gain, 1.0);
    }

    StemAutomation lane ({ { 1.0, 0.5 } });
    // An index past the end or below zero leaves the lane as it is.
    lane.move (3, 2.0, 0.0, 0.25);
    lane.move (-1, 2.0, 0.0, 0.25);
    EXPECT_EQ (lane.points[0], (StemAutomation::Point { 1.0, 0.5 }));
}

TEST (PresetCurves, TableOfEveryPreset)
{
    const auto fo = GainCurve::fadeOut(), fi = GainCurve::fadeIn();
    const auto so = GainCurve::cutOut (0.5), si = GainCurve::cutIn (0.5);
    const GainCurve early ({ { 0.0, 1.0 }, { 0.25, 0.0 }, { 1.0, 0.0 } });
    const GainCurve late ({ { 0.0, 1.0 }, { 0.5, 1.0 }, { 1.0, 0.0 } });
    const auto q = GainCurve::cutIn (0.25), tq = GainCurve::cutIn (0.75);

    struct Row
    {
        TransitionPreset preset;
        GainCurve out[4];
        GainCurve in[4];
    };
    // The four columns follow the order of the stems array below: vocals, drums, bass, other. In
    // vocalOut the old vocals are gone at 0.25 and the new ones enter at 0.75, so the two voices
    // do not overlap. In bassSwap both bass curves switch at 0.5, so one bass gives way to the
    // other at a single point.
    const Row rows[] = {
        { TransitionPreset::blend, { fo, fo, so, fo }, { fi, fi, si, fi } },
        { TransitionPreset::bassSwap, { fo, late, so, fo }, { si, fi, si, fi } },
        { TransitionPreset::vocalOut, { early, fo, so, fo }, { tq, fi, si, fi } },
        { TransitionPreset::drumSwap, { fo, so, so, fo }, { fi, si, si, fi } },
        { TransitionPreset::echoOut, { early, early, early, early }, { q, q, q, q } },
        { TransitionPreset::cut, { so, so, so, so }, { si, si, si, si } },
    };
    const StemKind stems[] = { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other };

    for (const auto& row : rows)
    {
        std::map<StemKind, GainCurve> out, in;
        // An entry that no preset sets: if presetCurves() merely added to the map, the size would
        // be 5.
        out[StemKind::piano] = fi; // cleared first
        presetCurves (row.preset, out, in);
        ASSERT_EQ (out.size(), 4u) << presetRawValue (row.preset);
        ASSERT_EQ (in.size(), 4u) << presetRawValue (row.preset);
        for (int s = 0; s < 4; ++s)
        {
            EXPECT_EQ (out.at (stems[s]), row.out[s]) << presetRawValue (row.preset) << " out " << s;
            EXPECT_EQ (in.at (stems[s]), row.in[s]) << presetRawValue (row.preset) << " in " << s;
        }
    }

    // A number that matches no preset empties both maps. The bass entry put in beforehand proves
    // that old curves do not survive.
    std::map<StemKind, GainCurve> out { { StemKind::bass, fo } }, in;
    presetCurves ((TransitionPreset) 6, out, in);
    EXPECT_TRUE (out.empty() && in.empty());
}

TEST (PresetCurves, EchoOutBassIsGoneAfterTheFirstQuarter)
{
    std::map<StemKind, GainCurve> out, in;
    presetCurves (TransitionPreset::echoOut, out, in);
    EXPECT_EQ (out.at (StemKind::bass).gain (0.25), 0.0);
    EXPECT_EQ (out.at (StemKind::bass).gain (0.9), 0.0);
    // The curve falls from 1 to 0 over the first quarter, so half of that, 0.125, gives 0.5. The
    // incoming bass switches on at 0.25, just where the outgoing one reaches 0.
    EXPECT_DOUBLE_EQ (out.at (StemKind::bass).gain (0.125), 0.5);
    EXPECT_EQ (in.at (StemKind::bass).gain (0.2499), 0.0);
    EXPECT_EQ (in.at (StemKind::bass).gain (0.25), 1.0);
}

// curveFor() returns a pointer into the map, not a copy, which the address comparisons check. It
// is valid as long as the entry stays in the map, and null when neither the stem nor its fallback
// is there.
TEST (PresetCurves, CurveForFallsBackToOtherForGuitarAndPiano)
{
    std::map<StemKind, GainCurve> curves { { StemKind::vocals, GainCurve::fadeIn() } };
    EXPECT_EQ (curveFor (curves, StemKind::piano), nullptr);
    EXPECT_EQ (curveFor (curves, StemKind::bass), nullptr);
    EXPECT_EQ (curveFor (curves, StemKind::vocals), &curves.at (StemKind::vocals));

    curves[StemKind::other] = GainCurve::fadeOut();
    EXPECT_EQ (curveFor (curves, StemKind::piano), &curves.at (StemKind::other));
    EXPECT_EQ (curveFor (curves, StemKind::guitar), &curves.at (StemKind::other));
    EXPECT_EQ (curveFor (curves, StemKind::drums), nullptr); // only guitar and piano fall back
}
