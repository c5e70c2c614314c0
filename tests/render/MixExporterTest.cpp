#include "render/MixExporter.h"
#include "render/AacEncoder.h"
#include "render/MixExportJob.h"
#include "ExportCheckTools.h"
#include "RenderTestSupport.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using ombrex::MixTimeline;
using Format = MixExporter::Format;
using RampMode = ombrex::TempoMatcher::RampMode;

namespace
{
/** Two tones, the second at 128 BPM stretched into a 120 BPM mix, with a 4-bar
    blend: 25.07 s of mix. The exporter's temporary files go to a private folder. */
struct ExportFixture
{
    test::TempDataFolder folder;
    test::ScopedEnv tmp { "TMPDIR", folder.file ("tmp").getFullPathName() };
    juce::File a, b;
    std::map<std::string, juce::File> files;
    std::optional<MixTimeline> timeline;

    explicit ExportFixture (double sourceRate = 44100.0)
    {
        folder.file ("tmp").createDirectory();
        auto tone = [sourceRate] (double hz, float amp) {
            return [=] (int i) { return amp * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / sourceRate); };
        };
        a = test::writeSignal (folder.file ("a.wav"), sourceRate, (int) (16.0 * sourceRate), tone (440.0, 0.3f));
        b = test::writeSignal (folder.file ("b.wav"), sourceRate, (int) (16.0 * sourceRate), tone (660.0, 0.6f));
        files = { { "A", a }, { "B", b } };
        auto ea = test::entry ("A", 16.0, 120.0);
        ea.transition = ombrex::TransitionSpec (ombrex::TransitionPreset::blend, 4, RampMode::ramp);
        timeline.emplace (std::vector<MixTimeline::Entry> { ea, test::entry ("B", 16.0, 128.0) }, 120.0, false);
    }

    /// Seconds of the mix itself, without the tail.
    double mixSeconds() const { return timeline->seconds (timeline->totalBars()) - timeline->seconds (timeline->firstBar()); }

    std::optional<MixExporter::Result> run (const juce::File& out, const MixExporter::Options& options, juce::String& error,
                                            std::function<bool()> cancelled = {}, std::function<void (double)> progress = {})
    {
        return MixExporter::run (*timeline, files, out, options, progress, cancelled, error);
    }

    /// Names of the files left in the export folder and the temporary folder.
    juce::StringArray leftovers (const juce::File& exportFolder) const
    {
        juce::StringArray names;
        for (const auto& f : folder.file ("tmp").findChildFiles (juce::File::findFiles, false, "*"))
            names.add (f.getFileName());
        for (const auto& f : exportFolder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }
};

MixExporter::Options optionsFor (Format format, double rate = 44100.0)
{
    MixExporter::Options o;
    o.format = format;
    o.sampleRate = rate;
    o.normalise = true;
    o.targetLufs = -14.0;
    return o;
}

juce::File fakeFfmpeg (const juce::File& folder, const juce::String& body)
{
    folder.createDirectory();
    const auto f = folder.getChildFile ("ffmpeg");
    f.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
    ::chmod (f.getFullPathName().toRawUTF8(), 0755);
    return f;
}
}

// Every format, read back by ffprobe and ffmpeg, measured by libebur128.
TEST (MixExporter, EveryFormatHasItsRateDepthLengthAndLoudness)
{
    struct Case
    {
        Format format;
        const char* extension;
        double rate;
        const char* codec;
        bool pcm;
    };
    std::vector<Case> cases = { { Format::wav, ".wav", 44100.0, "pcm_s24le", true },
                                { Format::aiff, ".aiff", 48000.0, "pcm_s24be", true },
                                { Format::flac, ".flac", 44100.0, "flac", true } };
    if (AacEncoder::isAvailable())
        cases.push_back ({ Format::aac, ".m4a", 48000.0, "aac", false });
    else
        ADD_FAILURE() << "ffmpeg is needed for the AAC export";

    ExportFixture fx;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.extension);
        const auto out = fx.folder.file (juce::String ("mix") + c.extension);
        juce::String error;
        std::vector<double> fractions;
        const auto result = fx.run (out, optionsFor (c.format, c.rate), error, {}, [&] (double p) { fractions.push_back (p); });
        ASSERT_TRUE (result.has_value()) << error;

        // The length is the mix plus its 2-second tail, to the frame.
        const double expected = std::ceil ((fx.mixSeconds() + 2.0) * c.rate - 1.0e-9) / c.rate;
        EXPECT_DOUBLE_EQ (result->seconds, expected);
        EXPECT_EQ (result->file, out);
        EXPECT_TRUE (std::is_sorted (fractions.begin(), fractions.end()));
        ASSERT_FALSE (fractions.empty());
        EXPECT_EQ (fractions.back(), 1.0);

        auto info = test::tools::probe (out);
        EXPECT_EQ (info["codec_name"], c.codec);
        EXPECT_EQ (info["sample_rate"].getIntValue(), (int) c.rate);
        EXPECT_EQ (info["channels"], "2");
        if (c.pcm)
        {
            EXPECT_TRUE (info["bits_per_sample"] == "24" || info["bits_per_raw_sample"] == "24")
                << info["bits_per_sample"] << " " << info["bits_per_raw_sample"];
            EXPECT_NEAR (info["duration"].getDoubleValue(), expected, 0.001);
        }
        else
        {
            EXPECT_TRUE (info["format_name"].contains ("mp4")) << info["format_name"];
            // AAC frames and the encoder's priming round the length to a frame or two.
            EXPECT_NEAR (info["duration"].getDoubleValue(), expected, 0.05);
        }

        const auto samples = test::tools::decode (out);
        ASSERT_GT (samples.size(), (size_t) c.rate);
        if (c.pcm)
        {
            EXPECT_EQ (samples.size(), (size_t) std::llround (expected * c.rate) * 2);
        }
        const auto measured = test::tools::measure (samples, c.rate);
        EXPECT_NEAR (measured.integrated, -14.0, 0.1);
        if (c.pcm)
        {
            EXPECT_LE (measured.samplePeak, 0.8912509);
        }
        EXPECT_NEAR (result->loudness + result->gainDb, -14.0, 0.1);
        if (c.format == Format::flac)
        {
            EXPECT_EQ (test::tools::run ({ "sh", "-c", "flac -t -s \"$0\" && echo ok", out.getFullPathName() }).trim(), "ok");
        }
        EXPECT_EQ (fx.leftovers (out.getParentDirectory()).joinIntoString (" ").contains ("partial"), false);
    }
    EXPECT_EQ (fx.folder.file ("tmp").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// The gain is the loudness target limited so the sample peak stays at -1 dBFS; a
// silent mix gets 0 dB; a start..end range renders to end plus the tail.
TEST (MixExporter, GainStopsAtThePeakCeilingAndRangesRenderTheirWindow)
{
    ExportFixture fx;
    juce::String error;

    auto loud = optionsFor (Format::wav);
    loud.targetLufs = -3.0;
    const auto out = fx.folder.file ("loud.wav");
    const auto r = fx.run (out, loud, error);
    ASSERT_TRUE (r.has_value()) << error;
    const auto m = test::tools::measure (test::tools::decode (out), 44100.0);
    EXPECT_LE (m.samplePeak, 0.8912509);
    EXPECT_GT (m.samplePeak, 0.88);
    EXPECT_LT (m.integrated, -3.5);
    // The result says what the file holds and how far the peak limit kept it from the target.
    EXPECT_NEAR (r->reached(), m.integrated, 0.1);
    EXPECT_EQ (r->target, std::optional<double> (-3.0));
    EXPECT_NEAR (r->shortOfTarget(), -3.0 - r->reached(), 1e-9);
    EXPECT_TRUE (r->loudnessText().startsWith (juce::String (r->reached(), 1) + " LUFS, " + juce::String (r->shortOfTarget(), 1)
                                               + " dB short of -3.0 LUFS"))
        << r->loudnessText();

    auto raw = optionsFor (Format::wav);
    raw.normalise = false;
    const auto r2 = fx.run (out, raw, error);
    ASSERT_TRUE (r2.has_value()) << error;
    EXPECT_EQ (r2->gainDb, 0.0); // the mix already peaks below -1 dBFS

    auto range = optionsFor (Format::flac);
    range.start = 4.0;
    range.end = 10.0;
    const auto part = fx.run (fx.folder.file ("part.flac"), range, error);
    ASSERT_TRUE (part.has_value()) << error;
    EXPECT_DOUBLE_EQ (part->seconds, 8.0);
    EXPECT_NEAR (test::tools::probe (fx.folder.file ("part.flac"))["duration"].getDoubleValue(), 8.0, 0.001);

    // An end beyond the mix is capped at the mix end plus the tail.
    range.end = 1000.0;
    const auto rest = fx.run (fx.folder.file ("rest.flac"), range, error);
    ASSERT_TRUE (rest.has_value()) << error;
    EXPECT_NEAR (rest->seconds, fx.mixSeconds() + 2.0 - 4.0, 1.0 / 44100.0);

    // Silence: no loudness, no gain, still a file of the whole length.
    fx.files = { { "A", juce::File ("/nonexistent/a.wav") }, { "B", juce::File ("/nonexistent/b.wav") } };
    const auto quiet = fx.run (fx.folder.file ("quiet.wav"), optionsFor (Format::wav), error);
    ASSERT_TRUE (quiet.has_value()) << error;
    EXPECT_FALSE (std::isfinite (quiet->loudness));
    EXPECT_EQ (quiet->gainDb, 0.0);
    EXPECT_NEAR (quiet->seconds, fx.mixSeconds() + 2.0, 1.0 / 44100.0);
}

TEST (MixExporter, TheLoudnessTextSaysWhatTheFileHolds)
{
    struct Case
    {
        double loudness, gainDb;
        std::optional<double> target;
        const char* text;
    };
    const double silent = -std::numeric_limits<double>::infinity();
    const Case cases[] = {
        { -16.1, 2.1, -14.0, "-14.0 LUFS (-16.1 LUFS before normalising)" },
        { -16.1, 2.08, -14.0, "-14.0 LUFS (-16.1 LUFS before normalising)" }, // rounding, not the limit
        { -16.1, -0.9, -14.0,
          "-17.0 LUFS, 3.0 dB short of -14.0 LUFS: louder, the peaks would pass -1 dBFS "
          "(-16.1 LUFS before normalising)" },
        { -9.0, -5.0, -14.0, "-14.0 LUFS (-9.0 LUFS before normalising)" },
        { -16.1, -0.8, std::nullopt, "-16.9 LUFS (turned down 0.8 dB so the peaks stay under -1 dBFS)" },
        { -16.1, 0.0, std::nullopt, "-16.1 LUFS" },
        { silent, 0.0, std::nullopt, "silent" },
    };
    for (const auto& c : cases)
    {
        MixExporter::Result r;
        r.loudness = c.loudness;
        r.gainDb = c.gainDb;
        r.target = c.target;
        EXPECT_EQ (r.loudnessText(), c.text);
    }
}

// Whatever goes wrong, the user's earlier file stays as it was and nothing of the
// export is left behind.
TEST (MixExporter, FailuresAndCancelsKeepTheEarlierFile)
{
    ExportFixture fx;
    const auto tools = fx.folder.file ("tools");
    const auto pidFile = fx.folder.file ("ffmpeg.pid");
    const auto failing = fx.folder.file ("failing");
    fakeFfmpeg (failing, "echo 'Unknown encoder boom' >&2\nexit 1");
    const auto slow = fx.folder.file ("slow");
    fakeFfmpeg (slow, "echo $$ > '" + pidFile.getFullPathName() + "'\nexec /bin/sleep 60");
    const auto empty = fx.folder.file ("empty");
    empty.createDirectory();

    // A file where the export's folder should be.
    const auto notAFolder = fx.folder.file ("plain");
    notAFolder.replaceWithText ("not a folder");

    struct Case
    {
        const char* name;
        Format format;
        juce::File out;
        juce::String path;                     // PATH while it runs (empty: unchanged)
        rlim_t fileSizeLimit;                  // stands in for a full disk (0: none)
        std::function<bool (double)> cancelAt; // given the last progress
        juce::String error;
    };
    const auto old = fx.folder.file ("out/mix.wav");
    const auto oldAac = fx.folder.file ("out/mix.m4a");
    const Case cases[] = {
        // The failure names its cause, in the system's words.
        { "disk full", Format::wav, old, {}, 1 << 20, {}, "Couldn't write the temporary file (File too large)" },
        { "folder is a file",
          Format::wav,
          notAFolder.getChildFile ("mix.wav"),
          {},
          0,
          {},
          "Couldn't create mix.wav (Not a directory)" },
        { "ffmpeg missing",
          Format::aac,
          oldAac,
          empty.getFullPathName(),
          0,
          {},
          "AAC export needs ffmpeg (sudo apt install ffmpeg)" },
        { "ffmpeg failing",
          Format::aac,
          oldAac,
          failing.getFullPathName(),
          0,
          {},
          "ffmpeg couldn't encode AAC: Unknown encoder boom" },
        { "cancel while rendering",
          Format::flac,
          old.withFileExtension (".flac"),
          {},
          0,
          [] (double p) { return p > 0.3; },
          "Cancelled" },
        { "cancel while writing", Format::wav, old, {}, 0, [] (double p) { return p > 0.85; }, "Cancelled" },
        { "cancel while encoding", Format::aac, oldAac, slow.getFullPathName(), 0,
          // Once the pid is written: the shell creates the file before it writes to it.
          [pidFile] (double) { return pidFile.loadFileAsString().trim().getIntValue() > 0; }, "Cancelled" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        pidFile.deleteFile();
        c.out.getParentDirectory().createDirectory();
        if (! c.out.getParentDirectory().isDirectory())
        {
            ASSERT_TRUE (notAFolder.existsAsFile());
        }
        else
            c.out.replaceWithText ("the earlier export");
        const auto before = fx.leftovers (c.out.getParentDirectory());

        std::optional<test::ScopedEnv> path;
        if (c.path.isNotEmpty())
            path.emplace ("PATH", c.path);
        rlimit saved {};
        ::getrlimit (RLIMIT_FSIZE, &saved);
        auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        if (c.fileSizeLimit > 0)
        {
            rlimit limited = saved;
            limited.rlim_cur = c.fileSizeLimit;
            ::setrlimit (RLIMIT_FSIZE, &limited);
        }

        std::atomic<double> last { 0.0 };
        juce::String error;
        const auto result = fx.run (
            c.out, optionsFor (c.format), error, [&] { return c.cancelAt && c.cancelAt (last.load()); },
            [&] (double p) { last.store (p); });
        ::setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previousHandler);

        EXPECT_FALSE (result.has_value());
        EXPECT_EQ (error, c.error);
        if (c.out.getParentDirectory().isDirectory())
        {
            EXPECT_EQ (c.out.loadFileAsString(), "the earlier export");
        }
        else
        {
            EXPECT_EQ (notAFolder.loadFileAsString(), "not a folder");
        }
        EXPECT_EQ (fx.leftovers (c.out.getParentDirectory()).joinIntoString ("|"), before.joinIntoString ("|"));

        if (pidFile.existsAsFile())
        {
            // The cancelled encoder was killed and reaped before run returned.
            const int pid = pidFile.loadFileAsString().trim().getIntValue();
            ASSERT_GT (pid, 0);
            EXPECT_NE (::kill (pid, 0), 0);
        }
    }
}

TEST (MixExporter, FormatListOffersAacOnlyWithFfmpeg)
{
    const std::vector<Format> pcm { Format::wav, Format::aiff, Format::flac };
    auto expected = pcm;
    if (AacEncoder::isAvailable())
        expected.push_back (Format::aac);
    EXPECT_EQ (MixExporter::formats, expected);
}

// The tracks stretch on a pool of threads: whatever their number, the export is the
// same file, byte for byte, for the whole mix and for a window of it.
TEST (MixExporter, EveryThreadCountWritesTheSameFile)
{
    ExportFixture fx;
    struct Case
    {
        const char* name;
        double start, end;
    };
    const Case cases[] = { { "whole mix", 0.0, -1.0 }, { "a window across the blend", 5.25, 19.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryBlock first;
        for (int threads : { 1, 2, 5 })
        {
            SCOPED_TRACE (threads);
            auto options = optionsFor (Format::wav);
            options.start = c.start;
            options.end = c.end;
            options.threads = threads;
            const auto out = fx.folder.file ("out/threads" + juce::String (threads) + ".wav");
            juce::String error;
            ASSERT_TRUE (fx.run (out, options, error).has_value()) << error;
            juce::MemoryBlock bytes;
            ASSERT_TRUE (out.loadFileAsData (bytes));
            if (threads == 1)
                first = bytes;
            else
                EXPECT_TRUE (bytes == first);
        }
        EXPECT_GT (first.getSize(), (size_t) (5.0 * 44100.0 * 6));
    }
    EXPECT_EQ (fx.leftovers (fx.folder.file ("out")).size(), 3);
}

// A run owns its export's thread: the export and its side files are written there, the
// report after it runs there once the outcome is set, and a second start is ignored.
TEST (MixExportRun, ExportsOnItsOwnThreadThenReports)
{
    ExportFixture fx;
    MixExportJob job;
    job.timeline = *fx.timeline;
    job.files = fx.files;
    job.title = "Set";
    const auto out = fx.folder.file ("out/run.wav");
    MixExportRun run (job, out, optionsFor (Format::wav), true, false);
    EXPECT_FALSE (run.isRunning());

    std::atomic<int> reports { 0 };
    std::atomic<bool> doneWhenReported { false }, onAnotherThread { false };
    const auto testThread = std::this_thread::get_id();
    const auto report = [&] {
        doneWhenReported = run.isDone();
        onAnotherThread = std::this_thread::get_id() != testThread;
        ++reports;
    };
    run.start (test::steppingStretcher(), report);
    run.start (test::steppingStretcher(), report);
    EXPECT_TRUE (run.isRunning());
    run.wait();
    EXPECT_FALSE (run.isRunning());

    EXPECT_EQ (reports.load(), 1);
    EXPECT_TRUE (doneWhenReported.load());
    EXPECT_TRUE (onAnotherThread.load());
    const auto outcome = run.outcome();
    ASSERT_TRUE (outcome.result.has_value()) << outcome.error;
    EXPECT_TRUE (out.existsAsFile());
    EXPECT_TRUE (out.withFileExtension (".cue").existsAsFile()) << "the tracklists were asked for";
    EXPECT_NEAR (run.progress(), 1.0, 1e-9);
}

// A run that goes while it exports (the mix editor's demo export at quit) cancels the
// export and waits for its thread, which never reads the freed run and leaves no file.
TEST (MixExportRun, GoingAwayMidExportCancelsItAndWaitsForItsThread)
{
    ExportFixture fx;
    MixExportJob job;
    job.timeline = *fx.timeline;
    job.files = fx.files;
    const auto out = fx.folder.file ("out/gone.wav");
    std::atomic<bool> holding { false }, reported { false };
    {
        auto run = std::make_unique<MixExportRun> (job, out, optionsFor (Format::wav), true, false);
        auto* self = run.get();
        // The first stretcher is made only once the run is told to stop, so the export is
        // surely under way when the run goes (the hold is bounded against a hang).
        run->start (
            [self, &holding, inner = test::steppingStretcher()] {
                if (! holding.exchange (true))
                    for (int i = 0; i < 60000 && ! self->isCancelled(); ++i)
                        std::this_thread::sleep_for (std::chrono::milliseconds (1));
                return inner();
            },
            [self, &reported] { reported = self->isDone(); });
        for (int i = 0; i < 60000 && ! holding.load(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        ASSERT_TRUE (holding.load());
    }
    EXPECT_TRUE (reported.load()) << "the thread ended, outcome set, before the run went";
    EXPECT_FALSE (out.exists()) << "a cancelled export leaves no file";
    EXPECT_FALSE (out.withFileExtension (".cue").exists());
}
