/*
 * Exercises DownloadsWatcher poll by poll: the tests write files into a temporary folder and call
 * timerCallback themselves, so settling is counted in calls and not in elapsed time. start() takes
 * the names already in the folder as known; a file that turns up later is first pending and goes
 * into the library once two polls in a row see the same size. The Watched fixture ties the data
 * folder, library and watcher together, and a test must call start() before it polls. The last
 * test instead builds whole AppState objects to check how the stored settings choose the folder
 * and switch watching on.
 */
#include "library/DownloadsWatcher.h"
#include "app_state/AppState.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace ombrex;

namespace
{
/** The bytes of a short real WAV file. */
juce::MemoryBlock wavBytes()
{
    juce::MemoryBlock block;
    {
        // The inner scope destroys the writer before the block is returned. Its destructor
        // completes the WAV header and closes the stream, which trims the block to the bytes
        // really written.
        juce::AudioBuffer<float> buffer (1, 8820);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, 0.3f * (float) std::sin (i * 0.05));
        juce::WavAudioFormat wav;
        auto* stream = new juce::MemoryOutputStream (block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, 44100.0, 1, 16, {}, 0));
        // A writer that was created owns the stream and deletes it; only when creation fails does
        // the stream still belong to this function.
        if (writer == nullptr)
            delete stream;
        else
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    return block;
}

// Replaces the whole content of a file, creating missing parent folders, which lets a test name a
// nested path such as "inner/nested.wav". A failed ASSERT leaves only this helper, not the test
// that called it.
void write (const juce::File& f, const void* data, size_t size)
{
    f.getParentDirectory().createDirectory();
    if (size == 0) // replaceWithData deletes the file for no bytes
    {
        // create() leaves an existing file's content alone, so the old file has to go first for
        // the result to have zero bytes.
        f.deleteFile();
        ASSERT_TRUE (f.create().wasOk());
        return;
    }
    ASSERT_TRUE (f.replaceWithData (data, size)) << f.getFullPathName();
}

void write (const juce::File& f, const juce::MemoryBlock& bytes)
{
    write (f, bytes.getData(), bytes.getSize());
}

/** A library in a fresh data folder, and a watcher on a folder inside it. */
struct Watched
{
    // Member order matters: the data folder must exist before the library and the folder path are
    // built on it, and the watcher, which refers to the library, is destroyed before it.
    test::TempDataFolder data;
    Library library;
    juce::File folder = data.folder.getChildFile ("Downloads");
    DownloadsWatcher watcher { library };
    juce::MemoryBlock wav = wavBytes();

    // Sets the folder without starting, so that a test can still place files that start() will
    // take as old.
    Watched()
    {
        folder.createDirectory();
        watcher.setFolder (folder);
    }

    const Track* track (const juce::String& name) { return library.trackWithFile (folder.getChildFile (name)); }

    /** Polls until the name is imported; how many polls that took, or -1 when it never was. */
    int pollsUntilImported (const juce::String& name, int limit)
    {
        // Counting starts at 1, so an ordinary finished file, measured on one poll and confirmed
        // on the next, gives 2.
        for (int i = 1; i <= limit; ++i)
        {
            watcher.timerCallback();
            if (track (name) != nullptr)
                return i;
        }
        return -1;
    }
};
}

TEST (DownloadsWatcher, NewFinishedFileIsImportedOnTheSecondPollAndOldFilesStay)
{
    Watched w;
    // Written before start(), which makes its name known and keeps it out of every later poll.
    write (w.folder.getChildFile ("Old - Tune.wav"), w.wav);
    w.watcher.start();
    EXPECT_TRUE (w.watcher.isWatching());
    EXPECT_EQ (w.watcher.knownNames().count ("Old - Tune.wav"), 1u);

    write (w.folder.getChildFile ("DJ - New.wav"), w.wav);
    w.watcher.timerCallback(); // first measured
    EXPECT_EQ (w.watcher.pendingFiles().size(), 1u);
    EXPECT_TRUE (w.library.tracks().empty());
    w.watcher.timerCallback(); // same size: stable
    ASSERT_EQ (w.library.tracks().size(), 1u);
    const auto* t = w.track ("DJ - New.wav");
    ASSERT_NE (t, nullptr);
    EXPECT_EQ (t->sourceURL, w.folder.getChildFile ("DJ - New.wav").getFullPathName());
    // The list of recent imports holds track titles, not file names: "DJ - New.wav" appears as
    // "New".
    EXPECT_EQ (w.watcher.recent(), juce::StringArray ("New"));
    EXPECT_TRUE (w.watcher.pendingFiles().empty());
    // Saves the library now, so that library.json can be read back from disk.
    w.library.flush();
    EXPECT_TRUE (w.data.file ("library.json").loadFileAsString().contains ("sourceURL"));

    // An old file that is changed later is still never imported.
    write (w.folder.getChildFile ("Old - Tune.wav"), w.wav.getData(), w.wav.getSize() / 2);
    // Three polls are one more than a new file needs, so an import would have shown by now.
    for (int i = 0; i < 3; ++i)
        w.watcher.timerCallback();
    EXPECT_EQ (w.library.tracks().size(), 1u);
}

TEST (DownloadsWatcher, GrowingFileIsImportedOnlyOnceItsSizeSettles)
{
    Watched w;
    w.watcher.start();
    const auto file = w.folder.getChildFile ("growing.wav");
    const auto* bytes = static_cast<const char*> (w.wav.getData());
    const size_t step = w.wav.getSize() / 8;

    // Eight polls, each seeing more bytes than the one before.
    for (size_t written = step; written < w.wav.getSize(); written += step)
    {
        // Each poll finds a size different from the last one, so the file never counts as settled.
        write (file, bytes, written);
        w.watcher.timerCallback();
        EXPECT_TRUE (w.library.tracks().empty()) << written;
    }
    // The loop stops below the full size, so this write is one more change and two further polls
    // are needed.
    write (file, w.wav);
    w.watcher.timerCallback(); // the final size, first seen
    EXPECT_TRUE (w.library.tracks().empty());
    w.watcher.timerCallback();
    ASSERT_NE (w.track ("growing.wav"), nullptr);

    // Imported once: later polls and a rewrite of the same name add nothing.
    w.library.remove (juce::StringArray (w.library.tracks()[0].id));
    // The track is gone from the library, but the watcher still knows the name, so neither the
    // removal nor the new size makes it a candidate again.
    write (file, w.wav.getData(), w.wav.getSize() / 2);
    for (int i = 0; i < 3; ++i)
        w.watcher.timerCallback();
    EXPECT_TRUE (w.library.tracks().empty());
    EXPECT_EQ (w.watcher.recent().size(), 1);
}

TEST (DownloadsWatcher, EmptyFileWaitsFortyPolls)
{
    Watched w;
    w.watcher.start();
    write (w.folder.getChildFile ("empty.mp3"), "", 0);
    // The library takes the empty file; its analysis fails later, which is the library's business.
    EXPECT_EQ (w.pollsUntilImported ("empty.mp3", 60), DownloadsWatcher::maxTicks);
}

TEST (DownloadsWatcher, IgnoresHiddenNonAudioAndNestedFiles)
{
    Watched w;
    w.watcher.start();
    write (w.folder.getChildFile (".hidden.wav"), w.wav);
    write (w.folder.getChildFile ("song.wav.crdownload"), w.wav);
    write (w.folder.getChildFile ("inner/nested.wav"), w.wav);
    for (int i = 0; i < 3; ++i)
        w.watcher.timerCallback();
    EXPECT_TRUE (w.watcher.pendingFiles().empty());
    EXPECT_TRUE (w.library.tracks().empty());

    // The finished download under its final name is new.
    ASSERT_TRUE (w.folder.getChildFile ("song.wav.crdownload").moveFileTo (w.folder.getChildFile ("song.wav")));
    // The complete bytes lay there under the other name for three polls, yet counting starts
    // afresh with the final name: measured once, then confirmed.
    EXPECT_EQ (w.pollsUntilImported ("song.wav", 5), 2);
}

TEST (DownloadsWatcher, PendingFileDeletedBeforeItSettlesIsDropped)
{
    Watched w;
    w.watcher.start();
    const auto file = w.folder.getChildFile ("x.wav");
    write (file, w.wav);
    w.watcher.timerCallback();
    ASSERT_EQ (w.watcher.pendingFiles().count ("x.wav"), 1u);
    file.deleteFile();
    w.watcher.timerCallback();
    EXPECT_TRUE (w.watcher.pendingFiles().empty());
    // Dropping the file must also forget its name, or a second download under that name would be
    // ignored as already known.
    EXPECT_EQ (w.watcher.knownNames().count ("x.wav"), 0u);

    write (file, w.wav);
    EXPECT_EQ (w.pollsUntilImported ("x.wav", 5), 2);
}

TEST (DownloadsWatcher, FileAlreadyInTheLibraryGoesToRecentAndGetsItsSource)
{
    Watched w;
    w.watcher.start();
    const auto file = w.folder.getChildFile ("Known - Track.wav");
    write (file, w.wav);
    ASSERT_EQ (w.library.importFiles ({ file }), 1);
    // A title that differs from the file name shows below that the recent list takes it from the
    // existing track.
    w.library.edit (w.library.tracks()[0].id, [&] (ombrex::Track& t) { t.title = "Renamed"; });

    w.watcher.timerCallback();
    w.watcher.timerCallback();
    EXPECT_EQ (w.library.tracks().size(), 1u);
    // The import adds no second track here, but the watcher still fills in where the existing one
    // came from.
    EXPECT_EQ (w.library.tracks()[0].sourceURL, file.getFullPathName());
    EXPECT_EQ (w.watcher.recent(), juce::StringArray ("Renamed"));
}

TEST (DownloadsWatcher, StartForgetsPendingFilesAndStopKeepsWhatItKnows)
{
    Watched w;
    // Counts change messages. A ChangeBroadcaster delivers them asynchronously, so the count can
    // rise only once the message loop runs.
    struct Counter : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } changes;
    w.watcher.addChangeListener (&changes);

    w.watcher.start();
    write (w.folder.getChildFile ("half.wav"), w.wav.getData(), 100);
    w.watcher.timerCallback();
    ASSERT_EQ (w.watcher.pendingFiles().size(), 1u);

    // A restart makes everything there known: the file being written is never imported.
    w.watcher.start();
    EXPECT_TRUE (w.watcher.pendingFiles().empty());
    // The size changes after the restart, which would matter for a pending file but not for a
    // known name.
    write (w.folder.getChildFile ("half.wav"), w.wav);
    for (int i = 0; i < 3; ++i)
        w.watcher.timerCallback();
    EXPECT_TRUE (w.library.tracks().empty());

    w.watcher.stop();
    EXPECT_FALSE (w.watcher.isWatching());
    EXPECT_EQ (w.watcher.knownNames().count ("half.wav"), 1u);

    // A folder that does not exist gives no watching.
    w.watcher.setFolder (w.data.folder.getChildFile ("nowhere"));
    w.watcher.start();
    EXPECT_FALSE (w.watcher.isWatching());
    EXPECT_TRUE (w.watcher.audioFiles().isEmpty());

    // Leaves as soon as one message has arrived; the bound keeps the test from hanging if none
    // does.
    for (int i = 0; i < 3000 && changes.count == 0; ++i)
        test::pumpMessages (10);
    EXPECT_GT (changes.count, 0);
    // The listener is declared after the fixture and so destroyed before it; the watcher must not
    // keep a pointer to it.
    w.watcher.removeChangeListener (&changes);
}

TEST (DownloadsWatcher, ApplicationStateCreatesItFromTheSettings)
{
    test::TempDataFolder data;
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto watched = data.folder.getChildFile ("Incoming");
    ASSERT_TRUE (watched.createDirectory());

    struct Case
    {
        juce::String path;
        bool enabled;
        juce::File folder;
        bool watching;
    };
    // An unset path and the relative "Music" both fall back to Downloads in the home folder, while
    // "~/" is expanded. The last two cases are enabled, but only the folder that exists is
    // watched.
    const std::vector<Case> cases = {
        { {}, false, home.getChildFile ("Downloads"), false },
        { "Music", false, home.getChildFile ("Downloads"), false },
        { "~/Elsewhere", false, home.getChildFile ("Elsewhere"), false },
        { watched.getFullPathName(), true, watched, true },
        { data.folder.getChildFile ("missing").getFullPathName(), true, data.folder.getChildFile ("missing"), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        {
            // This scope ends before the AppState is created, so the values are on disk and the
            // settings object is gone when the state reads the same file.
            juce::PropertiesFile settings (data.file ("settings.xml"), AppState::settingsOptions());
            settings.setValue ("watchFolderPath", c.path);
            settings.setValue ("watchFolderEnabled", c.enabled);
            ASSERT_TRUE (settings.saveIfNeeded());
        }
        AppState state;
        auto* watcher = state.downloads();
        ASSERT_NE (watcher, nullptr);
        // A second call must return the same watcher, not create another.
        EXPECT_EQ (watcher, state.downloads());
        EXPECT_EQ (watcher->folder(), c.folder);
        EXPECT_EQ (watcher->isWatching(), c.watching);
    }
}
