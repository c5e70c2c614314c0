/*
 * Tests DemucsSeparator with small lambdas in place of the network, so that the right output can
 * be worked out by hand. For each overlapping segment, separate passes the normalised waveform and
 * its spectrogram to the run callback, combines the spectral and waveform answers, cross-fades
 * them with the neighbouring segment and sends finished blocks to the sink, then reports progress.
 * The expected numbers rest on a segment of 343980 samples and a stride of 257985, which leave an
 * overlap of 85995; changing either constant means working them out again. The last test covers
 * loadStereo, which supplies audio at 44100 Hz.
 */
#include "stems/DemucsSeparator.h"
#include "StemTestSupport.h"
#include <gtest/gtest.h>
#include <cmath>

using ombrex::DemucsSeparator;
using ombrex::StereoAudio;

namespace
{
constexpr int L = DemucsSeparator::segmentLength;

StereoAudio makeAudio (int length)
{
    StereoAudio a;
    a.left.resize ((size_t) length);
    a.right.resize ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        a.left[(size_t) i] = stemtest::music (0, i);
        // The gain and offset give the right channel its own level and mean, to help reveal
        // channels that are mixed up.
        a.right[(size_t) i] = stemtest::music (1, i) * 0.7f - 0.01f;
    }
    return a;
}

/** Collects every emitted block per source, in order. */
struct Collector
{
    // sources may be at most 6, the fixed number of lists in blocks.
    explicit Collector (int sources) : left ((size_t) sources), right ((size_t) sources) {}
    std::vector<std::vector<float>> left, right;
    // Makes six empty lists: an int doesn't convert implicitly to a vector, so the braces select
    // the size constructor.
    std::vector<std::vector<int>> blocks { 6 };

    DemucsSeparator::Sink sink()
    {
        // The lambda holds a pointer to this collector, which must therefore stay alive and in
        // place until separate returns.
        return [this] (int s, const float* l, const float* r, int count) {
            left[(size_t) s].insert (left[(size_t) s].end(), l, l + count);
            right[(size_t) s].insert (right[(size_t) s].end(), r, r + count);
            blocks[(size_t) s].push_back (count);
        };
    }
};

/** A network that hands each source an equal share of the waveform input. */
DemucsSeparator::Run waveShare (int sources)
{
    // waveOut holds one source after another, each with mixSize values. The spectral output is
    // zeroed because it is added to the waveform answer and would otherwise spoil the shares.
    return [sources] (const float* mix, const float*, float* specOut, float* waveOut) {
        std::fill (specOut, specOut + (size_t) sources * DemucsSeparator::specSize, 0.0f);
        for (int s = 0; s < sources; ++s)
            for (int i = 0; i < DemucsSeparator::mixSize; ++i)
                waveOut[(size_t) s * DemucsSeparator::mixSize + (size_t) i] = mix[i] / (float) sources;
    };
}
}

// Each source answers mix / sources, so once the deviation is multiplied back and each source has
// received its share of the mean, the sum must be the input again. In the overlaps this holds only
// if the two ramp weights are divided by their total.
TEST (DemucsSeparator, WaveformSharesSumBackToTheInputAcrossCrossFadesStartAndEnd)
{
    for (int sources : { 4, 6 })
    {
        const auto audio = makeAudio (600000); // three segments: start, two overlaps, end
        Collector out (sources);
        ASSERT_TRUE (DemucsSeparator::separate (audio, waveShare (sources), out.sink(), {}, sources));
        float worst = 0.0f;
        for (size_t i = 0; i < audio.left.size(); ++i)
        {
            float l = 0.0f, r = 0.0f;
            for (int s = 0; s < sources; ++s)
                l += out.left[(size_t) s][i], r += out.right[(size_t) s][i];
            worst = std::max ({ worst, std::abs (l - audio.left[i]), std::abs (r - audio.right[i]) });
        }
        EXPECT_LT (worst, 1e-5f) << sources << " sources";
    }
}

TEST (DemucsSeparator, SpectralCopyReconstructsTheInputThroughStftAndInverse)
{
    const auto audio = makeAudio (400000);
    Collector out (4);
    // Puts the input spectrogram into source 2 and silence everywhere else, so what arrives there
    // has passed through the forward and the inverse transform alone.
    auto copySpec = [] (const float*, const float* spec, float* specOut, float* waveOut) {
        std::fill (specOut, specOut + 4 * (size_t) DemucsSeparator::specSize, 0.0f);
        std::copy (spec, spec + DemucsSeparator::specSize, specOut + 2 * (size_t) DemucsSeparator::specSize); // source 2 only
        std::fill (waveOut, waveOut + 4 * (size_t) DemucsSeparator::mixSize, 0.0f);
    };
    ASSERT_TRUE (DemucsSeparator::separate (audio, copySpec, out.sink(), {}, 4));

    // The mean goes to every source in equal shares; the rest is source 0's.
    double mean = 0.0;
    for (size_t i = 0; i < audio.left.size(); ++i)
        mean += (audio.left[i] + audio.right[i]) * 0.5;
    mean /= (double) audio.left.size();

    // Near a segment's edges the STFT frames it drops (as the network was trained)
    // weaken the spectral branch slightly; the cross-fade gives those samples little weight.
    auto nearEdge = [] (size_t i) {
        // The tests add 4096 to both sides instead of subtracting, since size_t would wrap around
        // near zero. For this track the marked places surround the segment starts 0 and 257985 and
        // the end of the first segment at 343980.
        for (size_t o = 0; o < 400000; o += DemucsSeparator::segmentStride)
            if ((i + 4096 > o && i < o + 4096) || (i + 4096 > o + L && i < o + L + 4096))
                return true;
        return false;
    };
    float worst = 0.0f, worstAtEdges = 0.0f;
    for (size_t i = 4096; i < audio.left.size() - 4096; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& stem = ch == 0 ? out.left[2] : out.right[2];
            const auto& input = ch == 0 ? audio.left : audio.right;
            // Source 2 holds the input without its mean, plus a quarter of that mean. Adding three
            // quarters restores the input: with a mean of 0.04 the stem lies 0.03 too low.
            const float e = std::abs (stem[i] + (float) (3.0 * mean / 4.0) - input[i]);
            (nearEdge (i) ? worstAtEdges : worst) = std::max (nearEdge (i) ? worstAtEdges : worst, e);
        }
    }
    EXPECT_LT (worst, 2e-5f);
    EXPECT_LT (worstAtEdges, 1e-3f);
    // A nonzero error shows that edge samples were really measured apart from the others.
    EXPECT_GT (worstAtEdges, 0.0f);
}

TEST (DemucsSeparator, SpectrogramPlanesHoldTheScaledDftOfEachWindowedFrame)
{
    const auto audio = makeAudio (200000);
    std::vector<float> mix, spec;
    // 200000 samples fit into one segment, so the callback runs once and the copies describe that
    // segment. They are needed because the test reads the buffers after separate has returned.
    auto capture = [&] (const float* m, const float* s, float* specOut, float* waveOut) {
        mix.assign (m, m + DemucsSeparator::mixSize);
        spec.assign (s, s + DemucsSeparator::specSize);
        waveShare (4) (m, s, specOut, waveOut);
    };
    Collector out (4);
    ASSERT_TRUE (DemucsSeparator::separate (audio, capture, out.sink(), {}, 4));

    // Frame t starts 1536 samples before sample 1024·t of the segment (inside the track here).
    const int t = 100, start = 1024 * t - 1536;
    for (int ch = 0; ch < 2; ++ch)
    {
        // The bins include both ends of the range: 0, and 2047, the last one below the Nyquist bin
        // of a 4096-point transform.
        for (int k : { 0, 1, 37, 500, 2047 })
        {
            double re = 0.0, im = 0.0;
            for (int n = 0; n < 4096; ++n)
            {
                // A periodic Hann window, divided by 4096 and not 4095: it is 0 at n = 0 and
                // reaches 1 at n = 2048.
                const double w = n == 0 ? 0.0 : 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * n / 4096.0);
                const double x = mix[(size_t) (ch * L + start + n)] * w;
                re += x * std::cos (2.0 * juce::MathConstants<double>::pi * k * n / 4096.0);
                im -= x * std::sin (2.0 * juce::MathConstants<double>::pi * k * n / 4096.0);
            }
            const auto at = [&] (int plane) {
                // The planes are left real, left imaginary, right real and right imaginary. Within
                // a plane the values run over frames first, so bin 37 of frame 100 lies at 37 *
                // frames + 100.
                return spec[(size_t) plane * DemucsSeparator::specPlane + (size_t) k * DemucsSeparator::frames + t];
            };
            // 64 is the square root of the 4096-sample window, the scale of a normalised
            // transform.
            EXPECT_NEAR (at (2 * ch), re / 64.0, 2e-3) << "channel " << ch << " bin " << k;
            EXPECT_NEAR (at (2 * ch + 1), k == 0 ? 0.0 : im / 64.0, 2e-3) << "channel " << ch << " bin " << k;
        }
    }
    // The mix input is the track normalised by its mono mean and deviation, zero after the end.
    double sum = 0.0, squares = 0.0;
    for (size_t i = 0; i < audio.left.size(); ++i)
    {
        const double m = (audio.left[i] + audio.right[i]) * 0.5;
        sum += m, squares += m * m;
    }
    // The population deviation: the mean of the squares minus the square of the mean, divided by
    // the full count and not by one less.
    const double mean = sum / 200000.0, sigma = std::sqrt (squares / 200000.0 - mean * mean);
    EXPECT_NEAR (mix[1000], (audio.left[1000] - mean) / sigma, 1e-4);
    // The right channel follows the left at offset L in the same buffer.
    EXPECT_NEAR (mix[(size_t) L + 1000], (audio.right[1000] - mean) / sigma, 1e-4);
    // Sample 250000 lies past the 200000 samples of audio but inside the segment, so it must be
    // padding. The comparison is exact because padding isn't normalised.
    EXPECT_EQ (mix[(size_t) L + 250000], 0.0f);
}

TEST (DemucsSeparator, CrossFadeBlendsNeighbouringSegmentsByTheirRamps)
{
    const auto audio = makeAudio (300000);
    Collector out (4);
    int segment = 0;
    // Segment c answers the constant c + 1 (before scaling) on every source.
    auto constant = [&segment] (const float*, const float*, float* specOut, float* waveOut) {
        std::fill (specOut, specOut + 4 * (size_t) DemucsSeparator::specSize, 0.0f);
        // Counting up before the value is used gives 1 for the first segment and 2 for the second,
        // and leaves the number of runs in segment.
        std::fill (waveOut, waveOut + 4 * (size_t) DemucsSeparator::mixSize, (float) (++segment));
    };
    ASSERT_TRUE (DemucsSeparator::separate (audio, constant, out.sink(), {}, 4));
    ASSERT_EQ (segment, 2);

    double sum = 0.0, squares = 0.0;
    for (size_t i = 0; i < audio.left.size(); ++i)
    {
        const double m = (audio.left[i] + audio.right[i]) * 0.5;
        sum += m, squares += m * m;
    }
    const double mean = sum / 300000.0, sigma = std::sqrt (squares / 300000.0 - mean * mean);
    // Undoes the normalisation for one of four sources: the network's value is scaled by the
    // deviation and a quarter of the mean is added.
    auto expected = [&] (double value) { return (float) (value * sigma + mean / 4.0); };

    EXPECT_NEAR (out.left[2][0], expected (1.0), 1e-5);      // track start: only segment 0
    EXPECT_NEAR (out.left[2][257984], expected (1.0), 1e-5); // just before segment 1 starts
    // At offset i into the overlap: weights (85995 − i) and (i + 1), both over 171990.
    const int i = 40000;
    // With i = 40000 the weights are 45995 and 40001, together 85996, so the blend of 1 and 2 is
    // 125997 / 85996, about 1.465.
    const double blended = (1.0 * (85995 - i) + 2.0 * (i + 1)) / (double) (85995 - i + i + 1);
    EXPECT_NEAR (out.left[2][(size_t) (257985 + i)], expected (blended), 1e-4);
    // The track's end lies in both segments: 43981 samples before segment 0's end, 42015 into segment 1.
    EXPECT_NEAR (out.left[2].back(), expected ((1.0 * 43981 + 2.0 * 42015) / (43981 + 42015)), 1e-4);
}

TEST (DemucsSeparator, SegmentGeometryEmitsEverySampleOnceInStrideBlocks)
{
    // blocks lists the sizes the sink should receive per source, runs the number of calls to the
    // network.
    struct Case
    {
        int length;
        std::vector<int> blocks;
        int runs;
    };
    // Another segment begins only when the length exceeds a multiple of the stride: 257985 samples
    // take one run, while 300000 take two and leave 300000 - 257985 = 42015 for the second block.
    // An empty track still runs once but emits no block.
    const std::vector<Case> cases = {
        { 0, {}, 1 },
        { 100000, { 100000 }, 1 },
        { 257985, { 257985 }, 1 },
        { 300000, { 257985, 42015 }, 2 },
        { 3 * 257985 + 5, { 257985, 257985, 257985, 5 }, 4 },
    };
    for (auto& c : cases)
    {
        const auto audio = makeAudio (c.length);
        Collector out (4);
        int runs = 0;
        std::vector<double> fractions;
        auto run = [&] (const float* mix, const float* spec, float* specOut, float* waveOut) {
            ++runs;
            // Past the track's end the segment is zero-padded.
            const int valid = std::min (L, c.length - (runs - 1) * DemucsSeparator::segmentStride);
            // runs has already been raised, so runs - 1 is the index of this segment. In the
            // second run of the 300000-sample track, padding starts at 42015. The lower limit of 0
            // guards against a segment that starts past the end.
            for (int i = std::max (0, valid); i < L; ++i)
                EXPECT_EQ (mix[i], 0.0f);
            waveShare (4) (mix, spec, specOut, waveOut);
        };
        EXPECT_TRUE (DemucsSeparator::separate (
            audio, run, out.sink(),
            [&] (double f) {
                fractions.push_back (f);
                return true;
            },
            4));
        EXPECT_EQ (runs, c.runs) << c.length;
        EXPECT_EQ (out.blocks[0], c.blocks) << c.length;
        EXPECT_EQ (out.blocks[3], c.blocks) << c.length;
        ASSERT_EQ ((int) fractions.size(), c.runs);
        EXPECT_DOUBLE_EQ (fractions.back(), 1.0);
        // Progress is the share of segments done, so two runs report 0.5 and then 1.0.
        EXPECT_DOUBLE_EQ (fractions.front(), 1.0 / c.runs);
    }
}

TEST (DemucsSeparator, ProgressFalseStopsAfterThatSegmentAndEmptyCallbacksThrow)
{
    const auto audio = makeAudio (600000);
    Collector out (4);
    int runs = 0;
    auto run = [&] (const float* mix, const float* spec, float* so, float* wo) {
        ++runs;
        waveShare (4) (mix, spec, so, wo);
    };
    // The refusal comes after the first segment's block has gone to the sink, so one stride of
    // audio is kept even though the result is false.
    EXPECT_FALSE (DemucsSeparator::separate (
        audio, run, out.sink(), [] (double) { return false; }, 4));
    EXPECT_EQ (runs, 1);
    EXPECT_EQ (out.blocks[0], std::vector<int> { 257985 });

    // The network and the sink are required, while an empty progress callback is accepted, as the
    // other tests show.
    EXPECT_THROW (DemucsSeparator::separate (audio, {}, out.sink(), {}, 4), std::invalid_argument);
    EXPECT_THROW (DemucsSeparator::separate (audio, run, {}, {}, 4), std::invalid_argument);
}

TEST (DemucsSeparator, SilentTrackGivesSilentStems)
{
    StereoAudio audio;
    audio.left.assign (50000, 0.0f);
    audio.right.assign (50000, 0.0f);
    Collector out (4);
    // Silence has zero deviation and zero mean, so even a network that answers 1 everywhere must
    // be scaled down to almost nothing. Dividing by that deviation unguarded would give NaN, which
    // fails the comparison below as well.
    auto loud = [] (const float*, const float*, float* specOut, float* waveOut) {
        std::fill (specOut, specOut + 4 * (size_t) DemucsSeparator::specSize, 1.0f);
        std::fill (waveOut, waveOut + 4 * (size_t) DemucsSeparator::mixSize, 1.0f);
    };
    ASSERT_TRUE (DemucsSeparator::separate (audio, loud, out.sink(), {}, 4));
    for (auto& stem : out.left)
        for (float v : stem)
            ASSERT_LT (std::abs (v), 1e-6f);
}

TEST (DemucsSeparator, LoadStereoCopiesMonoAndResamplesOnlyOtherRates)
{
    test::TempDataFolder data;
    struct Case
    {
        double rate;
        int channels;
        int length;
        size_t expected;
    };
    // The expected length is length * 44100 / rate: 22050 samples at 22050 Hz become 44100, and
    // 1000 samples at 44100 Hz stay 1000.
    const std::vector<Case> cases = {
        { 44100.0, 1, 1000, 1000 },
        { 22050.0, 2, 22050, 44100 },
        { 48000.0, 2, 48000, 44100 }, // one second is one second at either rate
    };
    for (auto& c : cases)
    {
        auto file = data.file ("in.wav");
        // The second channel is a constant, unlike the sine in the first. Each case overwrites the
        // same file.
        ASSERT_TRUE (stemtest::writeWav (file, c.length, c.rate, c.channels,
                                         [] (int ch, int i) { return ch == 0 ? 0.25f * std::sin (i * 0.01f) : -0.5f; }));
        auto audio = DemucsSeparator::loadStereo (file);
        ASSERT_TRUE (audio.has_value()) << c.rate;
        EXPECT_EQ (audio->left.size(), c.expected) << c.rate;
        EXPECT_EQ (audio->right.size(), c.expected) << c.rate;
        EXPECT_EQ (audio->sampleRate, 44100.0);
        if (c.channels == 1)
        {
            EXPECT_EQ (audio->left, audio->right);
        }
    }

    data.file ("broken.wav").replaceWithText ("not audio at all");
    EXPECT_FALSE (DemucsSeparator::loadStereo (data.file ("broken.wav")).has_value());
    EXPECT_FALSE (DemucsSeparator::loadStereo (data.file ("missing.wav")).has_value());
    // A valid WAV without samples counts as a failure to load, just like a broken or a missing
    // file.
    ASSERT_TRUE (stemtest::writeWav (data.file ("empty.wav"), 0, 44100.0, 2, [] (int, int) { return 0.0f; }));
    EXPECT_FALSE (DemucsSeparator::loadStereo (data.file ("empty.wav")).has_value());
}
