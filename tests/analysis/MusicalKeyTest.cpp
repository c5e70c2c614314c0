/*
 * Pins down the conversion between Camelot codes and keys, the key names, and which keys count as
 * compatible. A key is a pitch class from 0 for C to 11 for B plus a mode, 0 for major and 1 for
 * minor. The tables parse text with fromCamelot, and the round trip feeds the output of camelot()
 * back into it.
 */
#include "analysis/MusicalKey.h"
#include <gtest/gtest.h>

using ombrex::MusicalKey;

TEST (MusicalKey, FromCamelotTable)
{
    struct Case
    {
        const char* text;
        bool valid;
        int pitchClass;
        int mode;
    };
    // Parsing is lenient about case, leading blanks, a leading zero and a plus sign, and the last
    // character gives the letter: "8AB" reads as 8B, C major. The number must lie in 1 to 12, and
    // the row of many nines must not wrap into that range.
    const Case cases[] = {
        { "8A", true, 9, 1 },
        { "8B", true, 0, 0 },
        { "1B", true, 11, 0 },
        { "12A", true, 1, 1 },
        { "8a", true, 9, 1 },
        { "08A", true, 9, 1 },
        { "8AB", true, 0, 0 },
        { " 9b", true, 7, 0 },
        { "+7A", true, 2, 1 },
        { "0A", false, 0, 0 },
        { "13B", false, 0, 0 },
        { "A", false, 0, 0 },
        { "8", false, 0, 0 },
        { "8C", false, 0, 0 },
        { "", false, 0, 0 },
        { "-8A", false, 0, 0 },
        { "99999999999999999999A", false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto key = MusicalKey::fromCamelot (c.text);
        // Fatal on a mismatch, because the lines below dereference the optional.
        ASSERT_EQ (key.has_value(), c.valid) << c.text;
        if (c.valid)
        {
            EXPECT_EQ (key->pitchClass, c.pitchClass) << c.text;
            EXPECT_EQ (key->mode, c.mode) << c.text;
        }
    }
}

TEST (MusicalKey, CamelotAndNameRoundTripForAll24Keys)
{
    for (int mode = 0; mode < 2; ++mode)
        for (int pc = 0; pc < 12; ++pc)
        {
            const MusicalKey k { pc, mode };
            const auto back = MusicalKey::fromCamelot (k.camelot());
            ASSERT_TRUE (back.has_value()) << k.camelot();
            EXPECT_EQ (*back, k) << k.camelot();
        }
    EXPECT_EQ ((MusicalKey { 9, 1 }).camelot(), "8A");
    EXPECT_EQ ((MusicalKey { 11, 0 }).camelot(), "1B");
    EXPECT_EQ ((MusicalKey { 1, 1 }).camelot(), "12A");
    EXPECT_EQ ((MusicalKey { 7, 0 }).camelot(), "9B");
    EXPECT_EQ ((MusicalKey { 2, 1 }).camelot(), "7A");
    EXPECT_EQ ((MusicalKey { 1, 1 }).name(), "C#m");
    EXPECT_EQ ((MusicalKey { 10, 0 }).name(), "Bb");
    EXPECT_EQ ((MusicalKey { 3, 1 }).name(), "Ebm");
    EXPECT_EQ ((MusicalKey { 14, 0 }).name(), "D"); // out of range never reads outside the names
}

TEST (MusicalKey, CompatibilityTable)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool compatible;
    };
    // Compatible means the same code, the same number with the other letter, or the same letter
    // one step away on a circle of twelve, so 12A meets 1A. Changing both number and letter, as
    // from 8A to 9B, is not compatible.
    const Case cases[] = {
        { "8A", "8A", true },   { "8A", "7A", true },  { "8A", "9A", true },  { "8A", "8B", true },  { "8A", "9B", false },
        { "8A", "10A", false }, { "12A", "1A", true }, { "1B", "12B", true }, { "3B", "4A", false }, { "6A", "6B", true },
    };
    for (const auto& c : cases)
    {
        const auto a = MusicalKey::fromCamelot (c.a);
        const auto b = MusicalKey::fromCamelot (c.b);
        ASSERT_TRUE (a && b);
        EXPECT_EQ (a->isCompatible (*b), c.compatible) << c.a << " " << c.b;
        EXPECT_EQ (b->isCompatible (*a), c.compatible) << c.b << " " << c.a;
    }
}
