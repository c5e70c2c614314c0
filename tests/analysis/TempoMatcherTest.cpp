#include "analysis/TempoMatcher.h"
#include <gtest/gtest.h>
#include <cmath>

using ombrex::TempoMatcher;

TEST (TempoMatcher, MatchTable)
{
    struct Case
    {
        double tempo, target, range;
        bool multiples;
        double ratio;
        bool multiple, within;
    };
    const Case cases[] = {
        { 120, 240, 8, true, 1.0, true, true },
        { 120, 180, 8, true, 0.92, true, false }, // half (90): unlimited 0.75
        { 120, 124, 8, true, 124.0 / 120.0, false, true },
        { 120, 60, 8, true, 1.0, true, true },
        { 120, 140, 8, true, 1.08, false, false },
        { 120, 240, 8, false, 1.08, false, false }, // multiples off: only the target itself
        { 128, 128, 0, true, 1.0, false, true },
        { 100, 108, 8, true, 1.08, false, true }, // exactly at the edge counts as within
    };
    for (const auto& c : cases)
    {
        const auto r = TempoMatcher::match (c.tempo, c.target, c.range, c.multiples);
        EXPECT_NEAR (r.ratio, c.ratio, 1e-12) << c.tempo << " -> " << c.target;
        EXPECT_NEAR (r.tempo, c.tempo * r.ratio, 1e-9);
        EXPECT_EQ (r.multiple, c.multiple) << c.tempo << " -> " << c.target;
        EXPECT_EQ (r.withinRange, c.within) << c.tempo << " -> " << c.target;
    }
}

TEST (TempoMatcher, DoubleOrHalfChosenByLogDistance)
{
    // Target 50 for a track at 100: its double is exactly the track's tempo.
    auto r = TempoMatcher::match (100, 50, 100, true);
    EXPECT_TRUE (r.multiple);
    EXPECT_DOUBLE_EQ (r.ratio, 1.0);
    // Target 130 for 100: 130 (ln 1.3) is nearer than 65 or 260.
    r = TempoMatcher::match (100, 130, 100, true);
    EXPECT_FALSE (r.multiple);
    EXPECT_DOUBLE_EQ (r.ratio, 1.3);
}
