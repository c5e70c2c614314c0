/*
 * Exercises the library's storage and look-up: loading library.json or setting a damaged one
 * aside, delayed and failed writes, finding tracks and mixes by identifier, importing, waveform
 * and artwork files, and the record of which tracks changed. save asks for a write that comes
 * later on another thread, so tests pump messages until its effect shows; saveNow and flush have
 * written by the time they return. What reached the disk is mostly checked by loading a second
 * Library from the same data folder. FlakyDisk replaces the write itself, so that a full disk can
 * be switched on and off.
 */
#include "library/Library.h"
#include "library/LibraryFile.h"
#include "library/Identifiers.h"
#include "LibraryTestSupport.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <csignal>
#include <sys/resource.h>

using namespace ombrex;

namespace
{
// Both are upper case on purpose: the lower-case form of an identifier doesn't count as one and is
// replaced on load.
const juce::String idA = "0F8FAD5B-D9CB-469F-A165-70867728950E";
const juce::String idB = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";

Track withId (const juce::String& id)
{
    Track t;
    t.id = id;
    return t;
}

// Asks for the data folder on each call, because tests switch it while they run.
juce::File libraryJson()
{
    return Library::dataFolder().getChildFile ("library.json");
}

juce::Array<juce::File> asideFiles()
{
    return Library::dataFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "library damaged *");
}

// Returns nothing because ASSERT_TRUE needs a void function. A failure here ends this helper, not
// the test that called it.
void writeBytes (const juce::File& f, const void* data, size_t size)
{
    // Some callers write into subfolders, such as the one for waveforms, that may not exist yet.
    f.getParentDirectory().createDirectory();
    ASSERT_TRUE (f.replaceWithData (data, size));
}

void writeText (const juce::File& f, const juce::String& text)
{
    // The byte count leaves out the terminating zero, so the file holds the text and nothing more.
    writeBytes (f, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::File touch (const juce::File& f)
{
    writeText (f, "x");
    return f;
}

struct Reports
{
    juce::StringArray messages;
    void attach (Library& l)
    {
        // The callback keeps this object's address, so a Reports must not be copied or moved once
        // it is attached.
        l.onError = [this] (const juce::String& m) { messages.add (m); };
    }
};
}

TEST (Library, DamagedFileIsMovedAsideAndReportedWithWhatCouldBeRead)
{
    // Fifty thousand open brackets would use up the stack of a parser that recursed without a
    // limit; loading has to come back with a message instead.
    const juce::String deep = juce::String::repeatedString ("[", 50000);
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        size_t tracks;
        size_t mixes;
    };
    auto block = [] (const juce::String& s) { return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8()); };
    // The two numbers are the tracks and mixes that can still be read. When one list has the wrong
    // type the other is kept; in the first four cases nothing is. The bad UTF-8 text is given its
    // length, 28 bytes, so that the terminating zero isn't part of the file.
    const Case cases[] = {
        { "not JSON", block ("{\"version\": 1, \"tracks\": [{\"id\": "), 0, 0 },
        { "root is an array", block ("[1, 2, 3]"), 0, 0 },
        { "deep nesting", block (deep), 0, 0 },
        { "invalid UTF-8", juce::MemoryBlock ("{\"tracks\": [{\"title\": \"\xff\"}]}", 28), 0, 0 },
        { "tracks not a list", block ("{\"tracks\": 5, \"mixes\": [{\"id\": \"" + idB + "\", \"name\": \"Kept\"}]}"), 0, 1 },
        { "mixes not a list", block ("{\"tracks\": [{\"id\": \"" + idA + "\", \"title\": \"Kept\"}], \"mixes\": \"x\"}"), 1, 0 },
    };
    for (const auto& c : cases)
    {
        // A new folder for each case, so that the search for files moved aside finds this case's
        // file alone.
        test::TempDataFolder data;
        writeBytes (libraryJson(), c.bytes.getData(), c.bytes.getSize());
        Library library;
        const auto message = library.load();
        ASSERT_TRUE (message.isNotEmpty()) << c.what;
        EXPECT_EQ (library.tracks().size(), c.tracks) << c.what;
        EXPECT_EQ (library.mixes().size(), c.mixes) << c.what;

        // The original is kept byte for byte beside the library, and the message says where.
        const auto aside = asideFiles();
        ASSERT_EQ (aside.size(), 1) << c.what;
        EXPECT_TRUE (message.contains (aside[0].getFullPathName())) << message;
        juce::MemoryBlock kept;
        aside[0].loadFileAsData (kept);
        EXPECT_EQ (kept, c.bytes) << c.what;

        // The next save writes a new library and leaves the kept file alone.
        EXPECT_TRUE (library.saveNow().isEmpty());
        EXPECT_TRUE (libraryJson().existsAsFile());
        juce::MemoryBlock keptAfterSave;
        aside[0].loadFileAsData (keptAfterSave);
        EXPECT_EQ (keptAfterSave, c.bytes) << c.what;
    }
}

TEST (Library, MissingOrBlankFileStartsEmptyWithoutAMessage)
{
    test::TempDataFolder data;
    {
        Library library;
        EXPECT_TRUE (library.load().isEmpty());
    }
    // White space alone counts as an empty library, not a damaged one, so nothing is moved aside.
    writeText (libraryJson(), " \r\n");
    Library library;
    EXPECT_TRUE (library.load().isEmpty());
    EXPECT_TRUE (library.tracks().empty());
    EXPECT_TRUE (asideFiles().isEmpty());
}

// The start-up read-ahead gives the next load exactly what the file held; a read
// ahead of another data folder's file is never taken for this one.
TEST (Library, ReadAheadGivesTheNextLoadWhatTheFileHeld)
{
    // Saves from a library that was never loaded, so the file ends up with this one track and
    // whatever it held before is gone. That is why each check below expects a single track.
    auto write = [] (const juce::String& id, const juce::String& title) {
        Library library;
        Track t;
        t.id = id;
        t.title = title;
        library.addTrack (t);
        ASSERT_TRUE (library.saveNow().isEmpty());
    };

    test::TempDataFolder data;
    write (idA, "Ahead");
    Library::readAhead();
    {
        Library library;
        EXPECT_TRUE (library.load().isEmpty());
        ASSERT_EQ (library.tracks().size(), 1u);
        EXPECT_EQ (library.tracks()[0].title, "Ahead");
    }
    // Taken once: a later load reads the file as it is then.
    write (idB, "Later");
    {
        Library library;
        library.load();
        ASSERT_EQ (library.tracks().size(), 1u);
        EXPECT_EQ (library.tracks()[0].title, "Later");
    }

    // No load in the first folder uses up this read, so it is still waiting when the data folder
    // changes on the next line.
    Library::readAhead();
    test::TempDataFolder other;
    write (idB, "Other folder");
    Library library;
    library.load();
    ASSERT_EQ (library.tracks().size(), 1u);
    EXPECT_EQ (library.tracks()[0].title, "Other folder");
}

TEST (Library, HostileIdentifiersGetFreshOnesAndNothingOutsideIsDeleted)
{
    test::TempDataFolder outer;
    // The data folder sits one level down, so that Waveforms/../../victim.bin inside it would lead
    // to the victim file in the outer folder, where the test can see whether it survives.
    const auto dataFolder = outer.folder.getChildFile ("data");
    test::ScopedEnv env ("OMBREX_DATA", dataFolder.getFullPathName());

    // Files that a path built from a hostile identifier would reach.
    const auto victimWaveform = touch (outer.folder.getChildFile ("victim.bin"));
    const auto victimCover = touch (outer.folder.getChildFile ("victim.jpg"));
    // This is the file that the lower-case identifier, used as it stands, would name.
    const auto lowerCaseWaveform = touch (dataFolder.getChildFile ("Waveforms").getChildFile (idA.toLowerCase() + ".bin"));

    // Five tracks: a path as identifier, a lower-case one, an empty one, and two that share a good
    // one. Such identifiers are repaired in silence; they don't make the file count as damaged.
    writeText (libraryJson(),
               "{\"version\": 1, \"tracks\": ["
               "{\"id\": \"../../victim\", \"title\": \"Hostile\"},"
               "{\"id\": \""
                   + idA.toLowerCase()
                   + "\", \"title\": \"Lower\"},"
                     "{\"id\": \"\", \"title\": \"Empty\"},"
                     "{\"id\": \""
                   + idB
                   + "\", \"title\": \"First\"},"
                     "{\"id\": \""
                   + idB
                   + "\", \"title\": \"Second\"}"
                     "], \"mixes\": [{\"id\": \"..\", \"name\": \"M\"}]}");
    Library library;
    EXPECT_TRUE (library.load().isEmpty());
    ASSERT_EQ (library.tracks().size(), 5u);
    juce::StringArray ids;
    for (auto& t : library.tracks())
    {
        EXPECT_TRUE (isIdentifier (t.id)) << t.id;
        EXPECT_FALSE (ids.contains (t.id)) << "identifiers are unique";
        ids.add (t.id);
    }
    EXPECT_EQ (library.tracks()[3].id, idB) << "the first holder of a good identifier keeps it";
    EXPECT_TRUE (isIdentifier (library.mixes()[0].id));
    EXPECT_EQ (library.tracks()[0].title, "Hostile") << "nothing is lost";

    // Removing by the hostile texts themselves reaches no file either.
    juce::StringArray removedIds;
    library.onTracksRemoved = [&] (const juce::StringArray& r) { removedIds = r; };
    auto all = ids;
    // The list now holds the fresh identifiers, which remove the tracks, and the raw texts, which
    // must match no track and no file.
    all.addArray ({ "../../victim", "../victim", idA.toLowerCase(), "" });
    library.remove (all);
    EXPECT_TRUE (library.tracks().empty());
    EXPECT_TRUE (victimWaveform.existsAsFile());
    EXPECT_TRUE (victimCover.existsAsFile());
    EXPECT_TRUE (lowerCaseWaveform.existsAsFile());
    EXPECT_EQ (removedIds, ids) << "only identifiers of the program's own form reach the stem folders";

    // A default File is the answer for "no such file", so callers get no path built from the text.
    EXPECT_EQ (library.waveformFile ("../victim"), juce::File());
    EXPECT_EQ (Library::artworkFile ("../victim"), juce::File());
    // The data starts as a JPEG does, so that the refusal comes from the identifier and not from
    // the picture.
    const char jpeg[] = "\xff\xd8\xff\xe0 cover bytes";
    EXPECT_FALSE (Library::saveArtwork ("../victim", juce::MemoryBlock (jpeg, sizeof (jpeg)), true));
}

TEST (Library, SavesCoalesceIntoOneBackgroundWriteAndAFailedOneIsReportedOnce)
{
    test::TempDataFolder data;
    Library library;
    Reports reports;
    reports.attach (library);
    library.addTrack (withId (idA));

    // A burst of saves gives one write, after the burst, off the message thread.
    for (int i = 0; i < 50; ++i)
    {
        library.edit (library.tracks().back().id, [&] (ombrex::Track& t) { t.rating = i % 6; });
        EXPECT_TRUE (library.save().isEmpty());
    }
    EXPECT_FALSE (libraryJson().exists()) << "nothing is written while the edits come in";
    // Waits by pumping messages, up to 30 seconds in steps of 10 ms, and stops as soon as the file
    // is there.
    for (int waited = 0; waited < 30000 && ! libraryJson().existsAsFile(); waited += 10)
        test::pumpMessages (10);
    ASSERT_TRUE (libraryJson().existsAsFile());
    const auto written = libraryJson().getLastModificationTime();
    // Three times the save delay is long enough for a second write to show itself by a new
    // modification time.
    test::pumpMessages (3 * Library::saveDelayMs);
    EXPECT_EQ (libraryJson().getLastModificationTime(), written) << "one write for the burst";
    Library reread;
    reread.load();
    ASSERT_EQ (reread.tracks().size(), 1u);
    EXPECT_EQ (reread.tracks()[0].rating, 49 % 6);

    // A write that fails on the writer thread is reported once, on the message thread.
    ASSERT_TRUE (libraryJson().deleteFile());
    ASSERT_TRUE (libraryJson().createDirectory().wasOk()); // the rename over it fails
    library.save();
    library.save();
    for (int waited = 0; waited < 30000 && reports.messages.isEmpty(); waited += 10)
        test::pumpMessages (10);
    ASSERT_EQ (reports.messages.size(), 1);
    EXPECT_TRUE (reports.messages[0].startsWith ("Your library couldn't be saved")) << reports.messages[0];
    // save answers with the failure already known, not with the result of the write it asks for,
    // which is still to come.
    EXPECT_TRUE (library.save().isNotEmpty()) << "the failure stays known until a write works";
    library.flush();
    EXPECT_EQ (reports.messages.size(), 1) << "one report for a run of failures";
    EXPECT_TRUE (libraryJson().isDirectory());
}

TEST (Library, FailedSaveIsReportedOnceAndLeavesTheOldFileWhole)
{
    test::TempDataFolder data;
    Library library;
    Reports reports;
    reports.attach (library);
    library.addTrack (withId (idA));
    ASSERT_TRUE (library.saveNow().isEmpty());
    juce::MemoryBlock before;
    libraryJson().loadFileAsData (before);

    // With their titles, identifiers and other fields, 400 tracks take more than the 64 * 1024 =
    // 65536 bytes allowed below, while the single track saved first fits.
    for (int i = 0; i < 400; ++i)
    {
        Track t;
        t.id = newIdentifier();
        t.title = "A title long enough to make the file grow past the limit " + juce::String (i);
        library.addTrack (t);
    }

    // A file-size limit makes writes fail the way a full disk does (also for root).
    rlimit old {};
    getrlimit (RLIMIT_FSIZE, &old);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error that the library can report.
    auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered. The hard one stays, so the old value can be put back without
    // special rights.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);
    const auto first = library.saveNow();
    const auto second = library.saveNow();
    // The limit holds for the whole process, so it is lifted before anything is checked. No check
    // that could return early stands between setting and lifting it.
    setrlimit (RLIMIT_FSIZE, &old);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_TRUE (first.isNotEmpty());
    EXPECT_TRUE (second.isNotEmpty());
    EXPECT_EQ (reports.messages.size(), 1) << "one report for a run of failures";
    juce::MemoryBlock after;
    libraryJson().loadFileAsData (after);
    EXPECT_EQ (after, before);
    EXPECT_EQ (Library::dataFolder().findChildFiles (juce::File::findFiles, false, "*").size(), 1)
        << "no temporary file is left behind";

    // Saving works again once the disk has room.
    EXPECT_TRUE (library.saveNow().isEmpty());
    Library reread;
    reread.load();
    // The first track and the 400 added later: the failed saves lost nothing from memory.
    EXPECT_EQ (reread.tracks().size(), 401u);
}

namespace
{
/** A disk for the library's writes that can be full; counts writes and what they held. */
struct FlakyDisk
{
    // These are atomic because the library's writer thread uses them while the test sets and reads
    // them on the message thread.
    std::atomic<bool> full { false };
    std::atomic<int> writes { 0 };
    // Set just before the file is written, so seeing the new number doesn't yet mean that the file
    // is there.
    std::atomic<size_t> lastTracks { 0 };

    /// The options with this disk for the library's writes.
    Library::Options options()
    {
        Library::Options options;
        // The callback keeps this disk's address, so a disk is declared before its library: the
        // library may still write while it is being destroyed.
        options.writeFile = [this] (const juce::File& file, const std::vector<Track>& tracks, const std::vector<Mix>& mixes) {
            // Counted before the disk is found full, so failed tries count as well.
            ++writes;
            if (full)
                return juce::String ("No space left on device");
            lastTracks = tracks.size();
            return LibraryFile::save (file, tracks, mixes);
        };
        return options;
    }
};

// Pumps messages until the condition holds or about 30 seconds have passed, and returns whether it
// holds. The condition is called again for the result, so it is called at least twice and must
// bear that; some conditions here call save each time.
template <typename Condition>
bool pumpUntil (Condition done)
{
    for (int waited = 0; waited < 30000 && ! done(); waited += 10)
        test::pumpMessages (10);
    return done();
}

// Uses a library with default options, so the count comes from the real file whatever state the
// FlakyDisk is in.
size_t tracksOnDisk()
{
    Library reread;
    reread.load();
    return reread.tracks().size();
}
}

// After a full disk the failed save was never tried again: freeing the space and quitting
// lost every change made meanwhile, without a word.
TEST (Library, FailedSaveIsTriedAgainOnTheNextChangeOnATimerAndAtQuit)
{
    test::TempDataFolder data;
    FlakyDisk disk;
    // Declared outside the block below, so that a report made while the library is destroyed still
    // has somewhere to go.
    Reports reports;
    {
        auto options = disk.options();
        options.retryDelayMs = 60 * 60 * 1000; // no retry by the clock in this part
        Library library (options);
        reports.attach (library);
        library.addTrack (withId (idA));
        disk.full = true;
        library.save();
        ASSERT_TRUE (pumpUntil ([&] { return reports.messages.size() == 1; }));
        EXPECT_TRUE (reports.messages[0].contains ("No space left on device")) << reports.messages[0];

        // The next change tries again, with everything since the last good write.
        disk.full = false;
        library.addTrack (withId (idB));
        library.save();
        // An empty answer from save shows that the earlier failure has been forgotten, which takes
        // a write that worked. The file alone wouldn't show that.
        ASSERT_TRUE (pumpUntil ([&] { return libraryJson().existsAsFile() && library.save().isEmpty(); }));
        EXPECT_EQ (tracksOnDisk(), 2u);

        // At quit, a failed write is tried once more.
        disk.full = true;
        // Erases the track added last, so the disk holds two tracks and memory one. The count
        // after the block tells whether the last try was made.
        library.eraseTracks (library.tracks().size() - 1, library.tracks().size());
        library.save();
        ASSERT_TRUE (pumpUntil ([&] { return library.save().isNotEmpty(); }));
        // There is room again just before the block ends, and nobody calls save after this, so it
        // is the library's destruction that has to write.
        disk.full = false;
    }
    EXPECT_EQ (tracksOnDisk(), 1u);
    EXPECT_EQ (reports.messages.size(), 2) << "one report for each run of failures";

    // Nothing changes after the failure: a timer tries again.
    disk.writes = 0;
    auto options = disk.options();
    options.retryDelayMs = 50;
    Library library (options);
    library.load();
    disk.full = true;
    library.addTrack (withId (idB));
    library.save();
    // The first write is the one asked for by save. Nothing in this condition asks for another, so
    // the second must come from the 50 ms timer.
    ASSERT_TRUE (pumpUntil ([&] { return disk.writes >= 2; }));
    disk.full = false;
    ASSERT_TRUE (pumpUntil ([&] { return disk.lastTracks == 2u; }));
    // The track count is noted before the file is written, so the file itself is waited for too.
    EXPECT_TRUE (pumpUntil ([&] { return tracksOnDisk() == 2u; }));
}

TEST (Library, QuittingWithChangesThatCantBeWrittenSaysWhatWouldBeLost)
{
    test::TempDataFolder data;
    FlakyDisk disk;
    auto options = disk.options();
    // An hour, so that no timed retry can add to the writes counted below.
    options.retryDelayMs = 60 * 60 * 1000;
    Library library (options);
    library.addTrack (withId (idA));
    // unsavedAtQuit tries to write and returns an empty text when nothing would be lost, so it is
    // more than a query.
    EXPECT_TRUE (library.unsavedAtQuit().isEmpty());

    disk.full = true;
    library.edit (library.tracks().back().id, [&] (ombrex::Track& t) { t.rating = 5; });
    library.save();
    const auto question = library.unsavedAtQuit();
    // The reason in brackets is the text that the disk's write function returned, passed on
    // unchanged.
    EXPECT_EQ (question,
               "Your library couldn't be saved (No space left on device). If you quit now, the changes since "
               "it was last saved will be lost.");
    const int tried = disk.writes;
    EXPECT_TRUE (library.unsavedAtQuit().isNotEmpty());
    EXPECT_EQ (disk.writes, tried + 1) << "each answer of \"Try Again\" writes once more";

    disk.full = false;
    // There is no save or flush after the disk has room, so the rating read back below was written
    // by this call.
    EXPECT_TRUE (library.unsavedAtQuit().isEmpty());
    Library reread;
    reread.load();
    ASSERT_EQ (reread.tracks().size(), 1u);
    EXPECT_EQ (reread.tracks()[0].rating, 5);
}

// Re-analysing a large library at start rewrote the whole file after every result.
TEST (Library, WritesDuringAnalysesAreSpacedOutAndTheLastResultIsWrittenAtOnce)
{
    test::TempDataFolder data;
    FlakyDisk disk;
    // A clock in milliseconds that moves only when the test moves it. The library reads it through
    // a reference, so it is declared before the library.
    double now = 1000.0;
    auto options = disk.options();
    options.clock = [&] { return now; };
    options.bulkWriteIntervalMs = 5000;
    Library library (options);
    library.addTrack (withId (idA));

    // Analyses running: the first result is written, the next ones wait for the clock.
    library.setPendingAnalyses (3);
    library.save();
    ASSERT_TRUE (pumpUntil ([&] { return disk.writes == 1; }));
    // Eight results move the clock by 8 * 100 = 800 ms, short of the 5000 ms spacing. Each turn
    // also pumps for longer than the save delay, so without the spacing there would be a write for
    // each result.
    for (int result = 0; result < 8; ++result)
    {
        library.edit (library.tracks().back().id, [&] (ombrex::Track& t) { t.rating = result % 6; });
        library.save();
        test::pumpMessages (Library::saveDelayMs + 50);
        now += 100.0;
    }
    EXPECT_EQ (disk.writes, 1) << "less than the spacing has passed on the clock";

    // The clock goes from 1800 to 6800, which is 5800 ms after the first write at 1000. The save
    // held back so far can go out without being asked for again.
    now += 5000.0; // past the spacing since the first write
    ASSERT_TRUE (pumpUntil ([&] { return disk.writes == 2; }));
    library.edit (library.tracks().back().id, [&] (ombrex::Track& t) { t.rating = 2; });
    library.save();
    test::pumpMessages (Library::saveDelayMs + 50);
    // The clock has stood still since the second write, so this result is held back although the
    // real save delay is over.
    EXPECT_EQ (disk.writes, 2);

    // The last analysis ends: its save is written at once, without waiting for the clock.
    library.setPendingAnalyses (0);
    library.edit (library.tracks().back().id, [&] (ombrex::Track& t) { t.rating = 4; });
    library.save();
    ASSERT_TRUE (pumpUntil ([&] { return disk.writes == 3; }));
    library.flush();
    Library reread;
    reread.load();
    EXPECT_EQ (reread.tracks()[0].rating, 4);
}

// Every change of the list of tracks keeps the look-up right: each identifier finds
// the first track that bears it, by its text and by its bits, and an identifier no
// track bears finds nothing.
TEST (Library, EveryChangeOfTheTrackListKeepsTheLookUpByIdRight)
{
    std::vector<juce::String> start;
    for (int i = 0; i < 8; ++i)
        start.push_back (newIdentifier());
    start.push_back ("plain text"); // a form the program never writes, as an old file may hold
    // Positions in the table follow this list: s[0] to s[7] are fresh identifiers and position 8
    // is the plain text.
    const auto& s = start;

    struct Case
    {
        const char* name;
        std::function<void (Library&)> change;
    };
    // A case gives no expected list, because the loop below works out the right answers from the
    // tracks themselves. A new way to change the list needs just one more row. Positions past the
    // end, such as 100, are allowed input.
    const Case cases[] = {
        { "appended", [&] (Library& l) { l.addTrack (withId (idA)); } },
        { "inserted at the front", [&] (Library& l) { l.insertTrack (0, withId (idA)); } },
        { "inserted in the middle", [&] (Library& l) { l.insertTrack (4, withId (idA)); } },
        { "inserted past the end", [&] (Library& l) { l.insertTrack (100, withId (idA)); } },
        { "the first erased", [&] (Library& l) { l.eraseTracks (0, 1); } },
        { "a run erased", [&] (Library& l) { l.eraseTracks (2, 5); } },
        { "erased to past the end", [&] (Library& l) { l.eraseTracks (6, 100); } },
        { "moved towards the end", [&] (Library& l) { l.moveTrack (1, 6); } },
        { "moved to the front", [&] (Library& l) { l.moveTrack (7, 0); } },
        { "replaced by a track of another id", [&] (Library& l) { EXPECT_TRUE (l.replaceTrack (s[3], withId (idB))); } },
        { "replaced keeping its id", [&] (Library& l) { EXPECT_TRUE (l.replaceTrack (s[3], withId (s[3]))); } },
        { "replacing what is not there", [&] (Library& l) { EXPECT_FALSE (l.replaceTrack (idA, withId (idB))); } },
        { "the plain text replaced", [&] (Library& l) { EXPECT_TRUE (l.replaceTrack ("plain text", withId ("other text"))); } },
        { "reversed in one set",
          [&] (Library& l) {
              std::vector<Track> reversed (l.tracks().begin(), l.tracks().end());
              std::reverse (reversed.begin(), reversed.end());
              l.setTracks (std::move (reversed));
          } },
        { "emptied", [&] (Library& l) { l.setTracks ({}); } },
        { "a twin appended, then the first erased",
          [&] (Library& l) {
              // The twin goes to position 9 while position 2 still answers for the identifier.
              // Once that one is erased, the look-up has to move on to the twin instead of finding
              // nothing.
              l.addTrack (withId (s[2]));
              EXPECT_EQ (l.track (s[2]), &l.tracks()[2]) << "the first of twins is found";
              l.eraseTracks (2, 3);
          } },
        { "a twin inserted before the first", [&] (Library& l) { l.insertTrack (0, withId (s[5])); } },
        { "a twin made by replacing, then undone",
          [&] (Library& l) {
              // After this call positions 1 and 6 both bear s[6], and no track bears s[1].
              l.replaceTrack (s[1], withId (s[6]));
              l.replaceTrack (s[6], withId (s[1]));
          } },
        { "a mixed run",
          [&] (Library& l) {
              l.insertTrack (2, withId (idA));
              // The insertion before this made ten tracks, so 9 is the last position.
              l.moveTrack (0, 9);
              l.eraseTracks (3, 4);
              l.replaceTrack (s[7], withId (idB));
              l.addTrack (withId ("x"));
              l.moveTrack (8, 1);
          } },
        { "removed with their files",
          [&] (Library& l) {
              l.remove (juce::StringArray (s[1], s[4], "plain text"));
              // An identifier that was removed and comes back must be found at its new place at
              // the end.
              l.addTrack (withId (s[4]));
          } },
    };

    test::TempDataFolder data;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Library library;
        for (const auto& id : start)
            library.addTrack (withId (id));
        c.change (library);

        // Asks for the starting identifiers, even those a case took away, and for some that may
        // have come in. "nope" isn't in any case.
        auto asked = start;
        for (const auto& other : { idA, idB, juce::String ("x"), juce::String ("other text"), juce::String ("nope") })
            asked.push_back (other);
        // The const and the non-const look-up are separate calls, so both are checked.
        const Library& readOnly = library;
        for (const auto& id : asked)
        {
            // A plain search from the front is the reference: it finds the first of twins by
            // definition. Addresses are compared, so a look-up that returned an equal track at
            // another place would fail.
            const auto first =
                std::find_if (library.tracks().begin(), library.tracks().end(), [&] (const Track& t) { return t.id == id; });
            const Track* expected = first != library.tracks().end() ? &*first : nullptr;
            EXPECT_EQ (library.track (id), expected) << id;
            EXPECT_EQ (readOnly.track (id), expected) << id;
            // Text that isn't in the identifier form has no bits, so "plain text" and its like are
            // looked up by text alone.
            if (const auto bits = identifierBits (id))
            {
                EXPECT_EQ (library.track (*bits), expected) << id;
            }
        }
    }
}

// Every change of the list of mixes is followed, and so is an identifier edited in place.
TEST (Library, LookupOfMixesFollowsDirectChangesOfTheList)
{
    Library library;
    for (int i = 0; i < 20; ++i)
    {
        // The identifier is set after the mix is already in the list, so a look-up that notes
        // identifiers when a mix is added would miss it.
        library.addMix ({}).id = newIdentifier();
    }
    const auto first = library.mixes().front().id;
    EXPECT_EQ (library.mix (first), &library.mixes().front());
    EXPECT_EQ (library.mix ("nope"), nullptr);

    auto reversed = library.mixes();
    std::reverse (reversed.begin(), reversed.end());
    library.setMixes (std::move (reversed));
    EXPECT_EQ (library.mix (first), &library.mixes().back());
    // The mix is renamed through the pointer that the look-up returned, without any call that
    // tells the library.
    library.mix (library.mixes()[3].id)->id = idB;
    EXPECT_EQ (library.mix (idB), &library.mixes()[3]);
    const Library& readOnly = library;
    EXPECT_EQ (readOnly.mix (idB), &library.mixes()[3]);

    // Two identifiers swapped in place: each is found where it now is, the old place of
    // an identifier given up finds nothing.
    const auto last = library.mixes().front().id;
    // The name in between keeps the two identifiers apart: without it, both mixes would bear the
    // same one for a moment and the next look-up could return the wrong mix.
    library.mix (last)->id = "swapping";
    library.mix (first)->id = last;
    library.mix ("swapping")->id = first;
    EXPECT_EQ (library.mix (first), &library.mixes().front());
    EXPECT_EQ (library.mix (last), &library.mixes().back());
    const auto fresh = newIdentifier();
    library.mix (last)->id = fresh;
    EXPECT_EQ (library.mix (last), nullptr);
    EXPECT_EQ (library.mix (fresh), &library.mixes().back());

    library.addMix ({}).id = idA;
    EXPECT_EQ (library.mix (idA), &library.mixes().back());
    library.setMixes ({});
    EXPECT_EQ (library.mix (idA), nullptr);
}

TEST (Library, LookupByIdFindsEveryFormAndTheFirstOfEqualIds)
{
    test::TempDataFolder data;
    // Imported one by one, so the index takes each in as it comes and grows.
    juce::Array<juce::File> files;
    for (int i = 0; i < 40; ++i)
        files.add (data.file ("music/" + juce::String (i) + ".wav"));
    for (auto& f : files)
    {
        f.getParentDirectory().createDirectory();
        ASSERT_TRUE (f.create());
    }
    Library library;
    ASSERT_EQ (library.importFiles (files), 40);
    for (auto& t : library.tracks())
        ASSERT_EQ (library.track (t.id), &t);

    // Identifiers that are not random, texts of other forms, and repeats.
    library.setTracks ({});
    // The identifiers differ in a few digits only, which tests the index with values that are far
    // from random. Multiplying by 4096 puts three zeros after the hexadecimal number: 10 becomes
    // A000, filled up to 00000000A000.
    for (int i = 0; i < 300; ++i)
        library.addTrack (withId ("00000000-0000-4000-8000-"
                                  + juce::String::toHexString ((juce::int64) i * 4096).toUpperCase().paddedLeft ('0', 12)));
    // These take positions 300 to 303. The third is the first identifier of the run with a space
    // after it, and the last ends in a lower-case letter, so both come close to the proper form
    // without having it.
    for (const char* other : { "", "x", "00000000-0000-4000-8000-000000000000 ", "00000000-0000-4000-8000-00000000000a" })
        library.addTrack (withId (other));
    // Repeats at positions 304 and 305, of the tracks at 7 and 301.
    library.addTrack (library.tracks()[7]);
    library.addTrack (withId ("x"));
    // Stops before the two repeats, since looking up their identifiers leads to the earlier
    // tracks.
    for (size_t i = 0; i < 304; ++i)
        EXPECT_EQ (library.track (library.tracks()[i].id), &library.tracks()[i]) << library.tracks()[i].id;
    // A000 is 10 * 4096, so this is the track at position 10.
    EXPECT_EQ (library.track ("00000000-0000-4000-8000-00000000A000"), &library.tracks()[10]);
    EXPECT_EQ (library.track ("00000000-0000-4000-8000-00000000a000"), nullptr) << "identifiers are upper case";
    EXPECT_EQ (library.track ("00000000-0000-4000-8000-000000000001"), nullptr);
    EXPECT_EQ (library.track ("x"), &library.tracks()[301]);
}

TEST (Library, DataFolderIsResolvedOnceAndFollowsANewSetting)
{
    test::TempDataFolder outer;
    // The working folder belongs to the whole process, so it is noted here and put back before the
    // temporary folder goes away.
    const auto start = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (outer.folder.setAsCurrentWorkingDirectory());
    {
        // A relative setting names a folder in the working folder of the first use.
        test::ScopedEnv env ("OMBREX_DATA", "relative");
        const auto folder = Library::dataFolder();
        EXPECT_EQ (folder, outer.folder.getChildFile ("relative"));
        EXPECT_TRUE (folder.isDirectory());
        ASSERT_TRUE (outer.folder.getChildFile ("elsewhere").createDirectory());
        ASSERT_TRUE (outer.folder.getChildFile ("elsewhere").setAsCurrentWorkingDirectory());
        // The working folder has changed but the setting hasn't, so the first answer stands.
        // Otherwise a relative setting would split the library over two folders.
        EXPECT_EQ (Library::dataFolder(), folder);
    }
    start.setAsCurrentWorkingDirectory();
    // The inner setting ended with its block, so the temporary folder's own setting applies again.
    EXPECT_EQ (Library::dataFolder(), outer.folder);
    test::ScopedEnv other ("OMBREX_DATA", outer.folder.getChildFile ("second").getFullPathName());
    EXPECT_EQ (Library::dataFolder(), outer.folder.getChildFile ("second"));
    EXPECT_TRUE (Library::dataFolder().isDirectory());
}

TEST (Library, AudioExtensionsAndFileNames)
{
    // The ending of the last part of the path decides, in upper or lower case. The files don't
    // exist, so nothing is opened to find out. A file named just ".mp3" is accepted, and a file
    // inside a folder with an audio ending isn't.
    const std::pair<const char*, bool> names[] = {
        { "/m/song.MP3", true }, { "/m/a.flac", true },    { "/m/a.AIFF", true }, { "/m/a.alac", true },
        { "/m/a.ogg", true },    { "/m/song.mp4", false }, { "/m/song", false },  { "/m/archive.mp3/notes", false },
        { "/m/.mp3", true },
    };
    for (auto [path, accepted] : names)
        EXPECT_EQ (Library::isAudioFile (juce::File (path)), accepted) << path;

    test::TempDataFolder data;
    const auto music = data.folder.getChildFile ("music");
    struct Case
    {
        const char* file;
        const char* artist;
        const char* title;
    };
    // The name is split at the first " - ", with its spaces, and both parts are trimmed; later
    // separators stay in the title. Without a separator the whole name is the title and the artist
    // is unknown. A separator at the very start gives an empty artist instead.
    const Case cases[] = {
        { "Artist - Title - Remix.wav", "Artist", "Title - Remix" },
        { "Artist-Title.wav", "Unknown artist", "Artist-Title" },
        { " - Title.wav", "", "Title" },
        { "  Spaced  -  Out .wav", "Spaced", "Out" },
    };
    // The files hold a single letter, so there are no tags, and artist and title can come from
    // nowhere but the name.
    for (const auto& c : cases)
        touch (music.getChildFile (c.file));
    Library library;
    EXPECT_EQ (library.importFiles ({ music }), 4);
    for (const auto& c : cases)
    {
        auto* t = library.trackWithFile (music.getChildFile (c.file));
        ASSERT_NE (t, nullptr) << c.file;
        EXPECT_EQ (t->artist, c.artist) << c.file;
        EXPECT_EQ (t->title, c.title) << c.file;
    }
}

TEST (Library, ImportWalksFoldersOnceAndQueuesAnalyses)
{
    test::TempDataFolder data;
    const auto music = data.folder.getChildFile ("music");
    const auto a = touch (music.getChildFile ("a.MP3"));
    touch (music.getChildFile ("b.txt"));
    const auto c = touch (music.getChildFile ("sub/c.flac"));
    // Makes a folder whose name ends like an audio file. The walk must go into it and not take it
    // for a track.
    touch (music.getChildFile ("archive.mp3/notes"));

    Library library;
    // One of the files is given twice, by itself and through its folder, and another doesn't
    // exist. Two tracks are left: a.MP3 and sub/c.flac.
    juce::Array<juce::File> given { music, a, data.folder.getChildFile ("missing.wav") };
    EXPECT_EQ (library.importFiles (given), 2);
    ASSERT_EQ (library.tracks().size(), 2u);
    EXPECT_NE (library.trackWithFile (a), nullptr);
    EXPECT_NE (library.trackWithFile (c), nullptr);
    // Paths are compared with their case.
    EXPECT_EQ (library.trackWithFile (juce::File (c.getFullPathName().toUpperCase())), nullptr);
    for (auto& t : library.tracks())
    {
        EXPECT_TRUE (isIdentifier (t.id));
        EXPECT_EQ (t.analysis, AnalysisState::analysing);
        EXPECT_EQ (t.energy, 0.5);
        EXPECT_EQ (library.track (t.id), &t);
    }
    EXPECT_EQ (library.pendingAnalyses(), 2);
    library.flush();
    ASSERT_TRUE (libraryJson().existsAsFile());

    // Importing again adds nothing and writes nothing.
    const auto written = libraryJson().getLastModificationTime();
    // A date long past makes any later write visible, even one so soon that its time would equal
    // that of the last.
    libraryJson().setLastModificationTime (juce::Time (2000, 0, 1, 0, 0));
    EXPECT_EQ (library.importFiles ({ music }), 0);
    EXPECT_EQ (libraryJson().getLastModificationTime(), juce::Time (2000, 0, 1, 0, 0));
    juce::ignoreUnused (written);

    // A queued analysis is stored as pending and restarts on the next load.
    Library next;
    next.load();
    ASSERT_EQ (next.tracks().size(), 2u);
    EXPECT_EQ (next.tracks()[0].analysis, AnalysisState::pending);
}

TEST (Library, WaveformFilesTable)
{
    test::TempDataFolder data;
    // Builds a file as the reader expects it: eight bytes for the rate and four for the number of
    // points make a 12-byte header, followed by the given number of zero bytes.
    auto header = [] (double pps, int n, int extraBytes) {
        juce::MemoryOutputStream out;
        out.writeDouble (pps);
        out.writeInt (n);
        out.writeRepeatedByte (0, (size_t) extraBytes);
        return out.getMemoryBlock();
    };
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool exists;
        double pps;
        size_t points;
    };
    // A point takes 12 bytes, one float for each of three bands. So 100 points need 1200 bytes and
    // 1199 are one too few, while 30 bytes hold two points with six to spare. An unusable header,
    // rate or length gives the default rate of 50 and no points; a count of zero or less keeps the
    // rate from the file.
    const Case cases[] = {
        { "missing", {}, false, 50.0, 0 },
        { "short", juce::MemoryBlock (11, true), true, 50.0, 0 },
        { "count 0", header (25.0, 0, 0), true, 25.0, 0 },
        { "count says 100, file too short", header (50.0, 100, 1199), true, 50.0, 0 },
        { "exact", header (40.0, 100, 1200), true, 40.0, 100 },
        { "trailing bytes ignored", header (40.0, 2, 30), true, 40.0, 2 },
        { "negative count", header (40.0, -5, 100), true, 40.0, 0 },
        { "rate not a number", header (std::nan (""), 2, 24), true, 50.0, 0 },
        { "rate zero", header (0.0, 2, 24), true, 50.0, 0 },
    };
    Library library;
    for (const auto& c : cases)
    {
        // A new identifier for each case, because a waveform once read is answered from memory and
        // would hide the next file.
        const auto id = newIdentifier();
        if (c.exists)
            writeBytes (library.waveformFile (id), c.bytes.getData(), c.bytes.getSize());
        const auto& w = library.waveform (id);
        EXPECT_EQ (w.pointsPerSecond, c.pps) << c.what;
        EXPECT_EQ (w.size(), c.points) << c.what;
        EXPECT_EQ (w.mid.size(), c.points) << c.what;
        EXPECT_EQ (w.high.size(), c.points) << c.what;
    }

    // Written by the analysis, read once, then served from memory.
    Waveform w;
    w.pointsPerSecond = 50.0;
    w.low = { 0.1f, 0.2f };
    w.mid = { 0.3f, 0.4f };
    w.high = { 0.5f, 1.0f };
    ASSERT_TRUE (w.write (library.waveformFile (idA)));
    EXPECT_EQ (library.waveformFile (idA).getSize(), 12 + 24);
    EXPECT_EQ (library.waveform (idA).high, w.high);
    // With the file gone, the values compared next can come only from memory.
    library.waveformFile (idA).deleteFile();
    EXPECT_EQ (library.waveform (idA).low, w.low);
}

TEST (Library, ArtworkFilesTable)
{
    test::TempDataFolder data;
    const char jpegBytes[] = "\xff\xd8\xff\xe0 jpeg data";
    const char pngBytes[] = "\x89PNG\r\n\x1a\n png data";
    const juce::MemoryBlock jpeg (jpegBytes, sizeof (jpegBytes)), png (pngBytes, sizeof (pngBytes));

    EXPECT_EQ (Library::artworkFile (idA), juce::File());
    // Starts like a JPEG but is cut to eight bytes, which is too short to be taken.
    EXPECT_FALSE (Library::saveArtwork (idA, juce::MemoryBlock (jpegBytes, 8), true));
    EXPECT_FALSE (Library::saveArtwork (idA, juce::MemoryBlock ("GIF89a....", 10), true));
    EXPECT_FALSE (Library::saveArtwork ({}, jpeg, true));

    // The last argument says whether a cover that is already there may be replaced. With none
    // there, false still stores this one.
    ASSERT_TRUE (Library::saveArtwork (idA, jpeg, false));
    EXPECT_EQ (Library::artworkFile (idA).getFileName(), idA + ".jpg");
    EXPECT_FALSE (Library::saveArtwork (idA, png, false));
    EXPECT_EQ (Library::artworkFile (idA).getFileName(), idA + ".jpg");
    // Replacing changes the file's ending as well, so the old .jpg has to be deleted; otherwise
    // the track would have two covers.
    ASSERT_TRUE (Library::saveArtwork (idA, png, true));
    EXPECT_EQ (Library::artworkFile (idA).getFileName(), idA + ".png");
    EXPECT_FALSE (Library::dataFolder().getChildFile ("Artwork").getChildFile (idA + ".jpg").exists());
    juce::MemoryBlock stored;
    Library::artworkFile (idA).loadFileAsData (stored);
    EXPECT_EQ (stored, png);
}

TEST (Library, RemoveDropsTracksFilesAndCallsBack)
{
    test::TempDataFolder data;
    Library library;
    for (auto* id : { &idA, &idB })
    {
        library.addTrack (withId (*id));
    }
    Waveform w;
    w.low = w.mid = w.high = { 0.5f };
    w.write (library.waveformFile (idA));
    const char jpegBytes[] = "\xff\xd8\xff\xe0 jpeg data";
    Library::saveArtwork (idA, juce::MemoryBlock (jpegBytes, sizeof (jpegBytes)), true);
    // Reading the waveform here puts it in memory, which gives the check after the removal
    // something to find gone.
    EXPECT_EQ (library.waveform (idA).size(), 1u);

    juce::StringArray called;
    library.onTracksRemoved = [&] (const juce::StringArray& ids) { called = ids; };
    // One call has to clear the track, its waveform file, its cover and the waveform held in
    // memory, and tell the callback which track it was.
    library.remove ({ idA });
    EXPECT_EQ (library.track (idA), nullptr);
    ASSERT_NE (library.track (idB), nullptr);
    EXPECT_FALSE (library.waveformFile (idA).exists());
    EXPECT_EQ (Library::artworkFile (idA), juce::File());
    EXPECT_EQ (library.waveformInMemory (idA), nullptr);
    EXPECT_EQ (called, juce::StringArray (idA));

    library.flush();
    Library reread;
    reread.load();
    ASSERT_EQ (reread.tracks().size(), 1u);
    EXPECT_EQ (reread.tracks()[0].id, idB);
}

TEST (Library, NamedChangesAreListedUntilAPlainOneOrTheLogForgetsThem)
{
    test::TempDataFolder data;
    ombrex::Library library;
    // No value means that the changes can't be listed and a view must rebuild everything. An empty
    // list means that nothing changed.
    const auto none = std::optional<juce::StringArray>();
    const auto start = library.changeCount();

    library.tracksChanged (juce::StringArray ("A", "B"), false);
    const auto afterFirst = library.changeCount();
    library.tracksChanged (juce::StringArray ("B", "C"), false);
    // The two changes are joined in order and B, named by both, is listed once.
    EXPECT_EQ (library.tracksChangedSince (start), juce::StringArray ("A", "B", "C"));
    EXPECT_EQ (library.tracksChangedSince (afterFirst), juce::StringArray ("B", "C"));
    EXPECT_EQ (library.tracksChangedSince (library.changeCount()), juce::StringArray());

    // A plain broadcast or save may have touched anything: nothing to list across it.
    library.sendChangeMessage();
    const auto afterPlain = library.changeCount();
    EXPECT_EQ (library.tracksChangedSince (afterFirst), none);
    library.tracksChanged (juce::StringArray ("D"), false);
    EXPECT_EQ (library.tracksChangedSince (afterPlain), juce::StringArray ("D"));
    library.changed();
    EXPECT_EQ (library.tracksChangedSince (afterPlain), none);

    // Only the latest changes are kept; a view further behind rebuilds.
    const auto behind = library.changeCount();
    // Runs once more than the log is long, because of the <=, so the oldest of these changes has
    // dropped out and the list can't be complete.
    for (size_t i = 0; i <= ombrex::Library::changeLogLength; ++i)
        library.tracksChanged (juce::StringArray (juce::String ((int) i)), false);
    EXPECT_EQ (library.tracksChangedSince (behind), none);
    // The last turn of the loop named the track after the log length itself, and one step back
    // covers just that change.
    EXPECT_EQ (library.tracksChangedSince (library.changeCount() - 1),
               juce::StringArray (juce::String ((int) ombrex::Library::changeLogLength)));
    library.flush();
}

namespace
{
using test::WatchedLibrary;
}

// A writer that changed a track and forgot to tell the library left an edit that was never
// saved: every change goes through the library's edit, saved once and announced once.
TEST (Library, AnEditIsSavedOnceAndAnnouncedOnceNamingItsTracks)
{
    test::TempDataFolder data;
    const juce::String missing = "2D1B6E14-0C6A-4B4D-9C3E-5E7A0B1C2D3E";
    // One edit and its outcome: how many tracks it changes, how many writes follow, and which
    // tracks the announcement names.
    struct Case
    {
        const char* what;
        juce::StringArray ids;
        bool saveToo;
        std::function<void (Track&)> change;
        int changed;
        int writes;
        juce::StringArray announced;
    };
    // A field that isn't stored is edited without a save, so it is announced but not written.
    // Identifiers that match no track are skipped, and an edit that matches none makes neither a
    // write nor an announcement.
    const Case cases[] = {
        { "one field", { idA }, true, [] (Track& t) { t.rating = 4; }, 1, 1, { idA } },
        { "several fields of a track at once",
          { idB },
          true,
          [] (Track& t) {
              t.title = "Renamed";
              t.bpm = 126.0;
              t.firstBeat = 0.31;
              t.hotCues[2] = 12.5;
          },
          1,
          1,
          { idB } },
        { "two tracks in one edit", { idA, idB }, true, [] (Track& t) { t.comment = "both"; }, 2, 1, { idA, idB } },
        { "a field that is not stored", { idA }, false, [] (Track& t) { t.splitProgress = 0.5; }, 1, 0, { idA } },
        { "a track that is not there", { missing }, true, [] (Track& t) { t.rating = 1; }, 0, 0, {} },
        { "of two, the one that is there", { missing, idB }, true, [] (Track& t) { t.rating = 2; }, 1, 1, { idB } },
    };
    for (const auto& c : cases)
    {
        WatchedLibrary w;
        w.library.addTrack (withId (idA));
        w.library.addTrack (withId (idB));
        // Counting starts after the tracks are in, so that adding them isn't taken for part of the
        // edit.
        w.startCounting();

        int calls = 0;
        const auto counted = [&] (Track& t) {
            ++calls;
            c.change (t);
        };
        // A single identifier goes through edit, which answers yes or no, and the others through
        // editTracks, which answers with a number. Both are turned into a number for the check
        // below.
        const int changed = c.ids.size() == 1 ? (w.library.edit (c.ids[0], counted, c.saveToo) ? 1 : 0)
                                              : w.library.editTracks (c.ids, counted, c.saveToo);
        EXPECT_EQ (changed, c.changed) << c.what;
        EXPECT_EQ (calls, c.changed) << c.what << ": the change is called once for each track there";

        EXPECT_EQ (w.announcements(), c.announced.isEmpty() ? 0u : 1u) << c.what;
        if (! c.announced.isEmpty())
        {
            EXPECT_EQ (w.library.tracksChangedSince (w.seen), c.announced) << c.what << ": only these rows need updating";
        }
        // Listeners hear of a change later, through the message loop. When nothing is to be
        // announced the condition holds at once.
        EXPECT_TRUE (pumpUntil ([&] { return w.heard > 0 || c.announced.isEmpty(); })) << c.what;
        // Leaves time for a second, unwanted message to arrive before the number heard is checked.
        test::pumpMessages (20);
        EXPECT_EQ (w.heard, c.announced.isEmpty() ? 0 : 1) << c.what;

        EXPECT_EQ (w.writesAfterFlush(), c.writes) << c.what;
        // Compares what was written with the track in memory, so a field that the edit changed but
        // the file lost would show up.
        if (c.writes > 0)
            for (const auto& id : c.announced)
            {
                const auto written = w.written (id);
                ASSERT_TRUE (written.has_value()) << c.what;
                test::expectSameStoredFields (*written, *w.library.track (id));
            }
    }
}

TEST (Library, EditsKeepTheTrackIdentifier)
{
    test::TempDataFolder data;
    WatchedLibrary w;
    w.library.addTrack (withId (idA));
    w.library.addTrack (withId ("plain text"));
    w.startCounting();

    // The rest of the change stays; the identifier is put back, and the look-up still finds it.
    EXPECT_TRUE (w.library.edit (idA, [] (Track& t) {
        // If this stayed, the look-up and the mix entries that use the old identifier would lose
        // the track.
        t.id = idB;
        t.title = "Kept";
    }));
    ASSERT_NE (w.library.track (idA), nullptr);
    EXPECT_EQ (w.library.track (idA)->id, idA);
    EXPECT_EQ (w.library.track (idA)->title, "Kept");
    EXPECT_EQ (w.library.track (idB), nullptr);
    EXPECT_EQ (w.library.tracksChangedSince (w.seen), juce::StringArray (idA));

    // Returning true reports the track as changed. The guard on identifiers must hold on this path
    // too, for the proper form as well as for plain text.
    w.library.editEachTrack ([] (Track& t) {
        t.id = t.id + "-2";
        t.comment = "each";
        return true;
    });
    EXPECT_EQ (w.library.tracks()[0].id, idA);
    EXPECT_EQ (w.library.tracks()[1].id, "plain text");
    EXPECT_EQ (w.library.track ("plain text")->comment, "each");
    EXPECT_EQ (w.library.track ("plain text-2"), nullptr);
    // The edit and the pass over all tracks both asked for a save, and the two were joined into
    // one write.
    EXPECT_EQ (w.writesAfterFlush(), 1);
    ASSERT_TRUE (w.written (idA).has_value());
    EXPECT_EQ (w.written (idA)->comment, "each");
}

TEST (Library, EditingEachTrackSavesAndAnnouncesOnlyWhenSomethingChanged)
{
    test::TempDataFolder data;
    WatchedLibrary w;
    for (const auto& id : { idA, idB })
        w.library.addTrack (withId (id));
    w.startCounting();

    int visited = 0;
    // The number of visits is never below zero, so this counts each track and reports that none
    // changed.
    w.library.editEachTrack ([&] (Track&) { return ++visited < 0; });
    EXPECT_EQ (visited, 2);
    EXPECT_EQ (w.announcements(), 0u);
    EXPECT_EQ (w.writesAfterFlush(), 0);

    // One track changed: one write and one announcement, which may have touched any row.
    w.library.editEachTrack ([] (Track& t) {
        // Tracks that report no change don't stop the pass or hold back the save for the one that
        // did change.
        if (t.id != idB)
            return false;
        t.stemCount = 0;
        t.stemStatus = StemStatus::failed;
        return true;
    });
    EXPECT_EQ (w.announcements(), 1u);
    // editEachTrack doesn't name the tracks it changed, so the list has no value and a view has to
    // update all its rows.
    EXPECT_EQ (w.library.tracksChangedSince (w.seen), std::optional<juce::StringArray>());
    EXPECT_TRUE (pumpUntil ([&] { return w.heard == 1; }));
    EXPECT_EQ (w.writesAfterFlush(), 1);
    ASSERT_TRUE (w.written (idB).has_value());
    EXPECT_EQ (w.written (idB)->stemStatus, StemStatus::failed);
}
