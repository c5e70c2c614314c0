/*
 * Tests rendering one mix entry to a new library track with its own stems. The fixture builds a
 * library, audio files and a mix on disk; plan() then gives a work object that is run and
 * completed in that order. run() writes the files, and complete() either imports them and reports
 * the new track's id or leaves nothing behind. Notices and ids collect in the fixture, where the
 * tests read them.
 */
#include "render/Bounce.h"
#include "stems/StemCache.h"
#include "ExportCheckTools.h"
#include "RenderTestSupport.h"
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>

using ombrex::StemKind;

namespace
{
constexpr double rate = 44100.0;

/** A 20 s track at 120 BPM (first beat 0.5 s) split into four stems of different
    tones, in a mix of its own with a cue window of track bars 2..8: 4.5 s..16.5 s of
    the file. */
struct BounceFixture
{
    // Declared before the library so that it is destroyed after it: the folder still exists while
    // the library shuts down.
    test::TempDataFolder data;
    ombrex::Library library;
    juce::String mixId, entryId;
    juce::StringArray errors, guidance;
    std::vector<juce::String> done;

    BounceFixture()
    {
        const int frames = (int) (20.0 * rate);
        juce::FlacAudioFormat flac;
        const std::pair<StemKind, double> tones[] = {
            { StemKind::vocals, 330.0 }, { StemKind::drums, 440.0 }, { StemKind::bass, 110.0 }, { StemKind::other, 660.0 }
        };
        // The channels differ in level, so swapped or merged channels would not go unnoticed by
        // ear or in the numbers. Four tones at 0.2 peak at 0.8 at most, which leaves the sum below
        // full scale.
        auto tone = [] (double hz) {
            return [hz] (int c, int i) {
                return (c == 0 ? 0.2f : 0.15f) * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate);
            };
        };

        ombrex::Track t;
        t.id = "source";
        t.path = data.file ("music/Song.wav").getFullPathName();
        data.file ("music").createDirectory();
        ombrex::StemCache::folder (t.id).createDirectory();
        for (auto [kind, hz] : tones)
        {
            test::writeAudio (flac, ombrex::StemCache::file (t.id, kind), rate, 2, frames, 24, tone (hz));
        }
        juce::WavAudioFormat wav;
        test::writeAudio (wav, juce::File (t.path), rate, 2, frames, 24,
                          [] (int, int i) { return 0.1f * (float) std::sin (i * 0.01); });
        t.title = "Song";
        t.artist = "Artist";
        t.genre = "House";
        t.keyText = "8A";
        t.duration = 20.0;
        t.bpm = 120.0;
        t.firstBeat = 0.5;
        t.detectedFirstBeat = 0.5;
        t.hotCues[0] = 1.0; // before the cue-in: dropped
        t.hotCues[1] = 9.0; // inside: moves to 4.5 s
        t.hotCueNames[1] = "Drop";
        t.hotCues[2] = 17.0; // after the cue-out: dropped
        t.stemStatus = ombrex::StemStatus::ready;
        t.stemCount = 4;
        library.addTrack (t);
        ombrex::StemCache::registerTracks (library);

        auto& mix = library.newMix ("Friday", { "source" });
        mixId = mix.id;
        auto& e = mix.entries.at (0);
        entryId = e.id;
        // Cues count in bars, here 4 beats of 0.5 s = 2 s each: 0.5 + 2 * 2 = 4.5 s and 0.5 + 8 *
        // 2 = 16.5 s.
        e.cueIn = 2.0;
        e.cueOut = 8.0;
        e.stemGains[StemKind::vocals] = 0.5;
    }

    ~BounceFixture() { library.flush(); }

    // Notices are sorted by kind: failures go to errors and every other kind to guidance, so a
    // test can tell which sort the user saw. The callback holds a pointer to the fixture, which
    // therefore has to outlive the work.
    Bounce::Services services()
    {
        Bounce::Services s;
        s.library = &library;
        s.show = [this] (const ombrex::Notice& notice) {
            (notice.kind == ombrex::BoxKind::failure ? errors : guidance).add (notice.message);
        };
        return s;
    }

    // A fatal assertion is not allowed in a function that returns a value, so an unexpected reason
    // is only recorded here and each caller asserts that the work is not null.
    std::unique_ptr<Bounce::Work> plan()
    {
        juce::String reason;
        auto work = Bounce::Work::plan (
            services(), mixId, entryId, [this] (const juce::String& id) { done.push_back (id); }, reason);
        EXPECT_TRUE (reason.isEmpty()) << reason;
        return work;
    }

    juce::File bounces() const { return ombrex::Library::dataFolder().getChildFile ("Bounces"); }
};

std::vector<float> decodeFile (const juce::File& f)
{
    return test::tools::decode (f);
}
}

TEST (Bounce, ImportsATrackWhoseStemsSumToItsMix)
{
    BounceFixture fx;
    auto work = fx.plan();
    ASSERT_NE (work, nullptr);
    EXPECT_DOUBLE_EQ (work->fileOffsetSeconds(), 4.5);
    // Six bars of 2 s.
    EXPECT_NEAR (work->endSeconds() - work->startSeconds(), 12.0, 1.0e-9);
    EXPECT_EQ (work->outputFile(), fx.bounces().getChildFile ("Song (mix edit).flac"));

    juce::StringArray steps;
    std::vector<double> fractions;
    work->run ([&] (const juce::String& s) { steps.add (s); }, [&] (double p) { fractions.push_back (p); }, [] { return false; });
    EXPECT_EQ (steps, juce::StringArray ("Stem: Vox", "Stem: Drums", "Stem: Bass", "Stem: Other", "Full mix"));
    // One progress scale covers all five renders: it must not start again from 0 with each stem.
    EXPECT_TRUE (std::is_sorted (fractions.begin(), fractions.end()));
    EXPECT_DOUBLE_EQ (fractions.back(), 1.0);

    // The files, read by ffprobe and ffmpeg: 12 s of 24-bit 44.1 kHz FLAC each, and
    // the four solo renders add up to the full mix.
    const auto full = decodeFile (work->outputFile());
    // 529200 frames of two interleaved channels, 1058400 samples. The sizes are asserted, not just
    // expected, because the loops below index all the buffers with one counter.
    ASSERT_EQ (full.size(), (size_t) (12.0 * rate) * 2);
    std::vector<double> sum (full.size(), 0.0);
    for (const auto* raw : { "vocals", "drums", "bass", "other" })
    {
        const auto f = work->stemsFolderFile().getChildFile (juce::String (raw) + ".flac");
        auto info = test::tools::probe (f);
        EXPECT_EQ (info["codec_name"], "flac") << raw;
        EXPECT_EQ (info["sample_rate"], "44100") << raw;
        EXPECT_EQ (info["bits_per_raw_sample"], "24") << raw;
        const auto stem = decodeFile (f);
        ASSERT_EQ (stem.size(), full.size()) << raw;
        for (size_t i = 0; i < sum.size(); ++i)
            sum[i] += stem[i];
    }
    double worst = 0.0, energy = 0.0;
    for (size_t i = 0; i < sum.size(); ++i)
    {
        worst = std::max (worst, std::abs (sum[i] - full[i]));
        energy += (double) full[i] * full[i];
    }
    // One 24-bit step is 1 / 8388608. The five files are rounded separately, so their sum can't
    // match exactly; four steps are allowed, plus a little for float arithmetic.
    EXPECT_LT (worst, 4.0 / 8388608.0 + 1.0e-7);
    // Silent files would also add up perfectly, so the mix must carry real signal.
    EXPECT_GT (energy, 1000.0);

    // The stem files had to be decoded before this call, since it empties and removes the work's
    // own stems folder. The argument says whether the run was cancelled.
    work->complete (false);
    ASSERT_EQ (fx.done.size(), 1u);
    const auto* added = fx.library.track (fx.done[0]);
    ASSERT_NE (added, nullptr);
    EXPECT_EQ (added->path, work->outputFile().getFullPathName());
    EXPECT_EQ (added->title, "Song (mix edit)");
    EXPECT_EQ (added->artist, "Artist");
    EXPECT_EQ (added->genre, "House");
    EXPECT_EQ (added->keyText, "8A");
    EXPECT_EQ (added->comment, "Bounced from the mix \"Friday\" with its edits");
    // The grid from the first beat at or after 4.5 s (beat 8 at 4.5 s).
    EXPECT_EQ (added->bpm, std::optional<double> (120.0));
    EXPECT_NEAR (added->firstBeat, 0.0, 1.0e-9);
    EXPECT_TRUE (added->importedGrid);
    // Cues keep their slots: the one inside the window stays in slot 1 at 9.0 - 4.5 = 4.5 s, and
    // the dropped ones leave theirs empty.
    EXPECT_FALSE (added->hotCues[0].has_value());
    ASSERT_TRUE (added->hotCues[1].has_value());
    EXPECT_NEAR (*added->hotCues[1], 4.5, 1.0e-9);
    EXPECT_EQ (added->hotCueNames[1], "Drop");
    EXPECT_FALSE (added->hotCues[2].has_value());
    // Its stems moved into the stem cache, where the renderer finds them.
    EXPECT_EQ (added->stemStatus, ombrex::StemStatus::ready);
    EXPECT_EQ (added->stemCount, 4);
    EXPECT_FALSE (work->stemsFolderFile().exists());
    EXPECT_EQ (ombrex::StemCache::stemsFor (added->id).size(), 4u);
    EXPECT_TRUE (ombrex::StemCache::filesForAudio (work->outputFile()).has_value());
    EXPECT_TRUE (fx.errors.isEmpty());

    // A second bounce of the same entry gets its own file.
    auto second = fx.plan();
    ASSERT_NE (second, nullptr);
    // The free name is picked while planning, with the first bounce's file already in the folder.
    EXPECT_EQ (second->outputFile().getFileName(), "Song (mix edit)(2).flac");
}

// A failed write and a cancel both leave nothing behind; only the failure is told.
TEST (Bounce, FailedWritesAndCancelsLeaveNothing)
{
    struct Case
    {
        const char* name;
        bool cancel;
        // In bytes; 0 leaves the process limit alone.
        rlim_t fileSizeLimit;
        bool told;
    };
    // One output holds 529200 frames of 6 bytes, about 3.2 MB before compression, against a limit
    // of 200000 bytes.
    const Case cases[] = { { "disk full", false, 200000, true }, { "cancelled", true, 0, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Built before the limit is lowered, as its own audio files are larger than the limit
        // allows.
        BounceFixture fx;
        const auto tracksBefore = fx.library.tracks().size();
        auto work = fx.plan();
        ASSERT_NE (work, nullptr);

        rlimit saved {};
        ::getrlimit (RLIMIT_FSIZE, &saved);
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write fail with an error the bounce can report.
        auto previous = std::signal (SIGXFSZ, SIG_IGN);
        if (c.fileSizeLimit > 0)
        {
            rlimit limited = saved;
            // Only the soft limit goes down, so the process may raise it again afterwards without
            // privileges.
            limited.rlim_cur = c.fileSizeLimit;
            ::setrlimit (RLIMIT_FSIZE, &limited);
        }
        double last = 0.0;
        // The cancel waits until progress has passed one half, so there is output to clean up.
        work->run (
            {}, [&] (double p) { last = p; }, [&] { return c.cancel && last > 0.5; });
        ::setrlimit (RLIMIT_FSIZE, &saved);
        // The limit is lifted first: with the old handler back, a write over it could end the test
        // run.
        std::signal (SIGXFSZ, previous);

        // After the failed write this passes false, so the work itself has to remember that its
        // run failed.
        work->complete (c.cancel);
        EXPECT_TRUE (fx.done.empty());
        EXPECT_EQ (fx.library.tracks().size(), tracksBefore);
        EXPECT_FALSE (work->outputFile().exists());
        EXPECT_FALSE (work->stemsFolderFile().exists());
        EXPECT_EQ (fx.bounces().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        if (c.told)
        {
            // The cause is named, in the system's words (a file-size limit fails as a full disk does).
            EXPECT_EQ (fx.errors,
                       juce::StringArray ("Couldn't bounce Song (couldn't write " + work->outputFile().getFullPathName()
                                          + ": File too large)."));
        }
        else
        {
            EXPECT_TRUE (fx.errors.isEmpty());
        }
    }
}

TEST (Bounce, ReasonsNotToBounce)
{
    BounceFixture fx;
    // An empty reason means the entry can be bounced; each step below spoils one more thing.
    EXPECT_EQ (Bounce::unavailableReason (fx.library, fx.mixId, fx.entryId), "");
    EXPECT_EQ (Bounce::unavailableReason (fx.library, "nope", fx.entryId), "The mix is gone.");
    EXPECT_EQ (Bounce::unavailableReason (fx.library, fx.mixId, "nope"), "That track isn't in the mix any more.");

    fx.library.edit ("source", [] (ombrex::Track& t) { t.bpm.reset(); });
    // Points at the library's own track, so the path read through it after the next edit is the
    // new one. It must not be used once setTracks has emptied the library.
    const auto* track = fx.library.track ("source");
    EXPECT_EQ (Bounce::unavailableReason (fx.library, fx.mixId, fx.entryId),
               "Wait for the track to be analysed (it needs its tempo and beat grid).");
    // Waiting for the analysis is guidance, not a failure.
    Bounce::start (fx.services(), fx.mixId, fx.entryId, nullptr, {});
    EXPECT_EQ (fx.guidance, juce::StringArray ("Wait for the track to be analysed (it needs its tempo and beat grid)."));
    EXPECT_TRUE (fx.errors.isEmpty());
    const auto path = track->path;
    // The tempo is still unset here, so this also shows that a missing file is reported ahead of a
    // missing analysis.
    fx.library.edit ("source", [&] (ombrex::Track& t) { t.path = fx.data.file ("gone.wav").getFullPathName(); });
    EXPECT_EQ (Bounce::unavailableReason (fx.library, fx.mixId, fx.entryId), "The track's file is missing: " + track->path);
    // The mix keeps its entry while the track is gone, which gives a different reason from an
    // entry that isn't in the mix.
    fx.library.setTracks ({});
    EXPECT_EQ (Bounce::unavailableReason (fx.library, fx.mixId, fx.entryId), "This track is missing from the library.");

    // The reason is what the user is told, and no job starts.
    Bounce::start (fx.services(), fx.mixId, fx.entryId, nullptr, {});
    // The list holds this one message only, because the earlier notice went to guidance.
    EXPECT_EQ (fx.errors, juce::StringArray ("This track is missing from the library."));
}
