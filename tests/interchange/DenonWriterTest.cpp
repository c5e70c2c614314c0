/*
 * Runs whole exports to a temporary folder that stands in for a drive, and checks the naming and
 * refusal rules that come before them. A Writer takes the tracks, a list of stems for each track
 * and the options; run() then copies MP3s, converts the rest to WAV and reports progress. The file
 * list below the folder is the main evidence, with ffprobe confirming the formats. The failure
 * tests check that files finished before the trouble stay and that nothing partial joins them.
 */
#include "interchange/DenonWriter.h"
#include "stems/StemCache.h"
#include "../ExportCheckTools.h"
#include "../TestAudioFiles.h"
#include "../TestSupport.h"
#include <gtest/gtest.h>
#include <cmath>
#include <csignal>
#include <sys/resource.h>

using namespace DenonExport;
namespace tools = test::tools;

namespace
{
// The id is made from the title, which is how the stem test finds this track's cache entries. The
// duration of ten seconds feeds the size estimate and need not match the real file.
ombrex::Track track (const juce::String& path, const juce::String& artist, const juce::String& title)
{
    ombrex::Track t;
    t.id = "ID-" + title;
    t.path = path;
    t.artist = artist;
    t.title = title;
    t.duration = 10;
    return t;
}

// Paths are relative and sorted with case respected, because a folder listing comes in no fixed
// order and the tests compare whole lists.
juce::StringArray filesBelow (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        names.add (f.getRelativePathFrom (folder));
    names.sort (false);
    return names;
}

const auto noStop = [] { return false; };
const auto noProgress = [] (double, const juce::String&) {};

// One source that can be copied as MP3 and one that must be converted. The folder is declared
// first because the two files are placed inside it, and members are initialised in that order.
struct Sources
{
    test::TempDataFolder data;
    juce::File mp3 = data.file ("song.mp3"), flac = data.file ("song.flac");

    Sources()
    {
        test::runFFmpeg (
            { "-f", "lavfi", "-i", "sine=frequency=440:duration=0.5", "-ac", "2", "-c:a", "libmp3lame", mp3.getFullPathName() });
        juce::FlacAudioFormat format;
        // 24000 frames at 48 kHz are half a second, in mono, so an export has to change both rate
        // and channels.
        test::writeAudio (format, flac, 48000, 1, 24000, 16, [] (int, int i) { return 0.3f * (float) std::sin (0.05 * i); });
    }
};
}

TEST (DenonWriter, NamesFoldersAndRefusals)
{
    EXPECT_EQ (displayName (track ("/a.mp3", "Unknown artist", "Intro")), "Intro");
    EXPECT_EQ (displayName (track ("/a.mp3", "", "Intro")), "Intro");
    EXPECT_EQ (displayName (track ("/a.mp3", "DJ", "Intro")), "DJ - Intro");

    // The index starts at zero and the printed number at one. Numbers are at least three digits
    // wide and grow with the track count: 1200 tracks need four, so index 41 gives "0042 ".
    EXPECT_EQ (filePrefix (0, 3, true), "001 ");
    EXPECT_EQ (filePrefix (41, 1200, true), "0042 ");
    EXPECT_EQ (filePrefix (0, 3, false), "");

    // A blank name falls back to the default, characters a drive can't hold become dashes, and a
    // long name is cut.
    const std::vector<std::pair<juce::String, const char*>> folders = {
        { "   ", "Ombrex" },
        { "Set: Friday", "Set- Friday" },
        { juce::String::repeatedString ("y", 50), "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy" },
    };
    for (auto& [typed, name] : folders)
        EXPECT_EQ (folderName (Options { {}, typed, false, true }), name);

    // The third option asks for stems and the fourth for numbered names.
    Options options { juce::File ("/media/me/STICK"), "Ombrex", true, true };
    std::vector<ombrex::Track> tracks { track ("/x/a.flac", "A", "One") };
    // Stereo 16-bit at 44.1 kHz is 44100 * 2 * 2 = 176400 bytes a second, so ten seconds take
    // 1764000 bytes. Four stems make five such files. The 4096 is added once for the whole export,
    // not per file.
    EXPECT_EQ (estimatedBytes (tracks, { 4 }, false), 176400 * 10 + 4096);
    EXPECT_EQ (estimatedBytes (tracks, { 4 }, true), 176400 * 10 * 5 + 4096);
    // An MP3 is counted by its file size and not its duration, so a missing one adds nothing.
    EXPECT_EQ (estimatedBytes ({ track ("/no/such.mp3", "A", "B") }, { 0 }, true), 4096);

    EXPECT_EQ (refusal ({}, {}, options, 0), "None of these tracks' files can be found.");
    // The need of 8824096 bytes is above the million that is free, yet both round to 0.0 GB in the
    // message.
    EXPECT_EQ (refusal (tracks, { 4 }, options, 1000000),
               "Not enough room on /media/me/STICK: the export needs about 0.0 GB and 0.0 GB is free.");
    EXPECT_EQ (refusal (tracks, { 4 }, options, 0), "") << "unknown free space does not stop the export";
    EXPECT_EQ (refusal (tracks, { 4 }, options, 1LL << 30), "");
    // Exactly maxTracks is still allowed and one more is refused. Free space is given as 0,
    // unknown, so the room check can't answer first.
    std::vector<ombrex::Track> many ((size_t) maxTracks, track ("/x/a.flac", "A", "One"));
    EXPECT_EQ (refusal (many, {}, Options { {}, "O", false, true }, 0), "");
    many.push_back (many.back());
    EXPECT_EQ (refusal (many, {}, Options { {}, "O", false, true }, 0), "The players read at most 50,000 files on one drive.");
}

TEST (DenonWriter, WritesNumberedMp3sWavsAndStems)
{
    Sources s;
    // One track is split: its four stems go to the stems folder as WAV.
    juce::FlacAudioFormat flac;
    for (auto kind : ombrex::stemList (4))
    {
        // The cache is looked up by track id, so this must match the id that track() makes for the
        // title "Two".
        const auto f = ombrex::StemCache::file ("ID-Two", kind);
        f.getParentDirectory().createDirectory();
        ASSERT_TRUE (test::writeAudio (flac, f, 44100, 2, 4410, 24, [] (int, int i) { return 0.1f * (float) (i % 7); }));
    }
    std::vector<ombrex::Track> tracks {
        track (s.mp3.getFullPathName(), "Artist", "One"), track (s.flac.getFullPathName(), "Unknown artist", "Two"),
        track (s.mp3.getFullPathName(), juce::String::fromUTF8 ("Mot\xc3\xb6rhead"), "Ace: of/Spades")
    };
    // One entry per track in the same order; an empty list means the track has no stems.
    std::vector<std::vector<ombrex::StemKind>> stems { {}, ombrex::StemCache::stemsFor ("ID-Two"), {} };
    const auto stick = s.data.file ("stick");
    stick.createDirectory();

    Writer writer (tracks, stems, Options { stick, "Ombrex", true, true });
    std::vector<juce::String> status;
    ASSERT_TRUE (writer.run (noStop, [&] (double, const juce::String& t) { status.push_back (t); })) << writer.error();
    // Stems carry the number of their track, 002, so they can be matched by eye. "Ombrex Stems"
    // sorts before "Ombrex/" because a space comes before a slash.
    EXPECT_EQ (
        filesBelow (stick),
        juce::StringArray ({ "Ombrex Stems/002 Two [Bass].wav", "Ombrex Stems/002 Two [Drums].wav",
                             "Ombrex Stems/002 Two [Other].wav", "Ombrex Stems/002 Two [Vocals].wav",
                             "Ombrex/001 Artist - One.mp3", "Ombrex/002 Two.wav", "Ombrex/003 Motorhead - Ace- of-Spades.mp3" }));
    // Two MP3s, one WAV and four stems make the seven, which is also the total in the progress
    // text.
    EXPECT_EQ (writer.files(), 7);
    EXPECT_EQ (writer.mp3s(), 2);
    EXPECT_EQ (writer.wavs(), 1);
    EXPECT_EQ (writer.stemFiles(), 4);
    EXPECT_EQ (status.front(), "001 Artist - One.mp3  (1 of 7)");
    EXPECT_EQ (writer.firstFolder(), stick.getChildFile ("Ombrex"));

    // The FLAC source is mono at 48 kHz, so these values prove a conversion and not a copy.
    auto wav = tools::probe (stick.getChildFile ("Ombrex/002 Two.wav"));
    EXPECT_EQ (wav["codec_name"], "pcm_s16le");
    EXPECT_EQ (wav["sample_rate"], "44100");
    EXPECT_EQ (wav["channels"], "2");
    EXPECT_EQ (tools::probe (stick.getChildFile ("Ombrex Stems/002 Two [Drums].wav"))["codec_name"], "pcm_s16le");
    EXPECT_EQ (tools::probe (stick.getChildFile ("Ombrex/003 Motorhead - Ace- of-Spades.mp3"))["codec_name"], "mp3");

    // Without numbers or stems.
    const auto plain = s.data.file ("plain");
    plain.createDirectory();
    // The same stems are passed again, so only the option can be what keeps them out. Without
    // numbers the files sort by name and not by track order.
    Writer unnumbered (tracks, stems, Options { plain, "Set", false, false });
    ASSERT_TRUE (unnumbered.run (noStop, noProgress));
    EXPECT_EQ (filesBelow (plain),
               juce::StringArray ({ "Set/Artist - One.mp3", "Set/Motorhead - Ace- of-Spades.mp3", "Set/Two.wav" }));
}

TEST (DenonWriter, FoldersOf999Files)
{
    Sources s;
    std::vector<ombrex::Track> tracks;
    // Every track points to the same MP3, and the distinct titles and numbers keep the destination
    // names apart.
    for (int i = 1; i <= 1200; ++i)
        tracks.push_back (track (s.mp3.getFullPathName(), "", "T" + juce::String (i)));
    const auto stick = s.data.file ("stick");
    stick.createDirectory();
    Writer writer (tracks, {}, Options { stick, "Ombrex", false, true });
    ASSERT_TRUE (writer.run (noStop, noProgress)) << writer.error();
    const auto first = filesBelow (stick.getChildFile ("Ombrex 1"));
    const auto second = filesBelow (stick.getChildFile ("Ombrex 2"));
    // 1200 tracks split into 999 and 201. Numbering runs on across folders, so the second starts
    // at 1000, and four-digit padding makes name order equal track order.
    EXPECT_EQ (first.size(), 999);
    EXPECT_EQ (second.size(), 201);
    EXPECT_EQ (first[0], "0001 T1.mp3");
    EXPECT_EQ (second[0], "1000 T1000.mp3");
    EXPECT_EQ (second[200], "1200 T1200.mp3");
    // Once the folders are numbered, the plain name must not be created as well.
    EXPECT_FALSE (stick.getChildFile ("Ombrex").exists());
}

TEST (DenonWriter, FailureAndStopLeaveOnlyWholeFiles)
{
    Sources s;
    const auto broken = s.data.file ("broken.flac");
    broken.replaceWithText ("not audio");
    // The bad file stands between two good ones, so the test shows both that the earlier file is
    // kept and that the export ends before the later one.
    std::vector<ombrex::Track> tracks { track (s.mp3.getFullPathName(), "", "One"), track (broken.getFullPathName(), "", "Two"),
                                        track (s.flac.getFullPathName(), "", "Three") };
    const auto stick = s.data.file ("stick");
    stick.createDirectory();

    Writer failing (tracks, {}, Options { stick, "Ombrex", false, true });
    EXPECT_FALSE (failing.run (noStop, noProgress));
    // The message names the destination, the source and the cause, in that order.
    EXPECT_EQ (failing.error(),
               "Couldn't write " + stick.getChildFile ("Ombrex/002 Two.wav").getFullPathName() + " from "
                   + broken.getFullPathName() + " (its audio couldn't be read)");
    EXPECT_EQ (filesBelow (stick), juce::StringArray ({ "Ombrex/001 One.mp3" }));

    // Stopped during the second file's conversion: the first stays whole, nothing of the second.
    stick.deleteRecursively();
    stick.createDirectory();
    // The broken file gives way to one that converts, so that only the stop can end this run.
    tracks[1] = track (s.flac.getFullPathName(), "", "Two");
    int asked = 0;
    Writer stopped (tracks, {}, Options { stick, "Ombrex", false, true });
    // The count runs on across files, so the third question, whichever step asks it, is answered
    // with stop.
    EXPECT_FALSE (stopped.run ([&] { return ++asked > 2; }, noProgress));
    // run() returns false for a stop as well as for a failure; the empty error is what tells them
    // apart.
    EXPECT_TRUE (stopped.error().isEmpty()) << stopped.error();
    EXPECT_EQ (filesBelow (stick), juce::StringArray ({ "Ombrex/001 One.mp3" }));

    // A destination where no folder can be made.
    const auto file = s.data.file ("file");
    // A plain file stands where the drive folder should be, so no folder can be made below it,
    // whatever rights the user has.
    file.replaceWithText ("x");
    Writer blocked (tracks, {}, Options { file, "Ombrex", false, true });
    EXPECT_FALSE (blocked.run (noStop, noProgress));
    EXPECT_EQ (blocked.error(),
               "Couldn't create " + file.getChildFile ("Ombrex").getFullPathName() + " (is the drive read-only or full?)");
}

// A failed export said "Couldn't write" without saying why.
TEST (DenonWriter, AFullDiskIsNamedInTheError)
{
    Sources s;
    const auto stick = s.data.file ("stick");
    stick.createDirectory();
    Writer full ({ track (s.flac.getFullPathName(), "", "One") }, {}, Options { stick, "Ombrex", false, true });

    // A file-size limit makes writes fail the way a full disk does (also for root).
    rlimit saved {};
    ::getrlimit (RLIMIT_FSIZE, &saved);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error code, which is what the exporter must report.
    auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Half a second of WAV is about 88 kB, so the write hits 32 kB part way through. Only the soft
    // limit is lowered, because an ordinary user could not raise the hard one again.
    limited.rlim_cur = 32 * 1024;
    ::setrlimit (RLIMIT_FSIZE, &limited);
    // The result is kept and checked later, so that the limit and the handler are restored before
    // a failed check could leave the test early or write output under the limit.
    const bool ran = full.run (noStop, noProgress);
    ::setrlimit (RLIMIT_FSIZE, &saved);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (ran);
    // The cause in brackets is the system's own text for this error code.
    EXPECT_EQ (full.error(),
               "Couldn't write " + stick.getChildFile ("Ombrex/001 One.wav").getFullPathName() + " from "
                   + s.flac.getFullPathName() + " (File too large)");
    EXPECT_TRUE (filesBelow (stick).isEmpty());
}
