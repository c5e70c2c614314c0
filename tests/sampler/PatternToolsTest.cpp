// The step clock and the pattern tools against their worked examples.
#include "sampler/PatternTools.h"
#include "sampler/StepClock.h"
#include <functional>
#include <gtest/gtest.h>

using namespace ombrex::sampler;

// A step lasts 15 * rate / bpm samples, and odd steps come swing * step later. At 120 BPM and 48
// kHz a step is 6000 samples, so with swing 0.5 step 1 falls at 6000 + 3000 = 9000, while step 2
// stays at 12000.
TEST (StepClock, StepTimesWithSwing)
{
    struct Case
    {
        double bpm, rate, swing;
        long long origin, step, time;
    };
    // The last row shows that rounding happens once, on the whole product: 4137.931... samples a
    // step times a million steps gives 4137931034, where a step first rounded to 4138 would give
    // 4138000000. The origin comes on top, so step 3 from origin 1000 lands at 22000.
    const Case cases[] = {
        { 120, 48000, 0.5, 0, 1, 9000 },
        { 120, 48000, 0.5, 0, 2, 12000 },
        { 120, 48000, 0.5, 1000, 3, 1000 + 18000 + 3000 },
        { 120, 48000, 0.0, 0, 16, 96000 },
        { 120, 44100, 0.0, 0, 1, 5513 },                  // 5512.5 rounds away from zero
        { 90, 44100, 0.25, -500, 1, -500 + 7350 + 1838 }, // 7350 + 1837.5
        { 120, 48000, 0.5, 0, -1, -3000 },                // odd steps before the origin are late too
        { 174, 48000, 0.0, 0, 1000000, 4137931034 },
    };
    for (const auto& c : cases)
    {
        const StepClock clock { c.bpm, c.rate, c.swing, c.origin };
        EXPECT_EQ (clock.stepTime (c.step), c.time) << c.bpm << " " << c.rate << " " << c.swing << " step " << c.step;
    }
}

// firstStepAtOrAfter has to undo stepTime: the time of step n gives n, and one sample later gives
// n + 1. This needs step times that strictly rise. Swing 0.5 leaves half a step after an odd step,
// which at 250 BPM and 44.1 kHz is still 1323 samples.
TEST (StepClock, FirstStepAtOrAfterATime)
{
    for (const double swing : { 0.0, 0.33, 0.5 })
        for (const double bpm : { 40.0, 120.0, 133.7, 250.0 })
        {
            const StepClock clock { bpm, 44100, swing, 12345 };
            // Times before the origin give step 0 and not a negative step, although stepTime
            // itself accepts negative steps.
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
    // A bar is 16 steps. A step on a bar line is kept and any other goes up to the next multiple
    // of 16.
    EXPECT_EQ (StepClock::barAtOrAfter (0), 0);
    EXPECT_EQ (StepClock::barAtOrAfter (1), 16);
    EXPECT_EQ (StepClock::barAtOrAfter (32), 32);
}

// A step has 24 ticks. The position times 24 is rounded to a tick, the step is (tick + 12) / 24
// and the nudge is what remains. For 3.25 that is tick 78, step 90 / 24 = 3 and nudge 78 - 72 = 6.
TEST (PatternTools, PlaceAtRoundsToAStepAndANudge)
{
    struct Case
    {
        double position;
        int length, step, nudge;
    };
    // A nudge ends at 11 ticks either way. Tick 60, from 2.5, lies 12 before step 3 and is held at
    // -11; tick 59, from 2.47, is still 11 after step 2. A position before the start stays on step
    // 0 with a negative nudge, and NaN gives step 0 without one.
    const Case cases[] = {
        { 0.0, 16, 0, 0 },           { -0.25, 16, 0, -6 }, { 15.6, 16, 0, -10 }, // 374 ticks: (374 + 12) / 24 = 16, which wraps
        { 2.5, 16, 3, -11 },                                                     // half-way goes to the later step
        { 2.47, 16, 2, 11 },                                                     // 59.28 ticks
        { 2.49, 16, 3, -11 },                                                    // 59.76 ticks round to the half step
        { 3.25, 16, 3, 6 },          { 17.0, 16, 1, 0 },   { 40.0, 0, 0, 0 },    // a length below 1 counts as 1
        { std::nan (""), 16, 0, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (tools::placeAt (c.position, c.length), std::make_pair (c.step, c.nudge)) << c.position;
}

namespace
{
// One hit of a row as the tests write and compare it; the nudge counts ticks of 1/24 step.
struct Hit
{
    int step, nudge, velocity;
};

/// A bank whose pad 0 holds the hits (each with pitch = its velocity, to follow it).
Bank rowOf (const std::vector<Hit>& hits, int length = 16)
{
    // The steps are not checked against the length, so a test can place hits beyond the pattern
    // end.
    Bank bank;
    bank.length = length;
    for (const auto& h : hits)
    {
        bank.steps[0][(size_t) h.step] = (uint8_t) h.velocity;
        bank.locks[0][(size_t) h.step].nudge = h.nudge;
        // Pitch locks stay within an octave, hence the modulo: velocity 90 gives 12 and 91 gives
        // 0. The knob value below carries the velocity whole.
        bank.locks[0][(size_t) h.step].pitch = h.velocity % 13;
        bank.knobs[0][(size_t) h.step].values[0] = (uint8_t) h.velocity;
    }
    return bank;
}

// Reads a row back in step order, so an expected list has to be sorted by step. The checks on the
// way are part of every test that calls it.
std::vector<Hit> hitsOf (const Bank& bank, int pad = 0)
{
    std::vector<Hit> hits;
    // The scan covers maxSteps and not just the bank's length, so a hit or lock left past the end
    // shows up.
    for (int j = 0; j < maxSteps; ++j)
    {
        const int v = bank.steps[(size_t) pad][(size_t) j];
        if (v == 0)
        {
            // A tool that moves a hit must also reset the step it came from; a lock or knob value
            // still there is a leftover of the move.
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

// This and the stream operator stand in the namespace of Hit, where argument-dependent lookup
// finds them from inside the vector comparison and GoogleTest's printing.
bool operator== (const Hit& a, const Hit& b)
{
    return a.step == b.step && a.nudge == b.nudge && a.velocity == b.velocity;
}

std::ostream& operator<< (std::ostream& out, const Hit& h)
{
    return out << "{" << h.step << ", " << h.nudge << ", " << h.velocity << "}";
}
}

// Bit n of the mask chooses row n, so 1 means pad 0. Shift adds to the step modulo the length and
// keeps the nudge: 1 - 33 = -32 lands on step 0. Reverse sends step s to length - 1 - s and
// negates the nudge, so step 5 with +6 becomes step 10 with -6.
TEST (PatternTools, QuantiseShiftAndReverseMoveHitsWithTheirLocks)
{
    using tools::Grid;
    struct Case
    {
        const char* name;
        std::vector<Hit> before;
        std::function<void (Bank&)> tool;
        // A hit half-way between two grid lines goes to the later one: the 1/16 triplet has a line
        // every 16 ticks, so step 1 at tick 24 goes to 32, which is step 1 with +8.
        std::vector<Hit> after;
    };
    // Quantise takes a hit at tick step * 24 + nudge to the nearest grid line. Quarters are 96
    // ticks apart, so step 15 with +11, tick 371, goes to 384, the end of 16 steps, and wraps to
    // 0. Eighth triplets are 32 apart: tick 24 goes to 32, step 1 with +8, and tick 72 to 64, step
    // 3 with -8. Thirty-seconds are 12 apart: tick 55 goes to 60, held at step 3 with -11.
    const Case cases[] = {
        { "1/4 pulls step 15 +11 to the pattern end, which wraps",
          { { 15, 11, 90 } },
          [] (Bank& b) { tools::quantise (b, 1, Grid::quarter); },
          { { 0, 0, 90 } } },
        { "1/8 triplet",
          { { 1, 0, 80 }, { 3, 0, 81 } },
          [] (Bank& b) { tools::quantise (b, 1, Grid::eighthTriplet); },
          { { 1, 8, 80 }, { 3, -8, 81 } } },
        { "1/32 to a half step",
          { { 2, 7, 70 } },
          [] (Bank& b) { tools::quantise (b, 1, Grid::thirtySecond); },
          { { 3, -11, 70 } } },
        { "1/16 straightens nudges",
          { { 4, -11, 60 }, { 6, 5, 61 } },
          [] (Bank& b) { tools::quantise (b, 1, Grid::sixteenth); },
          { { 4, 0, 60 }, { 6, 0, 61 } } },
        { "collision keeps the louder",
          { { 3, 0, 50 }, { 5, 0, 100 } },
          [] (Bank& b) { tools::quantise (b, 1, Grid::quarter); },
          { { 4, 0, 100 } } },
        { "collision at equal velocity keeps the earlier",
          { { 3, 0, 77 }, { 5, 0, 77 } },
          [] (Bank& b) { tools::quantise (b, 1, Grid::quarter); },
          { { 4, 0, 77 } } },
        { "an index beyond the grids clamps to 1/16 triplet",
          { { 1, 0, 40 } },
          [] (Bank& b) { tools::quantise (b, 1, tools::gridFromIndex (9)); },
          { { 1, 8, 40 } } },
        { "shift -1 wraps step 0 to the end",
          { { 0, 3, 90 }, { 7, 0, 91 } },
          [] (Bank& b) { tools::shift (b, 1, -1); },
          { { 6, 0, 91 }, { 15, 3, 90 } } },
        { "shift by the length leaves hits in place",
          { { 0, 0, 90 }, { 9, -2, 91 } },
          [] (Bank& b) { tools::shift (b, 1, 16); },
          { { 0, 0, 90 }, { 9, -2, 91 } } },
        { "shift by -33", { { 1, 0, 90 } }, [] (Bank& b) { tools::shift (b, 1, -33); }, { { 0, 0, 90 } } },
        { "reverse mirrors steps and nudges",
          { { 0, 0, 90 }, { 15, 0, 91 }, { 5, 6, 92 } },
          [] (Bank& b) { tools::reverse (b, 1); },
          { { 0, 0, 91 }, { 10, -6, 92 }, { 15, 0, 90 } } },
        { "reverse of step 15 pushed late lands early on step 0",
          { { 15, 6, 90 } },
          [] (Bank& b) { tools::reverse (b, 1); },
          { { 0, -6, 90 } } },
        { "a mask of 0 changes nothing",
          { { 15, 11, 90 } },
          [] (Bank& b) { tools::quantise (b, 0, Grid::quarter); },
          { { 15, 11, 90 } } },
        { "a mask without pad 0 leaves it",
          { { 15, 11, 90 } },
          [] (Bank& b) { tools::reverse (b, 0xfffe); },
          { { 15, 11, 90 } } },
    };
    for (const auto& c : cases)
    {
        // Names the case in failures raised inside hitsOf too, whose own messages give no more
        // than the step.
        SCOPED_TRACE (c.name);
        auto bank = rowOf (c.before);
        c.tool (bank);
        EXPECT_EQ (hitsOf (bank), c.after);
    }
}

TEST (PatternTools, MovedRowsLoseHitsBeyondTheLengthAndOtherRowsStay)
{
    // Only the hit on step 2 lies within the 16 steps. Quantise and a shift by 0 leave it there
    // and reverse puts it on 15 - 2 = 13, so the check below asks for a step under 16 and not for
    // a fixed one.
    auto bank = rowOf ({ { 2, 0, 100 }, { 20, 0, 101 }, { 63, 0, 102 } }, 16);
    bank.steps[5][20] = 33; // another row, not chosen
    bank.locks[5][20].pitch = 4;
    for (const auto& tool : std::vector<std::function<void (Bank&)>> {
             [] (Bank& b) { tools::quantise (b, 1, tools::Grid::sixteenth); }, [] (Bank& b) { tools::shift (b, 1, 0); },
             [] (Bank& b) { tools::reverse (b, 1); } })
    {
        // Each tool gets its own copy, or the second would find the hits past the length already
        // gone.
        auto b = bank;
        tool (b);
        const auto hits = hitsOf (b);
        ASSERT_EQ (hits.size(), 1u);
        EXPECT_LT (hits[0].step, 16);
        EXPECT_EQ (b.steps[5][20], 33);
        EXPECT_EQ (b.locks[5][20].pitch, 4);
    }
}

namespace
{
/// A bank of `length` steps with a hit (velocity 10 + step, pitch lock = step % 13 - 6,
/// a knob lock) on every third step of every row, and junk beyond the length.
Bank toolBank (int length)
{
    Bank bank;
    bank.length = length;
    for (int p = 0; p < padsPerBank; ++p)
        for (int s = 0; s < maxSteps; ++s)
            if ((s + p) % 3 == 0)
            {
                // Velocities start at 10, so step 0 is a hit too. Pitches run from -6 to 6, which
                // leaves room to transpose by 5 without reaching the octave limit.
                bank.steps[(size_t) p][(size_t) s] = (uint8_t) (10 + s);
                bank.locks[(size_t) p][(size_t) s].pitch = s % 13 - 6;
                bank.knobs[(size_t) p][(size_t) s].values[0] = (uint8_t) s;
            }
    return bank;
}
}

TEST (PatternTools, DoubleRepeatsAndHalveCutsEveryRow)
{
    struct Case
    {
        int length;
        bool doubles;
        bool halves;
    };
    // 48 and 64 cannot double, as 96 and 128 exceed the longest pattern of 64 steps. 16 and 48
    // cannot halve, as 8 and 24 are not multiples of 16.
    for (const auto& c :
         { Case { 16, true, false }, Case { 32, true, true }, Case { 48, false, false }, Case { 64, false, true } })
    {
        const auto original = toolBank (c.length);
        auto doubled = original;
        ASSERT_EQ (tools::doubleLength (doubled), c.doubles) << c.length;
        if (! c.doubles)
        {
            EXPECT_TRUE (doubled == original) << "a refused double changes nothing: " << c.length;
        }
        else
        {
            EXPECT_EQ (doubled.length, 2 * c.length);
            for (int p = 0; p < padsPerBank; ++p)
                for (int s = 0; s < c.length; ++s)
                {
                    // Each step must appear twice, and the second copy replaces the junk: with
                    // length 16, step 20 must hold what step 4 held.
                    for (const int at : { s, c.length + s })
                    {
                        ASSERT_EQ (doubled.steps[(size_t) p][(size_t) at], original.steps[(size_t) p][(size_t) s])
                            << p << ":" << at;
                        ASSERT_EQ (doubled.locks[(size_t) p][(size_t) at], original.locks[(size_t) p][(size_t) s])
                            << p << ":" << at;
                        ASSERT_EQ (doubled.knobs[(size_t) p][(size_t) at], original.knobs[(size_t) p][(size_t) s])
                            << p << ":" << at;
                    }
                }
        }

        auto halved = original;
        ASSERT_EQ (tools::halveLength (halved), c.halves) << c.length;
        if (! c.halves)
        {
            EXPECT_TRUE (halved == original) << "a refused halve changes nothing: " << c.length;
        }
        else
        {
            EXPECT_EQ (halved.length, c.length / 2);
            // The cut part must be empty up to maxSteps, including the junk that already lay
            // beyond the old length: from 32 steps, 16 to 63 are cleared.
            for (int p = 0; p < padsPerBank; ++p)
                for (int s = 0; s < maxSteps; ++s)
                {
                    const bool kept = s < c.length / 2;
                    ASSERT_EQ (halved.steps[(size_t) p][(size_t) s], kept ? original.steps[(size_t) p][(size_t) s] : 0);
                    ASSERT_EQ (halved.locks[(size_t) p][(size_t) s], kept ? original.locks[(size_t) p][(size_t) s] : StepLock());
                    ASSERT_TRUE (kept || halved.knobs[(size_t) p][(size_t) s].isEmpty());
                }
        }
    }
}

TEST (PatternTools, TransposeMovesOnlyTheHitsOfTheChosenRows)
{
    // Row 0 has hits on multiples of 3. Step 3 starts at 3 - 6 = -3 and ends at 2, while step 18
    // holds a hit that must stay as it is because the length is 16.
    auto bank = toolBank (16);
    bank.locks[0][0].pitch = 10;
    bank.locks[0][1].pitch = 4; // no hit on step 1 of row 0
    const auto before = bank;
    tools::transpose (bank, 0x0001, 5);
    EXPECT_EQ (bank.locks[0][0].pitch, 12) << "10 + 5 stops at an octave";
    EXPECT_EQ (bank.locks[0][3].pitch, before.locks[0][3].pitch + 5);
    EXPECT_EQ (bank.locks[0][1].pitch, 4) << "a step without a hit keeps its pitch";
    EXPECT_EQ (bank.locks[0][18].pitch, before.locks[0][18].pitch) << "beyond the length";
    for (int p = 1; p < padsPerBank; ++p)
        EXPECT_EQ (bank.locks[(size_t) p], before.locks[(size_t) p]) << "row " << p;
    // The lower limit works like the upper one: 12 - 100 stops at -12.
    tools::transpose (bank, 0x0001, -100);
    EXPECT_EQ (bank.locks[0][0].pitch, -12);
}

// Humanise: nudges (shared by the rows of a step) only from amount 3, velocity offsets up
// to the amount, never out of range, and the same result every time for the same input.
TEST (PatternTools, HumaniseStaysInRangeAndRepeats)
{
    struct Case
    {
        int amount;
        int maxNudge;
        int maxVelocity;
    };
    // The amount is held within 1 to 30, so 100 acts like 30 and -4 like 1. The largest nudge is a
    // third of it, rounded down: 2 gives 0, 9 gives 3 and 30 gives 10.
    for (const auto& c : { Case { 2, 0, 2 }, Case { 9, 3, 9 }, Case { 30, 10, 30 }, Case { 100, 10, 30 }, Case { -4, 0, 1 } })
    {
        auto bank = toolBank (64);
        // Both cells already hold hits, as 1 + 2 is a multiple of 3, so the pattern stays the
        // same. An offset may not take the upper one past 127 or the lower one to 0, where the hit
        // would vanish.
        bank.steps[1][2] = 127; // at the top of the range
        bank.steps[2][1] = 1;   // at the bottom
        const auto before = bank;
        tools::humanise (bank, 0xffff, c.amount, 3);
        int nudges = 0, velocities = 0;
        for (int p = 0; p < padsPerBank; ++p)
            for (int s = 0; s < 64; ++s)
            {
                const int v0 = before.steps[(size_t) p][(size_t) s], v = bank.steps[(size_t) p][(size_t) s];
                // toolBank sets no nudges, so the value found here is the offset itself.
                const int n = bank.locks[(size_t) p][(size_t) s].nudge;
                ASSERT_EQ (v == 0, v0 == 0) << "hits stay hits, empty steps stay empty";
                if (v0 == 0)
                    continue;
                ASSERT_LE (std::abs (v - v0), c.maxVelocity) << c.amount;
                ASSERT_GE (v, 1);
                ASSERT_LE (v, 127);
                ASSERT_LE (std::abs (n), c.maxNudge) << c.amount;
                nudges += n != 0 ? 1 : 0;
                velocities += v != v0 ? 1 : 0;
                // Rows p, p + 3, p + 6 and so on have hits on the same steps, so each is compared
                // with the rows above it that play there.
                for (int q = 0; q < p; ++q)
                {
                    if (before.steps[(size_t) q][(size_t) s] != 0)
                    {
                        ASSERT_EQ (bank.locks[(size_t) q][(size_t) s].nudge, n) << "rows of a step move together";
                    }
                }
            }
        EXPECT_GT (velocities, 100) << c.amount;
        EXPECT_EQ (nudges > 0, c.maxNudge > 0) << c.amount;

        // The offsets have to follow from the arguments alone; a generator that kept running
        // between calls would make this second run differ.
        auto again = before;
        tools::humanise (again, 0xffff, c.amount, 3);
        EXPECT_TRUE (again == bank) << "the same input gives the same result";
        auto otherBank = before;
        tools::humanise (otherBank, 0xffff, c.amount, 4);
        EXPECT_FALSE (otherBank == bank) << "another bank index gives other offsets";
    }

    // Only the chosen rows change.
    auto bank = toolBank (16);
    const auto before = bank;
    // Bit 2 chooses row 2, so the comparison below comes out false for that row alone.
    tools::humanise (bank, 0x0004, 12, 0);
    for (int p = 0; p < padsPerBank; ++p)
        EXPECT_EQ (bank.steps[(size_t) p] == before.steps[(size_t) p], p != 2) << p;
}
