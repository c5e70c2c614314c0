// The step clock and the pattern tools against their worked examples.
#include "sampler/PatternTools.h"
#include "sampler/StepClock.h"
#include <functional>
#include <gtest/gtest.h>

using namespace ombrex::sampler;

TEST (StepClock, StepTimesWithSwing)
{
    struct Case { double bpm, rate, swing; long long origin, step, time; };
    const Case cases[] = {
        { 120, 48000, 0.5, 0, 1, 9000 },
        { 120, 48000, 0.5, 0, 2, 12000 },
        { 120, 48000, 0.5, 1000, 3, 1000 + 18000 + 3000 },
        { 120, 48000, 0.0, 0, 16, 96000 },
        { 120, 44100, 0.0, 0, 1, 5513 },      // 5512.5 rounds away from zero
        { 90, 44100, 0.25, -500, 1, -500 + 7350 + 1838 }, // 7350 + 1837.5
        { 120, 48000, 0.5, 0, -1, -3000 },    // odd steps before the origin are late too
        { 174, 48000, 0.0, 0, 1000000, 4137931034 },
    };
    for (const auto& c : cases)
    {
        const StepClock clock { c.bpm, c.rate, c.swing, c.origin };
        EXPECT_EQ (clock.stepTime (c.step), c.time) << c.bpm << " " << c.rate << " " << c.swing << " step " << c.step;
    }
}

TEST (StepClock, FirstStepAtOrAfterATime)
{
    for (const double swing : { 0.0, 0.33, 0.5 })
        for (const double bpm : { 40.0, 120.0, 133.7, 250.0 })
        {
            const StepClock clock { bpm, 44100, swing, 12345 };
            EXPECT_EQ (clock.firstStepAtOrAfter (-1'000'000), 0);
            EXPECT_EQ (clock.firstStepAtOrAfter (12345), 0);
            for (long long n = 0; n < 200; ++n)
            {
                const auto t = clock.stepTime (n);
                ASSERT_EQ (clock.firstStepAtOrAfter (t), n) << bpm << " " << swing;
                ASSERT_EQ (clock.firstStepAtOrAfter (t + 1), n + 1) << bpm << " " << swing;
            }
        }
    EXPECT_EQ ((StepClock { 0, 48000, 0, 0 }.firstStepAtOrAfter (1000)), 0); // no tempo, no steps
    EXPECT_EQ (StepClock::barAtOrAfter (0), 0);
    EXPECT_EQ (StepClock::barAtOrAfter (1), 16);
    EXPECT_EQ (StepClock::barAtOrAfter (32), 32);
}

TEST (PatternTools, PlaceAtRoundsToAStepAndANudge)
{
    struct Case { double position; int length, step, nudge; };
    const Case cases[] = {
        { 0.0, 16, 0, 0 },
        { -0.25, 16, 0, -6 },
        { 15.6, 16, 0, -10 },   // 374 ticks: (374 + 12) / 24 = 16, which wraps
        { 2.5, 16, 3, -11 },    // half-way goes to the later step
        { 2.47, 16, 2, 11 },  // 59.28 ticks
        { 2.49, 16, 3, -11 }, // 59.76 ticks round to the half step
        { 3.25, 16, 3, 6 },
        { 17.0, 16, 1, 0 },
        { 40.0, 0, 0, 0 },      // a length below 1 counts as 1
        { std::nan (""), 16, 0, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (tools::placeAt (c.position, c.length), std::make_pair (c.step, c.nudge)) << c.position;
}

namespace
{
struct Hit
{
    int step, nudge, velocity;
};

/// A bank whose pad 0 holds the hits (each with pitch = its velocity, to follow it).
Bank rowOf (const std::vector<Hit>& hits, int length = 16)
{
    Bank bank;
    bank.length = length;
    for (const auto& h : hits)
    {
        bank.steps[0][(size_t) h.step] = (uint8_t) h.velocity;
        bank.locks[0][(size_t) h.step].nudge = h.nudge;
        bank.locks[0][(size_t) h.step].pitch = h.velocity % 13;
        bank.knobs[0][(size_t) h.step].values[0] = (uint8_t) h.velocity;
    }
    return bank;
}

std::vector<Hit> hitsOf (const Bank& bank, int pad = 0)
{
    std::vector<Hit> hits;
    for (int j = 0; j < maxSteps; ++j)
    {
        const int v = bank.steps[(size_t) pad][(size_t) j];
        if (v == 0)
        {
            EXPECT_EQ (bank.locks[(size_t) pad][(size_t) j], StepLock()) << "step " << j;
            EXPECT_TRUE (bank.knobs[(size_t) pad][(size_t) j].isEmpty()) << "step " << j;
            continue;
        }
        // Everything but the nudge moved with the hit.
        EXPECT_EQ (bank.locks[(size_t) pad][(size_t) j].pitch, v % 13);
        EXPECT_EQ (bank.knobs[(size_t) pad][(size_t) j].values[0], v);
        hits.push_back ({ j, bank.locks[(size_t) pad][(size_t) j].nudge, v });
    }
    return hits;
}

bool operator== (const Hit& a, const Hit& b) { return a.step == b.step && a.nudge == b.nudge && a.velocity == b.velocity; }

std::ostream& operator<< (std::ostream& out, const Hit& h)
{
    return out << "{" << h.step << ", " << h.nudge << ", " << h.velocity << "}";
}
}

TEST (PatternTools, QuantiseShiftAndReverseMoveHitsWithTheirLocks)
{
    using tools::Grid;
    struct Case
    {
        const char* name;
        std::vector<Hit> before;
        std::function<void (Bank&)> tool;
        std::vector<Hit> after;
    };
    const Case cases[] = {
        { "1/4 pulls step 15 +11 to the pattern end, which wraps", { { 15, 11, 90 } },
          [] (Bank& b) { tools::quantise (b, 1, Grid::quarter); }, { { 0, 0, 90 } } },
        { "1/8 triplet", { { 1, 0, 80 }, { 3, 0, 81 } },
          [] (Bank& b) { tools::quantise (b, 1, Grid::eighthTriplet); }, { { 1, 8, 80 }, { 3, -8, 81 } } },
        { "1/32 to a half step", { { 2, 7, 70 } },
          [] (Bank& b) { tools::quantise (b, 1, Grid::thirtySecond); }, { { 3, -11, 70 } } },
        { "1/16 straightens nudges", { { 4, -11, 60 }, { 6, 5, 61 } },
          [] (Bank& b) { tools::quantise (b, 1, Grid::sixteenth); }, { { 4, 0, 60 }, { 6, 0, 61 } } },
        { "collision keeps the louder", { { 3, 0, 50 }, { 5, 0, 100 } },
          [] (Bank& b) { tools::quantise (b, 1, Grid::quarter); }, { { 4, 0, 100 } } },
        { "collision at equal velocity keeps the earlier", { { 3, 0, 77 }, { 5, 0, 77 } },
          [] (Bank& b) { tools::quantise (b, 1, Grid::quarter); }, { { 4, 0, 77 } } },
        { "an index beyond the grids clamps to 1/16 triplet", { { 1, 0, 40 } },
          [] (Bank& b) { tools::quantise (b, 1, tools::gridFromIndex (9)); }, { { 1, 8, 40 } } },
        { "shift -1 wraps step 0 to the end", { { 0, 3, 90 }, { 7, 0, 91 } },
          [] (Bank& b) { tools::shift (b, 1, -1); }, { { 6, 0, 91 }, { 15, 3, 90 } } },
        { "shift by the length leaves hits in place", { { 0, 0, 90 }, { 9, -2, 91 } },
          [] (Bank& b) { tools::shift (b, 1, 16); }, { { 0, 0, 90 }, { 9, -2, 91 } } },
        { "shift by -33", { { 1, 0, 90 } }, [] (Bank& b) { tools::shift (b, 1, -33); }, { { 0, 0, 90 } } },
        { "reverse mirrors steps and nudges", { { 0, 0, 90 }, { 15, 0, 91 }, { 5, 6, 92 } },
          [] (Bank& b) { tools::reverse (b, 1); }, { { 0, 0, 91 }, { 10, -6, 92 }, { 15, 0, 90 } } },
        { "reverse of step 15 pushed late lands early on step 0", { { 15, 6, 90 } },
          [] (Bank& b) { tools::reverse (b, 1); }, { { 0, -6, 90 } } },
        { "a mask of 0 changes nothing", { { 15, 11, 90 } },
          [] (Bank& b) { tools::quantise (b, 0, Grid::quarter); }, { { 15, 11, 90 } } },
        { "a mask without pad 0 leaves it", { { 15, 11, 90 } },
          [] (Bank& b) { tools::reverse (b, 0xfffe); }, { { 15, 11, 90 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bank = rowOf (c.before);
        c.tool (bank);
        EXPECT_EQ (hitsOf (bank), c.after);
    }
}

TEST (PatternTools, MovedRowsLoseHitsBeyondTheLengthAndOtherRowsStay)
{
    auto bank = rowOf ({ { 2, 0, 100 }, { 20, 0, 101 }, { 63, 0, 102 } }, 16);
    bank.steps[5][20] = 33; // another row, not chosen
    bank.locks[5][20].pitch = 4;
    for (const auto& tool : std::vector<std::function<void (Bank&)>> {
             [] (Bank& b) { tools::quantise (b, 1, tools::Grid::sixteenth); },
             [] (Bank& b) { tools::shift (b, 1, 0); }, [] (Bank& b) { tools::reverse (b, 1); } })
    {
        auto b = bank;
        tool (b);
        const auto hits = hitsOf (b);
        ASSERT_EQ (hits.size(), 1u);
        EXPECT_LT (hits[0].step, 16);
        EXPECT_EQ (b.steps[5][20], 33);
        EXPECT_EQ (b.locks[5][20].pitch, 4);
    }
}
