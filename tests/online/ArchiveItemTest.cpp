// Reading an Internet Archive item's file list: grouping by base name, the format ranking,
// the preview MP3, track order, lengths and the failures.
#include "CatalogueTestSupport.h"
#include <gtest/gtest.h>

namespace
{
namespace OM = ombrex::OnlineMusic;

// The search result an item is opened from. Its artist, licence and year are what a child falls
// back on when neither its file entry nor the item's metadata gives one, so "Item Artist", 2004
// and CC BY-SA 4.0 in the expectations below come from here.
ombrex::OnlineTrack item()
{
    ombrex::OnlineTrack t;
    t.id = "the-item";
    t.artist = "Item Artist";
    t.licenceURL = "https://creativecommons.org/licenses/by-sa/4.0/";
    t.year = 2004;
    t.pageURL = "https://archive.org/details/the-item";
    t.isItem = true;
    return t;
}

// Both arguments are pasted into the reply as raw JSON: files is a comma-separated run of objects
// without brackets, metadata a complete object. An empty files gives "files":[], a list that is
// there but empty, which is not the same as a missing one.
std::vector<ombrex::OnlineTrack> read (const juce::String& files, const juce::String& metadata = "{}")
{
    return OM::parseArchiveItem (R"({"metadata":)" + metadata + R"(,"files":[)" + files + "]}", item());
}

/// "title format download-file preview-file" of each child.
juce::StringArray summary (const std::vector<ombrex::OnlineTrack>& children)
{
    juce::StringArray out;
    for (auto& c : children)
        out.add (c.title + " " + c.format + " " + c.downloadURL.fromLastOccurrenceOf ("/", false, false) + " "
                 + c.previewURL.fromLastOccurrenceOf ("/", false, false));
    return out;
}
}

TEST (ArchiveItem, FormatRankingPicksOneFilePerGroup)
{
    struct Case
    {
        const char* name;
        const char* files;
        juce::StringArray expected;
    };
    // Files with the same base name form one group and give one child. a.flac and a.mp3 meet in
    // group "a", so the FLAC becomes the download and the MP3 the preview. a_320.mp3 has another
    // base name and stays a child of its own, while a.ogg loses to a.mp3. A group without a known
    // format gives no child, hence the empty expectations.
    const Case cases[] = {
        { "lossless download, MP3 preview",
          R"({"name":"a.mp3","format":"VBR MP3"},{"name":"a.flac","format":"Flac"})",
          { "a flac a.flac a.mp3" } },
        { "only MP3s: the best of them",
          R"({"name":"a.mp3","format":"64Kbps MP3"},{"name":"a_320.mp3","format":"320Kbps MP3"},{"name":"a.ogg","format":"Ogg Vorbis"})",
          { "a mp3 a.mp3 a.mp3", "a_320 mp3 a_320.mp3 a_320.mp3" } },
        { "a tie: the earlier entry",
          R"({"name":"b.wav","format":"WAVE","title":"First"},{"name":"b.wav","format":"WAVE","title":"Second"})",
          { "First wav b.wav b.wav" } },
        { "case of the format matters", R"({"name":"c.flac","format":"FLAC"})", {} },
        { "no playable format", R"({"name":"c.zip","format":"ZIP"},{"name":"c.jpg","format":"JPEG"})", {} },
        { "WAVE over AIFF over ALAC",
          R"({"name":"d.m4a","format":"Apple Lossless Audio"},{"name":"d.aiff","format":"AIFF"},{"name":"d.wav","format":"WAVE"})",
          { "d wav d.wav d.wav" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (summary (read (c.files)), c.expected) << c.name;
}

TEST (ArchiveItem, OrderFieldsAndAddresses)
{
    const auto children = read (R"({"name":"disc/z.mp3","format":"VBR MP3","track":"03/12","length":"3:05.5"},)"
                                R"({"name":"b.mp3","format":"VBR MP3","track":"1","length":185.25,"creator":"Guest"},)"
                                R"({"name":"a.mp3","format":"VBR MP3","track":"x1"},)"
                                R"({"name":"c.mp3","format":"VBR MP3","title":"B title","length":"1:00:00"},)"
                                R"({"name":"a b#?.mp3","format":"VBR MP3","track":"1","title":"A title"})",
                                R"({"title":"The Album","licenseurl":"https://creativecommons.org/publicdomain/zero/1.0/"})");
    juce::StringArray titles;
    for (auto& c : children)
        titles.add (c.title);
    // "03/12" counts as track 3 and "x1" as no number. The two files numbered 1 are told apart by
    // title, and so are the two unnumbered ones, where "B title" comes before "a".
    EXPECT_EQ (titles, juce::StringArray ({ "A title", "b", "z", "B title", "a" }))
        << "track number, then title; unnumbered last";
    EXPECT_EQ (children[1].artist, "Guest");
    EXPECT_EQ (children[0].artist, "Item Artist");
    // A numeric length is taken as seconds; text is read as a clock, so "3:05.5" is 3 * 60 + 5.5 =
    // 185.5 and "1:00:00" is 3600.
    EXPECT_EQ (children[1].duration.value_or (-1), 185.25);
    EXPECT_EQ (children[2].duration.value_or (-1), 185.5);
    EXPECT_EQ (children[3].duration.value_or (-1), 3600.0);
    EXPECT_FALSE (children[4].duration.has_value());
    EXPECT_EQ (children[2].id, "the-item/disc/z.mp3") << "the sub-folder stays in the id";
    EXPECT_TRUE (children[2].downloadURL.endsWith ("/download/the-item/disc/z.mp3"));
    // A bare # or ? would end the path of the address, so both are escaped along with the space.
    // The slash of a sub-folder stays a slash.
    EXPECT_TRUE (children[0].downloadURL.endsWith ("/download/the-item/a%20b%23%3F.mp3")) << children[0].downloadURL;
    EXPECT_EQ (children[0].album, "The Album");
    // The licence in the item's metadata wins over the one of the search result.
    EXPECT_EQ (children[0].licence, "CC0");
    EXPECT_EQ (children[0].year, 2004);
    // A child is a single file, so it must not take over this flag from item() as it does the
    // artist and the year.
    EXPECT_FALSE (children[0].isItem);
}

TEST (ArchiveItem, FailuresAndEmptyItems)
{
    EXPECT_EQ (test::failureOf ([] { OM::parseArchiveItem ("<html>", item()); }),
               "The catalogue returned an unexpected response (not JSON).");
    EXPECT_EQ (test::failureOf ([] { OM::parseArchiveItem (R"({"metadata":{}})", item()); }),
               "The catalogue returned an unexpected response (no files).");
    // An object under "files" is refused just like a missing list.
    EXPECT_EQ (test::failureOf ([] { OM::parseArchiveItem (R"({"files":{"name":"a.mp3"}})", item()); }),
               "The catalogue returned an unexpected response (no files).");
    EXPECT_TRUE (read ("").empty());
    const auto noLicence = read (R"({"name":"a.mp3","format":"VBR MP3"})", "{}");
    EXPECT_EQ (noLicence[0].licence, "CC BY-SA 4.0") << "the search result's licence";
}
