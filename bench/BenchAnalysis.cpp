// Times the analysis of a 5-minute stereo 44.1 kHz track on one thread, per file
// format, as a multiple of real time, with the peak memory of the process doing it,
// then the time of each stage of the analysis on the decoded audio.
// Usage: tamberlo_bench_analysis [--wav | audio file …]
//   (without files it generates its own track in four formats; --wav: the WAV only)
#include "analysis/AnalysisJob.h"
#include "analysis/AudioLoader.h"
#include "analysis/BeatDetector.h"
#include "analysis/KeyDetector.h"
#include "analysis/Structure.h"
#include "analysis/TempoDrift.h"
#include "core/JuceIncludes.h"
#include <cmath>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Main builds a list of files, then forks one child per file and waits for it before starting the
// next. In the child, measure decodes the file to mono, runs the whole analysis on it, writes the
// waveform out and prints the totals. It then hands the same decoded audio to measureStages, which
// runs the stages again one by one. The order matters: the peak memory is read before that second
// pass, so the pass cannot raise the figure.
constexpr double rate = 44100.0;
constexpr double seconds = 300.0;

/// Drums at 124 BPM with a chord pad, written one second at a time so generating
/// it does not raise the peak memory that is measured later.
bool writeSource (const juce::File& file)
{
    // An output stream on an existing file appends to it, so an old track has to go first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 16, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer owns the stream once it exists. Releasing it only after the null check means a
    // failed creation still frees the stream here, and a successful one does not free it twice.
    stream.release();
    juce::uint32 noise = 1;
    const double beat = 60.0 / 124.0;
    const double pi = juce::MathConstants<double>::pi;
    juce::AudioBuffer<float> block (2, (int) rate);
    for (int s = 0; s < (int) seconds; ++s)
    {
        for (int i = 0; i < (int) rate; ++i)
        {
            // Time counts from the start of the track, not of the block, so beats and tones run on
            // unbroken across the one-second writes.
            const auto t = s + i / rate;
            const auto inBeat = std::fmod (t, beat);
            noise = noise * 1664525u + 1013904223u;
            // The top 24 bits divided by 2^23 give 0 up to just under 2, so the noise lies in -1
            // to just under 1.
            const auto white = (double) (noise >> 8) / 8388608.0 - 1.0;
            const auto kick = std::sin (2 * pi * 55 * inBeat) * std::exp (-inBeat / 0.08);
            // Shifting by half a beat puts the hat between kicks: a beat lasts about 0.484 s, so
            // it sounds for 30 ms from about 0.242 s. The kick has decayed to about a twentieth by
            // then, so the sum stays well below full scale.
            const auto hat = std::fmod (t + beat / 2, beat) < 0.03 ? 0.2 * white : 0.0;
            const auto pad = 0.08 * (std::sin (2 * pi * 220 * t) + std::sin (2 * pi * 261.6 * t) + std::sin (2 * pi * 329.6 * t));
            block.setSample (0, i, (float) (0.6 * kick + hat + pad));
            block.setSample (1, i, (float) (0.55 * kick + 0.8 * hat + pad));
        }
        if (! writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples()))
            return false;
    }
    return true;
}

bool convert (const juce::File& from, const juce::File& to, const juce::StringArray& codec)
{
    juce::ChildProcess p;
    juce::StringArray command { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", from.getFullPathName() };
    command.addArray (codec);
    command.add (to.getFullPathName());
    // The output is drained before waiting, so ffmpeg cannot stall on a full pipe. A failed start,
    // a timeout of ten minutes or a non-zero exit code gives false, and main leaves that format
    // out.
    return p.start (command) && (p.readAllProcessOutput(), p.waitForProcessToFinish (600000)) && p.getExitCode() == 0;
}

double nowSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

/// Each stage of the analysis on its own, as TrackAnalyser::analyse runs them.
void measureStages (const ombrex::MonoAudio& mono)
{
    const auto& samples = mono.samples;
    const auto rate = mono.sampleRate;
    double t = nowSeconds();
    // Returns the time since the previous call and restarts the count, so each call must directly
    // follow the stage it times.
    auto lap = [&t] {
        const auto now = nowSeconds();
        const auto spent = now - t;
        t = now;
        return spent;
    };
    // Both the tempo and the drift stage read this envelope, so its cost is counted once, here.
    const auto envelope = ombrex::BeatDetector::onsetEnvelope (samples);
    const auto onset = lap();
    const auto grid = ombrex::BeatDetector::estimateGrid (envelope, rate);
    const auto tempo = lap();
    const auto key = ombrex::KeyDetector::detect (samples, rate);
    const auto keyTime = lap();
    const auto waveform = ombrex::TrackAnalyser::overview (samples, rate);
    const auto overviewTime = lap();
    const auto energy = ombrex::TrackAnalyser::energy (samples);
    const auto energyTime = lap();
    double driftTime = 0.0, cuesTime = 0.0;
    // Drift and cues need a beat grid; without one both are printed as 0.000.
    if (grid)
    {
        auto bent = *grid;
        bent.anchors = ombrex::TempoDrift::anchors (envelope, rate, *grid);
        driftTime = lap();
        const auto cues = ombrex::Structure::autoCues (waveform, bent, 4);
        cuesTime = lap();
    }
    std::printf ("[bench]   stages: onset envelope %.3f s, tempo %.3f s, key %.3f s, overview %.3f s, "
                 "energy %.3f s, drift %.3f s, cues %.3f s (key %s, energy %.2f)\n",
                 onset, tempo, keyTime, overviewTime, energyTime, driftTime, cuesTime, key ? key->camelot().c_str() : "none",
                 energy);
}

/// Runs in a child process so each file gets its own peak-memory figure.
void measure (const juce::File& file)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto mono = ombrex::AudioLoader::loadMono (file, rate);
    const auto decoded = juce::Time::getMillisecondCounterHiRes();
    if (! mono)
    {
        std::printf ("[bench] %s: could not decode\n", file.getFileName().toRawUTF8());
        std::fflush (stdout);
        return;
    }
    // The samples were requested at the file's constant rate, so 13,230,000 of them make 300 s.
    const auto length = (double) mono->samples.size() / rate;
    const auto result = ombrex::TrackAnalyser::analyse (*mono);
    const auto analysed = juce::Time::getMillisecondCounterHiRes();
    // The job also writes the waveform file; count it.
    const auto waveform = juce::File::createTempFile (".bin");
    if (result.analysis)
        result.analysis->waveform.write (waveform);
    waveform.deleteFile();
    const auto done = juce::Time::getMillisecondCounterHiRes();

    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    // Includes writing and deleting the waveform file, so it can exceed decode plus analysis. For
    // 300 s of audio, a total of 6 s prints as 50 x real time.
    const auto total = (done - start) / 1000.0;
    std::printf ("[bench] %-10s %.0f s of audio: decode %.2f s, analysis %.2f s, total %.2f s = %.0f x real time; "
                 "peak memory %.0f MB; tempo %.2f\n",
                 file.getFileExtension().toRawUTF8(), length, (decoded - start) / 1000.0, (analysed - decoded) / 1000.0, total,
                 length / total, usage.ru_maxrss / 1024.0,
                 result.analysis && result.analysis->grid ? result.analysis->grid->bpm : 0.0);
    measureStages (*mono);
    std::fflush (stdout);
}
}

int main (int argc, char** argv)
{
    juce::Array<juce::File> files;
    const auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tamberlo-bench", "", false);
    // Only recognised as the sole argument; otherwise each argument is taken as a file path,
    // relative to the working directory.
    const bool wavOnly = argc == 2 && juce::String (argv[1]) == "--wav";
    if (argc > 1 && ! wavOnly)
        for (int i = 1; i < argc; ++i)
            files.add (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]));
    else
    {
        folder.createDirectory();
        const auto wav = folder.getChildFile ("track.wav");
        if (! writeSource (wav))
        {
            std::printf ("[bench] could not write the test track\n");
            return 1;
        }
        files.add (wav);
        const std::pair<const char*, juce::StringArray> others[] = {
            { "track.flac", {} },
            { "track.mp3", { "-c:a", "libmp3lame", "-b:a", "320k" } },
            { "track.m4a", { "-c:a", "aac", "-b:a", "256k" } },
        };
        for (const auto& [name, codec] : others)
            if (! wavOnly && convert (wav, folder.getChildFile (name), codec))
                files.add (folder.getChildFile (name));
    }

    for (const auto& file : files)
    {
        // Text still buffered at the fork would be copied into the child and printed twice.
        std::fflush (stdout);
        const auto child = fork();
        if (child == 0)
        {
            measure (file);
            std::fflush (stdout);
            // Leaves without running the exit handlers and static destructors copied from the
            // parent. It does not flush stdout either, hence the flush before it.
            _exit (0);
        }
        int status = 0;
        // Waiting here keeps the measurements from competing for the processor.
        waitpid (child, &status, 0);
    }
    folder.deleteRecursively();
    return 0;
}
