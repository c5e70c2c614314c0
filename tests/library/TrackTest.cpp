/*
 * Pins down what a Track derives from its stored fields: key, beat grid in use, display texts,
 * stem names and lists, and how tags read from a file merge into it. Each test builds its own
 * tracks and shares nothing with the others, so they can run in any order. Most are tables of
 * inputs and exact expected results, looped over with the input streamed into many of the failure
 * messages. A change to a format, a fallback or a merge rule in the library should show up here as
 * a differing row.
 */
#include "library/Track.h"
#include "library/TagReader.h"
#include <gtest/gtest.h>

using namespace ombrex;

TEST (Track, KeyFromCamelotText)
{
    struct Case
    {
        const char* text;
        bool hasKey;
        int pitchClass;
        int mode;
    };
    // The number must lie in 1 to 12 and be followed by A or B in either case, so "13A", "8C" and
    // a bare "8" give no key. The letter sets the mode: "8A" is A minor, pitch class 9 with mode
    // 1, and "8B" is C major, pitch class 0 with mode 0.
    const Case cases[] = {
        { "", false, 0, 0 },  { "13A", false, 0, 0 }, { "8C", false, 0, 0 }, { "8", false, 0, 0 },
        { "8A", true, 9, 1 }, { "8a", true, 9, 1 },   { "8B", true, 0, 0 },
    };
    for (const auto& c : cases)
    {
        Track t;
        t.keyText = c.text;
        const auto k = t.key();
        // ASSERT leaves the test on a mismatch, so the dereference below never touches an empty
        // optional.
        ASSERT_EQ (k.has_value(), c.hasKey) << c.text;
        if (c.hasKey)
        {
            // The extra parentheses keep the comma inside the braces from splitting the macro's
            // arguments.
            EXPECT_EQ (*k, (MusicalKey { c.pitchClass, c.mode })) << c.text;
        }
    }
}

TEST (Track, GridUsesTheGridInUseOnly)
{
    Track t;
    EXPECT_FALSE (t.grid().has_value());
    t.bpm = 126.0;
    t.firstBeat = 0.25;
    t.gridAnchors = { { 32.0, 15.5 } };
    // The detected values differ from the ones in use, so a grid that mixed the two sets would
    // fail below.
    t.detectedFirstBeat = 0.5;
    t.detectedAnchors = { { 16.0, 7.0 } };
    const auto g = t.grid();
    ASSERT_TRUE (g.has_value());
    EXPECT_EQ (g->bpm, 126.0);
    EXPECT_EQ (g->firstBeat, 0.25);
    ASSERT_EQ (g->anchors.size(), 1u);
    EXPECT_EQ (g->anchors[0], (BeatGrid::Anchor { 32.0, 15.5 }));
}

TEST (Track, TextsTable)
{
    Track t;
    EXPECT_EQ (t.bpmText(), juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")));
    // One decimal, rounded and kept even when zero: 127.46 gives "127.5", 99.94 gives "99.9".
    const std::pair<double, const char*> tempos[] = {
        { 128.0, "128.0" }, { 127.46, "127.5" }, { 124.0, "124.0" }, { 99.94, "99.9" }
    };
    for (auto [bpm, text] : tempos)
    {
        t.bpm = bpm;
        EXPECT_EQ (t.bpmText(), juce::String (text)) << bpm;
    }

    // Seconds are cut, not rounded, so 59.99 stays "0:59". Minutes don't roll over into hours:
    // 3725.5 is 62 * 60 + 5, hence "62:05". NaN reads as zero.
    const std::pair<double, const char*> durations[] = {
        { 59.99, "0:59" }, { 60.0, "1:00" }, { 3725.5, "62:05" }, { 187.0, "3:07" }, { 0.0, "0:00" }, { std::nan (""), "0:00" },
    };
    for (auto [seconds, text] : durations)
    {
        t.duration = seconds;
        EXPECT_EQ (t.durationText(), juce::String (text)) << seconds;
    }

    const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    struct SubtitleCase
    {
        const char* artist;
        const char* album;
        juce::String expected;
    };
    // The dot appears only between two non-empty parts, so a lone artist or album has no stray
    // separator.
    const SubtitleCase subtitles[] = { { "A", "", "A" }, { "", "B", "B" }, { "A", "B", "A" + dot + "B" }, { "", "", "" } };
    for (const auto& c : subtitles)
    {
        t.artist = c.artist;
        t.album = c.album;
        EXPECT_EQ (t.subtitle(), c.expected);
    }
}

TEST (Track, StemWordTables)
{
    struct Case
    {
        StemKind kind;
        const char* raw;
        const char* shortName;
    };
    const Case cases[] = {
        { StemKind::vocals, "vocals", "Vox" }, { StemKind::drums, "drums", "Drums" },    { StemKind::bass, "bass", "Bass" },
        { StemKind::other, "other", "Other" }, { StemKind::guitar, "guitar", "Guitar" }, { StemKind::piano, "piano", "Piano" },
        { (StemKind) 9, "other", "Other" },
    };
    for (const auto& c : cases)
    {
        EXPECT_STREQ (stemRawValue (c.kind), c.raw);
        EXPECT_STREQ (stemShortName (c.kind), c.shortName);
        // The value 9 is no named kind and falls back to "other", so its text can't lead back to
        // 9. Only the kinds below 6 make the round trip.
        if ((int) c.kind < 6)
        {
            EXPECT_EQ (stemFromRaw (c.raw), c.kind);
        }
    }
    EXPECT_FALSE (stemFromRaw ("Vocals").has_value());
    EXPECT_FALSE (stemFromRaw ("vocals ").has_value());
    EXPECT_FALSE (stemFromRaw ("").has_value());

    const std::vector<StemKind> four { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other };
    const std::vector<StemKind> six { StemKind::vocals, StemKind::drums, StemKind::bass,
                                      StemKind::guitar, StemKind::piano, StemKind::other };
    // Any order change fails too, as the vectors are compared element by element. A count of 0
    // falls back to four stems and 8 gives the six.
    EXPECT_EQ (stemList (4), four);
    EXPECT_EQ (stemList (0), four);
    EXPECT_EQ (stemList (6), six);
    EXPECT_EQ (stemList (8), six);
}

TEST (Track, CopiesAreIndependent)
{
    Track a;
    a.gridAnchors = { { 4.0, 2.0 } };
    a.hotCueNames[3] = "Drop";
    a.hotCues[3] = 12.5;
    Track b = a;
    b.gridAnchors.push_back ({ 8.0, 4.0 });
    b.hotCueNames[3] = "Intro";
    // Changes go both ways after the copy: the edits to b must not reach a, and this reset must
    // not reach b.
    a.hotCues[3].reset();
    EXPECT_EQ (a.gridAnchors.size(), 1u);
    EXPECT_EQ (a.hotCueNames[3], "Drop");
    EXPECT_EQ (b.hotCues[3], 12.5);
}

TEST (Track, TagsFillGapsAfterAnalysisAndReplaceOnReread)
{
    // A track with something typed in every tag field but the album, and a file with
    // every tag but the composer.
    auto typed = [] {
        Track t;
        t.title = "file name";
        t.artist = "Typed Artist";
        t.albumArtist = "Typed AA";
        t.label = "Typed Label";
        t.isrc = "TYPED0000001";
        t.genre = "Typed Genre";
        t.composer = "Typed Composer";
        t.comment = "Typed comment";
        t.year = 1999;
        t.license = "CC BY";
        return t;
    };
    TrackTags file;
    file.title = "Tag Title";
    file.artist = "Tag Artist";
    file.album = "Tag Album";
    file.albumArtist = "Tag AA";
    file.label = "Tag Label";
    file.isrc = "TAG000000001";
    file.genre = "Tag Genre";
    file.comment = "Tag comment";
    file.year = 2021;

    struct Case
    {
        // A pointer to member lets one row check the same field on both merged tracks. The year is
        // no string, so it is checked after the loop.
        juce::String Track::*field;
        const char* afterAnalysis;
        const char* afterReread;
    };
    const Case cases[] = {
        { &Track::title, "Tag Title", "Tag Title" }, // the file name was only a stand-in
        { &Track::artist, "Typed Artist", "Tag Artist" },
        { &Track::album, "Tag Album", "Tag Album" }, // empty on the track: filled either way
        { &Track::albumArtist, "Typed AA", "Tag AA" },
        { &Track::label, "Typed Label", "Tag Label" },
        { &Track::isrc, "TYPED0000001", "TAG000000001" },
        { &Track::genre, "Typed Genre", "Tag Genre" },
        { &Track::composer, "Typed Composer", "Typed Composer" }, // the file has none
        { &Track::comment, "Typed comment", "Tag comment" },
        { &Track::license, "CC BY", "CC BY" }, // not a tag
    };
    auto analysed = typed(), reread = typed();
    analysed.takeTags (file, TagMerge::fillGaps);
    reread.takeTags (file, TagMerge::replace);
    for (const auto& c : cases)
    {
        EXPECT_EQ (analysed.*(c.field), c.afterAnalysis);
        EXPECT_EQ (reread.*(c.field), c.afterReread);
    }
    EXPECT_EQ (analysed.year, 1999);
    EXPECT_EQ (reread.year, 2021);

    // "Unknown artist" and an empty year are gaps; an empty file changes nothing.
    auto unknown = typed();
    unknown.artist = "Unknown artist";
    unknown.year = 0;
    unknown.takeTags (file, TagMerge::fillGaps);
    EXPECT_EQ (unknown.artist, "Tag Artist");
    EXPECT_EQ (unknown.year, 2021);
    for (auto merge : { TagMerge::fillGaps, TagMerge::replace })
    {
        auto same = typed();
        // Empty tags must not blank a field in either mode, not even the title, which fillGaps
        // otherwise overwrites.
        same.takeTags (TrackTags(), merge);
        EXPECT_EQ (same.title, "file name");
        EXPECT_EQ (same.artist, "Typed Artist");
        EXPECT_EQ (same.year, 1999);
    }
}
