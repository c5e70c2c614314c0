// Stem pipeline benchmark: how long a split of a 5-minute track spends outside the
// network (decode, STFT, inverse STFT and overlap-add, FLAC encoding), and the peak
// memory of a whole split through the stem service. Uses the generated test network
// of the real shapes, whose own cost is a few multiplications per sample. Then, on one
// core, the separator's STFT stage against a floor: the same work written plainly, with
// the same transforms and its spectra and outputs in memory, with the ratio of the two.
//
//   tamberlo_bench_stems [stem count 4|6] [minutes] [--stft]   (--stft: the one-core comparison alone)
#include "stems/DemucsSeparator.h"
#include "analysis/LargeBuffer.h"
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

/** The floor: the STFT stage's own work done the straight way, with the same transforms
    (FFTW with the plans the program's FFT makes), the same data in memory and the
    framework's vector operations for every run of samples. Each segment of each channel
    is normalised into a copy that the frames read, reflected at its ends; each frame is
    windowed, transformed and its spectrum written to a spectrogram in memory, frame after
    frame in the transform's own order (the stage turns it into the network's rows). The
    stand-in network copies it to every source, untimed as in the stage. Each source's
    channels are read back a frame at a time, transformed back, windowed and overlap-added;
    every hop a frame finishes is divided by the windows' summed squares, the waveform
    branch added and cross-faded into the source's output, which is handed on a stride at
    a time. CPU seconds of this thread. */
double plainFloor (const ombrex::StereoAudio& audio, int stems)
{
    using ombrex::DemucsSeparator;
    using Vector = juce::FloatVectorOperations;
    constexpr int L = DemucsSeparator::segmentLength, stride = DemucsSeparator::segmentStride, n = DemucsSeparator::fftSize,
                  hop = DemucsSeparator::hop, frames = DemucsSeparator::frames, bins = DemucsSeparator::bins,
                  padStart = DemucsSeparator::padStart, half = L / 2;
    constexpr int paddedLength = hop * (frames - 1) + n;          // every frame's samples
    constexpr int frameValues = 2 * bins;                         // a spectrum's floats
    constexpr size_t planeValues = (size_t) frames * frameValues; // one channel's spectrogram
    const int N = (int) audio.left.size();
    const float* track[] = { audio.left.data(), audio.right.data() };

    // The windows, the inverse of their summed squares (which repeats every hop) over a
    // frame, and the segment's cross-fade, rising to its middle and falling after it.
    std::vector<float> window ((size_t) n), synthesis ((size_t) n), inverseEnvelope ((size_t) n);
    for (int k = 0; k < n; ++k)
    {
        window[(size_t) k] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * k / n));
        synthesis[(size_t) k] = window[(size_t) k] * 64.0f / (float) n; // the inverse's scale: √4096 ÷ 4096
    }
    for (int k = 0; k < n; ++k)
    {
        float e = 0.0f;
        for (int j = k % hop; j < n; j += hop)
            e += window[(size_t) j] * window[(size_t) j];
        inverseEnvelope[(size_t) k] = 1.0f / e;
    }
    std::vector<float> fade ((size_t) L);
    for (int i = 0; i < L; ++i)
        fade[(size_t) i] = (float) std::min (i + 1, L - i) / (float) half;

    float* const signal = fftwf_alloc_real ((size_t) n);
    auto* const spectrum = fftwf_alloc_complex ((size_t) bins + 1);
    const auto forward = fftwf_plan_dft_r2c_1d (n, signal, spectrum, FFTW_ESTIMATE);
    const auto inverse = fftwf_plan_dft_c2r_1d (n, spectrum, signal, FFTW_ESTIMATE);
    ombrex::LargeBuffer padded ((size_t) 2 * paddedLength);
    ombrex::LargeBuffer spec (2 * planeValues), specOut ((size_t) stems * 2 * planeValues);
    ombrex::LargeBuffer waveOut ((size_t) stems * 2 * L), weights ((size_t) L);
    std::vector<ombrex::LargeBuffer> outputs;
    for (int a = 0; a < 2 * stems; ++a)
        outputs.emplace_back ((size_t) L);
    std::vector<float> overlap ((size_t) (n + hop)), run ((size_t) n), gains ((size_t) stride), emitted ((size_t) stride);
    double untimed = 0.0, checksum = 0.0;

    const double start = threadSeconds();
    double sum = 0.0, squares = 0.0;
    for (int i = 0; i < N; ++i)
    {
        const double m = 0.5 * ((double) track[0][i] + (double) track[1][i]);
        sum += m;
        squares += m * m;
    }
    const double meanD = N > 0 ? sum / N : 0.0;
    const double sigmaD = std::max (1e-8, std::sqrt (std::max (0.0, N > 0 ? squares / N - meanD * meanD : 0.0)));
    const auto mean = (float) meanD, sigma = (float) sigmaD, inverseSigma = (float) (1.0 / sigmaD);

    int carried = 0, done = 0;
    for (int o = 0; o < std::max (N, 1); o += stride)
    {
        const int length = std::max (0, std::min (L, N - o));
        for (int ch = 0; ch < 2; ++ch)
        {
            // The segment normalised, zero after the track's end, reflected at its ends.
            float* x = padded.data() + (size_t) ch * paddedLength;
            float* segment = x + padStart;
            Vector::copyWithMultiply (segment, track[ch] + o, inverseSigma, length);
            Vector::add (segment, -mean * inverseSigma, length);
            std::fill (segment + length, segment + L, 0.0f);
            for (int j = 1; j <= padStart; ++j)
                segment[-j] = segment[j];
            for (int j = L; j < paddedLength - padStart; ++j)
                segment[j] = segment[2 * L - 2 - j];

            for (int t = 0; t < frames; ++t)
            {
                Vector::multiply (signal, x + hop * t, window.data(), n);
                fftwf_execute (forward);
                float* to = spec.data() + (size_t) ch * planeValues + (size_t) t * frameValues;
                Vector::copyWithMultiply (to, reinterpret_cast<const float*> (spectrum), 1.0f / 64.0f, frameValues);
                to[1] = 0.0f; // bin 0 is real
            }
        }

        const double network = threadSeconds();
        for (int s = 0; s < stems; ++s)
            std::memcpy (specOut.data() + (size_t) s * 2 * planeValues, spec.data(), sizeof (float) * 2 * planeValues);
        std::memset (waveOut.data(), 0, sizeof (float) * waveOut.size());
        untimed += threadSeconds() - network;

        for (int s = 0; s < stems; ++s)
            for (int ch = 0; ch < 2; ++ch)
            {
                const float* plane = specOut.data() + ((size_t) s * 2 + (size_t) ch) * planeValues;
                const float* wave = waveOut.data() + ((size_t) s * 2 + (size_t) ch) * L;
                float* out = outputs[(size_t) (2 * s + ch)].data();
                std::fill (overlap.begin(), overlap.end(), 0.0f);
                for (int t = 0; t < frames; ++t)
                {
                    std::memcpy (spectrum, plane + (size_t) t * frameValues, sizeof (float) * frameValues);
                    spectrum[0][1] = 0.0f; // bin 0's imaginary part and the Nyquist bin are zero
                    spectrum[bins][0] = spectrum[bins][1] = 0.0f;
                    fftwf_execute (inverse);
                    Vector::addWithMultiply (overlap.data(), signal, synthesis.data(), n);

                    // The hop this frame finished (the last frame finishes the rest) goes
                    // out: output sample i lies at overlap[i - first].
                    const int first = hop * t - padStart, last = t + 1 == frames ? first + n : first + hop;
                    const int from = std::max (0, first), to = std::min (length, last), count = to - from;
                    if (count > 0)
                    {
                        Vector::multiply (run.data(), overlap.data() + (from - first), inverseEnvelope.data() + (from - first),
                                          count);
                        Vector::add (run.data(), wave + from, count);
                        Vector::multiply (run.data(), fade.data() + from, count);
                        const int split = std::clamp (carried, from, to);
                        Vector::add (out + from, run.data(), split - from);
                        Vector::copy (out + split, run.data() + (split - from), to - split);
                    }
                    std::memmove (overlap.data(), overlap.data() + hop, sizeof (float) * (size_t) n);
                    std::fill (overlap.begin() + n, overlap.end(), 0.0f);
                }
            }
        const int split = std::min (carried, length);
        Vector::add (weights.data(), fade.data(), split);
        Vector::copy (weights.data() + split, fade.data() + split, length - split);
        carried = std::max (carried, length);

        const int ready = o + stride >= N ? N : o + stride;
        const int count = ready - done;
        if (count > 0)
        {
            for (int i = 0; i < count; ++i)
                gains[(size_t) i] = sigma / std::max (weights[(size_t) i], 1e-8f);
            const int keep = std::max (0, length - count);
            for (auto& out : outputs)
            {
                Vector::multiply (emitted.data(), out.data(), gains.data(), count);
                Vector::add (emitted.data(), mean / (float) stems, count);
                checksum += emitted[(size_t) count / 2];
                std::memmove (out.data(), out.data() + count, sizeof (float) * (size_t) keep);
            }
            std::memmove (weights.data(), weights.data() + count, sizeof (float) * (size_t) keep);
            carried = keep;
            done = ready;
        }
    }
    const double seconds = threadSeconds() - start - untimed;
    fftwf_destroy_plan (forward);
    fftwf_destroy_plan (inverse);
    fftwf_free (signal);
    fftwf_free (spectrum);
    if (! std::isfinite (checksum))
        std::printf ("[bench] the floor's output is not finite\n");
    return seconds;
}

/** The one-core comparison: the separator's STFT stage (everything separate does
    besides the network and the sink) against the plain floor above, taken in turns
    three times in CPU time of the one thread; the fastest of each counts (the machine
    may be shared). */
void stftAgainstFloor (const ombrex::StereoAudio& audio, int stems)
{
    using ombrex::DemucsSeparator;
    // Pinned to the core this thread runs on; the separator then makes no helper threads.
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

    const int segments = ((int) audio.left.size() + DemucsSeparator::segmentStride - 1) / DemucsSeparator::segmentStride;
    double bestStage = 1e30, bestFloor = 1e30;
    for (int round = 0; round < 3; ++round)
    {
        const double s = stage(), f = plainFloor (audio, stems);
        std::printf ("[bench] one core (CPU time), round %d: STFT stage %.2f s; plain floor %.2f s\n", round + 1, s, f);
        std::fflush (stdout);
        bestStage = std::min (bestStage, s);
        bestFloor = std::min (bestFloor, f);
    }
    sched_setaffinity (0, sizeof (all), &all);

    std::printf ("[bench] one core (CPU time): STFT stage %.2f s; plain floor %.2f s (%d segments, %d sources, transforms of "
                 "%d); ratio %.2f\n",
                 bestStage, bestFloor, segments, stems, DemucsSeparator::fftSize, bestStage / bestFloor);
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
