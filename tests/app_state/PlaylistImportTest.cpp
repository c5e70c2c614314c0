/*
 * Feeds Serato folders, rekordbox XML files, M3U playlists and plain audio to AppState::importAny
 * and checks the tracks, the mixes, the summary box and the usage events that result. The tests
 * write small playlist files around short WAV files in a temporary folder, next to entries that
 * are missing or refused. An ImportObserver collects boxes and events; it must be built before the
 * AppState and outlive it, because the notifier points back to it. Several tests end with a second
 * AppState on the same folder to see what was saved.
 */
#include "app_state/AppState.h"
#include "core/UsageEvents.h"
#include "interchange/CrateWriter.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

using namespace ombrex;

namespace
{
/** Collects the boxes and usage events the import shows and records. */
struct ImportObserver
{
    // The observer is set through a static function and so is shared by the whole program. Two
    // ImportObservers must not live at once, or the later one would take the events of the
    // earlier.
    ImportObserver()
    {
        Analytics::setObserver ([this] (const juce::String& name, const juce::NamedValueSet& values) {
            if (name == "import_library")
            {
                const juce::ScopedLock lock (mutex);
                // Gives entries such as "serato:3": where the lists came from, then how many of
                // them were made into mixes.
                imports.add (values["from"].toString() + ":" + values["lists"].toString());
            }
        });
    }
    // Takes the observer off again, since it points to this object and a later event would
    // otherwise write to strings that are gone.
    ~ImportObserver() { Analytics::setObserver (nullptr); }
    /// Where the application states of a test show their boxes.
    AppState::Notifier notifier()
    {
        // Failures go to "errors" and every other kind to "infos", as "title|message". A test can
        // so tell from the list alone whether the import counted as failed.
        return [this] (const ombrex::Notice& notice) {
            (notice.kind == ombrex::BoxKind::failure ? errors : infos).add (notice.title + "|" + notice.message);
        };
    }
    juce::StringArray errors, infos, imports;
    juce::CriticalSection mutex;
};

/** A short real WAV file, so that the library accepts and can analyse it. */
juce::File writeWav (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    // 4410 frames at 44100 Hz are a tenth of a second, which keeps the analyses of these files
    // short.
    juce::AudioBuffer<float> buffer (1, 4410);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, 0.3f * (float) std::sin (i * 0.05));
    juce::WavAudioFormat wav;
    // A JUCE FileOutputStream opens an existing file at its end, so an old file has to go first or
    // the new data would be added after it.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    // The writer takes over the stream only when it could be created. The unique_ptr therefore
    // lets go of it after the null check; releasing it earlier would leak it on failure, and not
    // at all would delete it twice.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 1, 16, {}, 0));
    if (writer != nullptr)
    {
        stream.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    return file;
}

// Also keeps lists usable inside the test macros: commas in bare braces would split the macro's
// arguments, while the round brackets of this call hold them together.
juce::StringArray strings (std::initializer_list<juce::String> items)
{
    juce::StringArray out;
    for (const auto& item : items)
        out.add (item);
    return out;
}

juce::String fileURL (const juce::File& f)
{
    return "file://localhost" + f.getFullPathName().replace (" ", "%20");
}

/** The paths of the tracks of a mix, in order. */
juce::StringArray mixPaths (AppState& state, const Mix& mix)
{
    // Repeated entries are kept, so the list shows order and duplicates as the mix has them. An
    // entry whose track the library does not know is left out, which makes the list shorter than
    // the mix.
    juce::StringArray paths;
    for (const auto& entry : mix.entries)
        if (auto* t = state.library().track (entry.track))
            paths.add (t->path);
    return paths;
}

// Gives the first mix of that name or null. Names need not be unique: importing one playlist twice
// makes two mixes with the same name.
const Mix* mixNamed (AppState& state, const juce::String& name)
{
    for (const auto& m : state.library().mixes())
        if (m.name == name)
            return &m;
    return nullptr;
}

juce::StringArray mixNames (AppState& state)
{
    juce::StringArray names;
    for (const auto& m : state.library().mixes())
        names.add (m.name);
    return names;
}
}

TEST (PlaylistImport, SeratoFolderCratesBecomeMixesInNaturalOrder)
{
    test::TempDataFolder data;
    ImportObserver seen;
    const auto music = data.folder.getChildFile ("Music");
    const auto a = writeWav (music.getChildFile ("a.wav"));
    const auto b = writeWav (music.getChildFile ("b b.wav"));

    const auto serato = data.folder.getChildFile ("_Serato_");
    const auto subcrates = serato.getChildFile ("Subcrates");
    ASSERT_TRUE (subcrates.createDirectory());
    auto writeCrate = [&] (const juce::String& name, const test::CrateWriter& crate) {
        ASSERT_TRUE (subcrates.getChildFile (name).replaceWithData (crate.bytes.getData(), crate.bytes.getSize()));
    };
    // Crates hold drive-relative paths; the drive of a folder under /tmp is the root.
    const auto relativeB = b.getFullPathName().substring (1);
    // The two crates b10 and B2 test the order: compared as plain text, "b10" would come before
    // "b2", but as numbers 2 comes before 10, and the capital B must not matter. This crate also
    // holds a full path instead of a drive-relative one.
    writeCrate ("b10.crate", test::CrateWriter().track (a.getFullPathName()));
    writeCrate ("B2.crate", test::CrateWriter().track (relativeB).track (a.getFullPathName()).track (relativeB));
    // The "%%" in a crate's file name stands between a parent crate and the crate inside it. The
    // mix name shows it as "Sets / Friday".
    writeCrate ("Sets%%Friday.crate", test::CrateWriter().track (relativeB));
    // Neither entry exists, so this crate must give no mix. It is the one that makes the summary
    // say 3 of 4.
    writeCrate ("gone.crate",
                test::CrateWriter().track ("/nowhere/x.mp3").track (music.getChildFile ("missing.wav").getFullPathName()));

    juce::StringArray names;
    {
        AppState state (seen.notifier());
        state.importAny ({ serato });

        EXPECT_EQ (seen.infos,
                   strings ({ "Imported|Serato: 3 of 4 crates made into mixes (the rest had no files on this computer)" }));
        EXPECT_EQ (mixNames (state), strings ({ "Serato: B2", "Serato: b10", "Serato: Sets / Friday" }));
        // The crates name a.wav and "b b.wav" several times and in two path styles, yet each file
        // becomes one track.
        EXPECT_EQ (state.library().tracks().size(), 2u);
        EXPECT_EQ (mixPaths (state, *mixNamed (state, "Serato: B2")),
                   strings ({ b.getFullPathName(), a.getFullPathName(), b.getFullPathName() }));
        EXPECT_EQ (mixPaths (state, *mixNamed (state, "Serato: b10")), strings ({ a.getFullPathName() }));
        EXPECT_EQ (seen.imports, strings ({ "serato:3" }));
        // Copied before the state ends, to compare with what the next one loads.
        names = mixNames (state);
    }

    // Saved: a fresh start finds the same mixes.
    AppState again (seen.notifier());
    EXPECT_EQ (mixNames (again), names);
}

// Two Serato folders chosen together share one box, with a line for each, and zero mixes from both
// turns the whole import into a failure.
TEST (PlaylistImport, SeratoFolderWithoutCratesAndFolderWithSubcrates)
{
    test::TempDataFolder data;
    ImportObserver seen;
    const auto empty = data.folder.getChildFile ("_Serato_");
    ASSERT_TRUE (empty.createDirectory());
    // Any folder holding "Subcrates" is a Serato folder, whatever its name.
    const auto other = data.folder.getChildFile ("Backup");
    ASSERT_TRUE (other.getChildFile ("Subcrates").createDirectory());
    writeWav (other.getChildFile ("loose.wav"));

    AppState state (seen.notifier());
    state.importAny ({ empty, other });
    // Nothing came in: a failure, not "Imported".
    EXPECT_EQ (seen.errors,
               strings ({ "Nothing imported|Serato: 0 of 0 crates made into mixes\nSerato: 0 of 0 crates made into mixes" }));
    EXPECT_TRUE (seen.infos.isEmpty());
    EXPECT_TRUE (state.library().tracks().empty()); // a Serato folder's own files are not imported
    EXPECT_TRUE (state.library().mixes().empty());
}

namespace
{
// Covers one case per track: 1 is new and brings all its data, 2 meets a track that already has
// its own, 3 has a tempo of 0, and the files of 4 and 5 do not exist. The URL_ words are replaced
// with real file addresses by the test. "Friday" refers to tracks by TrackID, "By place" by
// location.
const char* collectionTemplate = R"(<?xml version="1.0" encoding="UTF-8"?>
<DJ_PLAYLISTS Version="1.0.0">
  <PRODUCT Name="rekordbox" Version="6.0.0"/>
  <COLLECTION Entries="5">
    <TRACK TrackID="1" Name="One" Location="URL_ONE" TotalTime="100" AverageBpm="120.00"
           Tonality="Am" Genre="House" Album="First album" Comments="Played first">
      <TEMPO Inizio="0.000" Bpm="120.00" Metro="4/4" Battito="1"/>
      <POSITION_MARK Name="Intro" Type="0" Start="0.500" Num="0"/>
      <POSITION_MARK Name="Roll" Type="4" Start="4.000" End="8.100" Num="2"/>
      <POSITION_MARK Name="" Type="0" Start="12.000" Num="-1"/>
      <POSITION_MARK Name="" Type="0" Start="20.000" Num="-1"/>
    </TRACK>
    <TRACK TrackID="2" Name="Two" Location="URL_TWO" TotalTime="100" AverageBpm="126.00"
           Tonality="Fm" Genre="Techno" Album="Second album">
      <TEMPO Inizio="0.250" Bpm="126.00" Metro="4/4" Battito="1"/>
      <POSITION_MARK Name="Theirs" Type="0" Start="30.000" Num="1"/>
      <POSITION_MARK Name="" Type="0" Start="31.000" Num="-1"/>
    </TRACK>
    <TRACK TrackID="3" Name="Three" Location="URL_THREE" TotalTime="100" AverageBpm="0">
      <TEMPO Inizio="0.000" Bpm="0" Metro="4/4" Battito="1"/>
    </TRACK>
    <TRACK TrackID="4" Name="Gone" Location="file://localhost/nowhere/gone.mp3" TotalTime="100"/>
    <TRACK TrackID="5" Name="Also gone" Location="file://localhost/nowhere/also%20gone.mp3" TotalTime="100"/>
  </COLLECTION>
  <PLAYLISTS>
    <NODE Type="0" Name="ROOT" Count="2">
      <NODE Type="0" Name="Sets" Count="2">
        <NODE Name="Friday" Type="1" KeyType="0" Entries="4">
          <TRACK Key="2"/>
          <TRACK Key="1"/>
          <TRACK Key="4"/>
          <TRACK Key="2"/>
        </NODE>
        <NODE Name="Lost" Type="1" KeyType="0" Entries="1">
          <TRACK Key="5"/>
        </NODE>
      </NODE>
      <NODE Name="By place" Type="1" KeyType="1" Entries="1">
        <TRACK Key="URL_THREE"/>
      </NODE>
    </NODE>
  </PLAYLISTS>
</DJ_PLAYLISTS>)";
}

TEST (PlaylistImport, RekordboxCollectionGivesGridsCuesTagsAndMixes)
{
    test::TempDataFolder data;
    ImportObserver seen;
    const auto music = data.folder.getChildFile ("My Music");
    const auto one = writeWav (music.getChildFile ("one track.wav"));
    const auto two = writeWav (music.getChildFile ("two.wav"));
    const auto three = writeWav (music.getChildFile ("three.wav"));
    const auto xml = data.folder.getChildFile ("rekordbox.xml");
    // The replacement changes each occurrence, and URL_THREE occurs twice: as the track's location
    // and as the key in "By place". The two must stay identical for the playlist to find its
    // track.
    xml.replaceWithText (juce::String (collectionTemplate)
                             .replace ("URL_ONE", fileURL (one))
                             .replace ("URL_TWO", fileURL (two))
                             .replace ("URL_THREE", fileURL (three)));

    {
        AppState state (seen.notifier());
        // The second track is already here with a hot cue and a key of its own.
        ASSERT_EQ (state.library().importFiles ({ two, three }), 2);
        // Track one is deliberately not imported beforehand, so the collection has to bring it in.
        // This one gets a cue, a key and a genre that the import must not replace, but no album,
        // which it may fill.
        state.library().edit (state.library().trackWithFile (two)->id, [] (ombrex::Track& t) {
            t.hotCues[5] = 60.0;
            t.keyText = "1A";
            t.genre = "Mine";
        });
        // Gives the third track a grid of its own, to show that a tempo of 0 in the collection
        // does not wipe it.
        state.library().edit (state.library().trackWithFile (three)->id, [] (ombrex::Track& t3) {
            t3.bpm = 99.0;
            t3.firstBeat = 0.3;
        });

        state.importAny ({ xml });

        ASSERT_EQ (seen.infos.size(), 1);
        // The counts follow from the template: files one, two and three exist; one and two have a
        // usable tempo; "Friday" and "By place" have tracks to show, while "Lost" has just a
        // missing file. The two files not found are those of tracks 4 and 5.
        EXPECT_EQ (seen.infos[0],
                   "Imported|rekordbox: 3 tracks (2 with their beat grid and cues), 2 playlists made into mixes, "
                   "2 files not found on this computer");
        EXPECT_EQ (seen.imports, strings ({ "rekordbox:2" }));
        ASSERT_EQ (state.library().tracks().size(), 3u);

        const auto& a = *state.library().trackWithFile (one);
        EXPECT_TRUE (a.importedGrid);
        EXPECT_EQ (a.bpm, 120.0);
        EXPECT_DOUBLE_EQ (a.firstBeat, 0.0);
        EXPECT_TRUE (a.gridAnchors.empty());
        // The collection says "Am"; the library keeps keys in the wheel notation used by DJs,
        // where A minor is 8A.
        EXPECT_EQ (a.keyText, "8A");
        // Num in the collection is the number of the hot cue slot, counted from 0. Marks with Num
        // -1 are memory cues and take no slot.
        EXPECT_EQ (a.hotCues[0], 0.5);
        EXPECT_EQ (a.hotCueNames[0], "Intro");
        // The loop runs from 4.0 to 8.1 s, so 4.1 s; at 2 beats a second that is 8.2 beats, or
        // 32.8 quarter beats, rounded to 33, which gives 8.25.
        EXPECT_EQ (a.hotCues[2], 4.0);
        EXPECT_EQ (a.hotCueNames[2], "Roll");
        // 8.2 beats at 120 BPM, in quarter-beat steps.
        EXPECT_EQ (a.hotCueLoops[2], 8.25);
        EXPECT_FALSE (a.hotCueLoops[0].has_value());
        EXPECT_EQ (a.cuePoint, 12.0); // the first memory cue; the second is ignored
        EXPECT_EQ (a.genre, "House");
        EXPECT_EQ (a.album, "First album");
        EXPECT_EQ (a.comment, "Played first");

        // Merging goes field by field here: the grid comes from the collection, the key and genre
        // already present stay, and the empty album is filled in.
        const auto& b = *state.library().trackWithFile (two);
        EXPECT_TRUE (b.importedGrid);
        EXPECT_EQ (b.bpm, 126.0);
        EXPECT_DOUBLE_EQ (b.firstBeat, 0.25);
        EXPECT_EQ (b.keyText, "1A");             // its own key stays
        EXPECT_FALSE (b.hotCues[1].has_value()); // its own cues win, all of them
        EXPECT_EQ (b.hotCues[5], 60.0);
        // The collection has a memory cue at 31 s for this track. It is left out as well, although
        // no cue point was set, because the track's own hot cue rules out the collection's cues as
        // a group.
        EXPECT_FALSE (b.cuePoint.has_value());
        EXPECT_EQ (b.genre, "Mine");
        EXPECT_EQ (b.album, "Second album");

        const auto& c = *state.library().trackWithFile (three);
        EXPECT_FALSE (c.importedGrid); // a tempo of 0 is no grid
        EXPECT_EQ (c.bpm, 99.0);
        EXPECT_DOUBLE_EQ (c.firstBeat, 0.3);

        // Mixes come in the order of the XML. The folder "Sets" becomes part of the name, the
        // outermost node "ROOT" does not, and "Lost" gets no mix.
        EXPECT_EQ (mixNames (state), strings ({ "rekordbox: Sets / Friday", "rekordbox: By place" }));
        // The playlist is 2, 1, 4, 2. The missing track 4 is skipped without ending the list, and
        // the second mention of 2 is kept.
        EXPECT_EQ (mixPaths (state, *mixNamed (state, "rekordbox: Sets / Friday")),
                   strings ({ two.getFullPathName(), one.getFullPathName(), two.getFullPathName() }));
        EXPECT_EQ (mixPaths (state, *mixNamed (state, "rekordbox: By place")), strings ({ three.getFullPathName() }));

        // The track's own analysis, when it ends, keeps the collection's grid and key: they
        // are the DJ's data.
        const auto analysing = [&] {
            // The track is looked up anew on each turn, because the analysis changes it while the
            // loop runs.
            const auto state1 = state.library().trackWithFile (one)->analysis;
            return state1 == AnalysisState::pending || state1 == AnalysisState::analysing;
        };
        // Waits 6000 turns of 10 ms, a minute, at most. If that runs out, the check for "done"
        // below fails.
        for (int i = 0; i < 6000 && analysing(); ++i)
            test::pumpMessages (10);
        const auto& analysed = *state.library().trackWithFile (one);
        EXPECT_EQ (analysed.analysis, AnalysisState::done);
        EXPECT_EQ (analysed.keyText, "8A");
        EXPECT_TRUE (analysed.importedKey);
        EXPECT_EQ (analysed.bpm, 120.0);
        EXPECT_FALSE (state.library().trackWithFile (two)->importedKey); // its own key was kept, not the collection's
    }

    // Everything above is in library.json.
    AppState again (seen.notifier());
    // Checked for null first, since the lines after it use the pointer without asking.
    ASSERT_NE (again.library().trackWithFile (one), nullptr);
    EXPECT_EQ (again.library().trackWithFile (one)->hotCueLoops[2], 8.25);
    EXPECT_TRUE (again.library().trackWithFile (one)->importedGrid);
    EXPECT_TRUE (again.library().trackWithFile (one)->importedKey);
    EXPECT_EQ (again.library().mixes().size(), 2u);
}

TEST (PlaylistImport, RekordboxFilesThatAreNoCollectionChangeNothing)
{
    test::TempDataFolder data;
    ImportObserver seen;
    const auto notCollection = data.folder.getChildFile ("notes.xml");
    // Well-formed XML with the wrong outermost element, so being readable is not enough to pass as
    // a collection.
    notCollection.replaceWithText ("<?xml version=\"1.0\"?><PLAYLIST><TRACK Location=\"file:///x.mp3\"/></PLAYLIST>");
    const auto broken = data.folder.getChildFile ("broken.XML");
    // Breaks off inside a tag. The extension in capitals shows that a file is taken for a
    // collection whatever the case of its ending.
    broken.replaceWithText ("<DJ_PLAYLISTS><COLLECTION><TRACK");
    const auto missing = data.folder.getChildFile ("missing.xml");

    AppState state (seen.notifier());
    state.importAny ({ notCollection, broken, missing });
    EXPECT_TRUE (seen.infos.isEmpty());
    ASSERT_EQ (seen.errors.size(), 1);
    // One box for the three files, with a line for each in the order they were chosen. A missing
    // file gets its own wording, with the full path.
    EXPECT_EQ (seen.errors[0],
               "Nothing imported|notes.xml: Not a rekordbox XML file\nbroken.XML: Not a rekordbox XML file\n"
               "missing.xml: File not found: "
                   + missing.getFullPathName());
    EXPECT_TRUE (state.library().tracks().empty());
    EXPECT_TRUE (state.library().mixes().empty());
    EXPECT_TRUE (seen.imports.isEmpty());
    // An import that brought nothing must not even write the library file.
    EXPECT_FALSE (data.file ("library.json").exists());
}

TEST (PlaylistImport, RekordboxCountsOnlyMixesMadeWithTracks)
{
    // Every file of the first playlist is there but refused (not audio, a FIFO): no empty mix,
    // and the summary does not count one.
    test::TempDataFolder data;
    ImportObserver seen;
    const auto notes = data.folder.getChildFile ("notes.txt");
    ASSERT_TRUE (notes.replaceWithText ("not audio"));
    const auto fifo = data.folder.getChildFile ("pipe.wav");
    // Opening a FIFO for reading normally waits until something opens it for writing. Nothing does
    // so here, so an import that opened this file would hang the test.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
    const auto real = writeWav (data.folder.getChildFile ("real.wav"));
    const auto xml = data.folder.getChildFile ("rekordbox.xml");
    ASSERT_TRUE (xml.replaceWithText ("<DJ_PLAYLISTS><COLLECTION>"
                                      "<TRACK TrackID=\"1\" Location=\""
                                      + fileURL (notes)
                                      + "\"/>"
                                        "<TRACK TrackID=\"2\" Location=\""
                                      + fileURL (fifo)
                                      + "\"/>"
                                        "<TRACK TrackID=\"3\" Location=\""
                                      + fileURL (real)
                                      + "\"/></COLLECTION>"
                                        "<PLAYLISTS><NODE Type=\"0\" Name=\"ROOT\">"
                                        "<NODE Type=\"1\" Name=\"Refused\"><TRACK Key=\"1\"/><TRACK Key=\"2\"/></NODE>"
                                        "<NODE Type=\"1\" Name=\"Real\"><TRACK Key=\"3\"/><TRACK Key=\"1\"/></NODE>"
                                        "</NODE></PLAYLISTS></DJ_PLAYLISTS>"));
    AppState state (seen.notifier());
    state.importAny ({ xml });
    ASSERT_EQ (seen.infos.size(), 1);
    // "Real" is made although its second entry is refused, and "Refused" is not. notes.txt is in
    // both playlists but is counted and named once, which gives 2 files and not 3.
    EXPECT_EQ (seen.infos[0],
               "Imported|rekordbox: 1 tracks (0 with their beat grid and cues), 1 playlists made into mixes, "
               "2 files that couldn't be imported (notes.txt, pipe.wav)");
    EXPECT_EQ (seen.imports, strings ({ "rekordbox:1" }));
    EXPECT_EQ (mixNames (state), strings ({ "rekordbox: Real" }));
    EXPECT_EQ (mixPaths (state, *mixNamed (state, "rekordbox: Real")), strings ({ real.getFullPathName() }));
}

TEST (PlaylistImport, M3UPlaylistsBecomeMixes)
{
    test::TempDataFolder data;
    ImportObserver seen;
    const auto lists = data.folder.getChildFile ("Lists");
    const auto sub = writeWav (lists.getChildFile ("sub/deep one.wav"));
    const auto far = writeWav (data.folder.getChildFile ("Far Away/far.wav"));
    const auto cafe = writeWav (lists.getChildFile (juce::CharPointer_UTF8 ("Caf\xc3\xa9.wav")));
    const auto loose = writeWav (data.folder.getChildFile ("loose.wav"));
    lists.getChildFile ("readme.txt").replaceWithText ("not audio");

    // UTF-8 with a byte-order mark, extended-format lines, a relative entry in a
    // subfolder, a file URL, a Windows-style relative entry and one file twice.
    const auto m3u8 = lists.getChildFile ("Friday.m3u8");
    // Besides the forms listed above, there is a path on a drive that does not exist here and a
    // comment line with a real path. The first must be skipped; the second must not bring in
    // loose.wav, so it may not appear in the mix.
    m3u8.replaceWithText (
        juce::String (juce::CharPointer_UTF8 ("\xef\xbb\xbf#EXTM3U\r\n#EXTINF:123,Deep - One\r\nsub/deep one.wav\r\n"))
        + "#EXTINF:99,Far\r\n" + fileURL (far) + "\r\n\r\n  sub\\deep one.wav  \r\n" + "# a comment naming "
        + loose.getFullPathName() + "\r\n" + juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9.wav\r\n"))
        + "C:\\Music\\elsewhere.mp3\r\n");

    // Latin-1 bytes: "Café.wav" with é as the single byte 0xE9, and an absolute path.
    const auto latin = lists.getChildFile ("Latin.m3u");
    {
        juce::MemoryBlock bytes;
        // The 17 bytes are 8 for "#EXTM3U" with its line end and 9 for the name with its own. They
        // are appended raw because writing a juce::String would turn the accented letter into two
        // bytes of UTF-8.
        bytes.append ("#EXTM3U\nCaf\xe9.wav\n", 17);
        const auto absolute = loose.getFullPathName() + "\n";
        bytes.append (absolute.toRawUTF8(), absolute.getNumBytesAsUTF8());
        ASSERT_TRUE (latin.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    const auto nothing = lists.getChildFile ("Nothing.m3u");
    // One absolute and one relative entry, neither of which exists, so the summary speaks of files
    // that are not on this computer.
    nothing.replaceWithText ("#EXTM3U\n/nowhere/a.mp3\nmissing.wav\n");
    const auto notAudio = lists.getChildFile ("Notes.m3u");
    // Both entries exist, which calls for the other wording: files that could not be imported.
    // "sub" is a folder and is not named among them.
    notAudio.replaceWithText ("readme.txt\nsub\n"); // a folder is never an entry

    AppState state (seen.notifier());
    // The last file chosen has not been created. It is reported like a playlist without any files
    // found, and does not stop the rest of the import.
    state.importAny ({ m3u8, latin, nothing, notAudio, lists.getChildFile ("Unreadable.m3u") });

    ASSERT_EQ (seen.infos.size(), 1);
    EXPECT_EQ (seen.infos[0],
               "Imported|Playlist Friday made into a mix\nPlaylist Latin made into a mix\n"
               "None of the files in Nothing.m3u are on this computer\n"
               "None of the files in Notes.m3u could be imported (readme.txt)\n"
               "None of the files in Unreadable.m3u are on this computer");
    // Every playlist sends its own event, also those that gave no mix, with a 0. A Serato folder
    // or a collection sends one event with the total.
    EXPECT_EQ (seen.imports, strings ({ "m3u:1", "m3u:1", "m3u:0", "m3u:0", "m3u:0" }));

    EXPECT_EQ (mixNames (state), strings ({ "Friday", "Latin" }));
    EXPECT_EQ (mixPaths (state, *mixNamed (state, "Friday")),
               strings ({ sub.getFullPathName(), far.getFullPathName(), sub.getFullPathName(), cafe.getFullPathName() }));
    EXPECT_EQ (mixPaths (state, *mixNamed (state, "Latin")), strings ({ cafe.getFullPathName(), loose.getFullPathName() }));
    // Four, although the two mixes have six entries: one file is twice in "Friday", and the file
    // with the accent is in both.
    EXPECT_EQ (state.library().tracks().size(), 4u);

    // The same playlist again makes a second mix of the same name, adding no tracks.
    seen.infos.clear();
    state.importAny ({ m3u8 });
    // The new mix goes to the end and the earlier one is not replaced, so calling mixNamed with
    // "Friday" still gives the older.
    EXPECT_EQ (mixNames (state), strings ({ "Friday", "Latin", "Friday" }));
    EXPECT_EQ (state.library().tracks().size(), 4u);
}

TEST (PlaylistImport, MixedChoiceImportsAudioOnceAndShowsOneBox)
{
    test::TempDataFolder data;
    ImportObserver seen;
    const auto song = writeWav (data.folder.getChildFile ("Artist - Song.wav"));
    const auto folder = data.folder.getChildFile ("Folder");
    writeWav (folder.getChildFile ("in folder.wav"));
    const auto list = data.folder.getChildFile ("list.m3u");
    // The song is chosen directly and also named by this playlist, which is how one file could get
    // in twice.
    list.replaceWithText (song.getFullPathName());
    const auto other = data.folder.getChildFile ("other.txt");
    other.replaceWithText ("x");

    AppState state (seen.notifier());
    state.importAny ({ song, list, folder, other });
    EXPECT_EQ (state.library().tracks().size(), 2u);
    // The text file is passed over without a word, and the audio files are not mentioned either:
    // the box speaks of playlists alone.
    EXPECT_EQ (seen.infos, strings ({ "Imported|Playlist list made into a mix" }));
    ASSERT_EQ (state.library().mixes().size(), 1u);
    EXPECT_EQ (mixPaths (state, state.library().mixes()[0]), strings ({ song.getFullPathName() }));

    // Only audio: no box at all. Nothing chosen: nothing happens.
    seen.infos.clear();
    // No playlist is involved in either call, so both boxes must stay empty while the track count
    // goes from 2 to 3.
    state.importAny ({ writeWav (data.folder.getChildFile ("more.wav")) });
    state.importAny ({});
    EXPECT_EQ (state.library().tracks().size(), 3u);
    EXPECT_TRUE (seen.infos.isEmpty());
    EXPECT_TRUE (seen.errors.isEmpty());
}

// A FIFO among the crates, or picked as a collection or playlist, blocked the message thread
// in open() for good, and a crate linked to /dev/zero was read until the memory ran out.
TEST (PlaylistImport, FifosDeviceLinksAndHugeFilesAreSkippedAndNamedInTheSummary)
{
    test::TempDataFolder data;
    ImportObserver seen;
    const auto a = writeWav (data.folder.getChildFile ("Music/a.wav"));
    const auto subcrates = data.folder.getChildFile ("_Serato_/Subcrates");
    ASSERT_TRUE (subcrates.createDirectory());
    const auto crate = test::CrateWriter().track (a.getFullPathName());
    ASSERT_TRUE (subcrates.getChildFile ("good.crate").replaceWithData (crate.bytes.getData(), crate.bytes.getSize()));
    ASSERT_EQ (::mkfifo (subcrates.getChildFile ("fifo.crate").getFullPathName().toRawUTF8(), 0644), 0);
    // Reading /dev/zero never comes to an end. The link has a proper crate name, so what it leads
    // to has to be checked, not its name.
    ASSERT_EQ (::symlink ("/dev/zero", subcrates.getChildFile ("zero.crate").getFullPathName().toRawUTF8()), 0);
    const auto collection = data.folder.getChildFile ("collection.xml");
    const auto playlist = data.folder.getChildFile ("list.m3u");
    ASSERT_EQ (::mkfifo (collection.getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_EQ (::mkfifo (playlist.getFullPathName().toRawUTF8(), 0644), 0);
    const auto huge = data.folder.getChildFile ("huge.m3u");
    {
        juce::FileOutputStream out (huge); // sparse: takes no room on the disk
        // The position is 2 times 2 to the power of 30, or 2 GiB, far over the limit of 64 MB.
        // Moving there adds nothing by itself; the single byte written afterwards gives the file
        // its length. The braces close the stream, so the size is on disk before the import looks.
        out.setPosition ((juce::int64) 2 << 30);
        out.writeByte ('\n');
    }

    AppState state (seen.notifier());
    state.importAny ({ data.folder.getChildFile ("_Serato_"), collection, playlist, huge });
    // The unreadable crates are not part of "1 of 1" but listed after it with the reason. One mix
    // was made, so the box is an "Imported" one and the problems of the other three files follow
    // in it.
    EXPECT_EQ (seen.infos,
               strings ({ "Imported|Serato: 1 of 1 crates made into mixes; 2 crates skipped, unreadable: "
                          "fifo.crate (it is not a regular file), zero.crate (it is not a regular file)\n"
                          "collection.xml: The file couldn't be read (it is not a regular file)\n"
                          "list.m3u: The file couldn't be read (it is not a regular file)\n"
                          "huge.m3u: The file couldn't be read (it is larger than 64 MB)" }));
    EXPECT_EQ (mixNames (state), strings ({ "Serato: good" }));
}

// A playlist or crate whose files were all there but refused by the library (not audio, a FIFO,
// a device) became an empty mix, saved and reported as made.
TEST (PlaylistImport, PlaylistsAndCratesMakeMixesOnlyOfTracksAndNameTheRefusedFiles)
{
    // One row describes the same list of files for both formats. It is written once as an M3U
    // playlist and once as a crate, so the two box texts differ while the resulting mix and track
    // count are shared.
    struct Case
    {
        const char* what;
        std::vector<const char*> entries; ///< file names in the folder "Music"
        const char* m3uBox;
        const char* seratoBox;
        juce::StringArray mixTracks; ///< the one mix's file names; none when no mix is made
        size_t tracks;               ///< the library's tracks afterwards
    };
    // The rows go from everything refused, through a mixture, to everything accepted. The middle
    // one has good.wav twice: it must appear twice in the mix but give one track in the library.
    const Case cases[] = {
        { "all refused",
          { "notes.txt", "pipe.wav", "zero.wav" },
          "Nothing imported|None of the files in list.m3u could be imported (notes.txt, pipe.wav, zero.wav)",
          "Nothing imported|Serato: 0 of 1 crates made into mixes (the rest had only files that couldn't be imported), "
          "3 files that couldn't be imported (notes.txt, pipe.wav, zero.wav)",
          {},
          0 },
        { "some refused",
          { "good.wav", "notes.txt", "pipe.wav", "good.wav" },
          "Imported|Playlist list made into a mix without 2 files that couldn't be imported (notes.txt, pipe.wav)",
          "Imported|Serato: 1 of 1 crates made into mixes, 2 files that couldn't be imported (notes.txt, pipe.wav)",
          { "good.wav", "good.wav" },
          1 },
        { "all good",
          { "good.wav", "other.wav" },
          "Imported|Playlist list made into a mix",
          "Imported|Serato: 1 of 1 crates made into mixes",
          { "good.wav", "other.wav" },
          2 },
    };
    // Two formats times three rows make six rounds. Each has its own data folder and observer, so
    // no library or box carries over from one to the next.
    for (const bool serato : { false, true })
        for (const auto& c : cases)
        {
            const auto what = juce::String (serato ? "serato, " : "m3u, ") + c.what;
            test::TempDataFolder data;
            ImportObserver seen;
            const auto music = data.folder.getChildFile ("Music");
            ASSERT_TRUE (music.createDirectory());
            // Both good files are written in every round, even where the row does not name them.
            // The track count then also shows that files lying beside the listed ones are not
            // imported.
            writeWav (music.getChildFile ("good.wav"));
            writeWav (music.getChildFile ("other.wav"));
            ASSERT_TRUE (music.getChildFile ("notes.txt").replaceWithText ("root:x:0:0:root:/root:/bin/bash"));
            ASSERT_EQ (::mkfifo (music.getChildFile ("pipe.wav").getFullPathName().toRawUTF8(), 0644), 0);
            ASSERT_EQ (::symlink ("/dev/zero", music.getChildFile ("zero.wav").getFullPathName().toRawUTF8()), 0);

            juce::File chosen;
            if (serato)
            {
                chosen = data.folder.getChildFile ("_Serato_");
                ASSERT_TRUE (chosen.getChildFile ("Subcrates").createDirectory());
                test::CrateWriter crate;
                for (const auto* name : c.entries)
                    crate.track (music.getChildFile (name).getFullPathName());
                ASSERT_TRUE (
                    chosen.getChildFile ("Subcrates/list.crate").replaceWithData (crate.bytes.getData(), crate.bytes.getSize()));
            }
            else
            {
                chosen = data.folder.getChildFile ("list.m3u");
                juce::StringArray lines;
                for (const auto* name : c.entries)
                    lines.add (music.getChildFile (name).getFullPathName());
                // Joined with line breaks between the names but none at the end, so the last entry
                // has to be read without one.
                ASSERT_TRUE (chosen.replaceWithText (lines.joinIntoString ("\n")));
            }

            {
                AppState state (seen.notifier());
                state.importAny ({ chosen });
                // Takes the failures if there are any, otherwise the rest. The comparison below
                // also fails if more than one box was shown.
                const auto boxes = seen.errors.isEmpty() ? seen.infos : seen.errors;
                EXPECT_EQ (boxes, strings ({ serato ? c.seratoBox : c.m3uBox })) << what;
                // The list that holds the box must match the row: no expected tracks means a
                // failure, any tracks at all mean "Imported", even when some files were refused.
                EXPECT_EQ (seen.errors.isEmpty(), ! c.mixTracks.isEmpty()) << what << ": a failure exactly when nothing came in";
                EXPECT_EQ (seen.imports,
                           strings ({ juce::String (serato ? "serato:" : "m3u:") + (c.mixTracks.isEmpty() ? "0" : "1") }))
                    << what;
            }
            // Checked after the first state has ended, so a save made while it closed would be
            // noticed as well.
            if (c.mixTracks.isEmpty())
            {
                EXPECT_FALSE (data.file ("library.json").exists()) << what << ": nothing saved";
            }

            // What a fresh start reads back.
            AppState again (seen.notifier());
            // An ASSERT, because the lines below take the first mix without asking whether there
            // is one.
            ASSERT_EQ (again.library().mixes().size(), c.mixTracks.isEmpty() ? 0u : 1u) << what;
            EXPECT_EQ (again.library().tracks().size(), c.tracks) << what;
            if (! c.mixTracks.isEmpty())
            {
                // The data folder differs from round to round, so the paths are cut down to file
                // names before they are compared with the row. Order and repeats still count.
                juce::StringArray names;
                for (const auto& path : mixPaths (again, again.library().mixes()[0]))
                    names.add (juce::File (path).getFileName());
                EXPECT_EQ (names, c.mixTracks) << what;
                EXPECT_EQ (again.library().mixes()[0].name, serato ? "Serato: list" : "list") << what;
            }
        }
}
