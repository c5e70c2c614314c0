// Stem pipeline benchmark: how long a split of a 5-minute track spends outside the
// network (decode, STFT, inverse STFT and overlap-add, FLAC encoding), and the peak
// memory of a whole split through the stem service. Uses the generated test network
// of the real shapes, whose own cost is a few multiplications per sample. Then, on one
// core, the separator's STFT stage against a floor: plain FFTW loops of the same
// transforms (size, kind and count), with the ratio of the two.
//
//   tamberlo_bench_stems [stem count 4|6] [minutes] [--stft]   (--stft: the one-core comparison alone)
#include "stems/DemucsSeparator.h"
#include "stems/StemCache.h"
#include "stems/StemModel.h"
#include "stems/StemService.h"
#include "core/JuceIncludes.h"
#include <fftw3.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <sys/resource.h>

namespace
{
double now()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

/// Seconds of CPU this thread has used: on a shared machine the one-core comparison
/// counts the work, not the waits for a core.
double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

double peakMegabytes()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_maxrss / 1024.0;
}

/** The one-core comparison: the separator's STFT stage (everything separate does
    besides the network and the sink) against plain FFTW loops of the same transforms,
    taken in turns three times in CPU time of the one thread; the fastest of each
    counts (the machine may be shared). */
void stftAgainstFloor (const ombrex::StereoAudio& audio, int stems)
{
    using ombrex::DemucsSeparator;
    // Pinned to the core this thread runs on; the separator's helper threads inherit it.
    cpu_set_t all, one;
    CPU_ZERO (&one);
    CPU_SET (sched_getcpu(), &one);
    sched_getaffinity (0, sizeof (all), &all);
    sched_setaffinity (0, sizeof (one), &one);

    // The stand-in network copies the spectrogram to every source and silences the
    // waveform branch: cheap, timed and taken off like the sink.
    auto stage = [&] {
        double outside = 0.0;
        const double start = threadSeconds();
        DemucsSeparator::separate (
            audio,
            [&] (const float*, const float* spec, float* specOut, float* waveOut) {
                const double a = threadSeconds();
                for (int s = 0; s < stems; ++s)
                    std::memcpy (specOut + (size_t) s * DemucsSeparator::specSize, spec,
                                 sizeof (float) * DemucsSeparator::specSize);
                std::memset (waveOut, 0, sizeof (float) * (size_t) stems * DemucsSeparator::mixSize);
                outside += threadSeconds() - a;
            },
            [&] (int, const float*, const float*, int) {}, {}, stems);
        return threadSeconds() - start - outside;
    };

    // The floor: the same count of real transforms of 4096, forward for the two input
    // channels and inverse for each source's two channels, frame after frame.
    const auto length = (int) audio.left.size();
    const int segments = (length + DemucsSeparator::segmentStride - 1) / DemucsSeparator::segmentStride;
    const long forwardCount = (long) segments * 2 * DemucsSeparator::frames;
    const long inverseCount = (long) segments * 2 * stems * DemucsSeparator::frames;
    constexpr int n = DemucsSeparator::fftSize;
    float* signal = fftwf_alloc_real (n);
    fftwf_complex* spectrum = fftwf_alloc_complex (n / 2 + 1);
    const auto forward = fftwf_plan_dft_r2c_1d (n, signal, spectrum, FFTW_ESTIMATE);
    const auto inverse = fftwf_plan_dft_c2r_1d (n, spectrum, signal, FFTW_ESTIMATE);
    auto floor = [&] {
        std::memcpy (signal, audio.left.data() + length / 2, sizeof (float) * n);
        const double start = threadSeconds();
        for (long i = 0; i < forwardCount; ++i)
            fftwf_execute_dft_r2c (forward, signal, spectrum);
        // The inverse overwrites its input, which is run again as it is: a transform's
        // cost does not depend on the values, which nobody reads.
        for (long i = 0; i < inverseCount; ++i)
            fftwf_execute_dft_c2r (inverse, spectrum, signal);
        return threadSeconds() - start;
    };

    double bestStage = 1e30, bestFloor = 1e30;
    for (int round = 0; round < 3; ++round)
    {
        const double s = stage(), f = floor();
        std::printf ("[bench] one core (CPU time), round %d: STFT stage %.2f s; FFTW floor %.2f s\n", round + 1, s, f);
        std::fflush (stdout);
        bestStage = std::min (bestStage, s);
        bestFloor = std::min (bestFloor, f);
    }
    fftwf_destroy_plan (forward);
    fftwf_destroy_plan (inverse);
    fftwf_free (signal);
    fftwf_free (spectrum);
    sched_setaffinity (0, sizeof (all), &all);

    std::printf ("[bench] one core (CPU time): STFT stage %.2f s; FFTW floor %.2f s (%ld forward, %ld inverse transforms of %d); "
                 "ratio %.2f\n",
                 bestStage, bestFloor, forwardCount, inverseCount, n, bestStage / bestFloor);
    std::fflush (stdout);
}

bool writeTrack (const juce::File& file, int length)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    juce::AudioBuffer<float> block (2, 44100);
    juce::Random random (7);
    for (int pos = 0; pos < length; pos += block.getNumSamples())
    {
        const int n = juce::jmin (block.getNumSamples(), length - pos);
        for (int i = 0; i < n; ++i)
        {
            const double t = (pos + i) / 44100.0;
            const float tone = (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t)
                                        + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 1760.0 * t));
            block.setSample (0, i, tone + 0.05f * (random.nextFloat() - 0.5f));
            block.setSample (1, i, tone * 0.8f + 0.05f * (random.nextFloat() - 0.5f));
        }
        if (! writer->writeFromAudioSampleBuffer (block, 0, n))
            return false;
    }
    return true;
}
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const int stems = argc > 1 && std::atoi (argv[1]) >= 6 ? 6 : 4;
    const double minutes = argc > 2 ? std::atof (argv[2]) : 5.0;

    auto data = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tamberlo-bench", "", false);
    data.createDirectory();
    ::setenv ("OMBREX_DATA", data.getFullPathName().toRawUTF8(), 1);
    const auto models = juce::File (TAMBERLO_TEST_MODELS);
    ::setenv ("OMBREX_STEM_MODEL", models.getChildFile ("htdemucs.onnx").getFullPathName().toRawUTF8(), 1);
    ::setenv ("OMBREX_STEM_MODEL_6S", models.getChildFile ("htdemucs_6s.onnx").getFullPathName().toRawUTF8(), 1);

    const auto track = data.getChildFile ("bench.flac");
    const int length = (int) (minutes * 60.0 * 44100.0);
    if (! writeTrack (track, length))
    {
        std::printf ("[bench] couldn't write the test track\n");
        return 1;
    }
    std::printf ("[bench] %.1f-minute track, %d stems, %d CPU threads for the network\n", minutes, stems,
                 juce::jmax (1, juce::SystemStats::getNumPhysicalCpus() - 1));
    std::fflush (stdout);
    if (argc > 3 && juce::String (argv[3]) == "--stft")
    {
        if (auto audio = ombrex::DemucsSeparator::loadStereo (track))
            stftAgainstFloor (*audio, stems);
        data.deleteRecursively();
        return 0;
    }

    // 1. A whole split through the service, as the program runs it: wall time and peak memory.
    const double before = peakMegabytes();
    double splitSeconds = 0.0;
    {
        ombrex::Library library;
        ombrex::Track t;
        t.id = juce::Uuid().toDashedString().toUpperCase();
        t.title = "Bench";
        t.path = track.getFullPathName();
        library.addTrack (t);
        StemService service (library);
        service.onReport = [] (const ombrex::Notice& n) { std::printf ("[bench] failed: %s\n", n.message.toRawUTF8()); };
        const double start = now();
        service.enqueue ({ t.id }, stems, true);
        while (library.track (t.id)->stemStatus == ombrex::StemStatus::splitting && now() - start < 3600.0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        splitSeconds = now() - start;
        if (library.track (t.id)->stemStatus != ombrex::StemStatus::ready)
            return 1;
    }
    std::printf ("[bench] whole split: %.2f s; peak memory %.0f MB (%.0f MB before the split)\n", splitSeconds, peakMegabytes(),
                 before);
    std::fflush (stdout);

    // 2. The same pipeline by parts.
    double t0 = now();
    auto audio = ombrex::DemucsSeparator::loadStereo (track);
    const double decode = now() - t0;
    if (! audio)
        return 1;

    auto model = StemModel::load (stems, false);
    double network = 0.0, encoding = 0.0;
    juce::FlacAudioFormat flac;
    std::vector<std::unique_ptr<juce::AudioFormatWriter>> writers;
    for (int s = 0; s < stems; ++s)
    {
        auto* stream = new juce::FileOutputStream (data.getChildFile ("part" + juce::String (s) + ".flac"), 16384);
        writers.emplace_back (flac.createWriterFor (stream, 44100.0, 2, 24, {}, 0));
    }
    t0 = now();
    ombrex::DemucsSeparator::separate (
        *audio,
        [&] (const float* mix, const float* spec, float* specOut, float* waveOut) {
            const double a = now();
            model->run (mix, spec, specOut, waveOut);
            network += now() - a;
        },
        [&] (int s, const float* l, const float* r, int count) {
            const double a = now();
            for (int pos = 0; pos < count; pos += 2048)
            {
                const float* ch[] = { l + pos, r + pos };
                writers[(size_t) s]->writeFromFloatArrays (ch, 2, juce::jmin (2048, count - pos));
            }
            encoding += now() - a;
        },
        {}, stems);
    {
        const double a = now();
        writers.clear();
        encoding += now() - a;
    }
    const double total = now() - t0;
    const double dsp = total - network - encoding;
    const double seconds = length / 44100.0;
    std::printf (
        "[bench] decode %.2f s; STFT, inverse STFT and overlap-add %.2f s; FLAC encoding %.2f s; generated network %.2f s\n",
        decode, dsp, encoding, network);
    std::printf ("[bench] pipeline outside the network: %.2f s for %.0f s of audio (%.1fx real time)\n", decode + dsp + encoding,
                 seconds, seconds / (decode + dsp + encoding));
    std::fflush (stdout);

    // 3. The STFT stage on one core against the FFTW floor.
    stftAgainstFloor (*audio, stems);
    data.deleteRecursively();
    return 0;
}
