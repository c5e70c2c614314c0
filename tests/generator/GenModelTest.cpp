/*
 * Checks the building blocks the pattern generators share, then the promises generate() keeps
 * across its modes. The first tests pin the random source, the scale arithmetic and the lookup
 * tables, including enum values cast from outside their range. The later ones build a kit from the
 * fixtures, fill in a Settings, call generate() on a bank index and compare the returned Result
 * with the source bank or with a second run. Nothing is shared between tests, so each kit and
 * Settings starts fresh.
 */
#include "generator/GenModel.h"
#include "generator/Generate.h"
#include "GeneratorFixtures.h"
#include <gtest/gtest.h>

using namespace ombrex::gen;

TEST (GenModel, RandomSourceFollowsTheSplitMix64ReferenceSequence)
{
    Rng rng (0);
    EXPECT_EQ (rng.next(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ (rng.next(), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ (rng.next(), 0x06C45D188009454Full);

    // Two generators with the same seed run in step, so b shows the raw draw behind each of a's
    // doubles. This holds only while uniform() takes exactly one draw from next().
    Rng a (1234567), b (1234567);
    for (int i = 0; i < 100; ++i)
    {
        const double u = a.uniform();
        EXPECT_GE (u, 0.0);
        EXPECT_LT (u, 1.0);
        // The top 53 bits, scaled by 2^-53, fit a double exactly. The largest result is 1 - 2^-53,
        // which is why u stays below 1.0.
        EXPECT_EQ ((b.next() >> 11) * 0x1.0p-53, u);
    }
    Rng c (99);
    for (int i = 0; i < 100; ++i)
        EXPECT_LT (c.below (7), 7u);
}

TEST (GenModel, DegreesCountWholeOctavesDownwardForNegativeDegrees)
{
    struct Case
    {
        Scale scale;
        int degree;
        int semitones;
    };
    // Negative degrees floor to the octave below instead of truncating to zero. Major -8 is two
    // octaves down plus step 6, so -24 + 11 = -13. An unknown scale has the single step 0, so
    // degree 3 is three octaves, 36.
    const Case cases[] = {
        { Scale::minor, 7, 12 },
        { Scale::minor, -1, -2 },
        { Scale::minor, -7, -12 },
        { Scale::major, 0, 0 },
        { Scale::major, 6, 11 },
        { Scale::major, 7, 12 },
        { Scale::major, 8, 14 },
        { Scale::major, -1, -1 },
        { Scale::major, -8, -13 },
        { Scale::blues, 6, 12 },
        { Scale::blues, -1, -2 },
        { Scale::minorPentatonic, 5, 12 },
        { Scale::minorPentatonic, -5, -12 },
        { (Scale) 9, 3, 36 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (degreeSemitones (c.scale, c.degree), c.semitones) << (int) c.scale << " degree " << c.degree;
}

TEST (GenModel, NamesAndListsOfEveryKind)
{
    EXPECT_EQ (modeKey (Mode::vox), "vox");
    EXPECT_EQ (modeName (Mode::vox), "Vocal chops");
    EXPECT_EQ (modeKey ((Mode) 8), "");
    EXPECT_EQ (modeName ((Mode) -1), "");
    EXPECT_EQ (styleKey (DrumStyle::dnb), "dnb");
    EXPECT_EQ (styleBpm (DrumStyle::dnb), 174.0);
    EXPECT_EQ (styleBpm ((DrumStyle) 8), 120.0);
    EXPECT_EQ (styleKey ((DrumStyle) 8), "");
    EXPECT_EQ (scaleName ((Scale) 7), "");
    EXPECT_EQ (scaleSteps ((Scale) 7), std::vector<int> { 0 });

    const auto& minorList = progressions (Scale::minor);
    const auto& majorList = progressions (Scale::major);
    EXPECT_STREQ (minorList[0].label, "i VI III VII");
    EXPECT_STREQ (majorList[2].label, "ii V I I");
    // Addresses are compared, not contents: these scales, and an unknown one, must return the very
    // same list object as minor.
    for (auto s : { Scale::dorian, Scale::phrygian, Scale::minorPentatonic, Scale::blues, (Scale) 12 })
        EXPECT_EQ (&progressions (s), &minorList);
    EXPECT_EQ (&progressions (Scale::majorPentatonic), &majorList);
}

TEST (GenModel, RunOutsideTheKitOrInRunlessModesWritesNothing)
{
    auto kit = test::drumKit();
    // One existing hit tells the two outcomes apart: a bad index reports 0 hits, while a mode that
    // writes nothing still counts this one.
    kit.banks[0].steps[3][5] = 90;
    Settings settings;
    for (int index : { -1, 1 })
    {
        const auto result = generate (kit, index, settings);
        EXPECT_EQ (result.hits, 0);
        EXPECT_TRUE (result.summary.isEmpty());
        EXPECT_FALSE (result.applicable());
    }
    for (auto mode : { Mode::rebound, Mode::texture, (Mode) 11 })
    {
        settings.mode = mode;
        const auto result = generate (kit, 0, settings);
        EXPECT_TRUE (result.bank == kit.banks[0]);
        EXPECT_EQ (result.hits, 1); // the bank's own step
        EXPECT_TRUE (result.summary.isEmpty());
        EXPECT_FALSE (result.applicable());
    }
}

// The same kit, bank, settings and seed give the same banks byte for byte in every mode
// and style; another seed gives another pattern.
TEST (GenModel, SameSeedGivesTheSameBanksAndAnotherSeedDiffers)
{
    auto kit = test::namedKit ({ "Kick", "Snare", "Clap", "Hat", "Open Hat", "Perc", "Keys", "Bass" }, 32);
    for (int s = 0; s < 32; s += 3)
        kit.banks[0].steps[0][(size_t) s] = 100;
    // Pad 6 is the pad selected below. Its two hits with different pitches give the variations a
    // melodic row to work on.
    kit.banks[0].steps[6][0] = 100;
    kit.banks[0].locks[6][0].pitch = 3;
    kit.banks[0].steps[6][8] = 100;
    kit.banks[0].locks[6][8].pitch = 7;

    struct Case
    {
        Mode mode;
        DrumStyle style;
        Rhythm rhythm;
    };
    std::vector<Case> cases;
    for (auto style : allStyles)
        cases.push_back ({ Mode::drums, style, Rhythm::stabs });
    for (auto mode : { Mode::pulses, Mode::melody, Mode::variations, Mode::vox })
        cases.push_back ({ mode, DrumStyle::boombap, Rhythm::stabs });
    for (auto rhythm : allRhythms)
        cases.push_back ({ Mode::chords, DrumStyle::boombap, rhythm });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (modeKey (c.mode) + " " + styleKey (c.style) + " " + juce::String ((int) c.rhythm));
        Settings settings;
        settings.mode = c.mode;
        settings.style = c.style;
        settings.rhythm = c.rhythm;
        settings.pad = 6;
        settings.density = 0.8;
        settings.complexity = 0.8;
        settings.variations = 2;
        settings.seed = 77;
        const auto first = generate (kit, 0, settings);
        const auto second = generate (kit, 0, settings);
        // Without this check, two identical failures would pass the comparisons that follow.
        EXPECT_TRUE (first.applicable()) << first.summary;
        EXPECT_TRUE (first.bank == second.bank);
        EXPECT_EQ (first.banks, second.banks);
        EXPECT_EQ (first.summary, second.summary);
        EXPECT_EQ (first.hits, second.hits);

        // A single other seed might happen to give the same pattern, so up to six are tried, 78 to
        // 83, stopping at the first difference. Both bank and banks are compared because
        // variations leave bank as it was and put their changes in banks.
        bool differs = false;
        for (uint32_t seed = 78; seed < 84 && ! differs; ++seed)
        {
            settings.seed = seed;
            const auto other = generate (kit, 0, settings);
            differs = ! (other.bank == first.bank) || other.banks != first.banks;
        }
        EXPECT_TRUE (differs);
    }
}

TEST (GenModel, HitsCountEveryStepOfAllBanksIncludingBeyondThePatternLength)
{
    auto kit = test::drumKit();
    kit.banks[0].steps[10][60] = 50; // a pad without a sound, past the length
    Settings settings;
    settings.mode = Mode::variations;
    settings.variations = 3;
    const auto result = generate (kit, 0, settings);
    int expected = 0;
    for (const auto& bank : result.banks)
        expected += countHits (bank);
    // The total covers the source bank as well as its three copies, so the stray step on pad 10 is
    // counted four times.
    expected += countHits (result.bank);
    EXPECT_EQ (result.hits, expected);
    EXPECT_EQ (result.banks.size(), 3u);
    EXPECT_EQ (result.banks[2].steps[10][60], 50);
}
