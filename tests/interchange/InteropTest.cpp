/*
 * Checks the readers that bring in other programs' libraries: file URLs, key names, tempo markers,
 * a collection in XML and binary crate files. Small tables of input and expected output cover the
 * helpers; larger fixtures then check that the parsers combine them into tracks, cues and
 * playlists. Crates come mostly from CrateWriter, so writer and reader must agree on the record
 * layout. A good part of the input is damaged on purpose, and there the demand is an empty or
 * partial result and a normal return.
 */
#include "interchange/Interop.h"
#include "CrateWriter.h"
#include <gtest/gtest.h>
#include <random>

using namespace ombrex::Interop;
using test::CrateWriter;

TEST (InteropPaths, FileURLsBecomeLocalPaths)
{
    // The host decides the form: none or localhost gives a local path, a drive letter gives
    // backslashes, and another host gives a network path. Text without the scheme keeps its
    // slashes but is still percent-decoded. An escape that is not two hex digits stays as typed,
    // each byte that is not UTF-8 becomes a replacement character, and a zero byte becomes a
    // question mark, as it would end the string.
    const std::vector<std::pair<const char*, const char*>> cases = {
        { "file://localhost/Users/me/My%20Music/a.mp3", "/Users/me/My Music/a.mp3" },
        { "FILE:///home/me/a.mp3", "/home/me/a.mp3" },
        { "file:/home/me/a.mp3", "/home/me/a.mp3" },
        { "file://localhost/C:/Music/a.mp3", "C:\\Music\\a.mp3" },
        { "file:///C:/Music/a.mp3", "C:\\Music\\a.mp3" },
        { "file://nas/share/a.mp3", "\\\\nas\\share\\a.mp3" },
        { "///x/a.mp3", "///x/a.mp3" },
        { "file:////x/a.mp3", "\\\\x\\a.mp3" },
        { "/music/caf%C3%A9.mp3", "/music/caf\xc3\xa9.mp3" },
        { "50%off.mp3", "50%off.mp3" },
        { "/a/b%4", "/a/b%4" },
        { "  file:///home/me/a.mp3\r\n", "/home/me/a.mp3" },
        { "/bad/%FF%FE.mp3", "/bad/\xef\xbf\xbd\xef\xbf\xbd.mp3" },
        { "/zero/%00.mp3", "/zero/?.mp3" },
        { "", "" },
    };
    for (auto& [url, path] : cases)
        EXPECT_EQ (pathFromFileURL (url), juce::String::fromUTF8 (path)) << url;
}

// Needs one letter and then a colon at the very start; what follows doesn't matter.
TEST (InteropPaths, DrivePaths)
{
    EXPECT_TRUE (isDrivePath ("C:"));
    EXPECT_TRUE (isDrivePath ("d:/x"));
    EXPECT_TRUE (isDrivePath ("C:\\x"));
    EXPECT_FALSE (isDrivePath ("C"));
    EXPECT_FALSE (isDrivePath ("1:"));
    EXPECT_FALSE (isDrivePath ("/C:"));
}

//==============================================================================
namespace
{
// The entries cover the reader's choices: two tempo markers, one marker, a track without a
// location, and playlists keyed by id (KeyType 0) or by location (KeyType 1). Key 99 matches no
// track. RejectsWhatIsNotACollection also cuts this text at 700 characters, so edits must keep
// that cut inside the document.
const char* const collection = R"(<?xml version="1.0" encoding="UTF-8"?>
<dj_playlists Version="1.0.0">
  <PRODUCT Name="rekordbox" Version="6.0"/>
  <COLLECTION Entries="4">
    <TRACK TrackID="1" Name="First" Artist="A" Album="Alb" Genre="House" Comments="Nice" TotalTime="100"
           AverageBpm="125.00" Tonality="Am" Location="file://localhost/music/first%20one.mp3">
      <TEMPO Inizio="0" Bpm="120" Metro="4/4" Battito="1"/>
      <TEMPO Inizio="10" Bpm="130" Metro="4/4" Battito="1"/>
      <POSITION_MARK Name="Drop" Type="0" Start="32.5" Num="2"/>
      <POSITION_MARK Name="" Type="4" Start="40" End="44" Num="3"/>
      <POSITION_MARK Name="Fade" Type="1" Start="1" Num="-1"/>
      <POSITION_MARK Name="Mem" Type="0" Start="5" Num="-1"/>
      <POSITION_MARK Name="Memory loop" Type="4" Start="6" End="8" Num="-1"/>
      <POSITION_MARK Name="Nine" Type="3" Start="7" Num="8"/>
      <POSITION_MARK Name="Loop without end" Type="4" Start="9" Num="1"/>
    </TRACK>
    <TRACK TrackID="2" Name="Second" Tonality="F&#9839;m" Location="file:///music/second.flac">
      <TEMPO Inizio="0.12" Bpm="128" Battito="1"/>
    </TRACK>
    <TRACK TrackID="3" Name="No location" Location=""/>
    <TRACK TrackID="4" Name="Third" Tonality="1m" AverageBpm="0" Location="file:///music/third.wav">
      <TEMPO Inizio="0.1" Bpm="120" Battito="3"/>
    </TRACK>
  </COLLECTION>
  <PLAYLISTS>
    <NODE Type="0" Name="ROOT" Count="2">
      <NODE Type="0" Name="Sets" Count="1">
        <NODE Type="0" Name="Friday" Count="1">
          <NODE Name="Warm up" Type="1" KeyType="0" Entries="4">
            <TRACK Key="2"/>
            <TRACK Key="1"/>
            <TRACK Key="99"/>
            <TRACK Key="2"/>
          </NODE>
        </NODE>
      </NODE>
      <NODE Name="By location" Type="1" KeyType="1" Entries="1">
        <TRACK Key="file://localhost/elsewhere/x%20y.mp3"/>
      </NODE>
      <NODE Name="Empty" Type="1" Entries="0"/>
    </NODE>
  </PLAYLISTS>
</dj_playlists>)";
}

TEST (RekordboxReader, CollectionWithGridsCuesKeysAndPlaylistTree)
{
    const auto r = parseRekordboxXML (collection);
    ASSERT_TRUE (r.error.isEmpty());
    // Four tracks are listed, but the one with an empty location is left out, so later indexes are
    // one lower than the TrackID order suggests.
    ASSERT_EQ (r.tracks.size(), 3u);

    const auto& a = r.tracks[0];
    EXPECT_EQ (a.path, "/music/first one.mp3");
    EXPECT_EQ (a.title, "First");
    EXPECT_EQ (a.album, "Alb");
    EXPECT_EQ (a.genre, "House");
    EXPECT_EQ (a.comments, "Nice");
    EXPECT_DOUBLE_EQ (a.duration, 100);
    EXPECT_EQ (a.key, "8A");
    ASSERT_TRUE (a.bpm.has_value());
    // The stated average is taken over either marker's tempo, both for the track and for its grid.
    EXPECT_DOUBLE_EQ (*a.bpm, 125);
    ASSERT_TRUE (a.grid.has_value());
    EXPECT_DOUBLE_EQ (a.grid->bpm, 125);
    EXPECT_DOUBLE_EQ (a.grid->firstBeat, 0);
    // The first marker runs 10 seconds at 120, which is 20 beats. The second runs the remaining 90
    // seconds at 130, which is 195 more, so the last anchor is beat 215 at the track's end.
    ASSERT_EQ (a.grid->anchors.size(), 2u);
    EXPECT_DOUBLE_EQ (a.grid->anchors[0].beat, 20);
    EXPECT_DOUBLE_EQ (a.grid->anchors[0].time, 10);
    EXPECT_DOUBLE_EQ (a.grid->anchors[1].beat, 215);
    EXPECT_DOUBLE_EQ (a.grid->anchors[1].time, 100);

    // Seven marks are listed; the fade, Type 1, is dropped and the others keep their order. A
    // number of -1 stands for a memory cue, which has no slot.
    ASSERT_EQ (a.cues.size(), 6u);
    EXPECT_EQ (a.cues[0].number, 2);
    EXPECT_DOUBLE_EQ (a.cues[0].start, 32.5);
    EXPECT_EQ (a.cues[0].name, "Drop");
    EXPECT_FALSE (a.cues[0].end.has_value());
    EXPECT_EQ (a.cues[1].number, 3);
    EXPECT_DOUBLE_EQ (a.cues[1].end.value_or (-1), 44);
    EXPECT_EQ (a.cues[2].number, -1);
    EXPECT_EQ (a.cues[2].name, "Mem");
    EXPECT_EQ (a.cues[3].number, -1);
    EXPECT_DOUBLE_EQ (a.cues[3].end.value_or (-1), 8);
    EXPECT_EQ (a.cues[4].number, -1); // "Num" 8 is no hot-cue slot
    EXPECT_EQ (a.cues[5].number, 1);
    // A loop without an end is kept as a plain cue point, so its start isn't lost.
    EXPECT_FALSE (a.cues[5].end.has_value());

    const auto& b = r.tracks[1];
    EXPECT_EQ (b.path, "/music/second.flac");
    EXPECT_EQ (b.key, "11A");
    ASSERT_TRUE (b.grid.has_value());
    EXPECT_DOUBLE_EQ (b.grid->bpm, 128);
    EXPECT_DOUBLE_EQ (b.grid->firstBeat, 0.12);
    EXPECT_TRUE (b.grid->anchors.empty());
    // This track states no average, so the tempo comes from its single marker.
    EXPECT_DOUBLE_EQ (b.bpm.value_or (0), 128);

    const auto& c = r.tracks[2];
    EXPECT_EQ (c.key, "8A");
    // The marker sits on beat three of a bar at 0.1 s. The next first beat is two beats later, and
    // at 120 a beat lasts half a second: 0.1 + 2 * 0.5 = 1.1.
    EXPECT_NEAR (c.grid->firstBeat, 1.1, 1e-12);

    ASSERT_EQ (r.playlists.size(), 3u);
    // Folder names are joined in front of the playlist's own, and the ROOT node is left out.
    EXPECT_EQ (r.playlists[0].name, "Sets / Friday / Warm up");
    // Playlist order and repeats are kept, and the unknown key 99 is passed over without ending
    // the list.
    EXPECT_EQ (r.playlists[0].paths, juce::StringArray ({ "/music/second.flac", "/music/first one.mp3", "/music/second.flac" }));
    EXPECT_EQ (r.playlists[1].name, "By location");
    // A playlist keyed by location may name a file that the collection doesn't list.
    EXPECT_EQ (r.playlists[1].paths, juce::StringArray ({ "/elsewhere/x y.mp3" }));
    EXPECT_EQ (r.playlists[2].name, "Empty");
    // A playlist with no entries is still returned, so its name isn't lost.
    EXPECT_TRUE (r.playlists[2].paths.isEmpty());
}

TEST (RekordboxReader, GridsFromTempoMarkers)
{
    struct Case
    {
        const char* name;
        std::vector<Tempo> tempos;
        double total, average;
        double bpm, firstBeat;
        std::vector<ombrex::BeatGrid::Anchor> anchors;
    };
    // With one marker, its tempo counts and the average is ignored. With several, the average
    // becomes the grid's tempo if it is above zero, and otherwise the first marker's does. Markers
    // are put in time order, and a repeated tempo adds no anchors. Two markers at the same time
    // are set one beat apart so the beats still rise; the last anchor there is four beats on, at 2
    // s, although the total is only 1 s.
    const std::vector<Case> cases = {
        { "one marker ignores the average", { { 0.12, 128, 1 } }, 300, 127.99, 128, 0.12, {} },
        { "beat three of the bar", { { 0.1, 120, 3 } }, 300, 0, 120, 1.1, {} },
        { "steady markers add nothing", { { 0, 120, 1 }, { 10, 120, 1 } }, 300, 0, 120, 0, {} },
        { "tempo change", { { 0, 120, 1 }, { 10, 130, 1 } }, 100, 0, 120, 0, { { 20, 10 }, { 215, 100 } } },
        { "out of order", { { 10, 130, 1 }, { 0, 120, 1 } }, 100, 126, 126, 0, { { 20, 10 }, { 215, 100 } } },
        { "equal starts are a beat apart", { { 0, 120, 1 }, { 0, 120, 1 } }, 1, 0, 120, 0, { { 1, 0 }, { 5, 2 } } },
        { "non-positive tempos dropped", { { 0, 0, 1 }, { 2, -5, 1 }, { 1, 100, 1 } }, 60, 0, 100, 1, {} },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto grid = gridFromTempos (c.tempos, c.total, c.average);
        // A hard stop, because the checks below read through the optional.
        ASSERT_TRUE (grid.has_value());
        EXPECT_DOUBLE_EQ (grid->bpm, c.bpm);
        EXPECT_NEAR (grid->firstBeat, c.firstBeat, 1e-12);
        // The loop indexes both lists, so unequal sizes must end the test here.
        ASSERT_EQ (grid->anchors.size(), c.anchors.size());
        for (size_t i = 0; i < c.anchors.size(); ++i)
        {
            EXPECT_DOUBLE_EQ (grid->anchors[i].beat, c.anchors[i].beat);
            EXPECT_DOUBLE_EQ (grid->anchors[i].time, c.anchors[i].time);
        }
    }
    // No usable marker gives no grid at all, even though an average tempo is known.
    EXPECT_FALSE (gridFromTempos ({ { 0, 0, 1 } }, 10, 120).has_value());
    EXPECT_FALSE (gridFromTempos ({ { std::numeric_limits<double>::quiet_NaN(), 120, 1 } }, 10, 120).has_value());
    // A tempo of 1e308 over 1e300 seconds overflows to infinity, and the whole grid is given up
    // rather than returned with such an anchor.
    EXPECT_FALSE (gridFromTempos ({ { 0, 1e308, 1 }, { 1e300, 120, 1 } }, 10, 120).has_value());
}

TEST (RekordboxReader, KeyNames)
{
    // Three spellings are read: note names, Camelot codes such as 8a in either case, and numbers
    // with m or d. The last kind is shifted by seven round a circle of twelve, so 1m is 8A and 6d
    // goes from 13 to 1B. Respelled notes count as their sound: Cb is B and B# is C. Numbers
    // outside 1 to 12, trailing letters and digits too many for an int give an empty string.
    const std::vector<std::pair<const char*, const char*>> cases = {
        { "Am", "8A" },
        { "C", "8B" },
        { "F\xe2\x99\xafm", "11A" },
        { "Ebm", "2A" },
        { "A minor", "8A" },
        { "1m", "8A" },
        { "6d", "1B" },
        { "1d", "8B" },
        { "8a", "8A" },
        { "10B", "10B" },
        { "Cb", "1B" },
        { "B#", "8B" },
        { "G maj", "9B" },
        { "B\xe2\x99\xad", "6B" },
        { " Dm ", "7A" },
        { "13A", "" },
        { "8Am", "" },
        { "H", "" },
        { "", "" },
        { "C dorian", "" },
        { "0A", "" },
        { "99999999999999999999A", "" },
    };
    for (auto& [name, camelot] : cases)
        EXPECT_EQ (camelotFromKeyName (juce::String::fromUTF8 (name)), camelot) << name;
}

TEST (RekordboxReader, RejectsWhatIsNotACollection)
{
    juce::String deep;
    juce::MemoryOutputStream nested;
    // A hundred thousand open elements would exhaust the stack of a parser that calls itself once
    // per level.
    for (int i = 0; i < 100000; ++i)
        nested << "<NODE>";
    deep = nested.toString();
    // All of these must end in the same error, whether the root is wrong, the text is cut off or
    // the entities grow without limit. The entity cases matter for time and memory: each level
    // repeats the one below it many times, so a short input would otherwise fill the machine.
    const std::vector<std::pair<const char*, juce::String>> inputs = {
        { "empty", "" },
        { "other root", "<PLAYLISTS><NODE/></PLAYLISTS>" },
        { "not XML", "TRACK Location=file:///x" },
        { "truncated", juce::String (collection).substring (0, 700) },
        { "deep nesting", "<DJ_PLAYLISTS><PLAYLISTS>" + deep },
        { "processing instruction before text", "<? ?>\n<DJ_PLAYLISTS><? j?>j" },
        { "bytes that are not UTF-8",
          juce::String::fromUTF8 ("<DJ_PLAYLISTS><COLLECTION><TRACK Name=\"a\"/><?xml e\xff\xff\xff\xff\xff\xff\xff\xff n") },
        { "entities that expand without end",
          "<?xml version=\"1.0\"?><!DOCTYPE DJ_PLAYLISTS [<!ENTITY a \"&a;&a;\">]><DJ_PLAYLISTS><COLLECTION>"
          "<TRACK Location=\"/m/a.mp3\" Name=\"&a;\"/></COLLECTION></DJ_PLAYLISTS>" },
        { "entities that expand to gigabytes",
          "<!DOCTYPE DJ_PLAYLISTS [<!ENTITY l0 \"lollollollollollollollollollollollollollollollollollollollollol\">"
          "<!ENTITY l1 \"&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;\">"
          "<!ENTITY l2 \"&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;\">"
          "<!ENTITY l3 \"&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;\">"
          "<!ENTITY l4 \"&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;\">"
          "<!ENTITY l5 \"&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;\">]>"
          "<DJ_PLAYLISTS><COLLECTION><TRACK Location=\"/m/a.mp3\" Name=\"&l5;&l5;&l5;&l5;\"/></COLLECTION></DJ_PLAYLISTS>" },
    };
    for (auto& [name, text] : inputs)
    {
        const auto r = parseRekordboxXML (text);
        // One message serves every cause, and the result holds no half-read tracks or playlists
        // beside it.
        EXPECT_EQ (r.error, "Not a rekordbox XML file") << name;
        EXPECT_TRUE (r.tracks.empty());
        EXPECT_TRUE (r.playlists.empty());
    }

    // Instructions and loose text inside a complete document do no harm, unlike the two
    // instruction cases above. The root's name is in capitals here and in small letters in the
    // main fixture, so its case doesn't count.
    const auto withInstructions = parseRekordboxXML ("<?xml version=\"1.0\"?><DJ_PLAYLISTS><?pi x?>text<COLLECTION>"
                                                     "<TRACK Location=\"/m/a.mp3\"/></COLLECTION></DJ_PLAYLISTS>");
    EXPECT_TRUE (withInstructions.error.isEmpty());
    EXPECT_EQ (withInstructions.tracks.size(), 1u);

    // Cutting one instruction out must not join its neighbours into a new one
    // (the framework's parser never returned from this).
    const auto joined = parseRekordboxXML ("<DJ_PLAYLISTS><COLLECTION><<?"
                                           "?>?x?>text</COLLECTION></DJ_PLAYLISTS>");
    // Only the lack of tracks is required, not an error; the main point is that the call returns.
    EXPECT_TRUE (joined.tracks.empty());

    // A right root with nothing in it is an empty library and not an error.
    const auto bare = parseRekordboxXML ("<DJ_PLAYLISTS/>");
    EXPECT_TRUE (bare.error.isEmpty());
    EXPECT_TRUE (bare.tracks.empty());

    // Attributes that are missing or not numbers take their defaults.
    const auto odd = parseRekordboxXML (R"(<DJ_PLAYLISTS><COLLECTION>
        <TRACK Location="/m/a.mp3" TotalTime="nan" AverageBpm="fast">
          <TEMPO Bpm="inf"/><TEMPO Inizio="x" Bpm="100" Battito="9"/>
          <POSITION_MARK Start="1e999"/></TRACK></COLLECTION></DJ_PLAYLISTS>)");
    // The track stays although nearly all its numbers are bad.
    ASSERT_EQ (odd.tracks.size(), 1u);
    EXPECT_EQ (odd.tracks[0].path, "/m/a.mp3");
    EXPECT_DOUBLE_EQ (odd.tracks[0].duration, 0);
    ASSERT_TRUE (odd.tracks[0].grid.has_value());
    // The marker with an infinite tempo is dropped, which leaves the one at 100 as the only
    // marker.
    EXPECT_DOUBLE_EQ (odd.tracks[0].grid->bpm, 100);
    EXPECT_TRUE (std::isfinite (odd.tracks[0].grid->firstBeat));
    ASSERT_EQ (odd.tracks[0].cues.size(), 1u);
    // 1e999 is too large for a double and would read as infinity, so the start must be replaced by
    // a finite value.
    EXPECT_TRUE (std::isfinite (odd.tracks[0].cues[0].start));
}

//==============================================================================
TEST (SeratoCrates, RecordsAndPaths)
{
    std::vector<std::pair<juce::String, size_t>> seen;
    // Two records: one with no payload, which must still be reported, and one whose payload ends
    // exactly at the end of the data.
    const uint8_t records[] = { 'a', 'b', 'c', 'd', 0, 0, 0, 0, 'e', 'f', 'g', 'h', 0, 0, 0, 1, 'x' };
    forEachRecord (records, sizeof (records), [&] (const juce::String& tag, const uint8_t*, size_t n) {
        seen.push_back ({ tag, n });
    });
    ASSERT_EQ (seen.size(), 2u);
    EXPECT_EQ (seen[0].first, "abcd");
    EXPECT_EQ (seen[0].second, 0u);
    EXPECT_EQ (seen[1].second, 1u);

    // Typed out by hand, so a mistake shared by CrateWriter and the reader can't hide. The outer
    // length 14 is the inner header of 8 plus 6 bytes, which are three big-endian units for "/ab".
    const uint8_t ptrk[] = { 'o', 't', 'r', 'k', 0, 0, 0, 14, 'p', 't', 'r', 'k', 0, 0, 0, 6, 0, '/', 0, 'a', 0, 'b' };
    EXPECT_EQ (parseSeratoCrate (juce::MemoryBlock (ptrk, sizeof (ptrk))), juce::StringArray ({ "/ab" }));

    // An overrunning record ends the walk: the tracks after it are not read.
    auto crate = CrateWriter().track ("Music/a.mp3").bytes;
    // The length claims far more bytes than are left. Without a trusted length there is no way to
    // find where the next record starts.
    const uint8_t broken[] = { 'o', 't', 'r', 'k', 0x7f, 0xff, 0xff, 0xff };
    crate.append (broken, sizeof (broken));
    auto after = CrateWriter().track ("Music/b.mp3").bytes;
    crate.append (after.getData(), after.getSize());
    EXPECT_EQ (parseSeratoCrate (crate), juce::StringArray ({ "Music/a.mp3" }));

    // Surrogate pairs and an odd last byte.
    const auto emoji = juce::String::fromUTF8 ("Music/\xf0\x9f\x8e\xb5.mp3");
    // The emoji lies outside the basic plane, so it is stored as two units, D83C and DFB5, and the
    // reader has to join them again.
    auto withEmoji = CrateWriter().track (emoji).bytes;
    EXPECT_EQ (parseSeratoCrate (withEmoji), juce::StringArray ({ emoji }));
}

TEST (SeratoCrates, DriveRootOfTheCrateFolder)
{
    // Under /media and /run/media a folder with the user's name is not the drive, so the root is
    // one level deeper; any other name under /media is taken as the drive itself. If nothing
    // follows the user's name, /media/me/ becomes the root but /run/media/me falls back to "/".
    // Paths in the home folder also give "/". Every root ends with a slash, ready to be put in
    // front of a crate's relative paths.
    const std::vector<std::tuple<const char*, const char*, const char*>> cases = {
        { "/Volumes/USB/_Serato_", "me", "/Volumes/USB/" },
        { "/home/me/Music/_Serato_", "me", "/" },
        { "/media/me/STICK/_Serato_", "me", "/media/me/STICK/" },
        { "/run/media/me/STICK/_Serato_", "me", "/run/media/me/STICK/" },
        { "/media/STICK/_Serato_", "me", "/media/STICK/" },
        { "/media/other/STICK/_Serato_", "me", "/media/other/" },
        { "/mnt/usb/_Serato_", "me", "/mnt/usb/" },
        { "/mnt/_Serato_", "me", "/" },
        { "/media/me/_Serato_", "me", "/media/me/" },
        { "/run/media/me/_Serato_", "me", "/" },
    };
    for (auto& [folder, user, root] : cases)
        EXPECT_EQ (seratoDriveRoot (folder, user), root) << folder;
}

TEST (SeratoCrates, FolderOfCratesBecomesSortedPlaylists)
{
    // The random name keeps parallel runs apart. The outer folder exists so that cleaning up can
    // delete one tree.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("tamberlo-serato-" + juce::Uuid().toString())
                            .getChildFile ("_Serato_");
    const auto subcrates = folder.getChildFile ("Subcrates");
    ASSERT_TRUE (subcrates.createDirectory());

    auto writeCrate = [&] (const juce::String& name, const juce::MemoryBlock& bytes) {
        subcrates.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize());
    };
    // One path is relative and one absolute: the first gets the drive root in front, here "/", and
    // the second is left as it is.
    writeCrate ("a10.crate", CrateWriter().track ("Music/a.mp3").track ("/abs/b.mp3").bytes);
    writeCrate ("A2.crate", CrateWriter().bytes);
    // A file of no bytes still gives a playlist with a name and no paths.
    ASSERT_TRUE (subcrates.getChildFile ("b1.crate").create());
    // A double percent sign in a file name separates the levels of nested crates and becomes " / "
    // in the playlist's name.
    writeCrate ("Sets%%Friday%%Late.crate", CrateWriter().track ("x.mp3").bytes);
    // Neither another extension nor a crate in a deeper folder may show up, which is why four
    // lists are expected below.
    writeCrate ("notes.txt", CrateWriter().track ("no.mp3").bytes);
    subcrates.getChildFile ("Nested").createDirectory();
    subcrates.getChildFile ("Nested/deep.crate").replaceWithText ("x");

    const auto lists = readSeratoCrates (folder);
    // Deleted before the checks, so a failed one leaves nothing in the temporary folder.
    folder.getParentDirectory().deleteRecursively();

    ASSERT_EQ (lists.size(), 4u);
    // Names sort without regard to case and with digits taken as numbers, so A2 comes before a10.
    EXPECT_EQ (lists[0].name, "A2");
    EXPECT_EQ (lists[1].name, "a10");
    EXPECT_EQ (lists[2].name, "b1");
    EXPECT_EQ (lists[3].name, "Sets / Friday / Late");
    EXPECT_EQ (lists[1].paths, juce::StringArray ({ "/Music/a.mp3", "/abs/b.mp3" }));
    EXPECT_EQ (lists[3].paths, juce::StringArray ({ "/x.mp3" }));
    // The folder is gone by now, so this covers a missing folder: an empty list.
    EXPECT_TRUE (readSeratoCrates (folder).empty());
}

TEST (SeratoCrates, HostileBytes)
{
    std::vector<juce::MemoryBlock> inputs;
    inputs.push_back ({});
    const auto crate = CrateWriter().track ("Music/a.mp3").track ("Music/b.mp3").bytes;
    // Every shorter length of a good crate, from nothing to one byte less than whole, so the cut
    // falls inside each tag, length and path in turn.
    for (size_t cut = 0; cut < crate.getSize(); ++cut)
        inputs.push_back (juce::MemoryBlock (crate.getData(), cut));
    // The largest 32-bit length: adding it to an offset in 32 bits would wrap round and seem to
    // fit.
    const uint8_t huge[] = { 'o', 't', 'r', 'k', 0xff, 0xff, 0xff, 0xff, 'p', 't', 'r', 'k' };
    inputs.push_back (juce::MemoryBlock (huge, sizeof (huge)));
    // A fixed seed, so a failing input comes back on the next run.
    std::mt19937 random (99);
    for (int i = 0; i < 200; ++i)
    {
        juce::MemoryBlock noise ((size_t) (random() % 600));
        // Each group of eight bytes starts with otrk or ptrk and goes on with four bytes below 40
        // where the length belongs. Pure noise would rarely form a known tag and would not get
        // past the first check.
        for (size_t k = 0; k < noise.getSize(); ++k)
            noise[k] = (char) (k % 8 < 4 ? "otrkptrk"[(k % 8) + 4 * (random() % 2)] : (char) (random() % 40));
        inputs.push_back (noise);
    }
    // A path can't hold more characters than the crate has bytes, so a longer one would mean
    // reading beyond the data. Beyond that, the test only asks that every call returns.
    for (auto& bytes : inputs)
        for (auto& path : parseSeratoCrate (bytes))
            EXPECT_LE (path.length(), (int) bytes.getSize());
}
