/*
 * Runs the pulse, vocal chop, melody, chord and variation modes through generate() and checks the
 * rows, locks and summaries that come back. The helpers build a kit of named sample pads and a
 * Settings with a fixed seed; each test then changes the fields it cares about and reads the
 * Result for bank 0. Where a mode draws random numbers, tests loop over seeds and assert ranges or
 * musical rules instead of one exact pattern. Failure cases check that the bank returns unchanged
 * with a summary telling the user what to do, and that applicable() is false.
 */
#include "generator/GenModes.h"
#include "GeneratorFixtures.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <set>

using namespace ombrex::gen;

namespace
{
// Fields other than mode and seed keep their defaults, so a changed default in Settings can alter
// what these tests exercise.
Settings modeSettings (Mode mode, uint32_t seed = 5)
{
    Settings settings;
    settings.mode = mode;
    settings.seed = seed;
    return settings;
}

// Pads from 0 up to count - 1 get a sound and the rest stay empty. Names count from 1, so pad 0 is
// "Chop 1", and a count of 0 gives a kit with no usable pad.
ombrex::sampler::Kit padsKit (int count, int length = 16)
{
    ombrex::sampler::Kit kit;
    for (int p = 0; p < count; ++p)
        kit.banks[0].pads[(size_t) p] = test::soundPad ("Chop " + juce::String (p + 1));
    kit.banks[0].length = length;
    return kit;
}
}

TEST (Pulses, PadCountsAreClampedAndOnlyFreePadsAreUsed)
{
    auto kit = padsKit (10);
    kit.banks[0].steps[1][2] = 55; // pad 1 is locked and keeps this
    // Each pair is the number asked for and the number expected: 1 is raised to 2, 3 passes
    // through and 9 is cut to 6.
    for (auto [asked, used] : { std::pair { 1, 2 }, std::pair { 3, 3 }, std::pair { 9, 6 } })
    {
        auto settings = modeSettings (Mode::pulses);
        settings.pulsePads = asked;
        // Bit p of the mask locks pad p, so this locks pad 1 alone.
        settings.locked = 1 << 1;
        const auto result = generate (kit, 0, settings);
        EXPECT_EQ (result.summary, "Pulses on " + juce::String (used) + " pads");
        EXPECT_EQ (result.bank.steps[1], kit.banks[0].steps[1]);
        int playing = 0;
        // Pad 1 is left out of the count because its kept hit would otherwise look like one more
        // pulse pad.
        for (int p = 0; p < 16; ++p)
            playing += test::rowHits (result.bank, p) > 0 && p != 1 ? 1 : 0;
        EXPECT_EQ (playing, used);
    }
    const auto none = generate (padsKit (0), 0, modeSettings (Mode::pulses));
    EXPECT_EQ (none.summary, "Pulses on 0 pads");
    EXPECT_FALSE (none.applicable());
}

// The first pad's 16-step cycle spreads h hits evenly, h from the density and one coin,
// never all 16; every cycle restart carries the accent of 20.
TEST (Pulses, CyclesSpreadTheirHitsEvenlyAndAccentEachRestart)
{
    for (double density : { 0.0, 0.5, 1.0 })
        for (uint32_t seed = 1; seed <= 20; ++seed)
        {
            auto settings = modeSettings (Mode::pulses, seed);
            settings.density = density;
            settings.pulsePads = 2;
            const auto result = generate (padsKit (2, 64), 0, settings);
            const auto& row = result.bank.steps[0];
            // At density 0.5 this is 0.375 * 16 = 6, so 6 or 7 onsets are accepted depending on
            // the coin. Density 0 gives 2 or 3, and density 1 gives 10 or 11.
            const int k = (int) std::round ((0.45 * density + 0.15) * 16);
            std::vector<int> onsets;
            for (int s = 0; s < 16; ++s)
                if (row[(size_t) s] != 0)
                    onsets.push_back (s);
            ASSERT_TRUE ((int) onsets.size() == k || (int) onsets.size() == k + 1) << density << " " << seed;
            // Even spreading: gaps differ by at most one step.
            std::vector<int> gaps;
            // Gaps are measured around the cycle, with the last onset wrapping to the first.
            // Onsets 0, 5 and 10 would give 5, 5 and 6, which passes.
            for (size_t i = 0; i < onsets.size(); ++i)
                gaps.push_back ((onsets[(i + 1) % onsets.size()] - onsets[i] + 16) % 16);
            if (onsets.size() == 1)
                gaps = { 16 };
            EXPECT_LE (*std::max_element (gaps.begin(), gaps.end()) - *std::min_element (gaps.begin(), gaps.end()), 1);
            // The cycle repeats over 64 steps and every velocity fits its place.
            for (int s = 0; s < 64; ++s)
            {
                EXPECT_EQ (row[(size_t) s] != 0, row[(size_t) (s % 16)] != 0);
                if (row[(size_t) s] != 0)
                {
                    // A plain hit lies in 88..96. Step 0 of each cycle adds the accent of 20,
                    // giving 108..116, so the two ranges never overlap.
                    const int low = s % 16 == 0 ? 108 : 88;
                    EXPECT_GE (row[(size_t) s], low);
                    EXPECT_LE (row[(size_t) s], low + 8);
                }
            }
        }
}

TEST (VocalChops, OneChopPlaysPerStepAndFailsWithoutChops)
{
    for (uint32_t seed = 1; seed <= 10; ++seed)
    {
        auto settings = modeSettings (Mode::vox, seed);
        settings.chopPads = 4;
        settings.complexity = 1.0;
        const auto result = generate (padsKit (8, 32), 0, settings);
        EXPECT_EQ (result.summary, "Vocal chops over 4 pads");
        for (int o = 0; o < 32; ++o)
        {
            int playing = 0;
            for (int p = 0; p < 16; ++p)
                if (result.bank.steps[(size_t) p][(size_t) o] != 0)
                {
                    ++playing;
                    EXPECT_LT (p, 4);
                    // Hits on a quarter note centre on 110 and the others on 90, each within 4
                    // either way.
                    const int base = o % 4 == 0 ? 110 : 90;
                    EXPECT_NEAR (result.bank.steps[(size_t) p][(size_t) o], base, 4);
                    EXPECT_TRUE (result.bank.locks[(size_t) p][(size_t) o].ratchet == 1
                                 || result.bank.locks[(size_t) p][(size_t) o].ratchet == 2);
                }
            EXPECT_LE (playing, 1);
        }
    }

    // One free pad (the others locked) takes every chop.
    auto settings = modeSettings (Mode::vox);
    // Every bit but the lowest is set, leaving pad 0 as the one free pad.
    settings.locked = 0xfffe;
    settings.density = 1.0;
    const auto single = generate (padsKit (8), 0, settings);
    EXPECT_EQ (single.summary, "Vocal chops over 1 pads");
    int elsewhere = 0;
    for (int p = 1; p < 16; ++p)
        elsewhere += test::rowHits (single.bank, p);
    EXPECT_EQ (elsewhere, 0);
    EXPECT_GT (test::rowHits (single.bank, 0), 0);

    auto kit = padsKit (0);
    // This hit must survive the failure, and having it in the bank must not make the result
    // applicable.
    kit.banks[0].steps[3][0] = 100;
    const auto none = generate (kit, 0, modeSettings (Mode::vox));
    EXPECT_EQ (none.summary, "Chop a vocal onto the pads first");
    EXPECT_TRUE (none.bank == kit.banks[0]);
    EXPECT_FALSE (none.applicable());
}

namespace
{
// Writes a melody or bassline to pad 1 of a four-pad kit. The check on row 2 runs inside the
// helper, so each caller also proves that a neighbouring pad's row is left alone.
Result runMelody (Scale scale, bool bassline, int octaves, int length, uint32_t seed, double density = 0.5)
{
    auto kit = padsKit (4, length);
    kit.banks[0].steps[2][0] = 100; // another pad's row stays
    auto settings = modeSettings (Mode::melody, seed);
    settings.pad = 1;
    settings.scale = scale;
    settings.bassline = bassline;
    settings.octaves = octaves;
    settings.density = density;
    settings.key = "5B";
    auto result = generate (kit, 0, settings);
    EXPECT_EQ (result.bank.steps[2], kit.banks[0].steps[2]);
    return result;
}
}

// Every written pitch is a scale note (folded into one octave either way), and every
// step on the pad carries its note's pitch and nothing else.
TEST (Melody, EveryNoteIsInTheScale)
{
    for (auto scale : allScales)
        for (bool bass : { false, true })
            for (int octaves : { 1, 2 })
                for (uint32_t seed = 1; seed <= 8; ++seed)
                {
                    const auto result = runMelody (scale, bass, octaves, 64, seed);
                    std::set<int> inScale;
                    // Degrees -14 to 14 cover two octaves each way in a seven-note scale and more
                    // in the shorter ones. Folding them the same way as the written notes makes
                    // the set directly comparable.
                    for (int d = -14; d <= 14; ++d)
                        inScale.insert (foldOctave (degreeSemitones (scale, d)));
                    EXPECT_GT (test::rowHits (result.bank, 1), 0);
                    for (int s = 0; s < 64; ++s)
                    {
                        const auto& lock = result.bank.locks[1][(size_t) s];
                        if (result.bank.steps[1][(size_t) s] == 0)
                        {
                            EXPECT_TRUE (lock.isDefault());
                            continue;
                        }
                        EXPECT_TRUE (inScale.count (lock.pitch)) << lock.pitch;
                        EXPECT_LE (std::abs (lock.pitch), 12);
                        // A bassline limited to one octave stays at or below the root between the
                        // beats. Notes on the beat are not held to this here.
                        if (bass && octaves == 1 && s % 4 != 0)
                        {
                            EXPECT_LE (lock.pitch, 0);
                        }
                        // Clearing the pitch in a copy leaves the other lock fields, which must
                        // all still be at their defaults.
                        auto rest = lock;
                        rest.pitch = 0;
                        EXPECT_TRUE (rest.isDefault());
                    }
                }
}

TEST (Melody, OddBarsAnswerTheFirstOnTheRoot)
{
    for (bool bass : { false, true })
        for (uint32_t seed = 1; seed <= 10; ++seed)
        {
            const auto result = runMelody (Scale::minor, bass, 2, 32, seed, 1.0);
            const auto& row = result.bank.steps[1];
            const auto& locks = result.bank.locks[1];
            std::vector<int> notes;
            for (int s = 0; s < 16; ++s)
                if (row[(size_t) s] != 0)
                    notes.push_back (s);
            // The checks below index the last two notes; with fewer than two, the unsigned size()
            // - 2 would wrap around. The assert stops the test first.
            ASSERT_GE (notes.size(), 2u);
            // The same rhythm and velocities in both bars.
            for (int s = 0; s < 16; ++s)
            {
                EXPECT_EQ (row[(size_t) s], row[(size_t) s + 16]);
            }
            // The same pitches but for the last two notes, which answer.
            for (size_t i = 0; i + 2 < notes.size(); ++i)
            {
                EXPECT_EQ (locks[(size_t) notes[i]].pitch, locks[(size_t) notes[i] + 16].pitch);
            }
            EXPECT_EQ (locks[(size_t) notes.back() + 16].pitch, 0);
            // Bar two ends on the root, approached from the note before it: a melody steps down
            // from degree 1, 2 semitones up in minor, and a bassline rises from degree -3, the
            // fifth below, 7 - 12 = -5.
            EXPECT_EQ (locks[(size_t) notes[notes.size() - 2] + 16].pitch, bass ? -5 : 2);
        }
    // Density 0 still plays the first step.
    EXPECT_NE (runMelody (Scale::major, false, 1, 16, 9, 0.0).bank.steps[1][0], 0);
}

TEST (Melody, SummaryAndFailures)
{
    EXPECT_EQ (runMelody (Scale::minorPentatonic, false, 1, 16, 1).summary, "Melody in 5B minor pentatonic");
    EXPECT_EQ (runMelody (Scale::dorian, true, 1, 16, 1).summary, "Bassline in 5B dorian");

    // Two ways to have no usable pad: pad 5 has no sound in a two-pad kit, and pad 1 has one but
    // is locked by mask 2.
    for (bool locked : { false, true })
    {
        auto kit = padsKit (2);
        kit.banks[0].steps[0][0] = 100;
        auto settings = modeSettings (Mode::melody);
        settings.pad = locked ? 1 : 5;
        settings.locked = locked ? 2 : 0;
        const auto result = generate (kit, 0, settings);
        EXPECT_EQ (result.summary, "Pick a pad with a sound (not locked) for the melody");
        EXPECT_TRUE (result.bank == kit.banks[0]);
        EXPECT_EQ (result.hits, 1);
        EXPECT_FALSE (result.applicable()); // the old step must not make the failure look applied
    }
}

namespace
{
Result runChords (ombrex::sampler::Kit kit, Rhythm rhythm, int voices, int progression = 0, Scale scale = Scale::minor,
                  double density = 0.5)
{
    auto settings = modeSettings (Mode::chords);
    settings.rhythm = rhythm;
    settings.voices = voices;
    settings.progression = progression;
    settings.scale = scale;
    settings.density = density;
    return generate (kit, 0, settings);
}
}

// A pad counts as an earlier copy when both its name and its sample fit. Pad 3 therefore serves as
// the second voice, and new copies start at "v3" on the first empty unlocked pads, 1 and 2, even
// though locked pad 5 already bears that name.
TEST (Chords, VoicePadsReuseEarlierCopiesThenFillEmptyPads)
{
    ombrex::sampler::Kit kit;
    auto& bank = kit.banks[0];
    bank.pads[0] = test::soundPad ("Keys", "keys.wav");
    bank.pads[0].pitch = 3;
    bank.pads[0].gain = 0.5;
    bank.pads[3] = test::soundPad ("Keys v2", "keys.wav");
    bank.pads[4] = test::soundPad ("Keys v9", "other.wav"); // looks like a copy, other sample
    bank.pads[5].name = "Keys v3";                          // empty and locked: never filled
    const auto result = [&] {
        auto settings = modeSettings (Mode::chords);
        settings.voices = 4;
        settings.locked = 1 << 5;
        settings.progression = 0;
        return generate (kit, 0, settings);
    }();
    EXPECT_EQ (result.added, (std::vector<int> { 1, 2 }));
    EXPECT_EQ (result.bank.pads[1].name, "Keys v3");
    EXPECT_EQ (result.bank.pads[2].name, "Keys v4");
    // Once the name is put back, the whole pad must equal the source, which shows that the pitch
    // of 3 and the gain of 0.5 were copied too.
    auto copy = result.bank.pads[2];
    copy.name = "Keys";
    EXPECT_TRUE (copy == bank.pads[0]);
    EXPECT_TRUE (result.bank.pads[5] == bank.pads[5]);
    EXPECT_EQ (test::rowHits (result.bank, 4), 0);
    // Pads 0, 3, 1, 2 play notes 0..3 of the chord: i on the minor scale is 0, 3, 7, 10.
    const int order[4] = { 0, 3, 1, 2 };
    const int pitches[4] = { 0, 3, 7, 10 };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (result.bank.locks[(size_t) order[i]][0].pitch, pitches[i]);
    }
    EXPECT_EQ (result.summary, "Chords i VI III VII, stabs");
}

TEST (Chords, StackedThirdsOnEveryBarOfTheProgression)
{
    auto kit = padsKit (1, 64);
    // Minor, i VI III VII: roots on degrees 0, 5, 2, 6, three voices of stacked thirds.
    const auto result = runChords (kit, Rhythm::held, 3);
    // Minor steps are 0, 2, 3, 5, 7, 8, 10. VI takes degrees 5, 7 and 9, which are 8, 12 and 15;
    // 15 folds down to 3 while 12 stays. VII gives 10, 14 and 17, written as 10, 2 and 5.
    const int expected[4][3] = { { 0, 3, 7 }, { 8, 12, 3 }, { 3, 7, 10 }, { 10, 2, 5 } };
    for (int b = 0; b < 4; ++b)
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR (result.bank.steps[(size_t) i][(size_t) b * 16], 100, 3);
            EXPECT_EQ (result.bank.locks[(size_t) i][(size_t) b * 16].pitch, expected[b][i]) << b << " " << i;
        }
    // Pentatonic and blues chords are built on their seven-note parent.
    const auto pent = runChords (padsKit (1), Rhythm::held, 3, 0, Scale::majorPentatonic);
    // Thirds stacked within the five pentatonic notes would give 0, 4, 9. The major parent gives
    // 0, 4, 7, so the last voice tells the two apart.
    EXPECT_EQ (pent.bank.locks[1][0].pitch, 4);
    EXPECT_EQ (pent.bank.locks[2][0].pitch, 7);
}

TEST (Chords, RhythmsPlaceTheirHitsWithinThePattern)
{
    struct Case
    {
        Rhythm rhythm;
        int length;
        const char* row;
    };
    // Offbeats fall on step 2 and every fourth step after it, so 20 steps add one at 18. Stabs use
    // steps 0, 6 and 10, and a four-step pattern keeps just the first. An unknown rhythm plays the
    // first step, and its name in the summary is empty.
    const Case cases[] = {
        { Rhythm::offbeat, 16, "..x...x...x...x." },
        { Rhythm::offbeat, 20, "..x...x...x...x...x." },
        { Rhythm::stabs, 4, "x..." },
        { Rhythm::stabs, 16, "x.....x...x....." },
        { Rhythm::held, 32, "x...............x..............." },
        { (Rhythm) 9, 16, "x..............." },
    };
    for (const auto& c : cases)
    {
        const auto result = runChords (padsKit (1, c.length), c.rhythm, 3);
        for (int pad = 0; pad < 3; ++pad)
        {
            EXPECT_EQ (test::rowText (result.bank, pad, c.length), c.row) << (int) c.rhythm << " " << c.length;
        }
    }
    EXPECT_EQ (runChords (padsKit (1), (Rhythm) 9, 3).summary, "Chords i VI III VII, ");
}

TEST (Chords, ArpsPlayEveryNoteOnTheSelectedPadAlone)
{
    struct Case
    {
        Rhythm rhythm;
        double density;
        std::vector<int> sequence;
        int every;
    };
    // Minor i with four voices: 0, 3, 7, 10.
    const Case cases[] = {
        { Rhythm::arpUp, 0.7, { 0, 3, 7, 10 }, 1 },
        { Rhythm::arpDown, 0.5, { 10, 7, 3, 0 }, 2 },
        { Rhythm::arpUpDown, 0.9, { 0, 3, 7, 10, 7, 3 }, 1 },
    };
    for (const auto& c : cases)
    {
        const auto result = runChords (padsKit (1), c.rhythm, 4, 0, Scale::minor, c.density);
        EXPECT_TRUE (result.added.empty());
        for (int s = 0; s < 16; ++s)
        {
            const bool on = s % c.every == 0;
            ASSERT_EQ (result.bank.steps[0][(size_t) s] != 0, on) << s;
            if (! on)
                continue;
            // The sequence advances per note played, not per step. For the down arp, step 6 is
            // note 3, which is pitch 0.
            const int k = s / c.every;
            EXPECT_EQ (result.bank.locks[0][(size_t) s].pitch, c.sequence[(size_t) k % c.sequence.size()]);
            EXPECT_NEAR (result.bank.steps[0][(size_t) s], s % 4 == 0 ? 104 : 88, 3);
        }
    }
    EXPECT_EQ (runChords (padsKit (1), Rhythm::arpDown, 3).summary, "Chords i VI III VII, arp down");
}

TEST (Chords, TooFewSparePadsAndFailures)
{
    // Every other pad has a sound of its own: the root plays alone and the summary says so.
    auto kit = padsKit (16);
    auto settings = modeSettings (Mode::chords);
    settings.scale = Scale::major;
    settings.rhythm = Rhythm::held;
    settings.progression = 0;
    settings.voices = 3;
    settings.locked = 0;
    // Emptying pad 1 leaves one spare pad, so the root and a single copy make two of the three
    // voices asked for.
    kit.banks[0].pads[1] = {};
    const auto two = generate (kit, 0, settings);
    EXPECT_EQ (two.summary, "Chords I V vi IV, held (only 2 voices: no spare pads; try Render chords)");

    settings.pad = 4;
    settings.locked = 1 << 4;
    kit.banks[0].steps[0][0] = 90;
    const auto locked = generate (kit, 0, settings);
    EXPECT_EQ (locked.summary, "Pick a pad with a sound (not locked) for the chords");
    EXPECT_TRUE (locked.bank == kit.banks[0]);
    EXPECT_FALSE (locked.applicable());

    // A fixed progression draws nothing before the velocities; "any" draws once first.
    settings = modeSettings (Mode::chords, 12);
    // Starting from new settings also drops the locked pad 4 chosen above. The progression picked
    // depends on the seed, so the test accepts any label from the minor list.
    settings.progression = -1;
    const auto any = generate (padsKit (1), 0, settings);
    bool known = false;
    for (const auto& p : progressions (Scale::minor))
        known = known || any.summary == "Chords " + juce::String (p.label) + ", stabs";
    EXPECT_TRUE (known) << any.summary;
}

namespace
{
// The four rows give the variations different material: kicks on the quarters, snares on the
// backbeats, hats on even steps plus step 15, and a pitched line of 0, 3, 7 on the last pad.
ombrex::sampler::Kit variationKit()
{
    auto kit = test::namedKit ({ "Kick", "Snare", "Hat", "Keys" }, 16);
    auto& bank = kit.banks[0];
    for (int s = 0; s < 16; s += 4)
        bank.steps[0][(size_t) s] = 110;
    bank.steps[1][4] = bank.steps[1][12] = 100;
    for (int s = 0; s < 16; s += 2)
        bank.steps[2][(size_t) s] = 90;
    bank.steps[2][15] = 90;
    const int pitches[3] = { 0, 3, 7 };
    for (int i = 0; i < 3; ++i)
    {
        bank.steps[3][(size_t) i * 4] = 100;
        bank.locks[3][(size_t) i * 4].pitch = pitches[i];
    }
    return kit;
}
}

TEST (Variations, CopiesKeepAnchorsAndTheLastOneEndsInAFill)
{
    const auto kit = variationKit();
    for (uint32_t seed = 1; seed <= 20; ++seed)
    {
        auto settings = modeSettings (Mode::variations, seed);
        settings.amount = 1.0;
        settings.variations = 2;
        const auto result = generate (kit, 0, settings);
        EXPECT_TRUE (result.bank == kit.banks[0]);
        ASSERT_EQ (result.banks.size(), 2u);
        EXPECT_EQ (result.summary, "2 variations");
        for (int v = 0; v < 2; ++v)
        {
            const auto& bank = result.banks[(size_t) v];
            EXPECT_NE (bank.steps[0][0], 0); // the kick on the downbeat stays
            EXPECT_NE (bank.steps[1][4], 0); // the snare on the backbeats stays
            EXPECT_NE (bank.steps[1][12], 0);
            const bool last = v == 1;
            // The fill climbs 80, 96, 112 over the last three steps, in the last copy alone. All
            // three are tested together, since a single matching velocity elsewhere would not be a
            // fill.
            EXPECT_EQ (bank.steps[1][13] == 80 && bank.steps[1][14] == 96 && bank.steps[1][15] == 112, last);
            EXPECT_EQ (bank.locks[1][15].ratchet, last ? 2 : 1);
            for (int s = 0; s < 16; ++s)
            {
                // Ghost kicks only on odd steps, removed hits take their locks along.
                if (kit.banks[0].steps[0][(size_t) s] == 0 && bank.steps[0][(size_t) s] != 0)
                {
                    EXPECT_EQ (s % 2, 1);
                    EXPECT_GE (bank.steps[0][(size_t) s], 70);
                    EXPECT_LE (bank.steps[0][(size_t) s], 99);
                }
                if (bank.steps[3][(size_t) s] == 0)
                {
                    EXPECT_TRUE (bank.locks[3][(size_t) s].isDefault());
                }
            }
        }
    }
}

TEST (Variations, AmountZeroOnlyReVoicesMelodiesAndFills)
{
    const auto kit = variationKit();
    int reVoiced = 0;
    for (uint32_t seed = 1; seed <= 60; ++seed)
    {
        auto settings = modeSettings (Mode::variations, seed);
        settings.amount = 0;
        // The bank is copied on purpose: at() returns a reference into the temporary result, which
        // is gone after this statement.
        const auto bank = generate (kit, 0, settings).banks.at (0);
        for (int p : { 0, 2 })
        {
            EXPECT_EQ (bank.steps[(size_t) p], kit.banks[0].steps[(size_t) p]);
        }
        // With amount 0 the fill keeps its three velocities but loses the doubled last hit seen at
        // amount 1.
        EXPECT_EQ (bank.locks[1][15].ratchet, 1);
        EXPECT_EQ (bank.steps[1][13], 80);
        const int a = bank.locks[3][4].pitch, b = bank.locks[3][8].pitch;
        if (a == 3 && b == 7)
            continue;
        ++reVoiced;
        // A re-voiced line is either mirrored around the root, 0, -3, -7, or raised by 2
        // throughout, 2, 5, 9. Both change the second and third notes, so those two are enough to
        // spot an untouched line.
        EXPECT_TRUE ((bank.locks[3][0].pitch == 0 && a == -3 && b == -7) || (bank.locks[3][0].pitch == 2 && a == 5 && b == 9))
            << a << " " << b;
    }
    // The accepted rate is 0.15 to 0.45, or 9 to 27 of the 60 seeds. The seeds are fixed, so the
    // count changes only when the generator does.
    EXPECT_NEAR (reVoiced / 60.0, 0.3, 0.15);
}

TEST (Variations, ShiftedHatsWrapAndMoreVariationsKeepTheFirstOnes)
{
    auto kit = test::namedKit ({ "Hat" });
    kit.banks[0].steps[0][0] = 90;
    // The two velocities differ so that a turn by one step can be recognised: 91 wraps from step
    // 15 to step 0, and 90 moves to step 1.
    kit.banks[0].steps[0][15] = 91;
    bool sawShift = false;
    for (uint32_t seed = 1; seed <= 40 && ! sawShift; ++seed)
    {
        auto settings = modeSettings (Mode::variations, seed);
        settings.amount = 1.0;
        const auto bank = generate (kit, 0, settings).banks.at (0);
        if (bank.steps[0][1] == 90 && bank.steps[0][0] == 91)
            sawShift = true;
    }
    EXPECT_TRUE (sawShift);

    const auto drums = variationKit();
    auto settings = modeSettings (Mode::variations, 4);
    settings.variations = 2;
    const auto two = generate (drums, 0, settings);
    settings.variations = 3;
    const auto three = generate (drums, 0, settings);
    EXPECT_TRUE (two.banks[0] == three.banks[0]);
    // Bank 1 is the last of two but the middle one of three, so it has the fill in the first run
    // only. Copying the other run's ending over it, including the lock on step 15 with the
    // ratchet, must make the banks equal. A random draw added before or between copies would break
    // this.
    auto withoutFill = two.banks[1];
    // The fill draws nothing: the second bank differs only by its snare ending.
    for (int s = 13; s < 16; ++s)
        withoutFill.steps[1][(size_t) s] = three.banks[1].steps[1][(size_t) s];
    withoutFill.locks[1][15] = three.banks[1].locks[1][15];
    EXPECT_TRUE (withoutFill == three.banks[1]);

    // Locked pads keep their rows in every copy.
    settings.locked = 0xffff;
    for (const auto& bank : generate (drums, 0, settings).banks)
    {
        EXPECT_EQ (bank.steps, drums.banks[0].steps);
    }
}
