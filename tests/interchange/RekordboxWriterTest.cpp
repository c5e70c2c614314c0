/*
 * Checks the collection XML that rekordboxXMLString builds from tracks and playlists. One test
 * sends the samples through the writer and back through parseRekordboxXML, others parse the
 * document and look at single attributes, and the last hands a written file to an external tool.
 * Reading back alone would miss a mistake that writer and reader share, which is why the literal
 * values are checked as well. temposFromGrid, which turns beat anchors into tempo markers, is
 * tested directly.
 */
#include "interchange/Interop.h"
#include "../ExportCheckTools.h"
#include "../TestSupport.h"
#include <gtest/gtest.h>

using namespace ombrex::Interop;

namespace
{
// A cue with an end is a loop, one without is a single point, and the number -1 stands for a
// memory cue.
TrackInfo::Cue cue (int number, double start, std::optional<double> end, const char* name)
{
    TrackInfo::Cue c;
    c.number = number;
    c.start = start;
    c.end = end;
    c.name = juce::String::fromUTF8 (name);
    return c;
}

// Three tracks: a steady grid with hot cues, loops and a memory cue; a grid that
// changes tempo (anchors) and non-ASCII text everywhere; a track with nothing but a path.
std::vector<TrackInfo> sampleTracks()
{
    TrackInfo a;
    a.path = "/music/first one.mp3";
    a.title = "First";
    a.artist = "Artist & Co <live>";
    a.album = "Alb \"quoted\"";
    a.genre = "House";
    a.comments = "Nice";
    a.duration = 300;
    a.bpm = 128;
    // The fields are the tempo, the time of beat 0 in seconds, and the anchors. Without anchors
    // the tempo holds throughout, so beat 100 falls at 0.125 + 100 * 60 / 128 = 47 s.
    a.grid = ombrex::BeatGrid { 128, 0.125, {} };
    a.key = "8A";
    a.cues = { cue (0, 1.5, {}, "Intro"), cue (2, 32.5, 36.25, "Drop loop"), cue (-1, 5, {}, "") };

    TrackInfo b;
    b.path = juce::String::fromUTF8 ("/home/me/M\xc3\xbasica/caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.flac");
    b.title = juce::String::fromUTF8 ("Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac");
    b.artist = juce::String::fromUTF8 ("Bj\xc3\xb6rk");
    b.duration = 100;
    b.bpm = 126;
    // Each anchor pairs a beat with its time. Beats 0 to 20 in 10 s give 120 BPM, then 195 beats
    // in 90 s give 130, so the nominal 126 applies to neither stretch. The last anchor sits at the
    // track's end, 100 s.
    b.grid = ombrex::BeatGrid { 126, 0, { { 20, 10 }, { 215, 100 } } };
    b.key = "11A";
    // The literal is split because a hex escape swallows as many hex digits as follow it, and the
    // b and e of "ber" would otherwise join \x9c.
    b.cues = { cue (7, 10, {},
                    "\xc3\x9c"
                    "ber") };

    TrackInfo c;
    c.path = "/music/bare.wav";
    return { a, b, c };
}

std::vector<Playlist> samplePlaylists()
{
    // " / " in a name separates the folders from the playlist's own name. The first playlist
    // repeats a track and the last is empty, so duplicates and empty lists both have to survive
    // the trip.
    return { { "Sets / Friday / Warm up", { "/music/bare.wav", "/music/first one.mp3", "/music/bare.wav" } },
             { "Sets / Saturday", { "/music/first one.mp3" } },
             { juce::String::fromUTF8 ("Caf\xc3\xa9s"), {} } };
}
}

TEST (RekordboxWriter, RoundTripThroughTheReaderKeepsEveryField)
{
    const auto tracks = sampleTracks();
    const auto playlists = samplePlaylists();
    const auto back = parseRekordboxXML (rekordboxXMLString (tracks, playlists));
    ASSERT_TRUE (back.error.isEmpty()) << back.error;
    // A size mismatch must end the test here, since the loop below indexes both lists together.
    ASSERT_EQ (back.tracks.size(), tracks.size());

    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& want = tracks[i];
        const auto& got = back.tracks[i];
        SCOPED_TRACE (want.path);
        EXPECT_EQ (got.path, want.path);
        // A track without a title is written under its file name less the extension, so
        // /music/bare.wav comes back as "bare".
        EXPECT_EQ (got.title, want.title.isEmpty() ? juce::String ("bare") : want.title);
        EXPECT_EQ (got.artist, want.artist);
        EXPECT_EQ (got.album, want.album);
        EXPECT_EQ (got.genre, want.genre);
        EXPECT_EQ (got.comments, want.comments);
        EXPECT_DOUBLE_EQ (got.duration, want.duration);
        EXPECT_EQ (got.key, want.key);
        EXPECT_EQ (got.bpm.has_value(), want.bpm.has_value());
        if (want.bpm)
        {
            EXPECT_DOUBLE_EQ (got.bpm.value_or (0), *want.bpm);
        }

        // The reader closes an anchored grid at the track's end, so compare the
        // grids by where their beats fall rather than by their stored anchors.
        ASSERT_EQ (got.grid.has_value(), want.grid.has_value());
        if (want.grid)
        {
            for (double beat : { 0.0, 1.0, 7.0, 20.0, 100.0, 215.0 })
                EXPECT_NEAR (got.grid->beatTime (beat), want.grid->beatTime (beat), 0.001) << "beat " << beat;
        }

        // Cues keep the order they were given in and are not sorted by time: the memory cue at 5 s
        // still follows the loop at 32.5 s.
        ASSERT_EQ (got.cues.size(), want.cues.size());
        for (size_t k = 0; k < want.cues.size(); ++k)
        {
            EXPECT_EQ (got.cues[k].number, want.cues[k].number);
            EXPECT_DOUBLE_EQ (got.cues[k].start, want.cues[k].start);
            EXPECT_EQ (got.cues[k].end, want.cues[k].end);
            EXPECT_EQ (got.cues[k].name, want.cues[k].name);
        }
    }

    ASSERT_EQ (back.playlists.size(), playlists.size());
    for (size_t i = 0; i < playlists.size(); ++i)
    {
        EXPECT_EQ (back.playlists[i].name, playlists[i].name);
        EXPECT_EQ (back.playlists[i].paths, playlists[i].paths);
    }
}

TEST (RekordboxWriter, DocumentLayoutAndValues)
{
    auto tracks = sampleTracks();
    // This track collects values the document cannot express directly: a path without an
    // extension, a key number past 12, a tempo of 0 and a cue number too high for a hot cue.
    TrackInfo odd;
    odd.path = "/music/noextension";
    odd.key = "13A";
    odd.grid = ombrex::BeatGrid { 0, 0, {} };
    odd.cues = { cue (9, 1, {}, "") };
    tracks.push_back (odd);
    auto playlists = samplePlaylists();
    // The name consists of nothing but separators, and the path is in no collection track, so the
    // writer has to add an entry for it that the playlist can refer to.
    playlists.push_back ({ " / // ", { "/elsewhere/x y.mp3" } });

    const auto text = rekordboxXMLString (tracks, playlists);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends in CR LF";

    const auto doc = juce::parseXML (text);
    ASSERT_NE (doc, nullptr);
    auto* collection = doc->getChildByName ("COLLECTION");
    ASSERT_NE (collection, nullptr);
    // Three samples, the odd track, and the one named only by a playlist.
    EXPECT_EQ (collection->getIntAttribute ("Entries"), 5);

    // These pointers refer to elements owned by doc, so they are valid only while it lives.
    std::vector<juce::XmlElement*> t;
    for (auto* e : collection->getChildWithTagNameIterator ("TRACK"))
        t.push_back (e);
    ASSERT_EQ (t.size(), 5u);
    EXPECT_EQ (t[0]->getStringAttribute ("AverageBpm"), "128.00");
    EXPECT_EQ (t[0]->getStringAttribute ("Tonality"), "Am");
    EXPECT_EQ (t[0]->getStringAttribute ("Kind"), "MP3 File");
    EXPECT_EQ (t[0]->getNumChildElements(), 4); // one TEMPO, three POSITION_MARKs
    // Child 0 is the TEMPO and child 1 the Intro cue, which puts the loop at index 2.
    auto* loop = t[0]->getChildElement (2);
    EXPECT_EQ (loop->getStringAttribute ("Type"), "4");
    EXPECT_EQ (loop->getStringAttribute ("Num"), "2");
    EXPECT_EQ (loop->getStringAttribute ("Start"), "32.500");
    EXPECT_EQ (loop->getStringAttribute ("End"), "36.250");

    // The UTF-8 bytes and the space are percent-encoded while the slashes stay as they are.
    EXPECT_EQ (t[1]->getStringAttribute ("Location"), "file://localhost/home/me/M%C3%BAsica/caf%C3%A9%20%E6%97%A5%E6%9C%AC.flac");
    EXPECT_EQ (t[1]->getStringAttribute ("Tonality"), "F#m");
    EXPECT_EQ (t[1]->getStringAttribute ("Kind"), "FLAC File");
    int tempos = 0;
    for (auto* m : t[1]->getChildWithTagNameIterator ("TEMPO"))
        juce::ignoreUnused (m), ++tempos;
    EXPECT_EQ (tempos, 2);

    EXPECT_EQ (t[2]->getStringAttribute ("Name"), "bare");
    EXPECT_EQ (t[2]->getStringAttribute ("AverageBpm"), "0.00");
    EXPECT_EQ (t[2]->getStringAttribute ("TotalTime"), "0");
    EXPECT_TRUE (t[2]->hasAttribute ("Tonality"));
    EXPECT_EQ (t[2]->getNumChildElements(), 0);

    EXPECT_EQ (t[3]->getStringAttribute ("Kind"), "/MUSIC/NOEXTENSION File");
    EXPECT_EQ (t[3]->getStringAttribute ("Tonality"), "");
    EXPECT_EQ (t[3]->getChildByName ("TEMPO"), nullptr) << "a grid of tempo 0 writes no marker";
    // Cue number 9 falls back to -1, the number of a memory cue, whereas 7 survives the round trip
    // above.
    EXPECT_EQ (t[3]->getChildByName ("POSITION_MARK")->getStringAttribute ("Num"), "-1");

    EXPECT_EQ (t[4]->getStringAttribute ("Name"), "x y");
    EXPECT_EQ (t[4]->getStringAttribute ("TrackID"), "5");

    auto* root = doc->getChildByName ("PLAYLISTS")->getChildByName ("NODE");
    EXPECT_EQ (root->getStringAttribute ("Name"), "ROOT");
    EXPECT_EQ (root->getIntAttribute ("Count"), 3); // Sets, the café playlist, "Playlist"
    auto* sets = root->getChildElement (0);
    EXPECT_EQ (sets->getStringAttribute ("Name"), "Sets");
    // Both "Sets / ..." names share one folder node, which holds the Friday folder and the
    // Saturday playlist.
    EXPECT_EQ (sets->getIntAttribute ("Count"), 2);
    EXPECT_EQ (root->getChildElement (2)->getStringAttribute ("Name"), "Playlist");
    EXPECT_EQ (root->getChildElement (2)->getStringAttribute ("Type"), "1");
    auto* warmUp = sets->getChildElement (0)->getChildElement (0);
    EXPECT_EQ (warmUp->getStringAttribute ("Entries"), "3");
    // Keys are TrackIDs, counted from 1 in collection order: bare.wav is 3 and first one.mp3 is 1.
    EXPECT_EQ (warmUp->getChildElement (0)->getStringAttribute ("Key"), "3");
    EXPECT_EQ (warmUp->getChildElement (1)->getStringAttribute ("Key"), "1");
}

TEST (RekordboxWriter, EmptyCollection)
{
    const auto doc = juce::parseXML (rekordboxXMLString ({}, {}));
    ASSERT_NE (doc, nullptr);
    // The default of -1 makes a missing attribute fail instead of passing for a count of 0.
    EXPECT_EQ (doc->getChildByName ("COLLECTION")->getIntAttribute ("Entries", -1), 0);
    auto* root = doc->getChildByName ("PLAYLISTS")->getChildByName ("NODE");
    EXPECT_EQ (root->getIntAttribute ("Count", -1), 0);
}

TEST (RekordboxWriter, TempoMarkersOfAGrid)
{
    struct Case
    {
        const char* name;
        ombrex::BeatGrid grid;
        std::vector<Tempo> want;
    };
    // A wanted marker is a start in seconds, a BPM and a beat in the bar from 1 to 4. The tempo
    // comes from neighbouring anchors: from beat 6 at 3 s to beat 14 at 6 s is 8 beats in 3 s, or
    // 160 BPM, and 6 % 4 + 1 = 3 makes it the third beat. Equal tempos merge into the earlier
    // marker, and an anchor whose beat runs back from 4 to 2 adds none.
    const std::vector<Case> cases = {
        { "no anchors", { 126, 0.5, {} }, { { 0.5, 126, 1 } } },
        { "steady anchors give one marker", { 120, 0, { { 8, 4 }, { 16, 8 } } }, { { 0, 120, 1 } } },
        { "tempo change on beat 21 of the grid", { 120, 0, { { 20, 10 }, { 215, 100 } } }, { { 0, 120, 1 }, { 10, 130, 1 } } },
        { "change on the third beat of a bar", { 120, 0, { { 6, 3 }, { 14, 6 } } }, { { 0, 120, 1 }, { 3, 160, 3 } } },
        { "backward anchors are skipped", { 120, 0, { { 4, 2 }, { 2, 3 } } }, { { 0, 120, 1 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto got = temposFromGrid (c.grid);
        ASSERT_EQ (got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_NEAR (got[i].start, c.want[i].start, 1e-9);
            EXPECT_NEAR (got[i].bpm, c.want[i].bpm, 1e-9);
            EXPECT_EQ (got[i].beatInBar, c.want[i].beatInBar);
        }
    }
}

TEST (RekordboxWriter, XmllintAcceptsTheWrittenFile)
{
    test::TempDataFolder temp;
    const auto file = temp.file ("collection.xml");
    // JUCE writes the text as UTF-8, which has to match the encoding declared in the XML header;
    // the accented artist read back below depends on it.
    ASSERT_TRUE (file.replaceWithText (rekordboxXMLString (sampleTracks(), samplePlaylists())));
    // An independent parser reads it and counts what it holds.
    EXPECT_EQ (
        test::tools::run ({ "xmllint", "--nonet", "--xpath", "count(/DJ_PLAYLISTS/COLLECTION/TRACK)", file.getFullPathName() })
            .trim(),
        "3");
    EXPECT_EQ (
        test::tools::run ({ "xmllint", "--nonet", "--xpath", "string(//NODE[@Name='Warm up']/@Entries)", file.getFullPathName() })
            .trim(),
        "3");
    EXPECT_EQ (
        test::tools::run ({ "xmllint", "--nonet", "--xpath", "string(//TRACK[@TrackID='2']/@Artist)", file.getFullPathName() })
            .trim(),
        juce::String::fromUTF8 ("Bj\xc3\xb6rk"));
}
