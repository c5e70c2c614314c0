// Mix export benchmark: a mix of twelve generated tracks (tempos 118 to 130 BPM, each
// following the mix tempo through ramped, key-locked transitions) rendered on one core
// by the renderer alone, then exported whole to FLAC (render, loudness, 24-bit FLAC)
// with one stretching thread on one core, then with one stretching thread per core on
// every core; the two exports must be the same file. Beside them the floor of the
// export: the `flac` program encoding the same 24-bit PCM. Speeds are given as
// multiples of real time, with the process's CPU time (the machine may be shared).
//
//   tamberlo_bench_render [minutes of mix, default 60] [runs of each export, default 1]
#include "render/MixExporter.h"
#include "render/MixRenderer.h"
#include "core/JuceIncludes.h"
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sched.h>
#include <thread>

namespace
{
double now()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

/// Seconds of CPU time of every thread of the process.
double cpuNow()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

/// A stereo 16-bit WAV of a chord with a kick on every beat, so the stretcher has
/// transients and tones to keep.
juce::File writeTrack (const juce::File& file, double seconds, double bpm, double root)
{
    const double rate = 44100.0;
    const int frames = (int) (seconds * rate);
    juce::WavAudioFormat wav;
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), rate, 2, 16, {}, 0));
    juce::AudioBuffer<float> block (2, 65536);
    const double beat = 60.0 / bpm;
    for (int done = 0; done < frames; done += block.getNumSamples())
    {
        const int n = std::min (block.getNumSamples(), frames - done);
        for (int j = 0; j < n; ++j)
        {
            const double t = (done + j) / rate;
            const double sinceBeat = std::fmod (t, beat);
            const double kick =
                std::exp (-sinceBeat * 30.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * sinceBeat);
            double chord = 0.0;
            for (double ratio : { 1.0, 1.25, 1.5 })
                chord += std::sin (2.0 * juce::MathConstants<double>::pi * root * ratio * t);
            const auto v = (float) (0.35 * kick + 0.12 * chord);
            block.setSample (0, j, v);
            block.setSample (1, j, v * 0.9f);
        }
        writer->writeFromAudioSampleBuffer (block, 0, n);
    }
    return file;
}
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const double minutes = argc > 1 ? std::atof (argv[1]) : 60.0;
    const int runs = argc > 2 ? std::max (1, std::atoi (argv[2])) : 1;
    cpu_set_t every;
    sched_getaffinity (0, sizeof (every), &every);

    // One core: this thread and the stretchers it drives.
    cpu_set_t one;
    CPU_ZERO (&one);
    CPU_SET (sched_getcpu(), &one);
    sched_setaffinity (0, sizeof (one), &one);

    const auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tamberlo-render-bench", "");
    folder.createDirectory();

    // Twelve tracks whose playing parts (16-bar blends between them) add up to the length asked.
    const int count = 12;
    const double trackSeconds = minutes * 60.0 / count + 16.0 * 240.0 / 124.0;
    std::vector<ombrex::MixTimeline::Entry> entries;
    std::map<std::string, juce::File> files;
    std::printf ("writing %d tracks of %.0f s...\n", count, trackSeconds);
    for (int i = 0; i < count; ++i)
    {
        const double bpm = 118.0 + (i * 5) % 13;
        const auto id = "t" + std::to_string (i);
        files[id] = writeTrack (folder.getChildFile (juce::String (id) + ".wav"), trackSeconds, bpm,
                                110.0 * std::pow (2.0, (i % 7) / 12.0));
        ombrex::MixTimeline::Entry e;
        e.entryId = id;
        e.duration = trackSeconds;
        e.bpm = bpm;
        e.transition = ombrex::TransitionSpec (ombrex::TransitionPreset::blend, 16, ombrex::TempoMatcher::RampMode::ramp);
        entries.push_back (e);
    }
    const ombrex::MixTimeline timeline (entries, 124.0, true);
    const double mixSeconds = timeline.seconds (timeline.totalBars()) - timeline.seconds (timeline.firstBar());
    std::printf ("mix: %.1f min\n", mixSeconds / 60.0);

    // The renderer alone.
    {
        MixRenderer renderer (timeline, files, 44100.0);
        renderer.setTailSeconds (2.0);
        juce::AudioBuffer<float> buffer (2, 32768);
        const double start = now();
        double frames = 0.0;
        for (;;)
        {
            const int n = renderer.render (buffer, 0, 32768);
            frames += n;
            if (n < 32768)
                break;
        }
        const double took = now() - start;
        std::printf ("renderer alone:  %7.1f s  %6.1fx real time\n", took, frames / 44100.0 / took);
    }

    // The whole export to FLAC, on one core with one thread, then on every core.
    const auto out = folder.getChildFile ("mix.flac");
    double exportSeconds = 0.0;
    juce::MemoryBlock single;
    const int cores = CPU_COUNT (&every);
    for (int threads : { 1, cores })
    {
        sched_setaffinity (0, sizeof (one), threads == 1 ? &one : &every);
        for (int run = 0; run < runs; ++run)
        {
            MixExporter::Options options;
            options.format = MixExporter::Format::flac;
            options.threads = threads;
            juce::String error;
            const double start = now(), cpuStart = cpuNow();
            const auto result = MixExporter::run (timeline, files, out, options, {}, {}, error);
            const double took = now() - start, cpu = cpuNow() - cpuStart;
            if (! result)
            {
                std::printf ("export failed: %s\n", error.toRawUTF8());
                folder.deleteRecursively();
                return 1;
            }
            std::printf ("export to FLAC, %d thread%s on %d core%s: %7.1f s  %6.1fx real time, CPU %.1f s (%.1f cores busy) "
                         "(%.1f LUFS before, %+.1f dB)\n",
                         threads, threads == 1 ? "" : "s", threads == 1 ? 1 : cores, threads == 1 ? "" : "s", took,
                         result->seconds / took, cpu, cpu / took, result->loudness, result->gainDb);
            std::fflush (stdout);
            juce::MemoryBlock bytes;
            out.loadFileAsData (bytes);
            if (threads == 1)
            {
                single = bytes;
                exportSeconds = took;
            }
            else if (bytes != single)
            {
                std::printf ("the exports on one and on %d threads differ\n", threads);
                folder.deleteRecursively();
                return 1;
            }
        }
    }
    sched_setaffinity (0, sizeof (one), &one);

    // The floor: flac encoding the same PCM (decoded back to a 24-bit WAV first).
    {
        const auto pcm = folder.getChildFile ("mix.wav");
        juce::ChildProcess decode;
        decode.start (juce::StringArray { "flac", "-d", "-s", "-f", "-o", pcm.getFullPathName(), out.getFullPathName() });
        decode.waitForProcessToFinish (-1);
        const double start = now();
        juce::ChildProcess encode;
        if (encode.start (juce::StringArray { "taskset", "-c", juce::String (sched_getcpu()), "flac", "-s", "-f", "-5", "-o",
                                              folder.getChildFile ("floor.flac").getFullPathName(), pcm.getFullPathName() }))
        {
            encode.waitForProcessToFinish (-1);
            const double took = now() - start;
            std::printf ("flac program:    %7.1f s  %6.1fx real time (export takes %.1fx its time)\n", took, mixSeconds / took,
                         exportSeconds / took);
        }
        else
        {
            std::printf ("flac program: not found\n");
        }
    }
    folder.deleteRecursively();
    return 0;
}
