/*
 * Tests the text files written beside an exported mix: a cue sheet and tracklist named after the
 * audio file, and XML and M3U8 playlists named after the mix title. Tracklists are compared with
 * stored fixtures, first as strings and then as bytes on disk. Playlists go through the matching
 * parsers and must give back the same tracks. In both pairs the second file is written only if the
 * first succeeded.
 */
#include "render/MixExporter.h"
#include "interchange/InteropBridge.h"
#include "interchange/M3UPlaylist.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

using ombrex::MixTrackInfo;
namespace Tracklist = ombrex::MixTracklist;

namespace
{
// A missing fixture loads as an empty string, so the comparison with it fails rather than being
// skipped.
std::string fixture (const char* name)
{
    return juce::File (TAMBERLO_SOURCE_DIR)
        .getChildFile ("tests/render/fixtures")
        .getChildFile (name)
        .loadFileAsString()
        .toStdString();
}

const std::vector<MixTrackInfo> fixtureTracks {
    { "Intro", "DJ One" }, { "The \"Long\" Night", "Two\tLines" }, { "Hour", "Three" }, { "Late", "Four" }, { "No time", "Five" },
};
// 3599.9 s truncates to 59:59 in the text and rounds to frame 68 in the sheet; the
// fifth track has no time and starts at 0.
const std::vector<double> fixtureTimes { 0.0, 3599.9, 3600.0, 6000.0 };

// Keeps the line ends as they are on disk, which is what the CRLF test is about.
std::string bytesOf (const juce::File& f)
{
    juce::MemoryBlock m;
    f.loadFileAsData (m);
    return m.toString().toStdString();
}
}

TEST (MixTracklist, TextAndCueSheetMatchTheFixtures)
{
    EXPECT_EQ (Tracklist::text (fixtureTracks, fixtureTimes), fixture ("tracklist.txt"));
    // A cue sheet counts 75 frames to the second: the 0.9 s in 3599.9 is 67.5 frames, rounded to
    // 68.
    EXPECT_EQ (Tracklist::cueSheet ("Friday \"Warm-up\"", "Set.M4A", fixtureTracks, fixtureTimes), fixture ("tracklist.cue"));
}

TEST (MixTracklist, EdgesOfTheSheet)
{
    // Empty: the three header lines; the text is one empty line.
    EXPECT_EQ (Tracklist::cueSheet ("T", "set.flac", {}, {}), "PERFORMER \"Ombrex\"\nTITLE \"T\"\nFILE \"set.flac\" WAVE\n");
    EXPECT_EQ (Tracklist::text ({}, {}), "\n");

    // Track numbers go on past 99; a line break in a tag cannot break the sheet.
    std::vector<MixTrackInfo> many (100, MixTrackInfo { "t", "a" });
    many.back().title = "Line\r\nbreak";
    const auto sheet = Tracklist::cueSheet ("Mix", "m.wav", many, {});
    // The CR and the LF each become a space, hence two spaces in the title.
    EXPECT_NE (sheet.find ("  TRACK 100 AUDIO\n    TITLE \"Line  break\"\n"), std::string::npos);
    // Three header lines and four for each track make 403; a line break left in the tag would add
    // to that.
    EXPECT_EQ (std::count (sheet.begin(), sheet.end(), '\n'), 3 + 4 * 100);
}

TEST (MixExporterSideFiles, TracklistsBesideTheExportWithCRLF)
{
    test::TempDataFolder folder;
    const auto out = folder.file ("Set.M4A");
    // An older sheet of the same name has to be replaced completely, with nothing of it left.
    folder.file ("Set.cue").replaceWithText ("old sheet");
    ASSERT_TRUE (MixExporter::writeTracklists (out, "Friday \"Warm-up\"", fixtureTracks, fixtureTimes));

    // The fixtures are stored with plain LF, and the files on disk need CR LF.
    auto crlf = [] (std::string s) {
        std::string r;
        for (char c : s)
            r += c == '\n' ? std::string ("\r\n") : std::string (1, c);
        return r;
    };
    EXPECT_EQ (bytesOf (folder.file ("Set.cue")), crlf (fixture ("tracklist.cue")));
    EXPECT_EQ (bytesOf (folder.file ("Set.txt")), crlf (fixture ("tracklist.txt")));

    // A sheet that cannot be written: false, and no tracklist is attempted.
    const auto blocked = folder.file ("blocked.wav");
    folder.file ("blocked.cue").createDirectory();
    // A folder with something in it can't be removed by a plain delete, so the sheet can't take
    // over its name.
    folder.file ("blocked.cue").getChildFile ("inside").replaceWithText ("x");
    EXPECT_FALSE (MixExporter::writeTracklists (blocked, "T", fixtureTracks, fixtureTimes));
    EXPECT_FALSE (folder.file ("blocked.txt").exists());
}

// The playlists are read back by the program's own rekordbox and M3U readers.
TEST (MixExporterSideFiles, PlaylistsReadBackByOurReaders)
{
    test::TempDataFolder folder;
    const auto out = folder.file ("export.wav");

    ombrex::Track first;
    first.id = "t1";
    first.path = folder.file ("music/first song.flac").getFullPathName();
    first.title = "First Song";
    first.artist = juce::String::fromUTF8 ("Ärtist");
    first.duration = 200.4;
    first.bpm = 124.0;
    first.firstBeat = 0.25;
    first.keyText = "8A";
    first.hotCues[2] = 16.25;
    first.hotCueNames[2] = "Drop";
    // Deliberately sparse: without title, artist, tempo or length it exercises the fallbacks in
    // the M3U8 lines.
    ombrex::Track second;
    second.id = "t2";
    second.path = folder.file ("music/untitled.take.mp3").getFullPathName();
    second.duration = 0.0;

    const std::vector<ombrex::Interop::TrackInfo> tracks { ombrex::InteropBridge::toInfo (first),
                                                           ombrex::InteropBridge::toInfo (second) };

    struct Case
    {
        juce::String title;
        juce::String base;
    };
    // The colon is dropped from the file name, and a title with nothing left becomes "Mix". The
    // dot in "Vol. 1" must not be taken for the start of an extension, or both volumes would end
    // up with one name.
    const Case cases[] = {
        { "Friday: Warm-up", "Friday Warm-up" }, { "Vol. 1", "Vol. 1" }, { "Vol. 2", "Vol. 2" }, { ":::", "Mix" }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        // The audio file only supplies the folder; its own name, "export", appears in neither
        // playlist.
        ASSERT_TRUE (MixExporter::writePlaylists (out, c.title, tracks));
        const auto xml = folder.file (c.base + ".xml");
        const auto m3u = folder.file (c.base + ".m3u8");
        ASSERT_TRUE (xml.existsAsFile());
        ASSERT_TRUE (m3u.existsAsFile());

        const auto text = xml.loadFileAsString();
        EXPECT_FALSE (text.contains ("\r"));
        const auto parsed = ombrex::Interop::parseRekordboxXML (text);
        ASSERT_TRUE (parsed.error.isEmpty()) << parsed.error;
        ASSERT_EQ (parsed.tracks.size(), 2u);
        EXPECT_EQ (parsed.tracks[0].path, first.path);
        EXPECT_EQ (parsed.tracks[0].title, "First Song");
        EXPECT_EQ (parsed.tracks[0].artist, juce::String::fromUTF8 ("Ärtist"));
        ASSERT_TRUE (parsed.tracks[0].bpm.has_value());
        EXPECT_NEAR (*parsed.tracks[0].bpm, 124.0, 0.01);
        ASSERT_TRUE (parsed.tracks[0].grid.has_value());
        EXPECT_NEAR (parsed.tracks[0].grid->firstBeat, 0.25, 0.001);
        ASSERT_FALSE (parsed.tracks[0].cues.empty());
        // The number is the zero-based slot, the same index as in hotCues[2].
        EXPECT_EQ (parsed.tracks[0].cues[0].number, 2);
        EXPECT_NEAR (parsed.tracks[0].cues[0].start, 16.25, 0.001);
        EXPECT_EQ (parsed.tracks[0].cues[0].name, "Drop");
        EXPECT_EQ (parsed.tracks[1].path, second.path);
        ASSERT_EQ (parsed.playlists.size(), 1u);
        // Inside the XML the title keeps the characters that its file name had to lose.
        EXPECT_EQ (parsed.playlists[0].name, c.title);
        EXPECT_EQ (parsed.playlists[0].paths, juce::StringArray (first.path, second.path));

        juce::MemoryBlock bytes;
        m3u.loadFileAsData (bytes);
        EXPECT_EQ (ombrex::M3UPlaylist::parse (bytes, folder.folder), juce::StringArray (first.path, second.path));
        // The length 200.4 s is cut to 200 and an unknown length is written as -1. Without a title
        // the file name stands in, minus its last extension only, and without an artist there is
        // no dash.
        EXPECT_EQ (bytes.toString(),
                   juce::String::fromUTF8 ("#EXTM3U\n#EXTINF:200,Ärtist - First Song\n") + first.path
                       + "\n#EXTINF:-1,untitled.take\n" + second.path + "\n");
    }
    // "Vol. 1" and "Vol. 2" did not overwrite each other.
    EXPECT_TRUE (folder.file ("Vol. 1.m3u8").existsAsFile());
    EXPECT_TRUE (folder.file ("Vol. 2.m3u8").existsAsFile());

    // An XML that cannot be written: false, and no M3U8.
    folder.file ("Blocked.xml").createDirectory();
    folder.file ("Blocked.xml").getChildFile ("inside").replaceWithText ("x");
    EXPECT_FALSE (MixExporter::writePlaylists (out, "Blocked", tracks));
    EXPECT_FALSE (folder.file ("Blocked.m3u8").exists());
}
