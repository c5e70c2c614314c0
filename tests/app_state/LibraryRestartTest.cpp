/*
 * Checks that a library written to disk by one AppState is read back the same by the next. The
 * first test starts from a damaged library file and counts the failures shown; the second imports
 * real files, fills in track and mix fields by hand, ends the state and compares a new one with
 * copies taken before. Both states use one temporary data folder, and one message collector
 * outlives them, so a failure at either start is noticed.
 */
#include "app_state/AppState.h"
#include "library/Identifiers.h"
#include "library/LibraryTestSupport.h"
#include "TestAudioFiles.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace ombrex;

namespace
{
/** Collects what the application states it is handed to show the user. */
struct ShownMessages
{
    // The returned function holds a pointer to this object, so the collector has to be declared
    // before the AppState and outlive it. Notices of other kinds than failure are dropped.
    AppState::Notifier notifier()
    {
        return [this] (const ombrex::Notice& notice) {
            if (notice.kind == ombrex::BoxKind::failure)
                errors.add (notice.title + ": " + notice.message);
        };
    }
    juce::StringArray errors;
};

// One second of a 440 Hz tone at half of full scale, in stereo. A failed ASSERT leaves this helper
// but not the test that called it.
void writeSine (juce::AudioFormat& format, const juce::File& file)
{
    ASSERT_TRUE (test::writeAudio (format, file, 44100.0, 2, 44100, 16, [] (int, int i) {
        return 0.5f * (float) std::sin (i * 440.0 * juce::MathConstants<double>::twoPi / 44100.0);
    })) << file.getFullPathName();
}

void makeMp3 (const juce::File& wav, const juce::File& mp3)
{
    ASSERT_TRUE (test::runFFmpeg ({ "-i", wav.getFullPathName(), mp3.getFullPathName() }));
    ASSERT_TRUE (mp3.existsAsFile());
}
}

TEST (LibraryRestart, DamagedLibraryFileIsReportedOnceAtStart)
{
    test::TempDataFolder data;
    // Valid JSON up to the point where it breaks off inside the track list, like a file whose
    // writing was interrupted.
    data.file ("library.json").replaceWithText ("{\"tracks\": [");
    ShownMessages shown;
    {
        AppState state (shown.notifier());
        // Lets the message loop run first, so that a report arriving through it is counted too,
        // and so is a second one.
        test::pumpMessages (50);
        ASSERT_EQ (shown.errors.size(), 1);
        EXPECT_TRUE (shown.errors[0].contains ("library damaged ")) << shown.errors[0];
        EXPECT_TRUE (state.library().tracks().empty());
    }
    // The next start finds a good (new) library file and says nothing.
    AppState again (shown.notifier());
    // The collector is the one used for the first start, so a count still at 1 means that this
    // start added no failure.
    EXPECT_EQ (shown.errors.size(), 1);
}

TEST (LibraryRestart, ImportedRealFilesSurviveARestartFieldForField)
{
    test::TempDataFolder data;
    ShownMessages shown;
    const auto music = data.folder.getChildFile (juce::CharPointer_UTF8 ("M\xc3\xbasica"));
    music.createDirectory();
    {
        juce::WavAudioFormat wav;
        juce::FlacAudioFormat flac;
        writeSine (wav, music.getChildFile ("DJ One - First Tune.wav"));
        writeSine (flac, music.getChildFile (juce::CharPointer_UTF8 ("Caf\xc3\xa9 Tune.flac")));
        // Kept outside the music folder: it is just the source for the MP3, and inside the folder
        // it would be imported as a fourth track.
        writeSine (wav, data.folder.getChildFile ("source.wav"));
        makeMp3 (data.folder.getChildFile ("source.wav"), music.getChildFile ("Third - Track.mp3"));
    }

    std::vector<Track> before;
    std::vector<Mix> mixesBefore;
    {
        AppState state (shown.notifier());
        state.importAny ({ music });
        ASSERT_EQ (state.library().tracks().size(), 3u);

        // What analysis and editing add later, on one track each way.
        state.library().edit (state.library().tracks()[0].id, [] (Track& t) {
            t.duration = 1.0;
            t.bpm = 124.0;
            t.firstBeat = 0.012;
            t.detectedFirstBeat = 0.011;
            t.gridAnchors = { { 64.0, 31.0 } };
            t.detectedAnchors = { { 64.0, 31.1 } };
            t.keyText = "8A";
            t.energy = 0.7;
            t.rating = 5;
            t.hotCues[0] = 0.25;
            // The literal is split because a hex escape takes in every hex digit that follows, and
            // the "b" of "but" is one. The mix name below is split before its "c" for the same
            // reason.
            t.hotCueNames[0] = juce::CharPointer_UTF8 ("D\xc3\xa9"
                                                       "but");
            t.hotCueLoops[0] = 8.0;
            t.cuePoint = 0.1;
            t.vocalPresence = 0.2;
            t.album = juce::CharPointer_UTF8 ("\xe3\x82\xa2\xe3\x83\xab\xe3\x83\x90\xe3\x83\xa0");
            t.year = 2021;
            t.stemStatus = StemStatus::failed;
        });

        // A mix built from the imported tracks, with hand edits on its first entry.
        juce::StringArray ids;
        for (auto& track : state.library().tracks())
            ids.add (track.id);
        auto& m = state.library().newMix (juce::CharPointer_UTF8 ("N\xc3\xa4"
                                                                  "chte"),
                                          ids);
        ASSERT_EQ (m.entries.size(), 3u);
        // A reference into the mix's own entries, so the edits below change the library directly.
        auto& e = m.entries[0];
        e.transition = TransitionSpec (TransitionPreset::vocalOut, 12, TempoMatcher::RampMode::instant);
        e.transition.incoming[StemKind::vocals] = GainCurve ({ { 0.0, 0.0 }, { 0.75, 1.0 } });
        e.transition.isCustom = true;
        e.stemGains[StemKind::drums] = 0.8;
        e.stemAutomation[StemKind::bass] = StemAutomation ({ { 1.0, 0.2 }, { 3.0, 0.9 } });
        e.automation[AutoParam::reverb] = StemAutomation ({ { 2.0, 0.6 } });
        e.cueIn = 1.0;
        e.offsetBars = 2;
        m.entries[2].joined = true;
        // The entries were changed through references, which the library cannot notice, so it is
        // told here. The copies for comparison are taken after this, with every edit in them.
        state.library().changed();
        before = state.library().tracks();
        mixesBefore = state.library().mixes();
    }

    AppState state (shown.notifier());
    EXPECT_TRUE (shown.errors.isEmpty()) << shown.errors.joinIntoString ("\n");
    ASSERT_EQ (state.library().tracks().size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
    {
        SCOPED_TRACE (before[i].path.toStdString());
        test::expectSameStoredFields (state.library().tracks()[i], before[i]);
        // Looking a track up by id must lead to the very same object as its place in the list, not
        // just to an equal one.
        EXPECT_EQ (state.library().track (before[i].id), &state.library().tracks()[i]);
    }
    // Queued analyses were stored as pending and restart with the program, once a
    // worker has seen that their audio files are there.
    const auto stillPending = [&] {
        // One track still pending keeps the wait going. Being analysed is enough to end it, so the
        // check below accepts that state as well as a finished one.
        return std::any_of (state.library().tracks().begin(), state.library().tracks().end(),
                            [] (const Track& t) { return t.analysis == AnalysisState::pending; });
    };
    for (int i = 0; i < 6000 && stillPending(); ++i)
        test::pumpMessages (10);
    for (const auto& t : state.library().tracks())
        EXPECT_TRUE (t.analysis == AnalysisState::analysing || t.analysis == AnalysisState::done) << t.path;
    EXPECT_EQ (state.library().mixes(), mixesBefore);
    // With nothing chosen by hand, the new state has the first stored mix as its current one.
    EXPECT_EQ (state.currentMix(), mixesBefore[0].id);
}
