/*
 * Exports split tracks to a temporary card folder and checks what arrives there. splitTrack fills
 * the stem cache and writes a full audio file, StemWriter copies both into "Ombrex Stems" under
 * cleaned names, and the tests list that folder and read the audio and the XML collection back.
 * The stop and progress callbacks passed to run also let a test cancel at a chosen point. Runs
 * that share a card delete the folder in between, because the listings are compared whole.
 */
#include "interchange/CdjStems.h"
#include "stems/StemCache.h"
#include "../ExportCheckTools.h"
#include "../TestAudioFiles.h"
#include "../TestSupport.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace CdjExport;
namespace tools = test::tools;
using ombrex::StemKind;

namespace
{
// Channel 0 advances 0.01 radians a sample and channel 1 advances 0.02, so the channels differ;
// the peak stays at 0.25.
float tone (int channel, int i)
{
    return 0.25f * (float) std::sin (0.01 * (channel + 1) * i);
}

// A split track in the test data folder: four stem files and its own audio file.
ombrex::Track splitTrack (const test::TempDataFolder& data, const char* id, const char* artist, const char* title,
                          int fullChannels)
{
    ombrex::Track t;
    t.id = id;
    t.artist = artist;
    t.title = title;
    t.bpm = 124;
    t.firstBeat = 0.25;
    t.keyText = "8A";
    t.hotCues[1] = 2.0;
    t.hotCueNames[1] = "Drop";
    juce::FlacAudioFormat flac;
    for (auto kind : ombrex::stemList (4))
    {
        // The stems are 44.1 kHz and 24 bit, the full file below 48 kHz and 16 bit, so a rate read
        // back from the card tells which source was used. Both last 0.1 s.
        const auto f = ombrex::StemCache::file (id, kind);
        f.getParentDirectory().createDirectory();
        EXPECT_TRUE (test::writeAudio (flac, f, 44100, 2, 4410, 24, tone));
    }
    juce::WavAudioFormat wav;
    const auto full = data.file (juce::String (id) + ".wav");
    EXPECT_TRUE (test::writeAudio (wav, full, 48000, fullChannels, 4800, 16, tone));
    t.path = full.getFullPathName();
    return t;
}

juce::StringArray filesBelow (const juce::File& folder)
{
    // Only files are listed, so an empty folder goes unnoticed. The sort makes the result
    // independent of the order in which the file system returns them.
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        names.add (f.getRelativePathFrom (folder));
    names.sort (false);
    return names;
}

juce::StringArray list (std::initializer_list<juce::String> items)
{
    juce::StringArray a;
    for (const auto& i : items)
        a.add (i);
    return a;
}

const auto noStop = [] { return false; };
const auto noProgress = [] (double, const juce::String&) {};
}

TEST (CdjStems, NamesAndSizes)
{
    // A placeholder artist counts as none, a slash becomes a dash, and commas, hashes and trailing
    // dots are dropped. A title with nothing left becomes "Untitled".
    const std::vector<std::tuple<const char*, juce::String, const char*>> names = {
        { "Unknown artist", "Intro", "Intro" },
        { "", "Intro", "Intro" },
        { "AC/DC", "T.N.T.", "AC-DC - T.N.T" },
        { "A, B", "#1", "A B - 1" },
        { "", "...", "Untitled" },
    };
    for (auto& [artist, title, folder] : names)
        EXPECT_EQ (trackFolderName (artist, title), folder) << title;
    const auto longName = trackFolderName ("", juce::String::repeatedString ("x", 200));
    EXPECT_EQ (longName, juce::String::repeatedString ("x", 120));

    // A GB is 2^30 bytes here. 7.5 keeps its decimal, while 10.5 is rounded to the whole number
    // 11.
    const std::vector<std::pair<juce::int64, const char*>> sizes = {
        { (juce::int64) (7.5 * (1LL << 30)), "7.5 GB" },
        { 64LL << 30, "64 GB" },
        { 0, "0.0 GB" },
        { (juce::int64) (10.5 * (1LL << 30)), "11 GB" },
    };
    for (auto& [bytes, text] : sizes)
        EXPECT_EQ (sizeText (bytes), text);
}

TEST (CdjStems, DrivesAreTheFoldersBelowTheMountPoints)
{
    test::TempDataFolder temp;
    temp.file ("media/me/STICK").createDirectory();
    temp.file ("media/me/CARD").createDirectory();
    temp.file ("media/me/file.txt").replaceWithText ("not a drive");
    // The text file and the missing mount point must add nothing, which leaves the two folders.
    const auto drives = drivesBelow ({ temp.file ("media/me").getFullPathName(), temp.file ("missing").getFullPathName() });
    ASSERT_EQ (drives.size(), 2u);
    for (const auto& [root, text] : drives)
    {
        EXPECT_TRUE (text.startsWith (root.getFileName() + " (")) << text;
        EXPECT_TRUE (text.endsWith (" GB free)")) << text;
    }
}

TEST (CdjStems, WritesStemsFullTracksAndACollectionReadBackByOtherTools)
{
    test::TempDataFolder data;
    const auto card = data.file ("card");
    card.createDirectory();
    // One and six channels are the two cases where the full file is not already stereo.
    std::vector<ombrex::Track> tracks { splitTrack (data, "ID-1", "AC/DC", "T.N.T.", 1),
                                        splitTrack (data, "ID-2", "Unknown artist", "Intro", 6) };
    std::vector<std::vector<StemKind>> stems { ombrex::StemCache::stemsFor ("ID-1"), ombrex::StemCache::stemsFor ("ID-2") };
    ASSERT_EQ (stems[0].size(), 4u);

    // The format number goes into Options; the extension and codec are what the written files must
    // then show.
    struct Case
    {
        int format;
        const char* extension;
        const char* codec;
    };
    for (const auto& c : { Case { 0, "wav", "pcm_s24le" }, Case { 1, "wav", "pcm_s16le" }, Case { 2, "aif", "pcm_s24be" } })
    {
        SCOPED_TRACE (c.format);
        Options options { card, c.format, true, true };
        StemWriter writer (tracks, stems, options);
        std::vector<juce::String> texts;
        ASSERT_TRUE (writer.run (noStop, [&] (double, const juce::String& t) { texts.push_back (t); })) << writer.error();
        EXPECT_EQ (writer.exportedTracks(), 2);
        // Two tracks with four stems and one full file each make 10. The collection is not
        // counted, though the listing below has it as an eleventh file.
        EXPECT_EQ (writer.filesWritten(), 10);
        EXPECT_EQ (texts.front(), juce::String ("AC-DC - T.N.T [Vocals].") + c.extension + "  (1 of 10)");

        const auto root = card.getChildFile ("Ombrex Stems");
        const juce::String x = c.extension;
        EXPECT_EQ (filesBelow (root),
                   list ({ "AC-DC - T.N.T/AC-DC - T.N.T [Bass]." + x, "AC-DC - T.N.T/AC-DC - T.N.T [Drums]." + x,
                           "AC-DC - T.N.T/AC-DC - T.N.T [Full]." + x, "AC-DC - T.N.T/AC-DC - T.N.T [Other]." + x,
                           "AC-DC - T.N.T/AC-DC - T.N.T [Vocals]." + x, "Intro/Intro [Bass]." + x, "Intro/Intro [Drums]." + x,
                           "Intro/Intro [Full]." + x, "Intro/Intro [Other]." + x, "Intro/Intro [Vocals]." + x,
                           juce::String ("Ombrex stems.xml") }));

        auto stem = tools::probe (root.getChildFile ("Intro/Intro [Drums]." + x));
        EXPECT_EQ (stem["codec_name"], c.codec);
        EXPECT_EQ (stem["sample_rate"], "44100");
        EXPECT_EQ (stem["channels"], "2");
        EXPECT_EQ (tools::probe (root.getChildFile ("AC-DC - T.N.T/AC-DC - T.N.T [Full]." + x))["channels"], "1")
            << "mono stays mono";
        auto six = tools::probe (root.getChildFile ("Intro/Intro [Full]." + x));
        EXPECT_EQ (six["channels"], "2") << "six channels become their first two";
        EXPECT_EQ (six["sample_rate"], "48000");

        const auto xmlFile = root.getChildFile ("Ombrex stems.xml");
        const auto xmlText = xmlFile.loadFileAsString();
        // JUCE's text writing ends lines with a carriage return and newline unless told otherwise,
        // so this pins plain newlines.
        EXPECT_FALSE (xmlText.containsChar ('\r'));
        EXPECT_EQ (
            tools::run ({ "xmllint", "--nonet", "--xpath", "count(//COLLECTION/TRACK)", xmlFile.getFullPathName() }).trim(),
            "10");
        const auto back = ombrex::Interop::parseRekordboxXML (xmlText);
        ASSERT_TRUE (back.error.isEmpty());
        ASSERT_EQ (back.tracks.size(), 10u);
        // Entries follow the writing order, in which the vocals come first and the drums second,
        // not the sorted order of the listing. The title keeps its last dot, which only the file
        // name loses.
        EXPECT_EQ (back.tracks[1].title, "T.N.T. [Drums]");
        EXPECT_EQ (back.tracks[1].path, root.getChildFile ("AC-DC - T.N.T/AC-DC - T.N.T [Drums]." + x).getFullPathName());
        EXPECT_EQ (back.tracks[1].key, "8A");
        ASSERT_TRUE (back.tracks[1].grid.has_value());
        EXPECT_NEAR (back.tracks[1].grid->firstBeat, 0.25, 1e-9);
        ASSERT_EQ (back.tracks[1].cues.size(), 1u);
        EXPECT_EQ (back.tracks[1].cues[0].number, 1);
        EXPECT_EQ (back.tracks[1].cues[0].name, "Drop");
        ASSERT_EQ (back.playlists.size(), 2u);
        EXPECT_EQ (back.playlists[1].name, "Ombrex stems / Intro");
        EXPECT_EQ (back.playlists[1].paths.size(), 5);
        // The next format must start from an empty card: left-over wav files would break the
        // listing of the aif case, and the count of 8 after the loop.
        root.deleteRecursively();
    }

    // Neither the full track nor the collection.
    StemWriter writer (tracks, stems, Options { card, 1, false, false });
    ASSERT_TRUE (writer.run (noStop, noProgress));
    EXPECT_EQ (writer.filesWritten(), 8);
    EXPECT_EQ (filesBelow (card.getChildFile ("Ombrex Stems")).size(), 8);
}

TEST (CdjStems, FailureAndCancelLeaveOnlyWholeFiles)
{
    test::TempDataFolder data;
    const auto card = data.file ("card");
    card.createDirectory();
    auto track = splitTrack (data, "ID-1", "A", "T", 2);
    const auto stems = ombrex::StemCache::stemsFor ("ID-1");

    // A stop asked for after the second file: two whole files, no collection, no error.
    int files = 0;
    // Texts with a bracket, such as "(1 of 10)", are not counted. Each one without raises files,
    // and the stop callback answers true once it reaches 2.
    StemWriter stopped ({ track }, { stems }, Options { card, 0, true, true });
    EXPECT_FALSE (
        stopped.run ([&] { return files >= 2; }, [&] (double, const juce::String& t) { files += t.contains ("(") ? 0 : 1; }));
    // run returns false for a cancel as well as for a failure; only the empty error tells them
    // apart.
    EXPECT_TRUE (stopped.error().isEmpty());
    EXPECT_EQ (filesBelow (card.getChildFile ("Ombrex Stems")),
               juce::StringArray ({ "A - T/A - T [Drums].wav", "A - T/A - T [Vocals].wav" }));
    card.getChildFile ("Ombrex Stems").deleteRecursively();

    // A stem that is no audio: the error names the file and why, and no part of it is on the card.
    ombrex::StemCache::file ("ID-1", StemKind::bass).replaceWithText ("damaged");
    // The bass comes third, after the vocals and drums, so two good files are already on the card
    // when its stem fails.
    StemWriter failing ({ track }, { stems }, Options { card, 0, true, true });
    EXPECT_FALSE (failing.run (noStop, noProgress));
    const auto target = card.getChildFile ("Ombrex Stems/A - T/A - T [Bass].wav");
    // The message names the file that was to be written on the card, not the damaged one in the
    // cache.
    EXPECT_EQ (failing.error(), "Couldn't write " + target.getFullPathName() + " (its audio couldn't be read)");
    // The run ends at the first failure: the other stem and the full track could still be read,
    // but neither they nor the collection are written.
    EXPECT_EQ (filesBelow (card.getChildFile ("Ombrex Stems")),
               juce::StringArray ({ "A - T/A - T [Drums].wav", "A - T/A - T [Vocals].wav" }));

    // A destination that cannot hold folders.
    const auto notAFolder = data.file ("file");
    notAFolder.replaceWithText ("x");
    // The card is a plain file here, so the first folder below it cannot be made and the run fails
    // before any audio is written.
    StemWriter blocked ({ track }, { stems }, Options { notAFolder, 0, true, true });
    EXPECT_FALSE (blocked.run (noStop, noProgress));
    EXPECT_TRUE (blocked.error().startsWith ("Couldn't create ")) << blocked.error();
}
