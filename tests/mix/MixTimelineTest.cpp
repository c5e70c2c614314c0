/*
 * Checks how a list of tracks is laid out on one bar grid and what can be read from that layout.
 * The constructor does the placing: each entry starts relative to the end of the one before,
 * according to its transition, offset, cues or seam, and a table of seconds per sixteenth is
 * summed up from the tempo. The queries for bars, seconds, tempo, rate, gain and effect values
 * then read the finished layout. A bar is four beats, so it lasts 240 / BPM seconds, 2 seconds at
 * 120 BPM; most expected numbers below follow from that.
 */
#include "mix/MixTimeline.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace ombrex;
using RampMode = TempoMatcher::RampMode;

namespace
{
// Leaves transition, cues, offset and seam flag at their defaults, so a test sets just what it is
// about. Duration and first beat are in seconds.
MixTimeline::Entry track (const char* id, double duration, std::optional<double> bpm, double firstBeat = 0.0)
{
    MixTimeline::Entry e;
    e.entryId = id;
    e.duration = duration;
    e.bpm = bpm;
    e.firstBeat = firstBeat;
    return e;
}

TransitionSpec spec (TransitionPreset p, int bars, RampMode mode = RampMode::ramp)
{
    return TransitionSpec (p, bars, mode);
}
}

TEST (MixTimeline, EmptyMix)
{
    // Even an empty mix has a table with one step, so that a conversion has a tempo to work with.
    // The step is a sixteenth of a bar: 240 / 120 / 16 = 0.125 s.
    const MixTimeline t ({}, 120.0, true);
    EXPECT_TRUE (t.items().empty());
    EXPECT_TRUE (t.transitions().empty());
    EXPECT_EQ (t.totalBars(), 0.0);
    EXPECT_EQ (t.firstBar(), 0.0);
    ASSERT_EQ (t.secondsTable().size(), 2u);
    EXPECT_EQ (t.secondsTable()[0], 0.0);
    EXPECT_DOUBLE_EQ (t.secondsTable()[1], 15.0 / 120.0);
    EXPECT_TRUE (t.cueTimes().empty());
    EXPECT_EQ (t.tempo (3.0), 120.0);
}

TEST (MixTimeline, SingleTrackWithLateFirstBeat)
{
    // Grid bar 0 is the first beat, not the start of the file. The file begins 0.5 s earlier, a
    // quarter bar, so startBar is -0.25 and the 30 bars end at 29.75. The table begins on the
    // whole bar before, at -1, and seconds count from there, so bar 0 is at 2 s; the cue time is
    // nevertheless 0.
    const MixTimeline t ({ track ("A", 60.0, 120.0, 0.5) }, 120.0, false);
    ASSERT_EQ (t.items().size(), 1u);
    const auto& item = t.items()[0];
    EXPECT_EQ (item.entryId, "A");
    EXPECT_EQ (item.gridBar, 0.0);
    EXPECT_EQ (item.startBar, -0.25);
    EXPECT_EQ (item.lengthBars, 30.0);
    EXPECT_EQ (item.lane, 0);
    EXPECT_EQ (item.firstBeat, 0.5);
    EXPECT_EQ (t.firstBar(), -1.0);
    EXPECT_DOUBLE_EQ (t.seconds (0.0), 2.0);
    EXPECT_EQ (t.cueTimes(), std::vector<double> { 0.0 });
    EXPECT_DOUBLE_EQ (t.totalBars(), 29.75);
}

TEST (MixTimeline, BarsAndSecondsTable)
{
    // Follow on, 120 BPM for 64 bars, then an instant change to 96 BPM at bar 56.
    auto a = track ("A", 128.0, 120.0);
    a.transition = spec (TransitionPreset::blend, 8, RampMode::instant);
    // 128 s at 2 s per bar are 64 bars, and 8 bars of overlap put the transition at 56.
    const MixTimeline t ({ a, track ("B", 200.0, 96.0) }, 120.0, true);
    ASSERT_EQ (t.transitions().size(), 1u);
    ASSERT_EQ (t.transitions()[0].startBar, 56.0);

    struct Case
    {
        double bar;
        double seconds;
    };
    // At 96 BPM a bar lasts 2.5 s. Bar 60 is thus 56 * 2 + 4 * 2.5 = 122 s, and bar 80 is 112 + 24
    // * 2.5 = 172 s.
    const Case cases[] = {
        { -2.0, -4.0 },                                                     // before the start: master tempo
        { 0.0, 0.0 },    { 10.0, 20.0 },  { 56.0, 112.0 }, { 60.0, 122.0 }, // 4 bars at 96 BPM
        { 64.0, 132.0 }, { 80.0, 172.0 },
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (t.seconds (c.bar), c.seconds, 1e-9) << "bar " << c.bar;
        EXPECT_NEAR (t.bar (c.seconds), c.bar, 1e-9) << "seconds " << c.seconds;
    }

    // Beyond the table the last tempo carries on in both directions.
    const double end = t.seconds (t.totalBars());
    // Ten bars at the final 96 BPM take 25 s, in both directions.
    EXPECT_NEAR (t.seconds (t.totalBars() + 10.0), end + 25.0, 1e-6);
    EXPECT_NEAR (t.bar (end + 25.0), t.totalBars() + 10.0, 1e-6);

    // The inverse holds everywhere, also inside a ramp.
    auto r = track ("R", 128.0, 120.0);
    r.transition = spec (TransitionPreset::bassSwap, 16, RampMode::ramp);
    const MixTimeline ramp ({ r, track ("S", 200.0, 128.0) }, 120.0, true);
    double previous = -std::numeric_limits<double>::infinity();
    // The step of 0.37 bars is no multiple of a sixteenth, so the samples fall between table
    // entries as well. Seconds must rise strictly, otherwise bar() would have no single answer.
    for (double b = -3.0; b < ramp.totalBars() + 5.0; b += 0.37)
    {
        const double s = ramp.seconds (b);
        EXPECT_GT (s, previous);
        EXPECT_NEAR (ramp.bar (s), b, 1e-9) << b;
        previous = s;
    }
}

TEST (MixTimeline, FollowOffUsesTheMasterTempoEverywhere)
{
    auto a = track ("A", 128.0, 120.0);
    a.transition = spec (TransitionPreset::blend, 8, RampMode::instant);
    // With follow off, the instant change asked for in the transition has no effect on the tempo.
    // Each track is sped up or slowed down to 125 BPM instead.
    const MixTimeline t ({ a, track ("B", 200.0, 96.0) }, 125.0, false);
    for (double b : { -1.0, 0.0, 57.0, 100.0 })
    {
        EXPECT_EQ (t.tempo (b), 125.0);
        EXPECT_NEAR (t.seconds (b), b * 240.0 / 125.0, 1e-9);
    }
    EXPECT_DOUBLE_EQ (t.rate (0, 10.0), 125.0 / 120.0);
    EXPECT_DOUBLE_EQ (t.rate (1, 10.0), 125.0 / 96.0);
}

TEST (MixTimeline, PlacementOfTheNextEntry)
{
    // 240 s at 120 BPM from its first beat: 120 whole bars.
    struct Case
    {
        const char* name;
        int offset;
        std::optional<double> cueOut;
        double start;
    };
    // The plain start is 120 - 16 = 104, and the offset shifts it. However large the offset, the
    // next entry starts at least one bar after the first begins and one bar before it ends: 1 and
    // 119. With a cue-out at 10 a 16-bar overlap does not fit, and the next entry starts halfway,
    // at 5, while the transition still reports its 16 bars.
    const Case cases[] = {
        { "plain", 0, std::nullopt, 104.0 },         { "later", 4, std::nullopt, 108.0 },
        { "far earlier", -1000, std::nullopt, 1.0 }, { "far later", 1000, std::nullopt, 119.0 },
        { "plays 10 bars", 0, 10.0, 5.0 },
    };
    for (const auto& c : cases)
    {
        auto a = track ("A", 240.0, 120.0);
        a.transition = spec (TransitionPreset::bassSwap, 16);
        a.cueOut = c.cueOut;
        auto b = track ("B", 240.0, 120.0);
        b.offsetBars = c.offset;
        const MixTimeline t ({ a, b }, 120.0, false);
        ASSERT_EQ (t.transitions().size(), 1u);
        EXPECT_EQ (t.transitions()[0].startBar, c.start) << c.name;
        EXPECT_EQ (t.transitions()[0].bars, 16) << c.name;
        EXPECT_EQ (t.items()[1].gridBar, c.start) << c.name;
        EXPECT_EQ (t.items()[1].lane, 1);
        EXPECT_EQ (t.transitions()[0].fromId, "A");
        EXPECT_EQ (t.transitions()[0].toId, "B");
    }

    // A cue-out before the cue-in: the item is kept and the next starts a bar later.
    auto a = track ("A", 240.0, 120.0);
    // The cue-in lies on bar 0, so the grid starts at -20 and the cue-out comes to -20 + 12 = -8.
    // Taken literally, the next entry would start before the first.
    a.cueIn = 20.0;
    a.cueOut = 12.0;
    const MixTimeline t ({ a, track ("B", 240.0, 120.0) }, 120.0, false);
    EXPECT_EQ (t.items().size(), 2u);
    EXPECT_EQ (t.transitions()[0].startBar, 1.0);
    EXPECT_EQ (t.items()[0].gridBar, -20.0);
    EXPECT_EQ (t.items()[0].cueInBar, 0.0);
    EXPECT_EQ (t.items()[0].cueOutBar, -8.0);

    // No transition given: a bass swap of 16 bars.
    EXPECT_EQ (t.transitions()[0].spec, TransitionSpec());
}

TEST (MixTimeline, SplitSeam)
{
    auto a = track ("A", 240.0, 120.0);
    a.cueOut = 40.0;
    a.transition = spec (TransitionPreset::blend, 16);
    auto b = track ("B", 240.0, 128.0);
    b.cueIn = 40.0;
    b.joined = true;
    b.offsetBars = 30; // not used at a seam
    // A seam overrules both neighbours' settings: the first part's 16-bar blend becomes a cut of 0
    // bars, the second part's offset is ignored, and the join lies exactly on the cue-out at bar
    // 40.
    const MixTimeline t ({ a, b }, 120.0, true);

    ASSERT_EQ (t.transitions().size(), 1u);
    const auto& r = t.transitions()[0];
    EXPECT_EQ (r.startBar, 40.0);
    EXPECT_EQ (r.bars, 0);
    EXPECT_EQ (r.spec.preset, TransitionPreset::cut);
    EXPECT_EQ (r.spec.bars, 0);
    EXPECT_TRUE (t.items()[0].seamOut);
    EXPECT_TRUE (t.items()[1].seamIn);
    EXPECT_FALSE (t.items()[0].seamIn);
    EXPECT_EQ (t.items()[1].cueInBar, 40.0);

    for (auto stem : { StemKind::vocals, StemKind::bass })
    {
        // The two parts cross over around the seam instead of switching, each at half level on it,
        // so the sum stays 1. A quarter bar to either side the change is complete.
        EXPECT_DOUBLE_EQ (t.gain (0, stem, 40.0), 0.5);
        EXPECT_DOUBLE_EQ (t.gain (1, stem, 40.0), 0.5);
        EXPECT_DOUBLE_EQ (t.gain (0, stem, 39.75), 1.0);
        EXPECT_DOUBLE_EQ (t.gain (1, stem, 39.75), 0.0);
        EXPECT_DOUBLE_EQ (t.gain (0, stem, 40.25), 0.0);
    }
    EXPECT_EQ (t.tempo (39.99), 120.0);
    EXPECT_EQ (t.tempo (40.0), 128.0);
    // The second part's cue-in at its bar 40 falls on bar 40, so its grid starts at 0. Its 240 s
    // at 128 BPM are 128 bars.
    EXPECT_DOUBLE_EQ (t.totalBars(), 40.0 - 40.0 + 128.0 * 240.0 / 240.0);

    // A first part without a cue-out ends at its last bar, which becomes its cue-out.
    auto c = track ("C", 30.0, 120.0);
    auto d = track ("D", 30.0, 120.0);
    d.joined = true;
    const MixTimeline u ({ c, d }, 120.0, false);
    // 30 s at 120 BPM are 15 bars.
    EXPECT_EQ (u.transitions()[0].startBar, 15.0);
    EXPECT_EQ (u.items()[0].cueOutBar, 15.0);
    EXPECT_TRUE (u.items()[0].seamOut);
}

// The joined flag refers to the entry before. Without one it must be ignored, or the mix would
// open with a seam's half level instead of 1.
TEST (MixTimeline, FirstEntryIsNeverASeam)
{
    auto a = track ("A", 60.0, 120.0);
    a.joined = true;
    const MixTimeline t ({ a }, 120.0, false);
    EXPECT_FALSE (t.items()[0].seamIn);
    EXPECT_EQ (t.gain (0, StemKind::drums, 0.0), 1.0);
}

TEST (MixTimeline, TempoModesInsideATransition)
{
    struct Case
    {
        RampMode mode;
        double atStart;
        double atMiddle;
        double beforeEnd;
    };
    // A ramp moves by equal ratios, not equal steps: its middle is the geometric mean, sqrt (120 *
    // 128) = 123.94, not 124. Hold keeps the old tempo up to the end of the region; instant takes
    // the new one from its first bar.
    const Case cases[] = {
        { RampMode::ramp, 120.0, std::sqrt (120.0 * 128.0), 128.0 },
        { RampMode::hold, 120.0, 120.0, 120.0 },
        { RampMode::instant, 128.0, 128.0, 128.0 },
    };
    for (const auto& c : cases)
    {
        auto a = track ("A", 120.0, 120.0); // 60 bars
        a.transition = spec (TransitionPreset::blend, 8, c.mode);
        const MixTimeline t ({ a, track ("B", 120.0, 128.0) }, 120.0, true);
        const double s = t.transitions()[0].startBar;
        ASSERT_EQ (s, 52.0);
        EXPECT_EQ (t.tempo (s - 0.01), 120.0);
        EXPECT_NEAR (t.tempo (s), c.atStart, 1e-9);
        EXPECT_NEAR (t.tempo (s + 4.0), c.atMiddle, 1e-9);
        // Just before the end the ramp is not quite at 128, hence the wider tolerance. The end bar
        // itself belongs to the new tempo in each mode.
        EXPECT_NEAR (t.tempo (s + 7.999), c.beforeEnd, 0.01);
        EXPECT_EQ (t.tempo (s + 8.0), 128.0);
        EXPECT_NEAR (t.tempo (s + 4.0), c.mode == RampMode::ramp ? 123.94 : c.atMiddle, 0.01);

        // The track whose tempo is the master tempo plays at rate 1.
        EXPECT_DOUBLE_EQ (t.rate (0, s - 1.0), 1.0);
        EXPECT_DOUBLE_EQ (t.rate (1, s + 9.0), 1.0);
        EXPECT_NEAR (t.rate (1, s + 4.0), t.tempo (s + 4.0) / 128.0, 1e-12);
    }
}

TEST (MixTimeline, HalfTimeTrack)
{
    // Going from 70 to 128 BPM would nearly double the speed, so the track is matched to half the
    // master tempo: 64 / 70 = 0.914. The match records this with its multiple flag.
    const MixTimeline t ({ track ("A", 120.0, 70.0) }, 128.0, false);
    EXPECT_DOUBLE_EQ (t.rate (0, 3.0), 64.0 / 70.0);
    ASSERT_TRUE (t.items()[0].match.has_value());
    EXPECT_TRUE (t.items()[0].match->multiple);
    EXPECT_TRUE (t.items()[0].match->withinRange);
    EXPECT_DOUBLE_EQ (t.items()[0].match->tempo, 64.0);

    // Without a tempo the track takes the master tempo and has no match.
    const MixTimeline u ({ track ("N", 120.0, std::nullopt, 3.0) }, 128.0, false);
    EXPECT_FALSE (u.items()[0].match.has_value());
    EXPECT_EQ (u.items()[0].bpm, 128.0);
    EXPECT_EQ (u.items()[0].firstBeat, 0.0);
    EXPECT_EQ (u.items()[0].startBar, 0.0);
    EXPECT_DOUBLE_EQ (u.items()[0].lengthBars, 64.0);
}

TEST (MixTimeline, GainThroughATransition)
{
    auto a = track ("A", 120.0, 120.0); // 60 bars; a 16-bar region from bar 44 to 60
    a.transition = spec (TransitionPreset::bassSwap, 16);
    auto b = track ("B", 120.0, 120.0);
    const MixTimeline t ({ a, b }, 120.0, false);
    ASSERT_EQ (t.transitions()[0].startBar, 44.0);

    struct Case
    {
        int item;
        StemKind stem;
        double bar;
        double gain;
    };
    // A bar maps to a curve position by (bar - 44) / 16: bar 48 is 0.25, bar 52 is 0.5 and bar 56
    // is 0.75. So the outgoing vocals are at 0.75 in bar 48, the basses swap at bar 52, and the
    // late drum fade is halfway at bar 56.
    const Case cases[] = {
        { 0, StemKind::drums, 40.0, 1.0 },   { 0, StemKind::drums, 48.0, 1.0 }, // late-out holds for the first half
        { 0, StemKind::drums, 56.0, 0.5 },   { 0, StemKind::vocals, 48.0, 0.75 }, { 0, StemKind::bass, 51.99, 1.0 },
        { 0, StemKind::bass, 52.0, 0.0 },    { 0, StemKind::piano, 48.0, 0.75 }, // follows other's fade-out
        { 0, StemKind::other, 70.0, 0.0 },                                       // silent after its transition
        { 1, StemKind::vocals, 51.9, 0.0 },  { 1, StemKind::vocals, 52.0, 1.0 },  { 1, StemKind::drums, 48.0, 0.25 },
        { 1, StemKind::drums, 30.0, 0.0 }, // before the region: the curve's first point
        { 1, StemKind::guitar, 48.0, 0.25 }, { 1, StemKind::drums, 70.0, 1.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (t.gain (c.item, c.stem, c.bar), c.gain, 1e-12)
            << "item " << c.item << " " << stemRawValue (c.stem) << " bar " << c.bar;

    // A stem the incoming curves do not cover plays at 1 from the item's start.
    auto a2 = a;
    // Both curves have to go: with the one for "other" still there, piano would fall back to it
    // and not be uncovered.
    a2.transition->incoming.erase (StemKind::drums);
    a2.transition->incoming.erase (StemKind::other);
    const MixTimeline u ({ a2, b }, 120.0, false);
    // Bar 44.5 is just inside the region, where a fade-in would still be close to 0, so a gain of
    // 1 shows that no curve was applied.
    EXPECT_EQ (u.gain (1, StemKind::drums, 44.5), 1.0);
    EXPECT_EQ (u.gain (1, StemKind::piano, 44.5), 1.0);
}

TEST (MixTimeline, LevelsLanesAndCueEdges)
{
    auto a = track ("A", 120.0, 120.0, 1.0); // file starts half a bar before its first beat
    a.cueIn = 4.0;
    a.cueOut = 20.0;
    a.stemGains[StemKind::vocals] = 0.5;
    a.stemAutomation[StemKind::vocals] = StemAutomation ({ { 6.5, 0.5 } });
    // The cue-in at bar 4 of the track is laid on bar 0, so the grid starts at -4. The first beat
    // at 1 s adds half a bar before that, which gives -4.5, and the cue-out lands on 20 - 4 = 16.
    const MixTimeline t ({ a }, 120.0, false);
    const auto& item = t.items()[0];
    EXPECT_EQ (item.gridBar, -4.0);
    EXPECT_EQ (item.startBar, -4.5);
    EXPECT_EQ (item.cueInBar, 0.0);
    EXPECT_EQ (item.cueOutBar, 16.0);

    // At the cues the level moves over 1/64 of a bar instead of jumping, which avoids a click.
    // Halfway, at 1/128, it is 0.5; before the cue-out the same ramp runs down.
    EXPECT_EQ (t.gain (0, StemKind::drums, -0.01), 0.0);
    EXPECT_EQ (t.gain (0, StemKind::drums, 0.0), 0.0);
    EXPECT_DOUBLE_EQ (t.gain (0, StemKind::drums, 1.0 / 128.0), 0.5);
    EXPECT_EQ (t.gain (0, StemKind::drums, 1.0 / 64.0), 1.0);
    EXPECT_DOUBLE_EQ (t.gain (0, StemKind::drums, 16.0 - 1.0 / 128.0), 0.5);
    EXPECT_EQ (t.gain (0, StemKind::drums, 16.001), 0.0);
    EXPECT_EQ (t.gain (0, StemKind::vocals, 1.0), 0.5);  // level, lane not reached (bar 5.5 of the file)
    // Lanes count bars from the start of the file, so bar 2 is 2 + 4.5 = 6.5, just where the dot
    // sits. Stem level and lane multiply: 0.5 * 0.5 = 0.25.
    EXPECT_EQ (t.gain (0, StemKind::vocals, 2.0), 0.25); // lane dot at file bar 6.5
    EXPECT_DOUBLE_EQ (t.totalBars(), 16.0);
}

TEST (MixTimeline, EffectParameters)
{
    auto a = track ("A", 120.0, 120.0, 1.0); // startBar -0.5
    a.automation[AutoParam::pan] = StemAutomation ({ { 10.0, 0.75 } });
    a.automation[AutoParam::volume] = StemAutomation ({ { 2.0, 0.25 } });
    a.automation[AutoParam::echo] = StemAutomation();
    const MixTimeline t ({ a }, 120.0, false);

    // A pan lane runs from 0 to 1 but the result from -1 to 1: 0.75 becomes 2 * 0.75 - 1 = 0.5.
    // Before the first dot the parameter stays neutral, which is 0 for pan and 1 for volume.
    EXPECT_EQ (t.param (0, AutoParam::pan, 9.4), 0.0); // file bar 9.9
    EXPECT_EQ (t.param (0, AutoParam::pan, 9.5), 0.5); // file bar 10
    EXPECT_EQ (t.param (0, AutoParam::pan, 30.0), 0.5);
    EXPECT_EQ (t.param (0, AutoParam::volume, 1.0), 1.0);
    EXPECT_EQ (t.param (0, AutoParam::volume, 1.5), 0.25);
    // A lane without dots counts like a missing one and gives the neutral value.
    EXPECT_EQ (t.param (0, AutoParam::echo, 5.0), 0.0);
    EXPECT_EQ (t.param (0, AutoParam::filter, 5.0), 0.0);
    EXPECT_EQ (t.param (0, AutoParam::crush, 5.0), 0.0);
}

TEST (MixTimeline, CueTimesOfThreeItems)
{
    auto a = track ("A", 120.0, 120.0);
    a.transition = spec (TransitionPreset::cut, 1);
    auto b = track ("B", 60.0, 120.0);
    b.transition = spec (TransitionPreset::echoOut, 4);
    const MixTimeline t ({ a, b, track ("C", 60.0, 120.0) }, 120.0, false);
    // A: 60 bars, overlap 1 -> B at 59; B: 30 bars, overlap 4 -> C at 85.
    const std::vector<double> expected { 0.0, 118.0, 170.0 };
    // Cue times are the entries' start bars in seconds: 59 * 2 = 118 and 85 * 2 = 170.
    const auto times = t.cueTimes();
    ASSERT_EQ (times.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR (times[i], expected[i], 1e-9);
    // Lanes alternate between 0 and 1, so the third entry shares one with the first.
    EXPECT_EQ (t.items()[2].lane, 0);
}

// A damaged library can hand over a tempo of 0 or a transition of no length; none
// of it may reach a division or leave the outgoing track sounding for ever.
TEST (MixTimeline, RegressionZeroOrNonFiniteTempoAndLength)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each of these master tempos is replaced by the default. The second and third tracks have
    // tempos of 0 and NaN, which count as none, so they take the master tempo and get no match.
    for (double master : { 0.0, -10.0, nan, inf })
    {
        auto a = track ("A", 120.0, 120.0);
        a.transition = spec (TransitionPreset::vocalOut, 0);
        const MixTimeline t ({ a, track ("B", 60.0, 0.0), track ("C", 60.0, nan) }, master, true);
        EXPECT_EQ (t.masterBPM(), MixTimeline::defaultMasterBPM);
        // A length of 0 becomes the 8 bars that are the default for vocalOut, in the placed
        // transition and in its spec alike.
        EXPECT_EQ (t.transitions()[0].bars, 8);
        EXPECT_EQ (t.transitions()[0].spec.bars, 8);
        EXPECT_FALSE (t.items()[1].match.has_value());
        EXPECT_EQ (t.items()[1].bpm, MixTimeline::defaultMasterBPM);
        for (double b = -2.0; b < t.totalBars() + 2.0; b += 0.5)
        {
            ASSERT_TRUE (std::isfinite (t.seconds (b))) << master << " bar " << b;
            ASSERT_TRUE (std::isfinite (t.tempo (b)));
            ASSERT_TRUE (std::isfinite (t.rate (1, b)));
            ASSERT_NEAR (t.bar (t.seconds (b)), b, 1e-6);
        }
        // Nine bars after the start lie beyond the 8-bar region, so the outgoing track must be
        // silent.
        EXPECT_EQ (t.gain (0, StemKind::drums, t.transitions()[0].startBar + 9.0), 0.0);
    }
}

TEST (MixTimeline, RegressionHostileCuesDoNotExhaustMemory)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto a = track ("A", 120.0, 120.0, nan);
    a.cueIn = 1.0e300;
    auto b = track ("B", 1.0e300, 120.0);
    b.cueOut = nan;
    auto c = track ("C", nan, 120.0);
    const MixTimeline t ({ a, b, c }, 120.0, true);
    // The table has 16 steps per bar plus the starting zero, and its length is capped at 131072
    // bars. Without a cap, a cue of 1e300 would set the size of the allocation.
    EXPECT_LE (t.secondsTable().size(), 16u * 131072u + 1u);
    EXPECT_TRUE (std::isfinite (t.seconds (0.0)));
    EXPECT_FALSE (std::isnan (t.bar (100.0)));
    // Positions are held within 1e9 bars, even when duration and cue are absurd. A NaN duration
    // becomes a length of 0.
    EXPECT_EQ (t.items()[1].cueOutBar, 1.0e9);
    EXPECT_EQ (t.items()[2].lengthBars, 0.0);
}

// The constructor integrates the tempo with a sweep over the regions; it must give
// what tempo() gives at every sixteenth, also where regions overlap (short entries
// with long transitions), at seams and with offsets.
TEST (MixTimeline, SecondsTableMatchesTheTempoAtEverySixteenth)
{
    std::vector<MixTimeline::Entry> entries;
    const double tempos[] = { 120.0, 128.0, 70.0, 140.0, 100.0, 124.0, 90.0 };
    const RampMode modes[] = { RampMode::ramp, RampMode::hold, RampMode::instant };
    for (int i = 0; i < 7; ++i)
    {
        // Entries 1 and 4 last 12 s, fewer than 8 bars, but carry transitions of 32, so their
        // regions run into those that follow. Modes and presets rotate with i, entry 4 also starts
        // 3 bars early, and entry 5 is joined by a seam.
        auto e = track (juce::String (i).toRawUTF8(), i % 3 == 1 ? 12.0 : 90.0, tempos[i], 0.1 * i);
        e.transition = spec ((TransitionPreset) (i % 6), i % 3 == 1 ? 32 : 8, modes[i % 3]);
        e.offsetBars = i == 4 ? -3 : 0;
        if (i == 5)
        {
            e.joined = true;
            e.cueIn = 2.0;
        }
        entries.push_back (e);
    }
    const MixTimeline t (entries, 122.0, true);
    // Makes sure the loop below has real work to do; a nearly empty table would pass it unnoticed.
    ASSERT_GT (t.secondsTable().size(), 100u);

    double s = 0.0;
    for (size_t k = 1; k < t.secondsTable().size(); ++k)
    {
        // Each step takes the tempo at the middle of its sixteenth, hence k - 0.5, and adds that
        // sixteenth's length, 240 / tempo / 16. The table must use the same midpoint: sampled at
        // an edge, a step next to a tempo change would differ by more than the tolerance.
        s += (240.0 / t.tempo (t.firstBar() + ((double) k - 0.5) / 16.0)) / 16.0;
        ASSERT_NEAR (t.secondsTable()[k], s, 1e-9) << k;
    }
}
