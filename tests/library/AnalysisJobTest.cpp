/*
 * Runs the library's track analysis from end to end on audio made for each test. A test writes a
 * file into a temporary folder, adds tracks that point at it, starts analyses and pumps the
 * message loop until none is pending. It then checks the fields the job put into the track and the
 * waveform file it wrote. The wait has to come before results are read, because the pending count
 * only falls while messages are pumped. The start-up check is tested with them, since it depends
 * on both the track's state and that file.
 */
#include "analysis/AnalysisFixtures.h"
#include "analysis/AnalysisJob.h"
#include "library/LibraryAnalysis.h"
#include "library/Library.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <functional>

using namespace ombrex;

namespace
{
/// A library in a fresh data folder with helpers to add tracks and wait for their analyses.
struct AnalysisFixture : ::testing::Test
{
    // Declared before the library, so the folder is there when the library is built and outlives
    // it on destruction.
    test::TempDataFolder data;
    std::unique_ptr<Library> library = std::make_unique<Library>();

    /// Adds a track of the file, with what `set` gives it.
    void add (const juce::String& id, const juce::File& file, const std::function<void (Track&)>& set = {})
    {
        // The defaults are filled in first and `set` runs last, so a test can override any of
        // them. "Unknown artist" matters: it is the placeholder that a file's artist tag may
        // replace.
        Track t;
        t.id = id;
        t.path = file.getFullPathName();
        t.title = file.getFileNameWithoutExtension();
        t.artist = "Unknown artist";
        if (set)
            set (t);
        library->addTrack (t);
    }

    /// Pumps the message loop until no analysis is pending (at most 60 s).
    bool waitForAnalyses()
    {
        // 3000 rounds of 20 ms make up the 60 s. The count is tested before each round, so a
        // finished analysis ends the wait early.
        for (int i = 0; i < 3000 && library->pendingAnalyses() > 0; ++i)
            test::pumpMessages (20);
        // Reads the count once more, so a timeout returns false and the caller's ASSERT_TRUE stops
        // the test before it looks at half-finished tracks.
        return library->pendingAnalyses() == 0;
    }

    juce::File waveformFile (const juce::String& id) const { return library->waveformFile (id); }
};

const juce::String idA = "0A1B2C3D-0000-4000-8000-000000000001";
const juce::String idB = "0A1B2C3D-0000-4000-8000-000000000002";
}

TEST_F (AnalysisFixture, DrumTrackEndsDoneWithGridKeyEnergyCuesAndWaveformFile)
{
    const auto seconds = 30.0;
    // The fractional tempo shows that the result is not rounded to a whole number: 124 would be
    // 0.37 off, well outside the 0.06 allowed below.
    auto audio = fixtures::drumPattern (fixtures::beatTimes (0.2, seconds, [] (int) { return 124.37; }), seconds);
    // As MIDI notes these are A minor, D minor, E major and A minor again, a cadence that settles
    // on A minor. That is where the expected key comes from.
    const auto chords = fixtures::chordProgression ({ { 57, 60, 64 }, { 62, 65, 69 }, { 64, 68, 71 }, { 57, 60, 64 } }, 2.0, 4);
    // Stops at the shorter of the two buffers, so neither is read past its end.
    for (size_t i = 0; i < audio.size() && i < chords.size(); ++i)
        audio[i] += chords[i];
    const auto file = data.file ("drums.wav");
    ASSERT_TRUE (fixtures::writeMonoWav (file, audio));
    add (idA, file);

    library->startAnalysis (idA);
    // Checked before any message is pumped: startAnalysis itself has to set the state and raise
    // the count, not the job later on.
    EXPECT_EQ (library->track (idA)->analysis, AnalysisState::analysing);
    EXPECT_EQ (library->pendingAnalyses(), 1);
    ASSERT_TRUE (waitForAnalyses());

    const auto& t = *library->track (idA);
    EXPECT_EQ (t.analysis, AnalysisState::done);
    EXPECT_NEAR (t.duration, seconds, 1e-3);
    ASSERT_TRUE (t.bpm.has_value());
    EXPECT_NEAR (*t.bpm, 124.37, 0.06);
    ASSERT_TRUE (t.detectedFirstBeat.has_value());
    // Without an imported grid, the detected beat becomes the track's first beat unchanged, so the
    // two must be equal and not just close.
    EXPECT_DOUBLE_EQ (*t.detectedFirstBeat, t.firstBeat);
    // 8A is A minor in Camelot notation.
    EXPECT_EQ (t.keyText, "8A");
    EXPECT_GT (t.energy, 0.3);
    EXPECT_LE (t.energy, 1.0);
    // The test never calls setAutoCues, so this cue also relies on auto cues being on by default.
    ASSERT_TRUE (t.hotCues[0].has_value());
    EXPECT_EQ (t.hotCueNames[0], "Start");
    EXPECT_DOUBLE_EQ (*t.hotCues[0], t.firstBeat);

    // The waveform file: 50.0 as a little-endian double, the point count, then three float bands.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (waveformFile (idA).loadFileAsData (bytes));
    // One point covers 882 samples, which is 44100 / 50. The 30 s here give 1323000 / 882 = 1500
    // points.
    const auto points = (int) (audio.size() / 882);
    // The header takes 8 bytes for the double and 4 for the count; each point takes three 4-byte
    // floats. 1500 points make 12 + 18000 = 18012 bytes.
    ASSERT_EQ (bytes.getSize(), (size_t) (12 + 12 * points));
    // `false` means the stream reads straight from `bytes` without a copy, so the block has to
    // outlive it.
    juce::MemoryInputStream in (bytes, false);
    EXPECT_EQ (in.readDouble(), 50.0);
    EXPECT_EQ (in.readInt(), points);
    const auto* raw = static_cast<const juce::uint8*> (bytes.getData());
    // Byte 8 is the first one after the double. 1500 is 0x05DC, so it must be 0xDC; big-endian
    // order would put 0 there.
    EXPECT_EQ (raw[8], (juce::uint8) (points & 0xff)) << "little-endian count";
    const auto w = Waveform::read (waveformFile (idA));
    ASSERT_EQ (w.low.size(), (size_t) points);
    // The highest value over all three bands together is exactly 1. A single band may peak lower.
    EXPECT_EQ (std::max ({ *std::max_element (w.low.begin(), w.low.end()), *std::max_element (w.mid.begin(), w.mid.end()),
                           *std::max_element (w.high.begin(), w.high.end()) }),
               1.0f);
    EXPECT_FALSE (LibraryAnalysis::needsAnalysisAtStart (*library, t));
}

TEST_F (AnalysisFixture, ImportedGridHotCuesAndTheAutoCueSwitch)
{
    const auto file = data.file ("clicks.wav");
    ASSERT_TRUE (fixtures::writeMonoWav (file, fixtures::clickTrack (128.0, 0.1, 20.0)));

    // The imported tempo is deliberately far from the file's 128, so an analysis that overwrote
    // the grid would be noticed.
    add (idA, file, [] (Track& imported) {
        imported.importedGrid = true;
        imported.bpm = 100.0;
        imported.firstBeat = 0.5;
        imported.gridAnchors = { { 16.0, 10.0 } };
    });
    // The cue sits in slot 5 and slot 0 stays free: a cue in another slot is enough to hold back
    // the automatic one.
    add (idB, file, [] (Track& cued) { cued.hotCues[5] = 3.0; });
    const juce::String idC = "0A1B2C3D-0000-4000-8000-000000000003";
    // Added now but analysed only after the switch is off. It has no imported grid and no cue, so
    // nothing but the switch can explain a missing cue.
    add (idC, file);

    library->setAutoCues (true);
    library->startAnalysis (idA);
    library->startAnalysis (idB);
    ASSERT_TRUE (waitForAnalyses());

    const auto* a = library->track (idA);
    EXPECT_EQ (a->bpm, 100.0);
    EXPECT_EQ (a->firstBeat, 0.5);
    EXPECT_EQ (a->gridAnchors.size(), 1u);
    ASSERT_TRUE (a->detectedFirstBeat.has_value());
    // One beat at 128 BPM lasts 0.469 s. The imported first beat of 0.5 lies beyond that, so it
    // cannot pass for the detected one.
    EXPECT_LT (*a->detectedFirstBeat, 60.0 / 128.0);
    EXPECT_FALSE (std::any_of (a->hotCues.begin(), a->hotCues.end(), [] (auto& c) { return c.has_value(); })) << "imported grid";

    const auto* b = library->track (idB);
    // value_or turns a missing tempo into a failed comparison instead of a read from an empty
    // optional.
    EXPECT_NEAR (b->bpm.value_or (0), 128.0, 0.06);
    EXPECT_FALSE (b->hotCues[0].has_value()) << "a hot cue was already set";
    EXPECT_EQ (b->hotCues[5], 3.0);

    library->setAutoCues (false);
    library->startAnalysis (idC);
    ASSERT_TRUE (waitForAnalyses());
    EXPECT_FALSE (library->track (idC)->hotCues[0].has_value()) << "switch off";
    EXPECT_EQ (library->track (idC)->analysis, AnalysisState::done);
}

TEST_F (AnalysisFixture, FilesThatDoNotDecodeEndFailedAndKeepWhatTheTrackHad)
{
    const auto junk = data.file ("junk.m4a");
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    juce::Random random (3);
    juce::MemoryBlock bytes (50000);
    for (size_t i = 0; i < bytes.getSize(); ++i)
        bytes[i] = (char) random.nextInt (256);
    junk.replaceWithData (bytes.getData(), bytes.getSize());

    // Looks like a track with an earlier successful analysis, so the test can tell whether a
    // failed run wipes its values.
    add (idA, junk, [] (Track& t) {
        t.bpm = 122.0;
        t.keyText = "5A";
        t.energy = 0.7;
        t.analysis = AnalysisState::done;
    });
    // No file is written at this path, so a missing file is covered as well as an undecodable one.
    add (idB, data.file ("missing.mp3"));

    library->startAnalysis (idA);
    library->startAnalysis (idB);
    ASSERT_TRUE (waitForAnalyses());
    const auto* a = library->track (idA);
    EXPECT_EQ (a->analysis, AnalysisState::failed);
    EXPECT_EQ (a->bpm, 122.0);
    EXPECT_EQ (a->keyText, "5A");
    EXPECT_EQ (a->energy, 0.7);
    EXPECT_FALSE (waveformFile (idA).exists());
    EXPECT_EQ (library->track (idB)->analysis, AnalysisState::failed);
    // There is no waveform file here either, which would call for analysis if the state were done.
    // The failed state takes precedence.
    EXPECT_FALSE (LibraryAnalysis::needsAnalysisAtStart (*library, *a)) << "failed tracks are not retried at start";
}

TEST_F (AnalysisFixture, SilenceAndVeryShortFiles)
{
    const auto silence = data.file ("silence.wav");
    // 3 s at 44100 Hz are 132300 samples, which give the 150 points expected below.
    ASSERT_TRUE (fixtures::writeMonoWav (silence, std::vector<float> (3 * 44100, 0.0f)));
    const auto blip = data.file ("blip.wav");
    ASSERT_TRUE (fixtures::writeMonoWav (blip, fixtures::clickTrack (120.0, 0.0, 0.2)));
    add (idA, silence);
    // Starts with a tempo and a first beat, so the checks can show that a successful analysis
    // replaces old values even when it finds none.
    add (idB, blip, [] (Track& b) {
        b.bpm = 90.0;
        b.firstBeat = 0.3;
    });

    library->startAnalysis (idA);
    library->startAnalysis (idB);
    ASSERT_TRUE (waitForAnalyses());

    const auto* a = library->track (idA);
    EXPECT_EQ (a->analysis, AnalysisState::done);
    // Silence of this length still gets a tempo and counts as done, while the key stays empty and
    // the energy zero.
    EXPECT_EQ (a->bpm, 77.0);
    EXPECT_EQ (a->firstBeat, 0.0);
    EXPECT_EQ (a->keyText, "");
    EXPECT_EQ (a->energy, 0.0);
    const auto w = Waveform::read (waveformFile (idA));
    EXPECT_EQ (w.low.size(), 150u);
    // A silent file has a peak of zero, so scaling must not divide by it: a NaN would fail this
    // comparison.
    EXPECT_TRUE (std::all_of (w.high.begin(), w.high.end(), [] (float v) { return v == 0.0f; }));

    const auto* s = library->track (idB);
    EXPECT_EQ (s->analysis, AnalysisState::done);
    // The old 90 BPM is cleared, unlike after a failed decode, where the track keeps what it had.
    EXPECT_FALSE (s->bpm.has_value()) << "too short for a tempo";
    EXPECT_EQ (s->firstBeat, 0.0);
    EXPECT_FALSE (s->detectedFirstBeat.has_value());
    // 0.2 s are 8820 samples, or 10 points, so the file has 132 bytes.
    EXPECT_EQ (waveformFile (idB).getSize(), 12 + 12 * 10);
}

TEST_F (AnalysisFixture, TwoJobsForOneTrackShareNoTemporaryFile)
{
    const auto file = data.file ("clicks.wav");
    ASSERT_TRUE (fixtures::writeMonoWav (file, fixtures::clickTrack (126.0, 0.0, 12.0)));
    add (idA, file);
    // Repeated starts are not merged: each call adds a job, and all six write the same waveform
    // file.
    for (int i = 0; i < 6; ++i)
        library->startAnalysis (idA);
    EXPECT_EQ (library->pendingAnalyses(), 6);
    ASSERT_TRUE (waitForAnalyses());

    EXPECT_EQ (library->track (idA)->analysis, AnalysisState::done);
    const auto folder = waveformFile (idA).getParentDirectory();
    // The pattern matches any name and hidden files are not excluded, so a leftover temporary file
    // would be counted.
    const auto files = folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no);
    ASSERT_EQ (files.size(), 1) << "no temporary file is left behind";
    EXPECT_EQ (files[0], waveformFile (idA));
    // 12 s at 50 points a second are 600 points, so 7212 bytes. Another size would mean a partial
    // or mixed write.
    EXPECT_EQ (files[0].getSize(), 12 + 12 * (12 * 50));
}

TEST_F (AnalysisFixture, UnwritableWaveformFileIsAnalysedAgainAtTheNextStart)
{
    const auto file = data.file ("clicks.wav");
    ASSERT_TRUE (fixtures::writeMonoWav (file, fixtures::clickTrack (126.0, 0.0, 5.0)));
    add (idA, file);
    // A plain file where the "Waveforms" folder should be: the waveform cannot be written.
    const auto folder = waveformFile (idA).getParentDirectory();
    folder.replaceWithText ("in the way");

    library->startAnalysis (idA);
    ASSERT_TRUE (waitForAnalyses());
    // A reference to the library's own track, so the last check sees the state after the second
    // run. No track may be added or removed in between.
    const auto& t = *library->track (idA);
    EXPECT_EQ (t.analysis, AnalysisState::done) << "the analysis itself succeeded";
    EXPECT_TRUE (LibraryAnalysis::needsAnalysisAtStart (*library, t));

    // Removes the obstacle without creating the folder; the next job has to make it before it can
    // write.
    folder.deleteFile();
    library->startAnalysis (idA);
    ASSERT_TRUE (waitForAnalyses());
    EXPECT_FALSE (LibraryAnalysis::needsAnalysisAtStart (*library, t));
}

TEST_F (AnalysisFixture, NeedsAnalysisAtStartTable)
{
    add (idA, data.file ("x.wav"));
    auto t = *library->track (idA); // a copy whose state each row sets
    const auto wf = waveformFile (idA);
    // No analysis runs in this test, so the folder has to be made before the rows put files in it.
    wf.getParentDirectory().createDirectory();
    // Writes a header that promises `points` but only the data for `actualPoints`. With 100 and 99
    // the file has 1200 bytes where 1212 are due, so it counts as cut short.
    auto writeBytes = [&] (int points, int actualPoints) {
        juce::MemoryOutputStream out;
        out.writeDouble (50.0);
        out.writeInt (points);
        for (int i = 0; i < actualPoints * 3; ++i)
            out.writeFloat (0.5f);
        wf.replaceWithData (out.getData(), out.getDataSize());
    };

    struct Row
    {
        const char* what;
        AnalysisState state;
        // The lambdas capture locals by reference, which works because the rows are used up within
        // this test.
        std::function<void()> prepare;
        bool expected;
    };
    // Each row deletes or rewrites the file itself, so the rows do not depend on their order. The
    // 11-byte row is one byte short of a header, while a bare header with zero points is a whole
    // file.
    const Row rows[] = {
        { "pending", AnalysisState::pending, [&] { wf.deleteFile(); }, true },
        { "analysing when last saved", AnalysisState::analysing, [&] { wf.deleteFile(); }, true },
        { "done, file missing", AnalysisState::done, [&] { wf.deleteFile(); }, true },
        { "done, 11 bytes", AnalysisState::done, [&] { wf.replaceWithText ("12345678901"); }, true },
        { "done, cut short", AnalysisState::done, [&] { writeBytes (100, 99); }, true },
        { "done, whole", AnalysisState::done, [&] { writeBytes (100, 100); }, false },
        { "done, no points (a very short track)", AnalysisState::done, [&] { writeBytes (0, 0); }, false },
        { "failed, no file", AnalysisState::failed, [&] { wf.deleteFile(); }, false },
    };
    for (const auto& row : rows)
    {
        // Has to run before the check, which looks at the file on disk as well as the state.
        row.prepare();
        t.analysis = row.state;
        EXPECT_EQ (LibraryAnalysis::needsAnalysisAtStart (*library, t), row.expected) << row.what;
    }

    // An identifier that could leave the folder gets no waveform file at all.
    EXPECT_EQ (waveformFile ("../../etc/passwd"), juce::File());
}

TEST_F (AnalysisFixture, RemovedTracksAndADestroyedLibraryDropTheirResults)
{
    const auto file = data.file ("clicks.wav");
    ASSERT_TRUE (fixtures::writeMonoWav (file, fixtures::clickTrack (126.0, 0.0, 8.0)));
    add (idA, file);
    add (idB, file);
    library->startAnalysis (idA);
    library->startAnalysis (idB);
    // idA was added first, so it is at index 0.
    library->eraseTracks (0, 1); // idA removed while it runs
    // The job of the removed track must still bring the pending count down, or this wait would
    // time out.
    ASSERT_TRUE (waitForAnalyses());
    EXPECT_EQ (library->track (idB)->analysis, AnalysisState::done);

    library->startAnalysis (idB);
    library.reset(); // waits for the running job; its hand-back must do nothing
    // Delivers whatever the job posted before the library went away. A hand-back that still used
    // the library would do its damage here, so getting past this call is the whole test.
    test::pumpMessages (200);
    SUCCEED();
}

TEST_F (AnalysisFixture, TagsFillTheTrackByTheRules)
{
    const auto wav = data.file ("src.wav");
    ASSERT_TRUE (fixtures::writeMonoWav (wav, fixtures::clickTrack (120.0, 0.0, 4.0)));
    const auto mp3 = data.file ("tagged.mp3");
    ASSERT_TRUE (test::runFFmpeg ({ "-i", wav.getFullPathName(), "-c:a", "libmp3lame", "-metadata", "title=Tag Title",
                                    "-metadata", "artist=Tag Artist", "-metadata", "genre=Tag Genre", "-metadata",
                                    "album=Tag Album", mp3.getFullPathName() }));
    // Keeps the placeholder artist and the file name as title, but already has a genre.
    add (idA, mp3, [] (Track& unknown) { unknown.genre = "House"; });
    add (idB, mp3, [] (Track& typed) {
        typed.artist = "Typed Artist";
        typed.title = "User title";
    });

    library->startAnalysis (idA);
    library->startAnalysis (idB);
    ASSERT_TRUE (waitForAnalyses());
    const auto* a = library->track (idA);
    // The title tag wins over the file name and over a typed title. The artist tag replaces only
    // the placeholder, the genre stays if there is one, and the empty album is filled.
    EXPECT_EQ (a->title, "Tag Title");
    EXPECT_EQ (a->artist, "Tag Artist") << "replaces Unknown artist";
    EXPECT_EQ (a->genre, "House") << "an existing genre stays";
    EXPECT_EQ (a->album, "Tag Album");
    const auto* b = library->track (idB);
    EXPECT_EQ (b->title, "Tag Title") << "re-analysis puts the file's title back";
    EXPECT_EQ (b->artist, "Typed Artist");
    EXPECT_EQ (a->analysis, AnalysisState::done);
}

TEST_F (AnalysisFixture, EveryAcceptedFormatDecodesAndAnalyses)
{
    const auto wav = data.file ("source.wav");
    // Two channels, so mixing down to mono is exercised too; the other tests write mono files.
    ASSERT_TRUE (fixtures::writeWav (wav, { fixtures::clickTrack (128.0, 0.0, 6.0), fixtures::clickTrack (128.0, 0.0, 6.0) },
                                     44100.0, 16));

    struct Format
    {
        const char* name;
        // Passed to ffmpeg between input and output. When empty, ffmpeg picks the codec by the
        // extension.
        juce::StringArray options;
    };
    // The .m4a container appears with both AAC and ALAC inside. The .alac row names its container
    // with -f, as ffmpeg would otherwise go by the extension.
    const Format formats[] = {
        { "t.wav", {} },
        { "t.aif", {} },
        { "t.aiff", {} },
        { "t.flac", {} },
        { "t.ogg", { "-c:a", "libvorbis" } },
        { "t.mp3", { "-c:a", "libmp3lame" } },
        { "aac.m4a", { "-c:a", "aac" } },
        { "alac.m4a", { "-c:a", "alac" } },
        { "t.aac", { "-c:a", "aac" } },
        { "t.caf", { "-c:a", "alac" } },
        { "t.alac", { "-c:a", "alac", "-f", "ipod" } },
    };
    int n = 0;
    std::vector<juce::String> ids;
    for (const auto& f : formats)
    {
        const auto target = data.file (juce::String ("formats/") + f.name);
        // ffmpeg does not create missing folders for its output.
        target.getParentDirectory().createDirectory();
        juce::StringArray args { "-i", wav.getFullPathName() };
        args.addArray (f.options);
        args.add (target.getFullPathName());
        ASSERT_TRUE (test::runFFmpeg (args)) << f.name;
        // The number is padded to 12 digits, so the first id ends in 000000000100 and each format
        // gets its own.
        const auto id = juce::String::formatted ("0A1B2C3D-0000-4000-8000-%012d", 100 + n++);
        add (id, target);
        ids.push_back (id);
    }
    // All jobs are started before the wait, so its 60 s cover the formats together.
    for (auto& id : ids)
        library->startAnalysis (id);
    ASSERT_TRUE (waitForAnalyses());
    // ids and formats share an index, because ids are added in table order and a failed conversion
    // ends the test.
    for (size_t i = 0; i < ids.size(); ++i)
    {
        const auto* t = library->track (ids[i]);
        EXPECT_EQ (t->analysis, AnalysisState::done) << formats[i].name;
        // Lossy encoders pad to whole frames. An MP3 frame of 1152 samples lasts 26 ms, so 0.06
        // leaves room for two.
        EXPECT_NEAR (t->duration, 6.0, 0.06) << formats[i].name;
        EXPECT_NEAR (t->bpm.value_or (0.0), 128.0, 0.06) << formats[i].name;
    }
}

TEST_F (AnalysisFixture, HandBackFillsTheWaveformCacheAndTheJobStoresTheCover)
{
    const auto wav = data.file ("src.wav");
    ASSERT_TRUE (fixtures::writeMonoWav (wav, fixtures::clickTrack (120.0, 0.0, 4.0)));
    const auto jpeg = data.file ("cover.jpg");
    ASSERT_TRUE (
        test::runFFmpeg ({ "-f", "lavfi", "-i", "color=c=orange:s=32x32:d=1", "-frames:v", "1", jpeg.getFullPathName() }));
    juce::MemoryBlock jpegBytes;
    ASSERT_TRUE (jpeg.loadFileAsData (jpegBytes));
    const auto mp3 = data.file ("covered.mp3");
    // Copying the video stream embeds the JPEG without encoding it again, which the byte
    // comparison below depends on.
    ASSERT_TRUE (test::runFFmpeg ({ "-i", wav.getFullPathName(), "-i", jpeg.getFullPathName(), "-map", "0", "-map", "1", "-c:a",
                                    "libmp3lame", "-c:v", "copy", "-id3v2_version", "3", mp3.getFullPathName() }));
    add (idA, mp3);

    library->startAnalysis (idA);
    ASSERT_TRUE (waitForAnalyses());
    ASSERT_EQ (library->track (idA)->analysis, AnalysisState::done);

    // The cover went through the library's artwork function: the track's own file, byte for byte.
    const auto artwork = Library::artworkFile (idA);
    ASSERT_EQ (artwork, data.file ("Artwork").getChildFile (idA + ".jpg"));
    juce::MemoryBlock stored;
    ASSERT_TRUE (artwork.loadFileAsData (stored));
    EXPECT_EQ (stored, jpegBytes);

    // The waveform is served from memory, not read back from its file.
    const auto fromFile = Waveform::read (waveformFile (idA));
    EXPECT_NEAR ((double) fromFile.low.size(), 4.0 * 50, 3.0); // the encoder adds a little padding
    // Asked before waveform() is called, so the hand-back itself must have filled the cache.
    ASSERT_NE (library->waveformInMemory (idA), nullptr);
    EXPECT_EQ (library->waveformInMemory (idA)->low.size(), fromFile.low.size());
    ASSERT_TRUE (waveformFile (idA).deleteFile());
    const auto& cached = library->waveform (idA);
    EXPECT_EQ (cached.low, fromFile.low);
    EXPECT_EQ (cached.high, fromFile.high);
}
