/*
 * Runs the library's import and background analysis on real audio files and compares what comes
 * out with the known tempo, first beat and length of generated clicks. A test makes its files in a
 * temporary data folder, hands them to an AppState and pumps the message loop until no analysis is
 * pending; track fields and waveform files are checked after that. Several AppState objects in
 * turn share one data folder, so a later one reads what an earlier one saved. Each must therefore
 * be destroyed before the next is built, which the inner braces see to.
 */
#include "analysis/AnalysisFixtures.h"
#include "analysis/AnalysisJob.h"
#include "analysis/AudioLoader.h"
#include "library/LibraryAnalysis.h"
#include "app_state/AppState.h"
#include "sampler/Groove.h"
#include "studio/GrooveBounce.h"
#include "studio/GrooveEdits.h"
#include "studio/GroovePhrases.h"
#include "studio/SamplerStudio.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

using namespace ombrex;

namespace
{
/// Pumps the message loop until the library has no analysis pending (at most 90 s).
bool waitForAnalyses (Library& library)
{
    // The 90 seconds are 4500 turns of 20 ms. The loop stops as soon as the count reaches zero,
    // and the count is read once more for the result, so running out of time gives false and not a
    // hang.
    for (int i = 0; i < 4500 && library.pendingAnalyses() > 0; ++i)
        test::pumpMessages (20);
    return library.pendingAnalyses() == 0;
}

/// Every extension the library accepts, made by ffmpeg from one WAV source.
struct Format
{
    // Written as "Artist - Title.ext". The title part must differ from row to row, because the
    // test finds the imported track again by title alone.
    const char* name;
    // Placed between the input and the output file on the ffmpeg command line, so they apply to
    // the output. An empty list leaves the codec to ffmpeg's default for that extension.
    juce::StringArray options;
};

// ffmpeg normally picks the container from the file's extension; the .alac row names it with "-f"
// instead. A new row needs no other change, since the expected count is taken from the size of
// this table.
const Format formats[] = {
    { "Artist - Wave.wav", { "-c:a", "pcm_s16le" } },
    { "Artist - Aif.aif", {} },
    { "Artist - Aiff.aiff", {} },
    { "Artist - Flac.flac", {} },
    { "Artist - Mp3.mp3", { "-c:a", "libmp3lame" } },
    { "Artist - Aac in m4a.m4a", { "-c:a", "aac" } },
    { "Artist - Alac in m4a.m4a", { "-c:a", "alac" } },
    { "Artist - Alac.alac", { "-c:a", "alac", "-f", "ipod" } },
    { "Artist - Caf.caf", { "-c:a", "alac" } },
    { "Artist - Ogg.ogg", { "-c:a", "libvorbis" } },
    { "Artist - Raw aac.aac", { "-c:a", "aac" } },
};

// Gives the first track with exactly this title, or null. The pointer leads into the library's own
// list, so look the track up again after anything that may change that list.
const Track* withTitle (const Library& library, const juce::String& title)
{
    for (auto& t : library.tracks())
        if (t.title == title)
            return &t;
    return nullptr;
}
}

TEST (ImportAndAnalysis, EveryAcceptedExtensionImportsAnalysesAndSurvivesARestart)
{
    test::TempDataFolder data;
    const auto music = data.folder.getChildFile ("Music");
    const auto nested = music.getChildFile ("More");
    // Creates "Music" on the way, as the parent of "More", so the two files written straight into
    // "Music" further down have a folder to go to.
    ASSERT_TRUE (nested.createDirectory());
    const auto source = data.file ("source.wav");
    // The checks below rest on these numbers: 128 BPM, first click at 0.1 s, 8 s long. Change them
    // together.
    const auto clicks = fixtures::clickTrack (128.0, 0.1, 8.0);
    ASSERT_TRUE (fixtures::writeWav (source, { clicks, clicks }, 44100.0, 16));
    for (const auto& f : formats)
    {
        juce::StringArray args { "-i", source.getFullPathName() };
        args.addArray (f.options);
        args.add (nested.getChildFile (f.name).getFullPathName()); // a folder inside the imported one
        ASSERT_TRUE (test::runFFmpeg (args)) << f.name;
    }
    // A file with an accepted name that no decoder reads, and one the import must ignore.
    juce::MemoryBlock junk (20000);
    // The fixed seed gives the same noise on every run, so the broken file cannot by chance look
    // like something else next time.
    juce::Random random (7);
    for (size_t i = 0; i < junk.getSize(); ++i)
        junk[i] = (char) random.nextInt (256);
    ASSERT_TRUE (music.getChildFile ("Broken - Noise.mp3").replaceWithData (junk.getData(), junk.getSize()));
    ASSERT_TRUE (music.getChildFile ("notes.txt").replaceWithText ("not audio"));

    // Eleven formats and the broken .mp3 make 12. The broken file counts because import goes by
    // its name, and its content fails later, in the analysis; notes.txt is not counted.
    const auto count = (int) std::size (formats) + 1;
    // A copy kept outside the braces, since the library it comes from is gone when the restarted
    // one is compared with it.
    std::vector<Track> analysed;
    {
        AppState state;
        auto& library = state.library();
        ASSERT_EQ (library.importFiles ({ music }), count);
        EXPECT_EQ (library.importFiles ({ music }), 0) << "a second import adds nothing";
        // Read before the message loop has been pumped, so every import still counts as pending,
        // the broken file included.
        EXPECT_EQ (library.pendingAnalyses(), count);
        ASSERT_TRUE (waitForAnalyses (library));

        for (const auto& f : formats)
        {
            // "Artist - Aac in m4a.m4a" first loses its extension and then everything up to the
            // first " - ", which leaves "Aac in m4a".
            const auto title = juce::File (f.name).getFileNameWithoutExtension().fromFirstOccurrenceOf (" - ", false, false);
            SCOPED_TRACE (f.name);
            const auto* t = withTitle (library, title);
            ASSERT_NE (t, nullptr);
            EXPECT_EQ (t->artist, "Artist");
            EXPECT_EQ (t->analysis, AnalysisState::done);
            // The margin leaves room for lossy encoders, which pad the start and end of the audio
            // with a little silence.
            EXPECT_NEAR (t->duration, 8.0, 0.06);
            EXPECT_NEAR (t->bpm.value_or (0.0), 128.0, 0.06);
            EXPECT_NEAR (t->firstBeat, 0.1, 0.03);
            EXPECT_TRUE (t->hotCues[0].has_value()) << "automatic cues";
            const auto w = Waveform::read (library.waveformFile (t->id));
            // The waveform holds 50 values a second, so 8 s should give 400; three more or fewer
            // are accepted for the same padding.
            EXPECT_NEAR ((double) w.low.size(), 8.0 * 50, 3.0);
            EXPECT_NE (library.waveformInMemory (t->id), nullptr) << "held in memory after the hand-back";
        }
        const auto* broken = withTitle (library, "Noise");
        ASSERT_NE (broken, nullptr);
        // A failed analysis still leaves the track in the library, but with no waveform file on
        // disk.
        EXPECT_EQ (broken->analysis, AnalysisState::failed);
        EXPECT_FALSE (library.waveformFile (broken->id).exists());
        analysed = library.tracks();
    }

    // library.json holds everything the analyses found; a restart analyses nothing again.
    {
        AppState restarted;
        auto& library = restarted.library();
        EXPECT_EQ (library.pendingAnalyses(), 0);
        ASSERT_EQ (library.tracks().size(), analysed.size());
        // Tracks are compared by position, so the saved file must also keep their order.
        for (size_t i = 0; i < analysed.size(); ++i)
        {
            SCOPED_TRACE (analysed[i].path.toStdString());
            const auto& r = library.tracks()[i];
            const auto& t = analysed[i];
            EXPECT_EQ (r.id, t.id);
            EXPECT_EQ (r.title, t.title);
            EXPECT_EQ (r.analysis, t.analysis);
            // The file keeps numbers to 16 significant digits: equal to far better than any use needs.
            EXPECT_NEAR (r.duration, t.duration, 1e-9);
            // With -1 standing in for a missing value, two absent tempos agree, while one absent
            // and one present differ by far more than the margin.
            EXPECT_NEAR (r.bpm.value_or (-1.0), t.bpm.value_or (-1.0), 1e-9);
            EXPECT_NEAR (r.firstBeat, t.firstBeat, 1e-9);
            EXPECT_NEAR (r.detectedFirstBeat.value_or (-1.0), t.detectedFirstBeat.value_or (-1.0), 1e-9);
            EXPECT_NEAR (r.energy, t.energy, 1e-9);
            EXPECT_EQ (r.keyText, t.keyText);
            EXPECT_EQ (r.gridAnchors.size(), t.gridAnchors.size());
            EXPECT_EQ (r.detectedAnchors.size(), t.detectedAnchors.size());
            for (size_t j = 0; j < t.hotCues.size(); ++j)
            {
                EXPECT_EQ (r.hotCues[j].has_value(), t.hotCues[j].has_value());
                EXPECT_NEAR (r.hotCues[j].value_or (-1.0), t.hotCues[j].value_or (-1.0), 1e-9);
            }
            EXPECT_EQ (r.hotCueNames, t.hotCueNames);
        }
    }

    // A waveform file that went missing or was cut short is analysed again at the next start.
    const auto waveformWritten = [] (const juce::String& id) {
        // Builds the path by hand instead of asking a Library, because it is also called while no
        // AppState exists.
        return Library::dataFolder().getChildFile ("Waveforms").getChildFile (id + ".bin").getLastModificationTime();
    };
    // These point into "analysed", which must not be changed or resized from here on.
    std::vector<const Track*> done;
    for (const auto& t : analysed)
        if (t.analysis == AnalysisState::done)
            done.push_back (&t);
    ASSERT_GE (done.size(), 3u);
    const auto& missing = *done[0];
    const auto& cut = *done[1];
    const auto& whole = *done[2];
    {
        AppState state;
        ASSERT_TRUE (state.library().waveformFile (missing.id).deleteFile());
        juce::MemoryBlock bytes;
        ASSERT_TRUE (state.library().waveformFile (cut.id).loadFileAsData (bytes));
        // Dropping the last 4 bytes leaves a file that exists and has a good beginning, so a check
        // for existence alone would miss the damage.
        ASSERT_TRUE (state.library().waveformFile (cut.id).replaceWithData (bytes.getData(), bytes.getSize() - 4));
    }
    // Taken between the two application states, so that any rewrite during the next start shows up
    // as a different time.
    const auto wholeTime = waveformWritten (whole.id);
    {
        AppState state;
        auto& library = state.library();
        // A worker finds the two at start and they are analysed again in the background.
        const auto repaired = [&] {
            return ! LibraryAnalysis::needsAnalysisAtStart (library, *library.track (missing.id))
                && ! LibraryAnalysis::needsAnalysisAtStart (library, *library.track (cut.id)) && library.pendingAnalyses() == 0
                && library.reanalysesWaiting() == 0;
        };
        for (int i = 0; i < 6000 && ! repaired(); ++i)
            test::pumpMessages (10);
        ASSERT_TRUE (repaired());
        EXPECT_EQ (library.track (whole.id)->analysis, AnalysisState::done);
        EXPECT_EQ (waveformWritten (whole.id), wholeTime) << "a whole waveform is not analysed again";
        for (const auto* t : { &missing, &cut })
        {
            const auto* again = library.track (t->id);
            EXPECT_EQ (again->analysis, AnalysisState::done);
            EXPECT_EQ (again->bpm, t->bpm);
            // The size must be 12 bytes plus 12 for each value in "low": 400 values give 4812
            // bytes. The shortened file, 4 bytes less, would not fit this.
            EXPECT_EQ (library.waveformFile (t->id).getSize(),
                       12 + 12 * (juce::int64) Waveform::read (library.waveformFile (t->id)).low.size());
            EXPECT_FALSE (LibraryAnalysis::needsAnalysisAtStart (library, *again));
        }
    }
}

// A FLAC cut to its first 100 bytes (its header still claims the whole length) was shown as
// analysed, minutes long, with a tempo found in the silence the reader made up.
TEST (ImportAndAnalysis, AFlacCutInsideItsHeaderFailsAndTheTrackKeepsWhatItHad)
{
    test::TempDataFolder data;
    const auto source = data.file ("source.wav");
    const auto clicks = fixtures::clickTrack (128.0, 0.1, 30.0);
    ASSERT_TRUE (fixtures::writeWav (source, { clicks, clicks }, 44100.0, 16));
    const auto flac = data.file ("Music/Artist - Cut.flac");
    ASSERT_TRUE (flac.getParentDirectory().createDirectory());
    ASSERT_TRUE (test::runFFmpeg ({ "-i", source.getFullPathName(), flac.getFullPathName() }));
    juce::MemoryBlock whole;
    ASSERT_TRUE (flac.loadFileAsData (whole));
    // Writes the first 100 bytes of the good FLAC, held in memory, to the given file. It can
    // therefore overwrite the very file those bytes were read from.
    const auto cutFlac = [&] (const juce::File& file) { return file.replaceWithData (whole.getData(), 100); };

    // Decoding gives nothing rather than thirty seconds of made-up silence.
    const auto fresh = data.file ("Music/Artist - Fresh.flac");
    ASSERT_TRUE (cutFlac (fresh));
    EXPECT_FALSE (AudioLoader::loadMono (fresh, 44100.0).has_value());

    AppState state;
    auto& library = state.library();
    ASSERT_EQ (library.importFiles ({ flac }), 1);
    ASSERT_TRUE (waitForAnalyses (library));
    const auto id = library.tracks()[0].id;
    // A copy, because the second analysis changes the library's own track, and the checks need the
    // values from before it.
    const auto before = library.tracks()[0];
    ASSERT_EQ (before.analysis, AnalysisState::done);
    EXPECT_NEAR (before.duration, 30.0, 0.06);

    // Analysed again after the file was cut: failed, and everything the track had is kept.
    ASSERT_TRUE (cutFlac (flac));
    library.startAnalysis (id);
    ASSERT_TRUE (waitForAnalyses (library));
    const auto* after = library.track (id);
    EXPECT_EQ (after->analysis, AnalysisState::failed);
    // Compared exactly, without a margin: the values must be left alone, not worked out again to
    // something close.
    EXPECT_EQ (after->duration, before.duration);
    EXPECT_EQ (after->bpm, before.bpm);
    EXPECT_EQ (after->firstBeat, before.firstBeat);
    EXPECT_EQ (after->hotCues, before.hotCues);
    EXPECT_EQ (after->keyText, before.keyText);
    EXPECT_NEAR ((double) Waveform::read (library.waveformFile (id)).low.size(), 30.0 * 50, 3.0) << "the waveform is kept";

    // Imported cut: failed, no length.
    ASSERT_EQ (library.importFiles ({ fresh }), 1);
    ASSERT_TRUE (waitForAnalyses (library));
    const auto* imported = library.trackWithFile (fresh);
    ASSERT_NE (imported, nullptr);
    EXPECT_EQ (imported->analysis, AnalysisState::failed);
    EXPECT_EQ (imported->duration, 0.0);
    EXPECT_FALSE (imported->bpm.has_value());
}

// A groove exported into the library was listed at the tempo its audio suggested (a
// sparse beat read as another tempo, or none), not at the groove's own.
TEST (ImportAndAnalysis, AGrooveExportKeepsTheGroovesTempoThroughItsAnalysis)
{
    test::TempDataFolder data;
    // The notifier throws notices away; this test looks at the track alone.
    AppState state ([] (const Notice&) {});
    auto& studio = state.sampler();

    // One short burst a bar: nothing an analysis could read 100.5 BPM from.
    juce::AudioBuffer<float> bar (2, 48000 * 2);
    // A new AudioBuffer holds undefined samples. Without this, whatever follows the burst of 4800
    // frames, 0.1 s, could be noise instead of silence.
    bar.clear();
    for (int i = 0; i < 4800; ++i)
        for (int c = 0; c < 2; ++c)
            bar.setSample (c, i, 0.5f * (float) std::sin (2 * M_PI * 330 * i / 48000.0));
    sampler::Phrase phrase;
    phrase.id = GroovePhrases::newPhraseID();
    phrase.name = "Burst";
    phrase.file = studio.phrases().writePhraseAudio (bar, phrase.name, 48000);
    ASSERT_TRUE (phrase.file.isNotEmpty());
    // The groove is copied, given the phrase and handed back through loadGroove, so the edits that
    // follow work on a groove that knows the phrase's id.
    auto groove = studio.groove();
    groove.phrases.push_back (phrase);
    studio.grooveEdits().loadGroove (std::move (groove));
    studio.grooveEdits().setBpm (100.5);
    studio.grooveEdits().setGrooveBars (4);
    for (int b = 0; b < 4; ++b)
        studio.grooveEdits().place (0, phrase.id, b);

    juce::File exported;
    // The export reports its file through the callback, perhaps after this call has returned, so
    // "exported" must live until the wait below ends.
    studio.bounces().exportGroove ([&exported] (const juce::File& f) { exported = f; });
    ASSERT_TRUE (test::waitUntil ([&] { return exported != juce::File(); }));
    const auto* track = state.library().trackWithFile (exported);
    ASSERT_NE (track, nullptr);
    // The id is kept and the track looked up anew after the analysis, since a pointer from before
    // it may no longer be good.
    const auto id = track->id;
    ASSERT_TRUE (waitForAnalyses (state.library()));
    track = state.library().track (id);
    ASSERT_NE (track, nullptr);
    EXPECT_EQ (track->analysis, AnalysisState::done);
    ASSERT_TRUE (track->bpm.has_value());
    // Exactly the groove's own number. A tempo measured from the audio would at best come near
    // 100.5.
    EXPECT_DOUBLE_EQ (*track->bpm, 100.5);
    EXPECT_DOUBLE_EQ (track->firstBeat, 0.0);
    EXPECT_TRUE (track->importedGrid);
}
