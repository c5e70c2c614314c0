/*
 * Pins down how tracks are put into a playing order, from the price of a single step to whole
 * sequences. The first test fixes what it costs to follow one candidate with another; the second
 * shows the orders that result from those costs, together with the rules for choosing the opening
 * track. The last one feeds in missing and non-finite values and checks that the result is still a
 * permutation of the input. The tests share no state, just the small builders for candidates and
 * id lists.
 */
#include "mix/AutoMixer.h"
#include <gtest/gtest.h>
#include <limits>

using namespace ombrex;

namespace
{
// The first number is the tonic in semitones above C, the second 0 for major and 1 for minor. A
// minor is the relative of C major, and E minor the relative of G major, which the costs below
// depend on.
constexpr MusicalKey cMajor { 0, 0 }, aMinor { 9, 1 }, gMajor { 7, 0 }, dMajor { 2, 0 }, eMinor { 4, 1 };

// The default energy is the same for both sides of a step, so cases that leave it out pay nothing
// for energy.
MixCandidate cand (const char* id, std::optional<double> bpm, std::optional<MusicalKey> key, double energy = 0.5)
{
    return MixCandidate { id, bpm, key, energy };
}

// Repeated ids are kept, so the joined text shows the full length of an order.
juce::StringArray ids (const std::vector<MixCandidate>& order)
{
    juce::StringArray out;
    for (const auto& c : order)
        out.add (c.id);
    return out;
}
}

TEST (AutoMixer, CostTable)
{
    struct Case
    {
        const char* name;
        MixCandidate last;
        MixCandidate next;
        double cost;
    };
    // The rows add up from separate parts: 2 for a step on the circle of fifths, 2 for a change of
    // mode, 3 for a missing key, 3 for a missing tempo, half a point per percent of tempo change
    // and 4 per unit of energy lost. E minor after C major is one step plus a mode change, 2 + 2 =
    // 4. A drop from 0.8 to 0.3 costs 0.5 * 4 = 2, while a rise is free.
    const Case cases[] = {
        { "same key and tempo", cand ("a", 128, cMajor), cand ("b", 128, cMajor), 0.0 },
        { "relative minor", cand ("a", 128, cMajor), cand ("b", 128, aMinor), 2.0 },
        { "one step", cand ("a", 128, cMajor), cand ("b", 128, gMajor), 2.0 },
        { "two steps", cand ("a", 128, cMajor), cand ("b", 128, dMajor), 4.0 },
        { "one step and mode change", cand ("a", 128, cMajor), cand ("b", 128, eMinor), 4.0 },
        { "no key", cand ("a", 128, cMajor), cand ("b", 128, std::nullopt), 3.0 },
        { "no tempo", cand ("a", std::nullopt, cMajor), cand ("b", 128, cMajor), 3.0 },
        { "tempo change", cand ("a", 128, cMajor), cand ("b", 126, cMajor), 100.0 * (128.0 / 126.0 - 1.0) * 0.5 },
        { "double tempo", cand ("a", 70, cMajor), cand ("b", 140, cMajor), 0.0 },
        { "half tempo", cand ("a", 140, cMajor), cand ("b", 70, cMajor), 0.0 },
        { "energy drop", cand ("a", 128, cMajor, 0.8), cand ("b", 128, cMajor, 0.3), 2.0 },
        { "energy rise", cand ("a", 128, cMajor, 0.3), cand ("b", 128, cMajor, 0.8), 0.0 },
        { "tempo of 0 counts as none", cand ("a", 128, cMajor), cand ("b", 0.0, cMajor), 3.0 },
        { "everything", cand ("a", 120, cMajor, 1.0), cand ("b", std::nullopt, std::nullopt, 0.5), 3.0 + 3.0 + 2.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (AutoMixer::cost (c.last, c.next), c.cost, 1e-12) << c.name;

    // Repeats the tempo case as a plain number: 128 / 126 is 1.0159, so 1.59 percent at half a
    // point each gives 0.79.
    EXPECT_NEAR (AutoMixer::cost (cand ("a", 128, cMajor), cand ("b", 126, cMajor)), 0.79, 0.005);
}

TEST (AutoMixer, OrderExamples)
{
    EXPECT_TRUE (AutoMixer::order ({}).empty());

    // A lone candidate comes back unchanged, even with an unknown first id and an energy below
    // zero.
    const auto one = AutoMixer::order ({ cand ("x", std::nullopt, std::nullopt, -4.0) }, juce::String ("nope"));
    ASSERT_EQ (one.size(), 1u);
    EXPECT_EQ (one[0], cand ("x", std::nullopt, std::nullopt, -4.0));

    struct Case
    {
        const char* name;
        std::vector<MixCandidate> in;
        std::optional<juce::String> first;
        const char* expected;
    };
    // Without a usable first id the lowest tempo opens, then the lowest energy, then the earlier
    // input. From there cheaper steps come sooner: after C major, A minor costs 2 and D major 4,
    // so "am" precedes "d". Tempo change is measured against the next track: 100 / 130 is 0.769, a
    // change of 23.1 percent, which gives the 11.5 noted below.
    const Case cases[] = {
        { "tempo closeness",
          { cand ("s", 120, cMajor), cand ("b", 126, cMajor), cand ("a", 128, cMajor) },
          juce::String ("a"),
          "a,b,s" },
        { "128 before 126 after 128",
          { cand ("b", 126, cMajor), cand ("c", 128, cMajor), cand ("a", 128, cMajor) },
          juce::String ("a"),
          "a,c,b" },
        { "relative minor beats two steps",
          { cand ("c", 128, cMajor), cand ("d", 128, dMajor), cand ("am", 128, aMinor) },
          std::nullopt,
          "c,am,d" },
        { "no key beats two steps",
          { cand ("c", 128, cMajor), cand ("d", 128, dMajor), cand ("n", 128, std::nullopt) },
          std::nullopt,
          "c,n,d" },
        { "one step beats no key",
          { cand ("c", 128, cMajor), cand ("n", 128, std::nullopt), cand ("g", 128, gMajor) },
          std::nullopt,
          "c,g,n" },
        { "unknown first falls back to lowest tempo",
          { cand ("hi", 130, cMajor), cand ("lo", 100, cMajor), cand ("none", std::nullopt, cMajor) },
          juce::String ("zzz"),
          "lo,none,hi" }, // 100 -> 130 costs 11.5, no tempo 3
        { "lowest tempo then lowest energy",
          { cand ("e9", 120, cMajor, 0.9), cand ("e1", 120, cMajor, 0.1), cand ("f", 124, cMajor) },
          std::nullopt,
          "e1,e9,f" },
        { "without tempo and equal energy keep input order",
          { cand ("p", std::nullopt, cMajor), cand ("q", std::nullopt, cMajor), cand ("r", std::nullopt, cMajor) },
          std::nullopt,
          "p,q,r" },
        { "first id matches the first such candidate",
          { cand ("x", 128, cMajor, 0.2), cand ("y", 90, cMajor), cand ("x", 128, cMajor, 0.9) },
          juce::String ("x"),
          "x,x,y" },
    };
    for (const auto& c : cases)
    {
        const auto order = AutoMixer::order (c.in, c.first);
        EXPECT_EQ (ids (order).joinIntoString (","), c.expected) << c.name;
    }

    // Repeated ids stay separate candidates; the one asked for comes first.
    const auto twice = AutoMixer::order ({ cand ("x", 128, cMajor, 0.2), cand ("y", 90, cMajor), cand ("x", 128, cMajor, 0.9) },
                                         juce::String ("x"));
    // Ids cannot tell the two apart, so energy does. The earlier "x" opens; the other has the same
    // tempo and key and a higher energy, so it costs nothing and comes before "y".
    EXPECT_EQ (twice[0].energy, 0.2);
    EXPECT_EQ (twice[1].energy, 0.9);
}

// NaN compares false with everything, so a search for the cheapest candidate by "less than" alone
// might find none and drop or repeat an entry.
TEST (AutoMixer, EveryCandidateExactlyOnceWhateverTheValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<MixCandidate> in;
    // The different divisors mix the defects: no tempo at multiples of 5, NaN tempo at other
    // multiples of 7, no key at multiples of 3, NaN energy at multiples of 11. Entry 4 gets the
    // tonic 8 + 30 = 38, outside the twelve semitones.
    for (int i = 0; i < 40; ++i)
    {
        std::optional<double> bpm;
        if (i % 5 != 0)
            bpm = i % 7 == 0 ? nan : 80.0 + (i * 37) % 90;
        std::optional<MusicalKey> key;
        if (i % 3 != 0)
            key = MusicalKey { (i * 5) % 12 + (i == 4 ? 30 : 0), i % 2 };
        in.push_back ({ juce::String (i), bpm, key, i % 11 == 0 ? nan : (i % 9) / 8.0 });
    }
    const auto out = AutoMixer::order (in);
    ASSERT_EQ (out.size(), in.size());
    juce::StringArray seen = ids (out);
    // Both lists are sorted because the order itself is not under test. Equal sorted lists prove
    // that nothing was lost or doubled.
    seen.sort (false);
    juce::StringArray expected = ids (in);
    expected.sort (false);
    EXPECT_EQ (seen, expected);
}
