// Reading, cropping, stretching and writing the sampler's audio, on generated files.
#include "TestAudioFiles.h"
#include "TestSupport.h"
#include "sampler/SampleAudio.h"
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace ombrex::sampler;

namespace
{
constexpr double twoPi = 6.283185307179586;

// The phase is 0 at sample 0, so a region that starts at frame k should hold tone (..., k + i) at
// its frame i. The peak of 0.5 gives an RMS of about 0.35.
float tone (double frequency, double rate, int i)
{
    return 0.5f * (float) std::sin (twoPi * frequency * i / rate);
}

/// The frequency of a sine from its rising zero crossings between 20 % and 80 % of the buffer.
double frequencyOf (const juce::AudioBuffer<float>& buffer, double rate, int channel = 0)
{
    const float* x = buffer.getReadPointer (channel);
    const int n = buffer.getNumSamples();
    double first = -1, last = -1;
    int crossings = 0;
    // Leaving out the outer fifths keeps decoder padding and the edges of a stretch out of the
    // measurement.
    for (int i = n / 5; i < n * 4 / 5; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // The crossing is placed between the two samples by a straight line: -0.1 followed by
            // 0.3 crosses 0.25 of a sample after the first. The divisor cannot be 0, since the
            // first value is below zero and the second is not.
            const double t = (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    // N crossings span N - 1 periods: five crossings over 400 samples at 44100 Hz give 4 * 44100 /
    // 400 = 441 Hz. Fewer than two give 0, which fails a comparison with a real pitch.
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;
    return true;
}

// Runs a program and returns what it printed, or an empty string if it could not be started.
juce::String run (const juce::StringArray& command)
{
    juce::ChildProcess p;
    if (! p.start (command))
        return {};
    // The output is read before the wait. The other way round, a program that fills the pipe would
    // block and the wait would run out its 60 seconds.
    const auto out = p.readAllProcessOutput();
    p.waitForProcessToFinish (60000);
    return out;
}

// GoogleTest builds a new fixture for every test, so each one starts with its own data folder and
// can reuse file names.
class SampleAudioTest : public ::testing::Test
{
protected:
    test::TempDataFolder data;

    // Channel c carries (c + 1) times the frequency, 440 and 880 Hz for a stereo file at 440, so
    // swapped or mixed channels are noticed.
    juce::File wav (const char* name, double rate, int channels, double seconds, double frequency)
    {
        juce::WavAudioFormat format;
        const auto f = data.file (name);
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot stand
        // in a function that returns a file.
        EXPECT_TRUE (test::writeAudio (format, f, rate, channels, (int) (rate * seconds), 24,
                                       [=] (int c, int i) { return tone (frequency * (c + 1), rate, i); }));
        return f;
    }
};
}

TEST_F (SampleAudioTest, ReadsRegionsOfWavFlacAndMp3AtTheFilesRate)
{
    const auto stereo = wav ("stereo.wav", 48000, 2, 3.0, 440);
    const auto mono = wav ("mono.wav", 22050, 1, 2.0, 300);
    juce::FlacAudioFormat flacFormat;
    const auto flac = data.file ("tone.flac");
    ASSERT_TRUE (test::writeAudio (flacFormat, flac, 44100, 2, 88200, 16, [] (int, int i) { return tone (523.25, 44100, i); }));
    const auto mp3 = data.file ("tone.mp3");
    // Needs an ffmpeg with the libmp3lame encoder; the source is the FLAC file written just above.
    ASSERT_TRUE (test::runFFmpeg ({ "-i", flac.getFullPathName(), "-c:a", "libmp3lame", "-b:a", "192k", mp3.getFullPathName() }));
    const auto longFile = wav ("long.wav", 8000, 1, 90.0, 100);
    // The name says WAV but the content does not, so the reader has to give up on the content.
    const auto text = data.file ("notes.wav");
    text.replaceWithText ("not audio at all");
    const auto fifo = data.file ("pipe.wav");
    // Its name ends in .wav as well, so only the kind of file can tell it from a readable one.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    struct Case
    {
        juce::File file;
        double start, end, max;
        int frames;
        double rate;
    };
    // Start, end and max are seconds, and an end of 1e9 means up to the end of the file. A start
    // of -5 counts as 0, so -5 to 0.5 gives 24000 frames at 48 kHz. The 90 second file is cut to
    // 60 * 8000 = 480000 frames. A file that cannot be read gives no frames and the rate 44100.
    const Case cases[] = {
        { stereo, 0, 1e9, 60, 144000, 48000 },
        { stereo, 1, 2, 60, 48000, 48000 },
        { stereo, -5, 0.5, 60, 24000, 48000 },
        { stereo, 0, 1e9, 0.5, 24000, 48000 },
        { stereo, 2, 1, 60, 0, 48000 }, // an empty region keeps the file's rate
        { stereo, 10, 1e9, 60, 0, 48000 },
        { mono, 0, 1e9, 60, 44100, 22050 },
        { flac, 0.5, 1e9, 60, 66150, 44100 },
        { longFile, 0, 1e9, 60, 480000, 8000 },
        { data.file ("missing.wav"), 0, 1e9, 60, 0, 44100 },
        { text, 0, 1e9, 60, 0, 44100 },
        { fifo, 0, 1e9, 60, 0, 44100 }, // never opened: it would block
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName() + " " + juce::String (c.start) + ".." + juce::String (c.end));
        const auto audio = readRegion (c.file, c.start, c.end, c.max);
        EXPECT_EQ (audio.buffer.getNumSamples(), c.frames);
        EXPECT_EQ (audio.rate, c.rate);
        // The channel count is settled only for a region with frames in it.
        if (c.frames > 0)
        {
            EXPECT_EQ (audio.buffer.getNumChannels(), 2);
        }
    }

    // The region starts where asked; a mono file gives two equal channels.
    const auto region = readRegion (stereo, 1, 2, 60);
    // The first two frames, one inside and the last. The region starts at 1 s, so frame i is frame
    // 48000 + i of the file; the tolerance is several steps of 24-bit audio wide.
    for (const int i : { 0, 1, 777, 47999 })
    {
        EXPECT_NEAR (region.buffer.getSample (0, i), tone (440, 48000, 48000 + i), 1e-6);
        EXPECT_NEAR (region.buffer.getSample (1, i), tone (880, 48000, 48000 + i), 1e-6);
    }
    const auto m = readRegion (mono, 0, 1e9, 60);
    for (int i = 0; i < m.buffer.getNumSamples(); i += 97)
        ASSERT_EQ (m.buffer.getSample (0, i), m.buffer.getSample (1, i));
    EXPECT_NEAR (frequencyOf (m.buffer, m.rate), 300.0, 0.5);

    // An MP3 decodes to about its length (the encoder adds padding) at its pitch.
    const auto decoded = readRegion (mp3, 0, 1e9, 60);
    EXPECT_EQ (decoded.rate, 44100.0);
    // An MP3 frame holds 1152 samples, so the limits allow for about one frame missing and two and
    // a half extra.
    EXPECT_GE (decoded.buffer.getNumSamples(), 88200 - 1200);
    EXPECT_LE (decoded.buffer.getNumSamples(), 88200 + 3000);
    EXPECT_NEAR (frequencyOf (decoded.buffer, decoded.rate), 523.25, 1.0);
}

// Sample i of the ramp has the value i + 1, so each value tells where it came from and no source
// sample is 0. A zero in the result therefore comes from a fade or from silence.
TEST (SampleCrop, CutsRegionsWithEdgeFades)
{
    juce::AudioBuffer<float> ramp (1, 20000);
    for (int i = 0; i < ramp.getNumSamples(); ++i)
        ramp.setSample (0, i, (float) (i + 1));
    auto source = [&ramp] (int n) {
        juce::AudioBuffer<float> b (1, n);
        b.copyFrom (0, 0, ramp, 0, 0, n);
        return b;
    };

    // The region is source samples 250 to 749. The fade is a quarter of its 500 frames, 125, with
    // weight i / 125 from each edge: frame 1 is 252 / 125, and frame 125 has the full 376. Mono
    // input comes back as two channels.
    const auto half = crop (source (1000), 0.25, 0.75, false);
    ASSERT_EQ (half.getNumSamples(), 500);
    ASSERT_EQ (half.getNumChannels(), 2);
    EXPECT_EQ (half.getSample (0, 0), 0.0f);
    EXPECT_EQ (half.getSample (1, 499), 0.0f);
    EXPECT_FLOAT_EQ (half.getSample (0, 1), 252.0f * (1.0f / 125.0f));
    EXPECT_FLOAT_EQ (half.getSample (0, 124), 375.0f * (124.0f / 125.0f));
    EXPECT_EQ (half.getSample (0, 125), 376.0f);
    EXPECT_EQ (half.getSample (1, 374), 625.0f);
    EXPECT_FLOAT_EQ (half.getSample (0, 498), 749.0f * (1.0f / 125.0f));

    // The fades apply after the reversal: frame 1 is source sample 748 at the weight 1 / 125, so
    // both edges still start from 0.
    const auto reversed = crop (source (1000), 0.25, 0.75, true);
    EXPECT_FLOAT_EQ (reversed.getSample (0, 1), 749.0f * (1.0f / 125.0f)); // source sample 748
    EXPECT_EQ (reversed.getSample (0, 200), 550.0f);                       // source sample 549

    // A quarter of 10000 would be 2500 frames, but the fade stops growing at 132 at this length.
    const auto longRegion = crop (source (20000), 0.0, 0.5, false);
    EXPECT_EQ (longRegion.getNumSamples(), 10000);
    EXPECT_FLOAT_EQ (longRegion.getSample (0, 131), 132.0f * (131.0f / 132.0f));
    EXPECT_EQ (longRegion.getSample (0, 132), 133.0f);

    // 3 / 4 is 0 in whole frames, so there is no fade and the first frame keeps its full 501.
    const auto tiny = crop (source (1000), 0.5, 0.503, false);
    ASSERT_EQ (tiny.getNumSamples(), 3);
    EXPECT_EQ (tiny.getSample (0, 0), 501.0f);

    // Bounds in the wrong order, an empty region and NaN all give one silent stereo frame, so a
    // caller never gets a buffer without samples.
    for (const auto& [from, to] : { std::pair { 0.8, 0.2 }, std::pair { 0.5, 0.5 }, std::pair { std::nan (""), -1.0 } })
    {
        const auto silent = crop (source (1000), from, to, false);
        EXPECT_EQ (silent.getNumSamples(), 1);
        EXPECT_EQ (silent.getNumChannels(), 2);
        EXPECT_EQ (silent.getMagnitude (0, 1), 0.0f);
    }
    EXPECT_EQ (crop (juce::AudioBuffer<float>(), 0, 1, false).getNumSamples(), 1);
}

TEST (SampleStretch, GivesExactLengthsAndKeepsOrShiftsThePitch)
{
    auto sine = [] (double frequency, double rate, double seconds) {
        Audio a;
        a.rate = rate;
        a.buffer.setSize (2, (int) (rate * seconds));
        for (int i = 0; i < a.buffer.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                a.buffer.setSample (c, i, tone (frequency, rate, i));
        return a;
    };
    const auto a440 = sine (440, 44100, 1.0);

    struct Case
    {
        const char* name;
        int length;
        double rate, semitones, frequency;
    };
    // The length counts frames at the target rate, so 48000 frames at 48 kHz last as long as the
    // source. 250 to 40 BPM is 6.25 times as long, 44100 * 6.25 = 275625 frames. The pitch is 440
    // * 2^(semitones / 12): -7 gives 293.66 Hz.
    const Case cases[] = {
        { "slower", 66150, 44100, 0, 440 },
        { "faster", 33075, 44100, 0, 440 },
        { "to 48 kHz at the same duration", 48000, 48000, 0, 440 },
        { "an octave up", 44100, 44100, 12, 880 },
        { "a fifth down, longer, at 48 kHz", 60000, 48000, -7, 293.66 },
        { "40 to 250 BPM two octaves up", 7056, 44100, 24, 1760 },
        { "250 to 40 BPM (two passes)", 275625, 44100, 0, 440 },
        { "six times as long two octaves up (three passes)", 264600, 44100, 24, 1760 },
        { "a quarter as long two octaves down (two passes)", 11025, 44100, -24, 110 },
        { "to 8 kHz an octave up", 8000, 8000, 12, 880 },
        { "to 192 kHz", 192000, 192000, 0, 440 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto out = stretchTo (a440, c.length, c.rate, c.semitones);
        ASSERT_EQ (out.getNumSamples(), c.length);
        ASSERT_EQ (out.getNumChannels(), 2);
        EXPECT_TRUE (allFinite (out));
        EXPECT_NEAR (frequencyOf (out, c.rate), c.frequency, c.frequency * 0.01);
        // The level over the middle three fifths catches an output of the right length that is
        // partly silent, which the frequency alone might not show.
        EXPECT_GT (out.getRMSLevel (0, c.length / 5, c.length * 3 / 5), 0.2f);
    }

    // The same rate, one sample longer and no pitch: a plain copy with the last sample 0.
    const auto copy = stretchTo (a440, 44101, 44100, 0);
    ASSERT_EQ (copy.getNumSamples(), 44101);
    for (int i = 0; i < 44100; i += 13)
        ASSERT_EQ (copy.getSample (1, i), a440.buffer.getSample (1, i));
    EXPECT_EQ (copy.getSample (0, 44100), 0.0f);

    // Nothing to stretch gives silence of the asked length (at least one sample).
    Audio empty;
    EXPECT_EQ (stretchTo (empty, 100, 48000, 0).getMagnitude (0, 100), 0.0f);
    EXPECT_EQ (stretchTo (a440, 0, 48000, 0).getNumSamples(), 1);
    EXPECT_EQ (stretchTo (a440, -5, 48000, 0).getNumSamples(), 1);
    Audio noRate = a440;
    // A source rate of 0 leaves no ratio to stretch by, so the result is silence of the asked
    // length, as it is for a NaN pitch.
    noRate.rate = 0;
    EXPECT_EQ (stretchTo (noRate, 100, 48000, 0).getMagnitude (0, 100), 0.0f);
    EXPECT_EQ (stretchTo (a440, 100, 48000, std::nan ("")).getMagnitude (0, 100), 0.0f);

    // A single sample or a mono source still gives the asked length.
    Audio one;
    one.buffer.setSize (1, 1);
    one.buffer.setSample (0, 0, 0.5f);
    const auto fromOne = stretchTo (one, 4410, 44100, 3);
    EXPECT_EQ (fromOne.getNumSamples(), 4410);
    EXPECT_TRUE (allFinite (fromOne));
}

TEST (SampleStretch, ALatencyFreeStartPutsAClickWhereTheRatioSays)
{
    Audio clicks;
    clicks.rate = 48000;
    clicks.buffer.setSize (2, 48000);
    // setSize does not promise zeroed samples, and any noise left here could pass for the loudest
    // point.
    clicks.buffer.clear();
    for (int i = 0; i < 48; ++i) // a 1 ms burst at 0.5 s
        for (int c = 0; c < 2; ++c)
            clicks.buffer.setSample (c, 24000 + i, 0.9f * (float) std::sin (twoPi * 4000.0 * i / 48000.0));
    // The burst at 0.5 s must move with the ratio: at 1.5 it belongs at 0.75 s, frame 36000. The
    // tolerance of 12 ms is 576 frames, so a delay left in by the stretcher beyond that fails.
    for (const double ratio : { 0.75, 1.5, 2.0 })
    {
        const int length = (int) (48000 * ratio);
        const auto out = stretchTo (clicks, length, 48000, 0);
        int loudest = 0;
        for (int i = 0; i < length; ++i)
            if (std::abs (out.getSample (0, i)) > std::abs (out.getSample (0, loudest)))
                loudest = i;
        EXPECT_NEAR (loudest / 48000.0, 0.5 * ratio, 0.012) << ratio;
    }
}

TEST_F (SampleAudioTest, WritesTwentyFourBitWavThatFfprobeReads)
{
    juce::AudioBuffer<float> buffer (2, 4410);
    for (int i = 0; i < 4410; ++i)
    {
        buffer.setSample (0, i, tone (440, 44100, i));
        // The right channel is the left one inverted, so swapped channels are noticed and a mix of
        // the two would be silent.
        buffer.setSample (1, i, -tone (440, 44100, i));
    }
    // The test creates neither folder itself; writeWav has to cope with a path whose parents are
    // not there yet.
    const auto file = data.file ("Sampler").getChildFile ("Samples").getChildFile ("Kick 0a1b2c3d.wav");
    ASSERT_TRUE (writeWav (file, buffer, 44100));

    const auto probe = run ({ "ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels,bits_per_sample",
                              "-of", "default=noprint_wrappers=1", file.getFullPathName() });
    EXPECT_TRUE (probe.contains ("codec_name=pcm_s24le")) << probe;
    EXPECT_TRUE (probe.contains ("sample_rate=44100")) << probe;
    EXPECT_TRUE (probe.contains ("channels=2")) << probe;
    EXPECT_TRUE (probe.contains ("bits_per_sample=24")) << probe;

    const auto back = readRegion (file, 0, 1e9, 60);
    ASSERT_EQ (back.buffer.getNumSamples(), 4410);
    for (int i = 0; i < 4410; i += 7)
    {
        // The tolerance is two steps of 24-bit audio, each 1 / 2^23.
        ASSERT_NEAR (back.buffer.getSample (0, i), buffer.getSample (0, i), 1.0 / (1 << 22));
        ASSERT_NEAR (back.buffer.getSample (1, i), buffer.getSample (1, i), 1.0 / (1 << 22));
    }

    // A mono buffer at another rate replaces the file.
    juce::AudioBuffer<float> mono (1, 100);
    mono.clear();
    ASSERT_TRUE (writeWav (file, mono, 22050));
    const auto replaced = readRegion (file, 0, 1e9, 60);
    EXPECT_EQ (replaced.rate, 22050.0);
    EXPECT_EQ (replaced.buffer.getNumSamples(), 100);
    EXPECT_FALSE (writeWav (data.file ("bad.wav"), mono, 0));
    EXPECT_FALSE (data.file ("bad.wav").exists());
}

TEST_F (SampleAudioTest, AFailedWriteKeepsTheOldFile)
{
    const auto file = data.file ("Phrases").getChildFile ("Loop 0123456789ab.wav");
    juce::AudioBuffer<float> small (2, 10);
    small.clear();
    ASSERT_TRUE (writeWav (file, small, 48000));
    juce::MemoryBlock before;
    ASSERT_TRUE (file.loadFileAsData (before));

    // Files of this process may not grow past 16 kB for a moment: the new file cannot be written.
    std::signal (SIGXFSZ, SIG_IGN);
    rlimit saved {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // Only the soft limit is lowered; the hard one stays, so the old value can be set again
    // without privileges. The new audio needs 48000 * 2 * 3 = 288000 bytes and cannot fit.
    limited.rlim_cur = 16384;
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &limited), 0);
    juce::AudioBuffer<float> big (2, 48000);
    big.clear();
    const bool written = writeWav (file, big, 48000);
    // The limit goes back before the result is checked, since a failed ASSERT leaves the test and
    // the remaining tests would keep the limit.
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &saved), 0);

    EXPECT_FALSE (written);
    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_EQ (after, before);
    // The two counts, visible and hidden entries, show that no partly written file stays beside
    // the old one.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (
                   juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
               1);
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*"), 0);
}
