/*
 * Checks both directions of the library's JSON: a Track becomes a var and then UTF-8 text, and the
 * text is parsed back into a var and read into a Track. The two reading stages differ in
 * strictness. The parser refuses a whole text over one syntax or encoding error, while the track
 * reader accepts wrong or absent members and falls back to a usable value for each. The writer
 * therefore has to produce only text that the parser takes, even from numbers and strings that
 * JSON cannot hold. The small helpers below chain these stages, and each test builds its own
 * tracks.
 */
#include "state/LibraryFile.h"
#include "state/JsonText.h"
#include "LibraryTestSupport.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace ombrex;

namespace
{
// A parse failure is recorded with its message and text but does not stop the test; the caller
// goes on with whatever v holds.
juce::var parse (const juce::String& text)
{
    juce::var v;
    const auto utf8 = text.toStdString();
    const auto r = json::parse (utf8.data(), utf8.size(), v);
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage() << " in " << text;
    return v;
}

Track readTrack (const juce::String& text) { return trackFromVar (parse (text)); }

// Decodes the written bytes as UTF-8 without touching line ends, so a test can compare the exact
// layout.
juce::String documentText (const std::vector<Track>& tracks, const std::vector<Mix>& mixes = {})
{
    juce::MemoryOutputStream out;
    LibraryFile::write (out, tracks, mixes);
    return juce::String::fromUTF8 (static_cast<const char*> (out.getData()), (int) out.getDataSize());
}

juce::String trackText (const Track& t) { return json::toString (trackToVar (t)); }
}

TEST (LibraryFile, EmptyLibraryLayoutWithCrLf)
{
    EXPECT_EQ (documentText ({}), "{\r\n  \"version\": 1,\r\n  \"tracks\": [],\r\n  \"mixes\": []\r\n}");
}

TEST (LibraryFile, WriterLayoutMatchesTheFrameworkButKeepsUtf8)
{
    auto* o = new juce::DynamicObject();
    // The var takes a reference to the object and frees it at the end, so o needs no delete and
    // can still be filled through the raw pointer.
    juce::var v (o);
    o->setProperty ("a", juce::Array<juce::var> { 1, 2.5, juce::var(), "x" });
    o->setProperty ("b", juce::var (new juce::DynamicObject()));
    // JSON has no NaN, so the writer has to put null in its place.
    o->setProperty ("n", std::nan (""));
    // Covers each kind of character in one text: a non-ASCII letter to be kept, and a quote, a
    // backslash, a line feed and a control character to be escaped.
    o->setProperty ("t", juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 \"q\"\\\n\x01")));
    const auto ours = json::toString (v);
    // Same layout as the framework's writer, apart from line ends and non-ASCII text.
    auto theirs = juce::JSON::toString (v, false, 15).replace ("\\u00e9", juce::CharPointer_UTF8 ("\xc3\xa9")).replace ("\\u0001", "\\u0001");
    EXPECT_EQ (ours.replace ("\r\n", "\n"), theirs.replace ("\r\n", "\n"));
    EXPECT_TRUE (ours.contains (juce::CharPointer_UTF8 ("Caf\xc3\xa9")));
    EXPECT_TRUE (ours.contains ("\"n\": null"));
    // With the CRLF pairs removed no line feed may remain. This also proves that the one inside
    // the text was escaped.
    EXPECT_FALSE (ours.replace ("\r\n", "").containsChar ('\n'));
}

TEST (LibraryFile, BrokenUtf8InATextIsReplacedSoTheFileReadsBack)
{
    Track t;
    // A lone lead byte, a byte that UTF-8 never uses, and a three-byte sequence cut after two
    // bytes. Each broken byte becomes one U+FFFD, so the cut sequence gives two. Left as they
    // were, they would make the parser refuse the whole file.
    t.title = juce::String (juce::CharPointer_UTF8 ("ok \xc3 \xff end \xe2\x82"));
    const auto text = trackText (t);
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()));
    EXPECT_EQ (readTrack (text).title, juce::String (juce::CharPointer_UTF8 ("ok \xef\xbf\xbd \xef\xbf\xbd end \xef\xbf\xbd\xef\xbf\xbd")));
}

TEST (LibraryFile, ParserRejectsDamagedAndHostileText)
{
    // The brackets balance, so only the nesting depth can be the reason for refusal. A parser that
    // recursed this far could run out of stack.
    const juce::String deep = juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000);
    // Some of these are refused on purpose although JSON's grammar allows them: a bare string or
    // number as the whole document, and an escaped NUL, which would cut a juce::String short.
    const char* const bad[] = { "", "   ", "{", "{\"a\":}", "[-", "[1,]", "{\"a\" 1}", "{} x", "nul", "{\"a\":\"\\u0000\"}", "[01]", "[1.]", "\"text\"", "5" };
    for (auto* text : bad)
    {
        juce::var v;
        EXPECT_TRUE (json::parse (text, std::strlen (text), v).failed()) << text;
    }
    juce::var v;
    EXPECT_TRUE (json::parse (deep.toRawUTF8(), deep.getNumBytesAsUTF8(), v).failed());
    // The length is passed without the array's closing zero, which is not part of the text.
    const char invalidUtf8[] = "{\"a\": \"\xff\xfe\"}";
    EXPECT_TRUE (json::parse (invalidUtf8, sizeof (invalidUtf8) - 1, v).failed());
    // A byte order mark and blanks around the document are accepted.
    const char good[] = "\xef\xbb\xbf { \"a\": [1, -2.5e3, true, null, \"\\u00e9\\n\"] } ";
    ASSERT_TRUE (json::parse (good, sizeof (good) - 1, v).wasOk());
    EXPECT_EQ ((double) v["a"][1], -2500.0);
}

// The fields get values unlike their defaults, and related ones differ from each other, such as
// firstBeat and detectedFirstBeat, so a dropped or swapped member shows up.
TEST (LibraryFile, EveryTrackFieldSurvivesWriteAndRead)
{
    Track t;
    t.id = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    // Characters of two, three and four UTF-8 bytes, the last of which JSON escapes could write
    // only as a surrogate pair.
    t.title = juce::CharPointer_UTF8 ("Caf\xc3\xa9 \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x8e\xb5 \"live\"");
    t.artist = juce::CharPointer_UTF8 ("\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1");
    t.path = "/music/a b/track.flac";
    t.duration = 245.123456789;
    t.bpm = 127.46;
    t.firstBeat = 0.0123;
    t.detectedFirstBeat = 0.02;
    t.gridAnchors = { { 16.0, 7.6 }, { 32.0, 15.2 } };
    t.detectedAnchors = { { 64.0, 30.1 } };
    t.importedGrid = true;
    t.vocalPresence = 0.37;
    t.hotCueLoops[1] = 4.0;
    t.cuePoint = 1.5;
    t.keyText = "8A";
    t.rating = 4;
    t.energy = 0.81;
    t.analysis = AnalysisState::done;
    t.stemStatus = StemStatus::ready;
    t.addedAt = juce::Time (2024, 4, 3, 21, 7, 9, 345);
    t.album = "Album"; t.albumArtist = "Album Artist"; t.label = "Label"; t.isrc = "GBAYE0000001";
    t.genre = "House"; t.composer = "Composer"; t.comment = "line one\nline two"; t.year = 1999;
    t.license = "CC BY 4.0"; t.sourceURL = "https://example.org/t"; t.storeId = "S-1";
    t.hotCues[0] = 0.5; t.hotCues[7] = 200.25;
    t.hotCueNames[0] = "Intro"; t.hotCueNames[7] = juce::CharPointer_UTF8 ("Dr\xc3\xb6p");

    const auto text = trackText (t);
    EXPECT_TRUE (text.contains (juce::CharPointer_UTF8 ("\xe6\x9d\xb1\xe4\xba\xac"))) << "non-ASCII must be written as UTF-8";
    EXPECT_FALSE (text.contains ("\\u"));

    const auto r = readTrack (text);
    test::expectSameStoredFields (r, t);
    EXPECT_EQ (r.analysis, t.analysis);
}

TEST (LibraryFile, TrackMembersAreWrittenInOrderAndOnlyWhenTheTableSays)
{
    Track t;
    t.id = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    t.hotCues[2] = 12.5;
    // Work in progress is not stored: analysing is written as pending and splitting as notSplit,
    // so a loaded track never claims a job that is no longer running.
    t.analysis = AnalysisState::analysing;
    t.stemStatus = StemStatus::splitting;
    t.addedAt = juce::Time (0);
    const auto v = trackToVar (t);
    juce::StringArray names;
    for (auto& p : v.getDynamicObject()->getProperties())
        names.add (p.name.toString());
    // Title, artist, path and key are written even when empty, while unset members such as bpm,
    // rating and year are left out.
    EXPECT_EQ (names.joinIntoString (","), "id,title,artist,path,duration,firstBeat,key,energy,analysis,stemStatus,addedAt,hotCues");
    EXPECT_EQ (v["analysis"].toString(), "pending");
    EXPECT_EQ (v["stemStatus"].toString(), "notSplit");
    // One cue set is enough to write all eight slots, with null for the unset ones, so that a
    // place in the array remains the slot's number.
    ASSERT_EQ (v["hotCues"].size(), 8);
    EXPECT_TRUE (v["hotCues"][0].isVoid());
    EXPECT_EQ ((double) v["hotCues"][2], 12.5);

    // The optional holds a value, so the member is written, but infinity can only become null.
    // Reading that gives a track without a bpm.
    t.bpm = std::numeric_limits<double>::infinity();
    t.rating = 3; t.year = -40; t.importedGrid = true; t.hotCueNames[5] = "x"; t.hotCueLoops[0] = 8.0;
    const auto text = trackText (t);
    EXPECT_TRUE (text.contains ("\"bpm\": null"));
    EXPECT_FALSE (readTrack (text).bpm.has_value());
    // Converted again because v was made before these edits and does not follow the track.
    const auto w = trackToVar (t);
    EXPECT_EQ ((int) w["rating"], 3);
    EXPECT_EQ ((int) w["year"], -40);
    EXPECT_EQ (w["hotCueNames"].size(), 8);
    EXPECT_EQ (w["hotCueLoops"].size(), 8);
    EXPECT_TRUE ((bool) w["importedGrid"]);
}

TEST (LibraryFile, LenientTrackReaderTable)
{
    struct Case
    {
        const char* json;
        std::function<bool (const Track&)> check;
    };
    // Missing and null can differ: no energy gives 0.5, a null one 0.0. Ratings are limited to 0
    // to 5 before they become an int, so 99999999999 gives 5 and does not wrap. 1e999 overflows to
    // infinity and counts as no bpm. State names must match in case. In the date, month 1 is
    // February, since juce::Time counts from 0, and false means UTC, as the Z asks.
    const Case cases[] = {
        { R"({})", [] (const Track& t) { return t.id.isEmpty() && ! t.bpm && t.energy == 0.5 && t.rating == 0 && t.analysis == AnalysisState::pending
                                                && t.stemStatus == StemStatus::notSplit && t.addedAt == juce::Time (0) && t.year == 0; } },
        { R"({"bpm": null})", [] (const Track& t) { return ! t.bpm.has_value(); } },
        { R"({"bpm": 0})", [] (const Track& t) { return t.bpm == 0.0; } },
        { R"({"bpm": 1e999})", [] (const Track& t) { return ! t.bpm.has_value(); } },
        { R"({"bpm": "128.5"})", [] (const Track& t) { return t.bpm == 128.5; } },
        { R"({"rating": 9})", [] (const Track& t) { return t.rating == 5; } },
        { R"({"rating": -2})", [] (const Track& t) { return t.rating == 0; } },
        { R"({"rating": 1e300})", [] (const Track& t) { return t.rating == 5; } },
        { R"({"rating": 99999999999})", [] (const Track& t) { return t.rating == 5; } },
        { R"({"analysis": "Done"})", [] (const Track& t) { return t.analysis == AnalysisState::pending; } },
        { R"({"analysis": "failed", "stemStatus": "failed"})", [] (const Track& t) { return t.analysis == AnalysisState::failed && t.stemStatus == StemStatus::failed; } },
        { R"({"stemStatus": "splitting"})", [] (const Track& t) { return t.stemStatus == StemStatus::notSplit; } },
        { R"({"energy": null})", [] (const Track& t) { return t.energy == 0.0; } },
        { R"({"energy": 1.7})", [] (const Track& t) { return t.energy == 1.7; } },
        { R"({"gridAnchors": [[4, 2.1], [8], "s", [16, 9.3, 1]]})", [] (const Track& t) {
              // Only an array of exactly two numbers is an anchor: [8] is too short, "s" is no
              // array and [16, 9.3, 1] is too long. The bad entries are skipped without losing the
              // good one.
              return t.gridAnchors == std::vector<BeatGrid::Anchor> { { 4.0, 2.1 } }; } },
        { R"({"gridAnchors": {"a": 1}})", [] (const Track& t) { return t.gridAnchors.empty(); } },
        { R"({"addedAt": "yesterday"})", [] (const Track& t) { return t.addedAt == juce::Time (0); } },
        { R"({"addedAt": "2016-02-16T15:03:57.999Z"})", [] (const Track& t) { return t.addedAt == juce::Time (2016, 1, 16, 15, 3, 57, 999, false); } },
        { R"({"hotCues": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]})", [] (const Track& t) { return t.hotCues[7] == 8.0; } },
        { R"({"hotCues": [1, null, 3]})", [] (const Track& t) { return t.hotCues[0] == 1.0 && ! t.hotCues[1] && t.hotCues[2] == 3.0 && ! t.hotCues[3]; } },
        { R"({"hotCueLoops": [null, 4]})", [] (const Track& t) { return ! t.hotCueLoops[0] && t.hotCueLoops[1] == 4.0; } },
        { R"({"hotCueNames": ["a", null, 5]})", [] (const Track& t) { return t.hotCueNames[0] == "a" && t.hotCueNames[1].isEmpty() && t.hotCueNames[2] == "5"; } },
        { R"({"detectedFirstBeat": null, "cuePoint": 2, "vocalPresence": 0.5})", [] (const Track& t) {
              return t.detectedFirstBeat == 0.0 && t.cuePoint == 2.0 && t.vocalPresence == 0.5; } },
        { R"({"title": 12, "artist": {"x": 1}, "key": "8A", "year": -300})", [] (const Track& t) {
              // A number is taken as its text, but an object has no usable text and leaves the
              // artist empty.
              return t.title == "12" && t.artist.isEmpty() && t.keyText == "8A" && t.year == -300; } },
        { R"({"importedGrid": 1, "year": 2e10})", [] (const Track& t) { return t.importedGrid && t.year == std::numeric_limits<int>::max(); } },
    };
    // readTrack also expects the parse to succeed, so a new row must be valid JSON with only its
    // values or types being odd.
    for (const auto& c : cases)
        EXPECT_TRUE (c.check (readTrack (c.json))) << c.json;
}
