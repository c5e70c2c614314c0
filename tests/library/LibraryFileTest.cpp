/*
 * Checks how a library is turned into JSON text and back, at three levels: the JSON writer and
 * parser alone, single track records, and whole documents or files. Most tests write tracks and
 * mixes to text, parse that text and compare the result, going through the small helpers at the
 * top. Others feed handwritten JSON to the reader to pin what it refuses, what it repairs and what
 * it converts. Number, time and layout text is compared with what the JUCE framework produces,
 * which serves as the reference. The tests share no state, but the one on time zones changes TZ
 * for the process and has to put it back.
 */
#include "library/LibraryFile.h"
#include "library/Identifiers.h"
#include "core/JsonText.h"
#include "LibraryTestSupport.h"
#include <gtest/gtest.h>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace ombrex;

namespace
{
// Passes the length explicitly instead of relying on a terminating zero in the written text.
juce::String documentText (const std::vector<Track>& tracks, const std::vector<Mix>& mixes = {})
{
    const auto text = LibraryFile::text (tracks, mixes);
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// Reports damage as a failure but still returns what was read, so callers must not assume that any
// record is there. The UTF-8 copy ends with this function, so the contents may not point into it.
LibraryFile::Contents parseDocument (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    auto contents = LibraryFile::parse (utf8.data(), utf8.size());
    EXPECT_FALSE (contents.damaged) << contents.problem << " in " << text;
    return contents;
}

/// One track record read the way library.json is read.
Track readTrack (const juce::String& record)
{
    // Wraps the bare record in the smallest document that holds it, so it takes the same path as a
    // real file.
    const auto contents = parseDocument ("{\"tracks\": [" + record + "]}");
    EXPECT_EQ (contents.tracks.size(), 1u) << record;
    // ASSERT can't be used in a function that returns a value, so an empty result gives a default
    // track instead of an index past the end.
    return contents.tracks.empty() ? Track() : contents.tracks[0];
}

/// A document holding the one track, as written.
juce::String trackText (const Track& t)
{
    return documentText ({ t });
}

/// The first track of a written document, read back.
Track readBack (const juce::String& document)
{
    const auto contents = parseDocument (document);
    EXPECT_EQ (contents.tracks.size(), 1u);
    return contents.tracks.empty() ? Track() : contents.tracks[0];
}

/// The track's written record, through the framework's own parser.
juce::var trackVar (const Track& t)
{
    // Reading with JUCE's parser keeps a mistake shared by our writer and reader from hiding
    // itself, and shows members that our reader would ignore.
    return juce::JSON::parse (trackText (t))["tracks"][0];
}
}

TEST (LibraryFile, EmptyLibraryLayoutWithCrLf)
{
    // Empty lists stay on one line, line ends are CR LF, and nothing follows the closing brace.
    EXPECT_EQ (documentText ({}), "{\r\n  \"version\": 1,\r\n  \"tracks\": [],\r\n  \"mixes\": []\r\n}");
}

TEST (LibraryFile, WriterLayoutMatchesTheFrameworkButKeepsUtf8)
{
    const auto t = juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 \"q\"\\\n\x01"));
    std::string text;
    // The writer appends to `text`, which is read only after finish().
    json::Writer w (text);
    w.beginObject();
    w.key ("a");
    w.beginArray();
    w.integer (1);
    w.number (2.5);
    w.null();
    w.string ("x");
    w.endArray();
    w.key ("b");
    w.beginObject();
    w.endObject();
    w.key ("n");
    w.number (std::nan (""));
    w.key ("t");
    w.string (t);
    w.endObject();
    w.finish();
    const auto ours = juce::String::fromUTF8 (text.data(), (int) text.size());

    // The var takes shared ownership of the object, so it is not deleted by hand; `o` stays usable
    // while `v` lives.
    auto* o = new juce::DynamicObject();
    juce::var v (o);
    o->setProperty ("a", juce::Array<juce::var> { 1, 2.5, juce::var(), "x" });
    o->setProperty ("b", juce::var (new juce::DynamicObject()));
    o->setProperty ("n", std::nan (""));
    o->setProperty ("t", t);
    // Same layout as the framework's writer, apart from line ends and non-ASCII text.
    auto theirs = juce::JSON::toString (v, false, 15)
                      .replace ("\\u00e9", juce::CharPointer_UTF8 ("\xc3\xa9"))
                      .replace ("\\u0001", "\\u0001");
    // Line ends are made equal on both sides first, so what remains to compare is indentation,
    // spacing, order and escapes.
    EXPECT_EQ (ours.replace ("\r\n", "\n"), theirs.replace ("\r\n", "\n"));
    EXPECT_TRUE (ours.contains (juce::CharPointer_UTF8 ("Caf\xc3\xa9")));
    EXPECT_TRUE (ours.contains ("\"n\": null"));
    // With the CR LF pairs removed no LF may be left, which shows that no line ends in a bare one
    // and that the newline inside the text was escaped.
    EXPECT_FALSE (ours.replace ("\r\n", "").containsChar ('\n'));
}

TEST (LibraryFile, BrokenUtf8InATextIsReplacedSoTheFileReadsBack)
{
    Track t;
    // The lone \xc3 and the \xff become one replacement character each, and the cut-off \xe2\x82
    // becomes two, since the writer replaces byte by byte.
    t.title = juce::String (juce::CharPointer_UTF8 ("ok \xc3 \xff end \xe2\x82"));
    const auto text = trackText (t);
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()));
    EXPECT_EQ (readBack (text).title,
               juce::String (juce::CharPointer_UTF8 ("ok \xef\xbf\xbd \xef\xbf\xbd end \xef\xbf\xbd\xef\xbf\xbd")));
}

TEST (LibraryFile, ParserRejectsDamagedAndHostileText)
{
    // Well-formed but nested 100000 deep: the parser has to stop at a depth limit, as following it
    // with recursion could exhaust the stack.
    const juce::String deep = juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000);
    // Mostly broken syntax, together with blank input and a zero escape. The last two are valid
    // JSON, but a lone text or number is no document here and must fail too.
    const char* const bad[] = { "",     "   ",       "{",        "{\"a\":}", "[-",
                                "[1,]", "{\"a\" 1}", "{} x",     "nul",      "{\"a\":\"\\u0000\"}",
                                "[01]", "[1.]",      "\"text\"", "5" };
    for (auto* text : bad)
    {
        json::Document d;
        EXPECT_TRUE (d.parse (text, std::strlen (text)).failed()) << text;
    }
    // One document is used for the three parses that follow, so the good text at the end also
    // shows that it can be used again after failures.
    json::Document d;
    EXPECT_TRUE (d.parse (deep.toRawUTF8(), deep.getNumBytesAsUTF8()).failed());
    // The bytes \xff\xfe sit inside an otherwise correct object, so only the UTF-8 check can
    // refuse it. The length leaves out the terminating zero, which would otherwise count as text.
    const char invalidUtf8[] = "{\"a\": \"\xff\xfe\"}";
    EXPECT_TRUE (d.parse (invalidUtf8, sizeof (invalidUtf8) - 1).failed());
    // A byte order mark in front and blanks around the object are accepted.
    const char good[] = "\xef\xbb\xbf { \"a\": [1, -2.5e3, true, null, \"\\u00e9\\n\"] } ";
    ASSERT_TRUE (d.parse (good, sizeof (good) - 1).wasOk());
    const auto list = json::member (d.root(), "a");
    // Guards the element access below, which has no check of its own.
    ASSERT_TRUE (list && list->is_array());
    EXPECT_EQ (json::lenient::number (list->at (1).value_unsafe()), -2500.0);
}

TEST (LibraryFile, AZeroEscapeIsFoundOnlyBehindAnOddRunOfBackslashes)
{
    struct Case
    {
        const char* text;
        const char* value; ///< of "a" when the text is read; none when it is refused
    };
    const Case cases[] = {
        { R"({"a": "\u0000"})", nullptr },
        { R"({"a": "x\\\u0000"})", nullptr },
        { R"({"a": "\u00000"})", nullptr },
        { R"({"b\u0000": 1, "a": ""})", nullptr },
        { R"({"a": "\\u0000"})", "\\u0000" },
        { R"({"a": "\\\\u0000"})", "\\\\u0000" },
        { R"({"a": "\u0001\\", "b": "u0000"})", "\x01\\" },
        { R"({"a": "ends in a backslash\\"})", "ends in a backslash\\" },
    };
    for (const auto& c : cases)
    {
        json::Document d;
        const auto parsed = d.parse (c.text, std::strlen (c.text));
        if (c.value == nullptr)
        {
            // Checks the message and not just the failure, so a refusal for some other reason
            // doesn't count.
            EXPECT_TRUE (parsed.getErrorMessage().contains ("zero character")) << c.text << ": " << parsed.getErrorMessage();
            continue;
        }
        ASSERT_TRUE (parsed.wasOk()) << c.text << ": " << parsed.getErrorMessage();
        EXPECT_EQ (json::lenient::text (json::member (d.root(), "a")), juce::String (c.value)) << c.text;
    }
}

TEST (LibraryFile, AZeroEscapeInAFileIsFoundWhereverItLies)
{
    // A file is read in parts of 1 MB; its escape may lie in any of them, or across two.
    constexpr int part = 1 << 20;
    const juce::String head = "{\"tracks\": [{\"title\": \"";
    juce::TemporaryFile temporary ("library.json");
    const auto& file = temporary.getFile();
    // At part - 1 the first part ends with the backslash and the next begins with what follows it,
    // so the run of backslashes has to be carried across the boundary. The other places lie inside
    // a part or at the start of one.
    for (const int backslashAt : { 40, part - 1, part, part + 1, 2 * part + 300 })
        for (const bool zero : { true, false })
        {
            // The head is 23 characters long, so for place 40 the filler is 17 letters. The text
            // is plain ASCII, so characters and bytes count the same.
            const auto filler = juce::String::repeatedString ("a", backslashAt - head.length());
            const auto text = head + filler + (zero ? "\\u0000" : "\\\\u0000") + "\"}]}";
            ASSERT_EQ (text.indexOfChar ('\\'), backslashAt);
            // Written as UTF-8 without a byte order mark and with line ends left alone; an added
            // byte would move the escape away from the boundary.
            ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
            const auto read = LibraryFile::read (file);
            if (zero)
            {
                EXPECT_TRUE (read.damaged) << backslashAt;
                EXPECT_TRUE (read.problem.contains ("zero character")) << backslashAt << ": " << read.problem;
                continue;
            }
            EXPECT_FALSE (read.damaged) << backslashAt << ": " << read.problem;
            ASSERT_EQ (read.tracks.size(), 1u) << backslashAt;
            // With two backslashes in the file, the title ends in one backslash and the letters
            // u0000.
            EXPECT_TRUE (read.tracks[0].title.endsWith ("a\\u0000")) << backslashAt;
        }
}

TEST (LibraryFile, ALargeLibraryReadsBackWholeAndInOrder)
{
    // Large enough that its tracks and mixes are read in runs side by side where the
    // cores allow: every item lands in its own place, the first and last of each run too.
    std::vector<Track> tracks (4099);
    // Title, path and duration depend on the index, so a track that lands in another's place is
    // noticed.
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        auto& t = tracks[i];
        t.id = newIdentifier();
        t.title = juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 ")) + juce::String ((int) i);
        t.path = "/music/" + juce::String ((int) i) + ".flac";
        t.duration = 100.0 + (double) i;
        t.rating = (int) (i % 6);
        // Only every third track has anchors, so neighbours differ in which members they hold and
        // values left over from one would show in the next.
        if (i % 3 == 0)
            t.gridAnchors = { { 16.0, (double) i }, { 32.0, (double) i + 8.0 } };
        t.hotCueNames[i % 8] = "cue " + juce::String ((int) i);
    }
    std::vector<Mix> mixes (45);
    for (size_t m = 0; m < mixes.size(); ++m)
    {
        mixes[m].id = newIdentifier();
        mixes[m].name = "Mix " + juce::String ((int) m);
        // Mixes get 1 to 5 entries in turn: mix 0 has one, mix 4 five, and mix 5 one again.
        for (size_t e = 0; e < m % 5 + 1; ++e)
        {
            auto entry = MixEntry::forTrack (tracks[(m * 31 + e) % tracks.size()].id);
            // Offsets count up within a mix, so entries read back in another order are noticed
            // too.
            entry.offsetBars = (int) e;
            mixes[m].entries.push_back (std::move (entry));
        }
    }

    const auto text = LibraryFile::text (tracks, mixes);
    const auto read = LibraryFile::parse (text.data(), text.size());
    ASSERT_FALSE (read.damaged) << read.problem;
    // Has to stop the test on a difference, because the loop below indexes both lists by one
    // count.
    ASSERT_EQ (read.tracks.size(), tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        SCOPED_TRACE (testing::Message() << "track " << i);
        test::expectSameStoredFields (read.tracks[i], tracks[i]);
    }
    ASSERT_EQ (read.mixes.size(), mixes.size());
    for (size_t m = 0; m < mixes.size(); ++m)
        EXPECT_EQ (read.mixes[m], mixes[m]) << "mix " << m;
}

TEST (LibraryFile, EveryTrackFieldSurvivesWriteAndRead)
{
    Track t;
    t.id = "0F8FAD5B-D9CB-469F-A165-70867728950E";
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
    t.importedKey = true;
    t.vocalPresence = 0.37;
    t.hotCueLoops[1] = 4.0;
    t.cuePoint = 1.5;
    t.keyText = "8A";
    t.rating = 4;
    t.energy = 0.81;
    t.analysis = AnalysisState::done;
    t.stemStatus = StemStatus::ready;
    // Given in the machine's local time, so the test runs in whatever zone it finds; the stored
    // moment must come back to the millisecond.
    t.addedAt = juce::Time (2024, 4, 3, 21, 7, 9, 345);
    t.album = "Album";
    t.albumArtist = "Album Artist";
    t.label = "Label";
    t.isrc = "GBAYE0000001";
    t.genre = "House";
    t.composer = "Composer";
    t.comment = "line one\nline two";
    t.year = 1999;
    t.license = "CC BY 4.0";
    t.sourceURL = "https://example.org/t";
    t.storeId = "S-1";
    t.hotCues[0] = 0.5;
    t.hotCues[7] = 200.25;
    t.hotCueNames[0] = "Intro";
    t.hotCueNames[7] = juce::CharPointer_UTF8 ("Dr\xc3\xb6p");

    const auto text = trackText (t);
    EXPECT_TRUE (text.contains (juce::CharPointer_UTF8 ("\xe6\x9d\xb1\xe4\xba\xac"))) << "non-ASCII must be written as UTF-8";
    EXPECT_FALSE (text.contains ("\\u"));

    const auto r = readBack (text);
    test::expectSameStoredFields (r, t);
    EXPECT_EQ (r.analysis, t.analysis);
}

TEST (LibraryFile, TrackMembersAreWrittenInOrderAndOnlyWhenTheTableSays)
{
    Track t;
    t.id = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    // One cue is set, but the array below must still have 8 places, with null in the others, so
    // that a cue keeps its slot number.
    t.hotCues[2] = 12.5;
    t.analysis = AnalysisState::analysing;
    t.stemStatus = StemStatus::splitting;
    t.addedAt = juce::Time (0);
    // JUCE's object keeps its properties in the order they were added, so the names listed below
    // follow the order in the file.
    const auto v = trackVar (t);
    juce::StringArray names;
    for (auto& p : v.getDynamicObject()->getProperties())
        names.add (p.name.toString());
    // An empty title or artist is still written, while a missing tempo, a rating or year of zero
    // and empty lists of anchors are left out. The states that describe running work are stored as
    // "pending" and "notSplit".
    EXPECT_EQ (names.joinIntoString (","),
               "id,title,artist,path,duration,firstBeat,key,energy,analysis,stemStatus,addedAt,hotCues");
    EXPECT_EQ (v["analysis"].toString(), "pending");
    EXPECT_EQ (v["stemStatus"].toString(), "notSplit");
    ASSERT_EQ (v["hotCues"].size(), 8);
    EXPECT_TRUE (v["hotCues"][0].isVoid());
    EXPECT_EQ ((double) v["hotCues"][2], 12.5);

    // JSON has no infinity, so the writer puts null, and the tempo is gone when the file is read
    // back. The members set below were absent above and must now appear.
    t.bpm = std::numeric_limits<double>::infinity();
    t.rating = 3;
    t.year = -40;
    t.importedGrid = true;
    t.hotCueNames[5] = "x";
    t.hotCueLoops[0] = 8.0;
    const auto text = trackText (t);
    EXPECT_TRUE (text.contains ("\"bpm\": null"));
    EXPECT_FALSE (readBack (text).bpm.has_value());
    const auto w = trackVar (t);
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
    // A missing member and a null one can differ: energy is 0.5 when absent and 0.0 when null.
    // Null gives no tempo but a detected first beat of 0. Ratings are held to 0 to 5 even for
    // 1e300, which no int can hold. Anchors need exactly two numbers, so of the four given only
    // [4, 2.1] is kept, and cues past the eighth are dropped.
    const Case cases[] = {
        { R"({})",
          [] (const Track& t) {
              return t.id.isEmpty() && ! t.bpm && t.energy == 0.5 && t.rating == 0 && t.analysis == AnalysisState::pending
                  && t.stemStatus == StemStatus::notSplit && t.addedAt == juce::Time (0) && t.year == 0;
          } },
        { R"({"bpm": null})", [] (const Track& t) { return ! t.bpm.has_value(); } },
        { R"({"bpm": 0})", [] (const Track& t) { return t.bpm == 0.0; } },
        { R"({"bpm": 1e999})", [] (const Track& t) { return ! t.bpm.has_value(); } },
        { R"({"bpm": "128.5"})", [] (const Track& t) { return t.bpm == 128.5; } },
        { R"({"rating": 9})", [] (const Track& t) { return t.rating == 5; } },
        { R"({"rating": -2})", [] (const Track& t) { return t.rating == 0; } },
        { R"({"rating": 1e300})", [] (const Track& t) { return t.rating == 5; } },
        { R"({"rating": 99999999999})", [] (const Track& t) { return t.rating == 5; } },
        { R"({"analysis": "Done"})", [] (const Track& t) { return t.analysis == AnalysisState::pending; } },
        { R"({"analysis": "failed", "stemStatus": "failed"})",
          [] (const Track& t) { return t.analysis == AnalysisState::failed && t.stemStatus == StemStatus::failed; } },
        { R"({"stemStatus": "splitting"})", [] (const Track& t) { return t.stemStatus == StemStatus::notSplit; } },
        { R"({"energy": null})", [] (const Track& t) { return t.energy == 0.0; } },
        { R"({"energy": 1.7})", [] (const Track& t) { return t.energy == 1.7; } },
        { R"({"gridAnchors": [[4, 2.1], [8], "s", [16, 9.3, 1]]})",
          [] (const Track& t) {
              return t.gridAnchors == std::vector<BeatGrid::Anchor> { { 4.0, 2.1 } };
          } },
        { R"({"gridAnchors": {"a": 1}})", [] (const Track& t) { return t.gridAnchors.empty(); } },
        { R"({"addedAt": "yesterday"})", [] (const Track& t) { return t.addedAt == juce::Time (0); } },
        { R"({"addedAt": "2016-02-16T15:03:57.999Z"})",
          [] (const Track& t) { return t.addedAt == juce::Time (2016, 1, 16, 15, 3, 57, 999, false); } },
        { R"({"hotCues": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]})", [] (const Track& t) { return t.hotCues[7] == 8.0; } },
        { R"({"hotCues": [1, null, 3]})",
          [] (const Track& t) { return t.hotCues[0] == 1.0 && ! t.hotCues[1] && t.hotCues[2] == 3.0 && ! t.hotCues[3]; } },
        { R"({"hotCueLoops": [null, 4]})", [] (const Track& t) { return ! t.hotCueLoops[0] && t.hotCueLoops[1] == 4.0; } },
        { R"({"hotCueNames": ["a", null, 5]})",
          [] (const Track& t) { return t.hotCueNames[0] == "a" && t.hotCueNames[1].isEmpty() && t.hotCueNames[2] == "5"; } },
        { R"({"detectedFirstBeat": null, "cuePoint": 2, "vocalPresence": 0.5})",
          [] (const Track& t) { return t.detectedFirstBeat == 0.0 && t.cuePoint == 2.0 && t.vocalPresence == 0.5; } },
        { R"({"title": 12, "artist": {"x": 1}, "key": "8A", "year": -300})",
          [] (const Track& t) { return t.title == "12" && t.artist.isEmpty() && t.keyText == "8A" && t.year == -300; } },
        { R"({"importedGrid": 1, "year": 2e10})",
          [] (const Track& t) { return t.importedGrid && t.year == std::numeric_limits<int>::max(); } },
    };
    for (const auto& c : cases)
        EXPECT_TRUE (c.check (readTrack (c.json))) << c.json;
}

TEST (LibraryFile, NumberTextIsTheFrameworksWhereThatIsExactAndReadsBackExactlyAlways)
{
    // Picked near the points where the form of the text changes: around 1e-5 and 1e6, either side
    // of the int range, both zeros, and the smallest and largest doubles. The literal
    // 999999.99999999994 falls just below a million once stored, not on it.
    std::vector<double> values { 0.0,
                                 -0.0,
                                 1.0,
                                 -1.0,
                                 364.0,
                                 0.5,
                                 0.1 + 0.2,
                                 1.0 / 3.0,
                                 2.0 / 3.0,
                                 1.0e-5,
                                 1.0e-5 * (1.0 + 1.0e-15),
                                 9.999999999999999e-6,
                                 1.0e6,
                                 999999.9999999999,
                                 999999.99999999994,
                                 1.0e21,
                                 1.0e-7,
                                 12345678901.0,
                                 1234567890123456.7,
                                 0.00012345678901234567,
                                 2147483647.5,
                                 2147483648.0,
                                 -2147483649.0,
                                 4.9e-324,
                                 2.2250738585072014e-308,
                                 1.7976931348623157e308,
                                 1.0 + std::ldexp (1.0, -16),
                                 0.1,
                                 0.01,
                                 0.001,
                                 0.0001,
                                 123.456,
                                 99999.99999999999,
                                 100000.00000000001 };
    // Values with few decimal digits, as positions and tempos are, and arbitrary bit patterns.
    juce::Random random (20240611);
    // The seed is fixed, so a failure comes back on the next run.
    for (int i = 0; i < 100000; ++i)
        values.push_back (random.nextInt (2000000) / std::pow (10.0, random.nextInt (9)) - 1000.0);
    // Random bits reach exponents that arithmetic on small numbers would rarely give. Patterns
    // that are infinite or NaN are skipped, so slightly fewer than 200000 are added.
    for (int i = 0; i < 200000; ++i)
    {
        const auto bits = (juce::uint64) random.nextInt64();
        double d;
        std::memcpy (&d, &bits, sizeof (d));
        if (std::isfinite (d))
            values.push_back (d);
    }
    // Scales from 1e-12 to 1e17, mostly with a full set of digits.
    for (int i = 0; i < 100000; ++i)
        values.push_back ((random.nextDouble() - 0.5) * std::pow (10.0, random.nextInt (30) - 12));

    // Files written before keep their digits: where the framework's sixteen digits read
    // back as the same number, the text is the framework's; where they don't (0.1 + 0.2),
    // the shortest exact text is written. Either way the number reads back bit for bit.
    auto readsBackAs = [] (const std::string& text, double d) {
        // The whole text must be used up, so trailing characters fail. Comparing bytes instead of
        // values tells -0.0 from 0.0, which == would treat as equal.
        double back = 1.0;
        const auto r = std::from_chars (text.data(), text.data() + text.size(), back);
        return r.ec == std::errc() && r.ptr == text.data() + text.size() && std::memcmp (&back, &d, sizeof (d)) == 0;
    };
    int mismatches = 0, inexactBefore = 0;
    for (const auto d : values)
    {
        std::string ours;
        json::appendNumber (ours, d);
        const auto theirs = juce::var (d).toString().toStdString();
        // For 0.1 + 0.2 sixteen digits give 0.3, which is a different double, so there our text
        // may differ from the framework's and only has to read back exactly.
        const bool theirsExact = readsBackAs (theirs, d);
        inexactBefore += theirsExact ? 0 : 1;
        // The count goes up only when a value fails, and the messages stop after ten while
        // counting goes on for the check below.
        if ((! readsBackAs (ours, d) || (theirsExact && ours != theirs)) && ++mismatches <= 10)
            ADD_FAILURE() << std::hexfloat << d << ": " << ours << " (the framework: " << theirs << ")";
    }
    EXPECT_EQ (mismatches, 0);
    // If the framework's text were exact for all values, the branch for shortest exact text would
    // go untested without anyone noticing.
    EXPECT_GT (inexactBefore, 0) << "the table holds values the old text lost";
}

TEST (LibraryFile, TimeTextIsTheFrameworksInEveryZone)
{
    // POSIX zone rules, so no zone files are needed: UTC, offsets on both sides of
    // it, half and quarter hours, and daylight saving in both hemispheres.
    const char* const zones[] = {
        "UTC0",     "EST5EDT,M3.2.0,M11.1.0",           "IST-5:30", "NPT-5:45", "NZST-12NZDT,M9.5.0,M4.1.0/3",
        "XST+0:30", "<-0330>3:30<-0230>,M3.2.0,M11.1.0"
    };
    // Copied into a string before the first setenv; the pointer itself is used afterwards only to
    // tell whether TZ was set at all.
    const char* old = std::getenv ("TZ");
    const std::string previous = old != nullptr ? old : "";
    juce::Random random (7);
    for (auto* zone : zones)
    {
        ::setenv ("TZ", zone, 1);
        ::tzset();
        // Tracks added over the years, a few in the same second, as an import adds them.
        std::vector<Track> tracks;
        // Kept outside the loop because three in four times are counted on from the one before.
        juce::int64 ms = 0;
        for (int i = 0; i < 400; ++i)
        {
            // Every fourth time is drawn anew, and the next three follow at steps below 400 ms, so
            // they often share its second but may cross into another. A draw may be negative; as
            // the sign is dropped only on use, such times step backwards instead.
            ms = i % 4 == 0 ? random.nextInt64() % ((juce::int64) 4102444800 * 1000) : ms + random.nextInt (400);
            Track t;
            t.addedAt = juce::Time (std::abs (ms));
            EXPECT_EQ (LibraryFile::timeText (t.addedAt), t.addedAt.toISO8601 (true)) << zone;
            tracks.push_back (t);
        }
        // Replaced after the direct comparison above, so a time before 1970 is checked through the
        // written document.
        tracks[0].addedAt = juce::Time (-1000); // before 1970
        // All the tracks go into one document, so times in the same second are written directly
        // after each other, as well as one by one above.
        const auto written = juce::JSON::parse (documentText (tracks))["tracks"];
        for (int i = 0; i < (int) tracks.size(); ++i)
            EXPECT_EQ (written[i]["addedAt"].toString(), tracks[(size_t) i].addedAt.toISO8601 (true)) << zone;
        // Starts at 1, which leaves out the time before 1970.
        for (int i = 1; i < 20; ++i)
        {
            const auto text = tracks[(size_t) i].addedAt.toISO8601 (true);
            EXPECT_EQ (LibraryFile::timeFromText (text), juce::Time::fromISO8601 (text)) << zone << " " << text;
        }
    }
    // Restores the zone, or removes TZ if there was none, so that later tests see the environment
    // as it was.
    if (old != nullptr)
        ::setenv ("TZ", previous.c_str(), 1);
    else
        ::unsetenv ("TZ");
    ::tzset();
}

TEST (LibraryFile, WrittenTextIsAlwaysWellFormedUtf8)
{
    // The framework takes overlong forms and surrogates as text; the reader does not,
    // so the writer must never put them in the file.
    Track t;
    const char raw[] = "a \xc1\x81 b \xed\xa0\x80 c \xf0\x9f\x8e\xb5";
    t.title = juce::String::fromUTF8 (raw, (int) sizeof (raw) - 1);
    // Makes sure that JUCE kept the malformed bytes as they were; had it repaired them, the writer
    // would have nothing left to replace.
    ASSERT_EQ (std::strlen (t.title.toRawUTF8()), sizeof (raw) - 1);
    const auto text = trackText (t);
    // One replacement per bad byte: two for the overlong form and three for the surrogate. The
    // valid four-byte character passes unchanged.
    EXPECT_TRUE (text.contains (
        juce::CharPointer_UTF8 ("a \xef\xbf\xbd\xef\xbf\xbd b \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd c \xf0\x9f\x8e\xb5")));
    EXPECT_EQ (readBack (text).title,
               juce::String (juce::CharPointer_UTF8 (
                   "a \xef\xbf\xbd\xef\xbf\xbd b \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd c \xf0\x9f\x8e\xb5")));
}

TEST (LibraryFile, TextEarlierVersionsReadIsStillRead)
{
    // Numbers beyond the parser's range, a lone surrogate escape, and malformed
    // UTF-8 the framework took as text, all in one file next to good records.
    const char text[] = "{\"tracks\": [{\"id\": \"A\", \"bpm\": 1e999, \"duration\": -1e400, \"rating\": 99999999999999999999,"
                        " \"year\": -99999999999999999999, \"title\": \"x\\ud800y\", \"artist\": \"\xc0\x80\", \"album\": 1e999,"
                        " \"importedGrid\": 1e999, \"hotCues\": [1e999, 2]},"
                        " {\"id\": \"B\", \"title\": \"caf\xc3\xa9 \\ud83c\\udfb5\"}],"
                        " \"mixes\": [{\"masterBPM\": 1e999, \"entries\": [{\"transition\": {\"bars\": 1e999}}]}]}";
    const auto contents = LibraryFile::parse (text, sizeof (text) - 1);
    ASSERT_FALSE (contents.damaged) << contents.problem;
    ASSERT_EQ (contents.tracks.size(), 2u);
    const auto& a = contents.tracks[0];
    // A number too large for a double becomes infinite, and each member then deals with that in
    // its own way: the tempo is dropped, the duration stays infinite, and rating and year stop at
    // their limits.
    EXPECT_FALSE (a.bpm.has_value());
    EXPECT_EQ (a.duration, -std::numeric_limits<double>::infinity());
    EXPECT_EQ (a.rating, 5);
    EXPECT_EQ (a.year, std::numeric_limits<int>::min());
    EXPECT_EQ (a.title, juce::String (juce::CharPointer_UTF8 ("x\xef\xbf\xbdy")));
    // The reader turns the two bytes of this overlong zero into a single replacement character,
    // whereas the writer puts one for each byte.
    EXPECT_EQ (a.artist, juce::String (juce::CharPointer_UTF8 ("\xef\xbf\xbd")));
    EXPECT_EQ (a.album, "inf");
    EXPECT_TRUE (a.importedGrid);
    EXPECT_EQ (a.hotCues[0], std::numeric_limits<double>::infinity());
    EXPECT_EQ (a.hotCues[1], 2.0);
    EXPECT_EQ (contents.tracks[1].title, juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9 \xf0\x9f\x8e\xb5")));
    ASSERT_EQ (contents.mixes.size(), 1u);
    // An infinite tempo or bar count in a mix gives way to 124 and 16, so these are not kept as
    // the duration above is.
    EXPECT_EQ (contents.mixes[0].masterBPM, 124.0);
    EXPECT_EQ (contents.mixes[0].entries[0].transition.bars, 16);

    // What was held as a number reads as a number; text can never pass for one.
    const char zeroText[] = "{\"tracks\": [{\"title\": \"\\u0000x\"}]}";
    const auto zero = LibraryFile::parse (zeroText, sizeof (zeroText) - 1);
    // Accepting older texts doesn't extend to a zero character: it marks the whole document as
    // damaged.
    EXPECT_TRUE (zero.damaged);
}

TEST (LibraryFile, ValuesOfOtherTypesReadAsTheFrameworkConvertedThem)
{
    struct Case
    {
        const char* record;
        const char* title;
        int year;
        bool grid;
    };
    // A number read as text keeps its kind, so 1e2 gives "100.0" while 3000000000 stays whole. A
    // year takes the leading digits of a text and cuts 2.9 to 2. Flags ignore case and outer
    // blanks. Lists and objects read as empty, zero or false. When a name is repeated the last one
    // counts, even if it is null, so the year 1 becomes 0.
    const Case cases[] = {
        { R"({"title": 1e2, "year": "1999 remaster", "importedGrid": "yes"})", "100.0", 1999, true },
        { R"({"title": 3000000000, "year": 2.9, "importedGrid": " TRUE "})", "3000000000", 2, true },
        { R"({"title": true, "year": true, "importedGrid": "0"})", "1", 1, false },
        { R"({"title": 0.1, "year": false, "importedGrid": 0.0})", "0.1", 0, false },
        { R"({"title": [1], "year": {"a": 1}, "importedGrid": [true]})", "", 0, false },
        { R"({"title": "first", "title": "second", "year": 1, "year": null})", "second", 0, false },
        { R"({"": 1, "title": "an empty name is a member like any other"})", "an empty name is a member like any other", 0,
          false },
    };
    for (const auto& c : cases)
    {
        // Each record is read as the only track of a document, so the conversions are tested
        // through the library reader and not on their own.
        const auto t = readTrack (c.record);
        EXPECT_EQ (t.title, juce::String (c.title)) << c.record;
        EXPECT_EQ (t.year, c.year) << c.record;
        EXPECT_EQ (t.importedGrid, c.grid) << c.record;
    }
}
