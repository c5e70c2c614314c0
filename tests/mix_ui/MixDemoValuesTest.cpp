// How the mix editor's demo hooks read their variables, and the texts they print.
#include "mix_ui/MixEditorDemoValues.h"
#include <gtest/gtest.h>

using namespace MixDemoValues;

// Each text goes through three readers. number and integer take the leading numeric part and give
// 0 when there is none, and integer drops the fraction, so "1.75" reads as 1.75 and as 1.
// entryIndex then checks the result against the entry count: with three entries "2" passes, while
// "12abc" reads as 12 and gives nullopt.
TEST (MixDemoValues, NumbersAndIndicesComeFromTheTextsStart)
{
    struct Case
    {
        const char* text;
        double number;
        int integer;
        // nullopt means out of range, not unreadable: "x" has no number, so it reads as 0, a valid
        // index.
        std::optional<int> index;
    };
    const Case cases[] {
        { "2", 2.0, 2, 2 },
        { "1.75", 1.75, 1, 1 },
        { "3 tracks", 3.0, 3, std::nullopt },
        { "x", 0.0, 0, 0 },
        { "", 0.0, 0, 0 },
        { "-1", -1.0, -1, std::nullopt },
        { "0", 0.0, 0, 0 },
        { "12abc", 12.0, 12, std::nullopt },
    };
    for (const auto& c : cases)
    {
        EXPECT_DOUBLE_EQ (number (c.text), c.number) << c.text;
        EXPECT_EQ (integer (c.text), c.integer) << c.text;
        EXPECT_EQ (entryIndex (c.text, 3), c.index) << c.text; // a mix of three entries
    }
}

// With three entries the valid indices are 0 to 2. Items outside are dropped without ending the
// list, so "5,-1,1" leaves just 1, and a repeated index stays repeated.
TEST (MixDemoValues, ListsKeepTheValidIndicesInOrderAndCountEmptyItems)
{
    struct Case
    {
        const char* text;
        std::vector<int> indices;
    };
    const Case cases[] {
        { "0,2", { 0, 2 } },     { "2,0,2", { 2, 0, 2 } },
        { "0,,1", { 0, 0, 1 } },             // an empty item reads as 0
        { "5,-1,1", { 1 } },     { "", {} }, // not set: the row does not act
    };
    for (const auto& c : cases)
        EXPECT_EQ (entryIndices (c.text, 3), c.indices) << c.text;
}

TEST (MixDemoValues, RepeatNeedsExactlyThreeFields)
{
    EXPECT_FALSE (repeat ("1:8"));
    EXPECT_FALSE (repeat ("1:8:4:2"));
    EXPECT_FALSE (repeat (""));
    const auto r = repeat ("1:8.5:4");
    // Stops here on an empty result, because the lines below dereference r.
    ASSERT_TRUE (r);
    EXPECT_EQ (r->entry, 1);
    EXPECT_DOUBLE_EQ (r->startBar, 8.5);
    EXPECT_EQ (r->bars, 4);
}

// Fewer than three fields give no value. A fourth field sets the flag when it is exactly "free";
// another word there leaves the value valid with the flag off. The item is not range-checked, so
// -2 comes through as it is.
TEST (MixDemoValues, GridTakesThreeFieldsAndAnExactFreeFlag)
{
    struct Case
    {
        const char* text;
        bool valid;
        int item;
        double bar, seconds;
        bool free;
    };
    const Case cases[] {
        { "1:0", false, 0, 0, 0, false },
        { "1:0:0.5", true, 1, 0.0, 0.5, false },
        { "0:4:-0.25:free", true, 0, 4.0, -0.25, true },
        { "0:4:0.25:Free", true, 0, 4.0, 0.25, false },
        { "0:4:0.25:snap", true, 0, 4.0, 0.25, false },
        { "-2:1:1", true, -2, 1.0, 1.0, false },
    };
    for (const auto& c : cases)
    {
        const auto g = grid (c.text);
        ASSERT_EQ ((bool) g, c.valid) << c.text;
        // For a rejected text the other expected fields are just filler and there is no value to
        // compare them with.
        if (! g)
            continue;
        EXPECT_EQ (g->item, c.item) << c.text;
        EXPECT_DOUBLE_EQ (g->bar, c.bar) << c.text;
        EXPECT_DOUBLE_EQ (g->seconds, c.seconds) << c.text;
        EXPECT_EQ (g->free, c.free) << c.text;
    }
}

TEST (MixDemoValues, SelectAndPlayValues)
{
    EXPECT_TRUE (select ("track:2").track);
    EXPECT_EQ (select ("track:2").entry, 2);
    EXPECT_FALSE (select ("transition:1").track);
    EXPECT_EQ (select ("transition:1").entry, 1);
    EXPECT_FALSE (select ("Track:1").track); // exact and case-sensitive

    using Kind = PlayFrom::Kind;
    struct Case
    {
        const char* text;
        Kind kind;
        double seconds;
        int transition;
    };
    // The exact word "dots" and a leading "t" pick the special kinds; other texts are read as
    // seconds. So "soon" means second 0, and "t" without a number means transition 0.
    const Case cases[] {
        { "12.5", Kind::seconds, 12.5, 0 }, { "dots", Kind::dots, 0, 0 },    { "t2", Kind::transition, 0, 2 },
        { "t", Kind::transition, 0, 0 },    { "soon", Kind::seconds, 0, 0 }, { "Dots", Kind::seconds, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto p = playFrom (c.text);
        EXPECT_EQ (p.kind, c.kind) << c.text;
        EXPECT_DOUBLE_EQ (p.seconds, c.seconds) << c.text;
        EXPECT_EQ (p.transition, c.transition) << c.text;
    }
}

// Upper and lower case count alike, and an extension that is not recognised falls back to wav. A
// dot in a folder's name must not count: "my.flac.d/set" has no extension of its own, so it gives
// wav.
TEST (MixDemoValues, TheExtensionPicksTheExportFormat)
{
    using F = MixExporter::Format;
    struct Case
    {
        const char* name;
        F format;
    };
    const Case cases[] {
        { "set.aiff", F::aiff }, { "set.AIF", F::aiff },      { "set.flac", F::flac }, { "set.m4a", F::aac },
        { "set.AAC", F::aac },   { "set.mp4", F::aac },       { "set.wav", F::wav },   { "set", F::wav },
        { "set.mp3", F::wav },   { "my.flac.d/set", F::wav },
    };
    for (const auto& c : cases)
        EXPECT_EQ (exportFormat (juce::File ("/tmp").getChildFile (c.name)), c.format) << c.name;
}

TEST (MixDemoText, StyleNamesAndUtf8Formatting)
{
    using P = ombrex::TransitionPreset;
    EXPECT_STREQ (MixDemoText::styleName (P::blend), "Blend");
    EXPECT_STREQ (MixDemoText::styleName (P::bassSwap), "Bass swap");
    EXPECT_STREQ (MixDemoText::styleName (P::vocalOut), "Vocal out");
    EXPECT_STREQ (MixDemoText::styleName (P::drumSwap), "Drum swap");
    EXPECT_STREQ (MixDemoText::styleName (P::echoOut), "Echo out");
    EXPECT_STREQ (MixDemoText::styleName (P::cut), "Cut");
    // 17 is no named preset: the cast checks the fallback for a value outside the enum.
    EXPECT_STREQ (MixDemoText::styleName ((P) 17), "Bass swap");

    // A title outside ASCII keeps its characters and its column width in bytes.
    const auto title = juce::String::fromUTF8 ("Caf\xc3\xa9 del Mar");
    // The width counts bytes: the title has 12 characters but 13 bytes, as the accented letter
    // takes two, so a width of 14 adds one space.
    EXPECT_EQ (MixDemoText::formatted ("[%-14s]", title.toRawUTF8()), juce::String::fromUTF8 ("[Caf\xc3\xa9 del Mar ]"));
    EXPECT_EQ (MixDemoText::fixed (-1.0, 2), "-1.00");
    EXPECT_EQ (MixDemoText::fixed (32.0, 0), "32");
}
