/*
 * Builds folder trees with awkward entries and checks which files a scan takes and what an import
 * reports about the rest. The trees hold pipes, device links, link cycles, undecodable names, very
 * deep folders and a locked one. Calling FolderScan directly shows the raw counts, while
 * Library::importFiles turns such counts into messages passed to onError. The files hold a single
 * byte, so they are chosen by name and type, not by content.
 */
#include "library/FolderScan.h"
#include "library/Library.h"
#include "analysis/AudioLoader.h"
#include "library/TagReader.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ombrex;

namespace
{
// ASSERT_TRUE needs a void function, and a failure leaves only this helper, not the calling test.
void touch (const juce::File& f)
{
    f.getParentDirectory().createDirectory();
    ASSERT_TRUE (f.replaceWithText ("x"));
}

/** Creates a file whose name is raw bytes (not necessarily valid UTF-8). */
void touchRawName (const juce::File& folder, const std::string& name)
{
    // The path is joined as a std::string and opened through POSIX, because juce::String holds
    // Unicode text and cannot carry arbitrary bytes.
    const auto path = folder.getFullPathName().toStdString() + "/" + name;
    const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE (fd, 0);
    ASSERT_EQ (::write (fd, "x", 1), 1);
    ::close (fd);
}
}

TEST (FolderScan, ImportTakesRegularFilesOnlyAndNeverOpensAFifo)
{
    test::TempDataFolder data;
    const auto music = data.file ("Music");
    touch (music.getChildFile ("a.mp3"));
    touch (music.getChildFile ("sub/b.flac"));
    touch (music.getChildFile ("notes.txt"));
    // Named .wav, so it would pass a check of the name alone; only its file type can rule it out.
    ASSERT_EQ (::mkfifo (music.getChildFile ("x.wav").getFullPathName().toRawUTF8(), 0644), 0);
    // Passes by name as well, but leads to a device that delivers zeros without end.
    ASSERT_EQ (::symlink ("/dev/zero", music.getChildFile ("device.mp3").getFullPathName().toRawUTF8()), 0);
    // A link back up the tree is walked once, never in a cycle.
    ASSERT_EQ (::symlink (music.getFullPathName().toRawUTF8(), music.getChildFile ("sub/loop").getFullPathName().toRawUTF8()), 0);

    Library library;
    juce::StringArray reports;
    library.onError = [&] (const juce::String& m) { reports.add (m); };
    // A FIFO opened for reading would block this thread for good; the test would hang, not fail.
    EXPECT_EQ (library.importFiles ({ music, music.getChildFile ("x.wav") }), 2);
    juce::StringArray paths;
    for (auto& t : library.tracks())
        paths.add (juce::File (t.path).getRelativePathFrom (music));
    // The order in which a folder lists its entries is not fixed, so the paths are sorted before
    // they are compared.
    paths.sort (false);
    EXPECT_EQ (paths, juce::StringArray ({ "a.mp3", "sub/b.flac" }));
    // Pipes, devices and files of other kinds are left out silently.
    EXPECT_TRUE (reports.isEmpty());

    // Nothing that opens audio or tags blocks on one either.
    EXPECT_EQ (AudioLoader::openReader (music.getChildFile ("x.wav")), nullptr);
    EXPECT_FALSE (AudioLoader::loadMono (music.getChildFile ("device.mp3"), 44100.0).has_value());
    EXPECT_TRUE (TagReader::read (music.getChildFile ("x.wav")).title.isEmpty());
    test::pumpMessages (50);
}

TEST (FolderScan, NamesThatAreNotValidTextAreCountedAndReportedOncePerImport)
{
    test::TempDataFolder data;
    const auto music = data.file ("Music");
    touch (music.getChildFile ("fine.mp3"));
    touchRawName (music, "caf\xe9 del mar.mp3"); // Latin-1, not UTF-8
    touchRawName (music, "\xff\xfe.flac");
    touchRawName (music, "\xff notes.txt"); // not audio: neither taken nor counted

    // The filter gets a bare name, and juce::File expects an absolute path, hence the added slash.
    const auto scan = FolderScan::regularFiles (
        { music }, [] (const juce::String& name) { return Library::isAudioFile (juce::File ("/" + name)); });
    EXPECT_EQ (scan.files.size(), 1);
    EXPECT_EQ (scan.unreadableNames, 2);

    Library library;
    juce::StringArray reports;
    library.onError = [&] (const juce::String& m) { reports.add (m); };
    EXPECT_EQ (library.importFiles ({ music }), 1);
    ASSERT_EQ (reports.size(), 1);
    // One message carries the total, instead of one message per file.
    EXPECT_EQ (reports[0], "2 files were skipped: their names are not valid text.");
    test::pumpMessages (50);
}

// A file 200 folders deep was skipped without a word.
TEST (FolderScan, FoldersTooDeepOrUnopenedAreCountedAndNamedInTheImportReport)
{
    test::TempDataFolder data;
    const auto music = data.file ("Music");
    touch (music.getChildFile ("top.mp3"));
    // Builds a single chain of 200 nested folders with one file at the bottom.
    auto deep = music;
    for (int i = 0; i < 200; ++i)
        deep = deep.getChildFile ("d");
    touch (deep.getChildFile ("deep.mp3"));
    // This branch goes 66 folders below Music: "other", one "e" and maxDepth (64) more.
    touch (music.getChildFile ("other/e")
               .getChildFile (juce::String::repeatedString ("e/", FolderScan::maxDepth))
               .getChildFile ("x.mp3"));

    const auto take = [] (const juce::String& name) { return Library::isAudioFile (juce::File ("/" + name)); };
    const auto scan = FolderScan::regularFiles ({ music }, take);
    EXPECT_EQ (scan.files.size(), 1);
    // Counts the places where the walk stops, not what lies below them: the chain of 200 adds one
    // and the second branch another.
    EXPECT_EQ (scan.tooDeep, 2);

    Library library;
    juce::StringArray reports;
    library.onError = [&] (const juce::String& m) { reports.add (m); };
    EXPECT_EQ (library.importFiles ({ music }), 1);
    // The 64 is spelled out here, so a change of FolderScan::maxDepth needs this text changed too.
    EXPECT_EQ (reports, juce::StringArray ({ "2 folders were skipped: they are more than 64 folders deep." }));

    if (::geteuid() != 0) // root opens every folder
    {
        const auto locked = music.getChildFile ("locked");
        touch (locked.getChildFile ("hidden.mp3"));
        // Locked only after the file is inside, as nothing could be created there afterwards.
        ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0), 0);
        // Access is restored straight after the scan and before the checks, so the temporary
        // folder can be removed even if one of them fails.
        const auto again = FolderScan::regularFiles ({ music }, take);
        ::chmod (locked.getFullPathName().toRawUTF8(), 0755);
        EXPECT_EQ (again.unopenedFolders, 1);
        // The system's text for EACCES.
        EXPECT_EQ (again.unopenedReason, "Permission denied");
    }
    test::pumpMessages (50);
}
