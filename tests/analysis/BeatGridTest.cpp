#include "analysis/BeatGrid.h"
#include <gtest/gtest.h>

using ombrex::BeatGrid;

TEST (BeatGrid, StraightGridWithoutAnchors)
{
    BeatGrid g { 128.0, 0.3, {} };
    EXPECT_DOUBLE_EQ (g.beatAt (0.3), 0.0);
    EXPECT_DOUBLE_EQ (g.beatTime (4.0), 0.3 + 240.0 / 128.0);
    EXPECT_DOUBLE_EQ (g.secondsPerBeatAt (-5.0), 60.0 / 128.0);
    EXPECT_DOUBLE_EQ (g.secondsPerBeatAt (500.0), 60.0 / 128.0);
    EXPECT_LT (g.beatAt (0.0), 0.0);
    EXPECT_DOUBLE_EQ (g.beatAt (g.beatTime (17.25)), 17.25);
}

TEST (BeatGrid, AnchoredGridTable)
{
    // 0 s first beat, 120 bpm, one anchor at beat 16, 8.5 s: 0.53125 s per beat.
    const BeatGrid g { 120.0, 0.0, { { 16.0, 8.5 } } };
    struct Case
    {
        const char* what;
        double value;
        double expected;
        int op;
    }; // op 0 beatAt, 1 beatTime, 2 spb
    const Case cases[] = {
        { "first segment", 4.25, 8.0, 0 },
        { "extended past the last anchor", 10.0, 10.0 / 0.53125, 0 },
        { "exactly at the anchor", 8.5, 16.0, 0 },
        { "before first beat", -1.0625, -2.0, 0 },
        { "beat -2 backwards", -2.0, -1.0625, 1 },
        { "beat 16 exact", 16.0, 8.5, 1 },
        { "beat 32 extended", 32.0, 17.0, 1 },
        { "seconds per beat", 3.0, 0.53125, 2 },
        { "seconds per beat past the end", 30.0, 0.53125, 2 },
    };
    for (const auto& c : cases)
    {
        const double got = c.op == 0 ? g.beatAt (c.value) : c.op == 1 ? g.beatTime (c.value) : g.secondsPerBeatAt (c.value);
        EXPECT_NEAR (got, c.expected, 1e-12) << c.what;
    }
}

TEST (BeatGrid, AnchorAtSearchKeyEndsTheSegmentLeadingUpToIt)
{
    const BeatGrid g { 120.0, 0.0, { { 16.0, 8.0 }, { 32.0, 17.0 } } };
    EXPECT_DOUBLE_EQ (g.secondsPerBeatAt (8.0), 0.5); // first segment
    EXPECT_DOUBLE_EQ (g.secondsPerBeatAt (8.0001), 9.0 / 16.0);
    EXPECT_DOUBLE_EQ (g.beatTime (16.0), 8.0);
    EXPECT_DOUBLE_EQ (g.beatTime (24.0), 8.0 + 8 * 9.0 / 16.0);
}

TEST (BeatGrid, DegenerateSegmentsFallBack)
{
    // The last two anchors share one time: every later time lands in the zero-length segment.
    const BeatGrid g { 100.0, 0.0, { { 8.0, 4.0 }, { 12.0, 4.0 } } };
    EXPECT_DOUBLE_EQ (g.beatAt (9.0), 8.0);
    EXPECT_DOUBLE_EQ (g.secondsPerBeatAt (9.0), 0.0); // beats rise, times equal: zero seconds per beat
    const BeatGrid falling { 100.0, 0.0, { { 8.0, 4.0 }, { 8.0, 6.0 } } };
    EXPECT_DOUBLE_EQ (falling.secondsPerBeatAt (5.0), 0.6); // beats do not rise: 60 / bpm
    EXPECT_DOUBLE_EQ (falling.beatTime (9.0), 4.0);         // equal beats: previous time
}
