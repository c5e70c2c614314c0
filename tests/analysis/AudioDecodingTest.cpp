/*
 * Checks audio decoding against signals whose samples, length and level are known beforehand. Each
 * test works in its own temporary folder, generates a signal there as a WAV or through ffmpeg, and
 * reads it back either frame by frame through a format reader or as a mono mix at a requested
 * rate. The reader path measures the difference from the source and any time shift; the mono path
 * checks level, timing, length and the empty result for input that can't be decoded. The last test
 * uses one shared atomic flag to stop loading, resampling and analysis. The ffmpeg program must be
 * on PATH with the encoders named here.
 */
#include "analysis/AnalysisFixtures.h"
#include "analysis/AudioLoader.h"
#include "TestSupport.h"
#include "analysis/Resample.h"
#include "analysis/AnalysisJob.h"
#include <atomic>
#include <gtest/gtest.h>

using namespace ombrex;

namespace
{
/// A stereo test signal: a chord on the left, a chirp on the right.
std::vector<std::vector<float>> stereoSource (double rate, double seconds)
{
    std::vector<std::vector<float>> ch (2, std::vector<float> ((size_t) (rate * seconds)));
    for (size_t i = 0; i < ch[0].size(); ++i)
    {
        const auto t = (double) i / rate;
        ch[0][i] = (float) (0.3 * std::sin (2 * juce::MathConstants<double>::pi * 220 * t)
                            + 0.2 * std::sin (2 * juce::MathConstants<double>::pi * 330 * t));
        // The phase (300 + 200t)·t gives a momentary frequency of 300 + 400t, so the tone climbs
        // from 300 Hz to 1500 Hz after 3 s. Because it never repeats, a shifted decode can't line
        // up by chance as it could with a periodic tone, and the differing channels expose a
        // left/right swap.
        ch[1][i] = (float) (0.4 * std::sin (2 * juce::MathConstants<double>::pi * (300 + 200 * t) * t));
    }
    return ch;
}

// The caller owns the reader. It is null when no registered format can open the file, so tests
// check it before use.
std::unique_ptr<juce::AudioFormatReader> open (const juce::File& f)
{
    return std::unique_ptr<juce::AudioFormatReader> (AudioLoader::formats().createReaderFor (f));
}

juce::AudioBuffer<float> readAll (juce::AudioFormatReader& r)
{
    juce::AudioBuffer<float> b ((int) r.numChannels, (int) r.lengthInSamples);
    // The length is narrowed to int and the whole file is held in memory, which suits the few
    // seconds used here.
    r.read (&b, 0, (int) r.lengthInSamples, 0, true, true);
    return b;
}

/// Largest difference between two buffers after aligning them by the best lag within ±maxLag.
float alignedError (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int maxLag, int& bestLag)
{
    float best = 1e9f;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        // Keeps both i and i + lag inside their buffers, then drops 4096 frames at each end so
        // that codec edge effects don't count. With two buffers of 132300 frames and lag 2, i runs
        // from 4096 up to 128202. Both buffers need to be well over 8192 frames long, since an
        // empty range yields an error of 0.
        const auto from = std::max (0, -lag) + 4096, to = std::min (a.getNumSamples(), b.getNumSamples() - lag) - 4096;
        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = from; i < to; ++i)
            {
                // A positive lag means that b runs late: its frame i + lag is matched with frame i
                // of a.
                const auto d = a.getSample (c, i) - b.getSample (c, i + lag);
                sum += d * d;
            }
        const auto rms = (float) std::sqrt (sum / std::max (1, (to - from) * a.getNumChannels()));
        if (rms < best)
            best = rms, bestLag = lag;
    }
    return best;
}
}

TEST (FFmpegAudioFormat, M4aAndCafDecodeLikeTheirWavSource)
{
    test::TempDataFolder dir;
    const auto wav = dir.file ("source.wav");
    ASSERT_TRUE (fixtures::writeWav (wav, stereoSource (44100.0, 3.0), 44100.0, 16));
    // The reference is read back from the 16-bit WAV rather than taken from the generated floats,
    // so its rounding is the same as in the files encoded from it and lossless codecs can be held
    // to an exact match.
    const auto source = readAll (*open (wav));

    struct Case
    {
        const char* file;
        juce::StringArray codec;
        float tolerance; ///< RMS difference allowed: lossless codecs must match exactly
    };
    // One 16-bit step is about 3e-5, so a decode that is off by a step throughout fails the 1e-6
    // limit. AAC is lossy and gets 0.02.
    const Case cases[] = {
        { "aac.m4a", { "-c:a", "aac", "-b:a", "256k" }, 0.02f },
        { "alac.m4a", { "-c:a", "alac" }, 1e-6f },
        { "pcm.caf", { "-c:a", "pcm_s16le" }, 1e-6f },
        { "alac.caf", { "-c:a", "alac" }, 1e-6f },
    };
    for (const auto& c : cases)
    {
        const auto target = dir.file (c.file);
        juce::StringArray args { "-i", wav.getFullPathName() };
        // ffmpeg applies options to the next file named, so the codec has to stand between the
        // input and the output.
        args.addArray (c.codec);
        args.add (target.getFullPathName());
        ASSERT_TRUE (test::runFFmpeg (args)) << c.file;

        auto reader = open (target);
        ASSERT_NE (reader, nullptr) << c.file;
        EXPECT_EQ (reader->sampleRate, 44100.0) << c.file;
        EXPECT_EQ (reader->numChannels, 2u) << c.file;
        // 132300 frames don't fill a whole number of 1024-frame AAC packets, so this holds only if
        // the reader leaves out the encoder's priming and padding.
        EXPECT_EQ (reader->lengthInSamples, source.getNumSamples()) << c.file;

        const auto decoded = readAll (*reader);
        int lag = 0;
        // Only shifts of up to two frames are searched; a larger one shows up as a large error
        // instead.
        EXPECT_LT (alignedError (source, decoded, 2, lag), c.tolerance) << c.file;
        EXPECT_EQ (lag, 0) << c.file << ": decoded audio is shifted";

        // A read in the middle after reading further on (a seek back) gives the same samples.
        juce::AudioBuffer<float> part (2, 1000);
        reader->read (&part, 0, 1000, 50000, true, true);
        for (int i = 0; i < 1000; i += 97)
            EXPECT_NEAR (part.getSample (0, i), decoded.getSample (0, 50000 + i), 1e-6f) << c.file;
    }
}

TEST (FFmpegAudioFormat, RawAacDecodesAndDamagedFilesDoNot)
{
    // Declared first and so destroyed last, after the reader that has a file open in the folder.
    test::TempDataFolder dir;
    const auto wav = dir.file ("source.wav");
    ASSERT_TRUE (fixtures::writeWav (wav, stereoSource (48000.0, 2.0), 48000.0, 16));
    const auto aac = dir.file ("raw.aac");
    ASSERT_TRUE (test::runFFmpeg ({ "-i", wav.getFullPathName(), "-c:a", "aac", aac.getFullPathName() }));
    auto reader = open (aac);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    // A raw stream carries its encoder's priming and padding: within two packets of the source.
    EXPECT_NEAR ((double) reader->lengthInSamples, 96000.0, 2048.0);

    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    juce::Random random (42);
    for (auto name : { "noise.m4a", "noise.aac", "noise.caf", "noise.alac", "noise.mp3", "noise.wav", "noise.flac", "empty.m4a" })
    {
        const auto f = dir.file (name);
        juce::MemoryBlock bytes (juce::String (name).startsWith ("empty") ? 0 : 20000);
        for (size_t i = 0; i < bytes.getSize(); ++i)
            bytes[i] = (char) random.nextInt (256);
        f.replaceWithData (bytes.getData(), bytes.getSize());
        EXPECT_FALSE (AudioLoader::loadMono (f, 44100.0).has_value()) << name;
    }

    // An M4A whose audio data was cut away after the header: no samples come out.
    const auto m4a = dir.file ("cut.m4a");
    // The faststart flag moves the index ahead of the audio data. Without it the index would be at
    // the end of the file, and the cut would test a missing index instead.
    ASSERT_TRUE (
        test::runFFmpeg ({ "-i", wav.getFullPathName(), "-c:a", "aac", "-movflags", "+faststart", m4a.getFullPathName() }));
    juce::MemoryBlock whole;
    m4a.loadFileAsData (whole);
    const auto cut = dir.file ("cut-short.m4a");
    cut.replaceWithData (whole.getData(), std::min<size_t> (whole.getSize(), 1200));
    EXPECT_FALSE (AudioLoader::loadMono (cut, 44100.0).has_value());
}

TEST (AudioLoader, MonoMixAndResampling)
{
    test::TempDataFolder dir;
    // 48 kHz stereo: left 0.6, right 0.2 DC-free square-ish content → mono is their average.
    std::vector<std::vector<float>> stereo (2, std::vector<float> (48000));
    for (size_t i = 0; i < 48000; ++i)
    {
        stereo[0][i] = (float) (0.6 * std::sin (2 * juce::MathConstants<double>::pi * 500 * (double) i / 48000));
        stereo[1][i] = (float) (0.2 * std::sin (2 * juce::MathConstants<double>::pi * 500 * (double) i / 48000));
    }
    const auto f48 = dir.file ("s48.wav");
    ASSERT_TRUE (fixtures::writeWav (f48, stereo, 48000.0));
    // Asking for the file's own rate leaves the frame count unchanged, so this part checks the mix
    // alone: (0.6 + 0.2) ÷ 2 gives a 0.4 peak.
    auto same = AudioLoader::loadMono (f48, 48000.0);
    ASSERT_TRUE (same.has_value());
    ASSERT_EQ (same->samples.size(), 48000u);
    for (size_t i = 0; i < 48000; i += 301)
        EXPECT_NEAR (same->samples[i], 0.5f * (stereo[0][i] + stereo[1][i]), 1e-5f);

    auto resampled = AudioLoader::loadMono (f48, 44100.0);
    ASSERT_TRUE (resampled.has_value());
    EXPECT_EQ (resampled->sampleRate, 44100.0);
    EXPECT_EQ (resampled->samples.size(), (size_t) std::floor (48000.0 * 44100.0 / 48000.0));
    // The 500 Hz tone keeps its level (0.4 peak) through the resampler.
    float peak = 0.0f;
    // Skips 2000 samples at each end, where the resampling filter reaches past the signal.
    for (size_t i = 2000; i < resampled->samples.size() - 2000; ++i)
        peak = std::max (peak, std::abs (resampled->samples[i]));
    EXPECT_NEAR (peak, 0.4f, 0.01f);
    // And its time: sample k is the tone at k ÷ 44100 s, not shifted by the filter.
    for (size_t k = 2000; k < resampled->samples.size() - 2000; k += 97)
        EXPECT_NEAR (resampled->samples[k], 0.4 * std::sin (2 * juce::MathConstants<double>::pi * 500 * (double) k / 44100), 0.01)
            << k;

    // Six channels each contribute a sixth.
    std::vector<std::vector<float>> six (6, std::vector<float> (1000, 0.0f));
    // Only the third channel carries signal, so the mix must be 0.6 ÷ 6 = 0.1. A loader that used
    // just the first two channels would give 0.
    six[2].assign (1000, 0.6f);
    const auto f6 = dir.file ("six.wav");
    ASSERT_TRUE (fixtures::writeWav (f6, six, 44100.0, 32));
    auto mono6 = AudioLoader::loadMono (f6, 44100.0);
    ASSERT_TRUE (mono6.has_value());
    EXPECT_NEAR (mono6->samples[500], 0.1f, 1e-6f);

    EXPECT_FALSE (AudioLoader::loadMono (dir.file ("missing.wav"), 44100.0).has_value());
}

TEST (AudioLoader, FilesCutShortGiveTheLengthThatDecodesAndSilentEndsAreKept)
{
    test::TempDataFolder dir;
    // Ten seconds of tone, and a twin whose last four seconds are digital silence.
    const auto toneThenSilence = dir.file ("tone-then-silence.flac");
    // Six seconds of sine plus four of padding. A loader that took trailing zeros for failed
    // decoding would report 6 s rather than 10.
    ASSERT_TRUE (test::runFFmpeg ({ "-f", "lavfi", "-i", "sine=frequency=440:duration=6", "-af", "apad=pad_dur=4", "-ac", "2",
                                    toneThenSilence.getFullPathName() }));
    auto kept = AudioLoader::loadMono (toneThenSilence, 44100.0);
    ASSERT_TRUE (kept.has_value());
    EXPECT_NEAR ((double) kept->samples.size() / 44100.0, 10.0, 0.05) << "a real silent ending is part of the track";

    struct Case
    {
        const char* extension;
        std::vector<const char*> codec;
    };
    const std::vector<Case> cases = {
        { "flac", { "-c:a", "flac" } },
        { "wav", { "-c:a", "pcm_s16le" } },
        { "aiff", { "-c:a", "pcm_s16be" } },
        { "mp3", { "-c:a", "libmp3lame" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.extension);
        const auto whole = dir.file (juce::String ("whole.") + c.extension);
        juce::StringArray args { "-f", "lavfi", "-i", "sine=frequency=440:duration=10", "-ac", "2" };
        for (auto* a : c.codec)
            args.add (a);
        args.add (whole.getFullPathName());
        ASSERT_TRUE (test::runFFmpeg (args));
        auto full = AudioLoader::loadMono (whole, 44100.0);
        ASSERT_TRUE (full.has_value());
        EXPECT_NEAR ((double) full->samples.size() / 44100.0, 10.0, 0.1);

        // Cut to 30 %: the header still claims ten seconds, but about three decode.
        juce::MemoryBlock bytes;
        ASSERT_TRUE (whole.loadFileAsData (bytes));
        const auto cut = dir.file (juce::String ("cut.") + c.extension);
        // Multiplying before dividing keeps the integer arithmetic exact to the byte. The 16-bit
        // stereo WAV holds about 1764000 bytes, so about 529200 remain, or 3 s.
        ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() * 3 / 10));
        auto part = AudioLoader::loadMono (cut, 44100.0);
        ASSERT_TRUE (part.has_value());
        const auto seconds = (double) part->samples.size() / 44100.0;
        // The lower bound shows that the part before the cut is kept, the upper one that the
        // result isn't filled up to the ten seconds in the header.
        EXPECT_GT (seconds, 2.0);
        EXPECT_LT (seconds, 3.5);
    }
}

TEST (AudioLoader, CancelledDecodesAndAnalysesGiveNothing)
{
    test::TempDataFolder dir;
    // Twenty seconds at 48 kHz, so loading at 44.1 kHz involves both decoding and resampling.
    std::vector<std::vector<float>> tone (1, std::vector<float> (48000 * 20));
    for (size_t i = 0; i < tone[0].size(); ++i)
        tone[0][i] = (float) (0.5 * std::sin (2 * juce::MathConstants<double>::pi * 440 * (double) i / 48000));
    const auto file = dir.file ("tone.wav");
    ASSERT_TRUE (fixtures::writeWav (file, tone, 48000.0));

    std::atomic<bool> cancel { false };
    // With the flag clear both calls must succeed; otherwise the empty results below could have
    // some other cause.
    ASSERT_TRUE (AudioLoader::loadMono (file, 44100.0, &cancel).has_value());
    EXPECT_TRUE (TrackAnalyser::analyseFile (file, &cancel).analysis.has_value());

    // Set before the work starts, as when the program quits while jobs are queued;
    // a set flag is seen at the first block, whatever the stage.
    cancel = true;
    EXPECT_FALSE (AudioLoader::loadMono (file, 44100.0, &cancel).has_value());
    EXPECT_FALSE (TrackAnalyser::analyseFile (file, &cancel).analysis.has_value());
    EXPECT_FALSE (Resample::channel (tone[0].data(), tone[0].size(), 48000.0, 44100.0, 44100, &cancel).has_value());
    // The flag is still set, so this load goes without it to get valid samples. The analyser's own
    // check is then what stops the next call.
    const auto mono = AudioLoader::loadMono (file, 44100.0);
    ASSERT_TRUE (mono.has_value());
    EXPECT_FALSE (TrackAnalyser::analyse (*mono, &cancel).analysis.has_value());
}
