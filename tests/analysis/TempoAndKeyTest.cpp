/*
 * Tests the analysis steps from magnitude spectrum to tempo, key, waveform overview and energy on
 * generated audio whose right answer is known. For tempo, audio passes through
 * BeatDetector::onsetEnvelope and the envelope then goes to estimateGrid, so an error in the
 * envelope also shows in the tempo cases. The envelope is therefore also checked alone, against a
 * slow version computed in double precision. Key, overview and energy take the samples directly.
 * Parameterised suites run one body over a table of tempos or chord progressions.
 */
#include "analysis/AnalysisFixtures.h"
#include "analysis/AnalysisJob.h"
#include "analysis/BeatDetector.h"
#include "analysis/KeyDetector.h"
#include "analysis/MagnitudeFFT.h"
#include <gtest/gtest.h>

using namespace ombrex;

TEST (MagnitudeFFT, SineLandsInItsBinAndFramesPastTheEndAreSilent)
{
    MagnitudeFFT fft (1024);
    std::vector<float> sine (1024);
    const int bin = 32; // an exact bin: the Hann window spreads it over bins 31..33
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * bin * (double) i / 1024.0);
    std::vector<float> mags;
    fft.magnitudes (sine, 0, mags);
    ASSERT_EQ (mags.size(), 512u);
    EXPECT_EQ (std::max_element (mags.begin(), mags.end()) - mags.begin(), bin);
    // Twice the coefficient magnitude, no division by N: a unit sine under a Hann window gives N/2.
    EXPECT_NEAR (mags[bin], 512.0f, 1.0f);

    // The offset lies past the 1024 samples, so the frame is all padding. The vector still holds
    // the sine's magnitudes and must be overwritten, not added to.
    fft.magnitudes (sine, 5000, mags);
    EXPECT_TRUE (std::all_of (mags.begin(), mags.end(), [] (float m) { return m == 0.0f; }));
}

TEST (OnsetEnvelope, LengthRulesAndSilence)
{
    // Frames are 1024 samples long and 256 apart, so two frames need 1024 + 256 = 1280 samples;
    // with one sample fewer the envelope is empty.
    EXPECT_TRUE (BeatDetector::onsetEnvelope (std::vector<float> (1279, 0.1f)).empty());
    const auto two = BeatDetector::onsetEnvelope (std::vector<float> (1280, 0.1f));
    ASSERT_EQ (two.size(), 2u);
    // The first frame has no earlier frame to rise from.
    EXPECT_EQ (two[0], 0.0f);
    const auto silence = BeatDetector::onsetEnvelope (std::vector<float> (44100, 0.0f));
    // 43076 / 256 is 168 in whole steps, plus the first frame: 169 values.
    EXPECT_EQ (silence.size(), (44100u - 1024u) / 256u + 1u);
    EXPECT_TRUE (std::all_of (silence.begin(), silence.end(), [] (float v) { return v == 0.0f; }));
}

TEST (OnsetEnvelope, MatchesItsDefinitionInDoublePrecision)
{
    // Noise bursts over a sine: every bin rises and falls.
    constexpr int n = 1024, frames = 25;
    // 1024 + 256 * 24 = 7168 samples, exactly enough for 25 frames.
    std::vector<float> audio (n + 256 * (frames - 1));
    fixtures::Noise noise;
    for (size_t i = 0; i < audio.size(); ++i)
    {
        // The level switches every 700 samples, which is no multiple of the 256-sample step, so
        // the edges fall at different places within the frames.
        const auto burst = (i / 700) % 2 == 0 ? 0.6 : 0.05;
        audio[i] = (float) (burst * noise.next() + 0.3 * std::sin (0.05 * (double) i));
    }
    const auto envelope = BeatDetector::onsetEnvelope (audio);
    ASSERT_EQ (envelope.size(), (size_t) frames);

    // Per frame: Hann window, DFT, twice the magnitudes (bin 0 takes 0 Hz and Nyquist
    // together), log (100 m + 1); the sum of the rises from the frame before, minus the
    // mean of the last 16 sums, floored at 0.
    std::vector<double> cosine (n), sine (n);
    // One full turn in n steps serves both the Hann window and the DFT, which looks up its angles
    // by (k * t) % n instead of calling cos and sin in the inner loop.
    for (int m = 0; m < n; ++m)
    {
        cosine[(size_t) m] = std::cos (2.0 * juce::MathConstants<double>::pi * m / n);
        sine[(size_t) m] = std::sin (2.0 * juce::MathConstants<double>::pi * m / n);
    }
    std::vector<double> raw (frames, 0.0), previous, current (n / 2);
    for (int j = 0; j < frames; ++j)
    {
        std::vector<double> x (n);
        for (int t = 0; t < n; ++t)
            x[(size_t) t] = audio[(size_t) (256 * j + t)] * 0.5 * (1.0 - cosine[(size_t) t]);
        std::vector<double> re (n / 2 + 1), im (n / 2 + 1);
        for (int k = 0; k <= n / 2; ++k)
            for (int t = 0; t < n; ++t)
            {
                re[(size_t) k] += x[(size_t) t] * cosine[(size_t) ((k * t) % n)];
                im[(size_t) k] -= x[(size_t) t] * sine[(size_t) ((k * t) % n)];
            }
        for (int k = 0; k < n / 2; ++k)
        {
            // For real input the imaginary parts at 0 Hz and Nyquist are zero, so the two real
            // parts are all that bin 0 has to combine.
            const auto m =
                k == 0 ? 2.0 * std::hypot (re[0], re[(size_t) n / 2]) : 2.0 * std::hypot (re[(size_t) k], im[(size_t) k]);
            current[(size_t) k] = std::log (100.0 * m + 1.0);
        }
        // Frame 0 is skipped because previous is still empty; its sum stays 0.
        if (j > 0)
            for (int k = 0; k < n / 2; ++k)
                raw[(size_t) j] += std::max (0.0, current[(size_t) k] - previous[(size_t) k]);
        // Must follow the sum above, which still needs the spectrum of the frame before.
        previous = current;
    }
    double largest = 0.0;
    for (int j = 0; j < frames; ++j)
    {
        double mean = 0.0;
        // Near the start the mean covers just the frames there are: j = 3 averages 4 sums, j = 20
        // averages the 16 from 5 to 20.
        const int from = std::max (0, j - 15);
        for (int i = from; i <= j; ++i)
            mean += raw[(size_t) i];
        mean /= (double) (j - from + 1);
        const auto expected = std::max (0.0, raw[(size_t) j] - mean);
        largest = std::max (largest, expected);
        // The tolerance is absolute for values up to 1 and relative above, since the sums over 512
        // bins can grow large.
        EXPECT_NEAR (envelope[(size_t) j], expected, 1e-4 * std::max (1.0, expected)) << "frame " << j;
    }
    // Guards against a vacuous pass in which the expected values are all near zero.
    EXPECT_GT (largest, 10.0) << "the fixture has onsets";
}

namespace
{
/// Distance of t from the nearest beat of a straight grid, in seconds.
double phaseError (double t, double firstBeat, double bpm)
{
    const auto period = 60.0 / bpm;
    // fmod keeps the sign of its first argument, so a time before the first beat needs one period
    // added. At 120 BPM with the first beat at 0, t = 0.49 leaves d = 0.49 and the result is 0.01,
    // the distance to the following beat.
    auto d = std::fmod (t - firstBeat, period);
    if (d < 0)
        d += period;
    return std::min (d, period - d);
}
}

struct TempoCase
{
    const char* name;
    double bpm;
    double firstBeat;
    bool drums;
    // GoogleTest finds this friend by argument-dependent lookup and prints the case name instead
    // of the raw bytes.
    friend void PrintTo (const TempoCase& c, std::ostream* os) { *os << c.name; }
};

class TempoTruth : public ::testing::TestWithParam<TempoCase>
{
};

TEST_P (TempoTruth, FindsTempoAndFirstBeat)
{
    const auto c = GetParam();
    const double seconds = 40.0;
    const auto beats = fixtures::beatTimes (c.firstBeat, seconds, [&] (int) { return c.bpm; });
    // Both kinds of audio are built from the same tempo and offset, so the checks below hold for
    // either.
    const auto audio = c.drums ? fixtures::drumPattern (beats, seconds) : fixtures::clickTrack (c.bpm, c.firstBeat, seconds);

    const auto grid = BeatDetector::estimateGrid (BeatDetector::onsetEnvelope (audio), fixtures::rate);
    ASSERT_TRUE (grid.has_value());
    EXPECT_NEAR (grid->bpm, c.bpm, 0.06) << c.name;
    // Rounding to hundredths must leave the value unchanged.
    EXPECT_DOUBLE_EQ (grid->bpm, std::round (grid->bpm * 100.0) / 100.0) << "two decimals";
    EXPECT_TRUE (grid->anchors.empty());
    // The first beat lies inside the first beat period and on the music's beat.
    EXPECT_LT (grid->firstBeat, 60.0 / grid->bpm + 1e-9);
    // The phase is measured against the true tempo, so a small error in the estimate does not
    // enter this check.
    EXPECT_LT (phaseError (grid->firstBeat, c.firstBeat, c.bpm), 0.02) << c.name << " first beat " << grid->firstBeat;
}

// The case name becomes part of the test name, where a dot is not allowed; hence 100_5 for 100.5.
INSTANTIATE_TEST_SUITE_P (
    Fixtures, TempoTruth,
    ::testing::Values (TempoCase { "clicks120", 120.0, 0.0, false }, TempoCase { "clicks128offset", 128.0, 0.3, false },
                       TempoCase { "clicks100_5", 100.5, 0.12, false }, TempoCase { "clicks174", 174.0, 0.05, false },
                       TempoCase { "drums124_37", 124.37, 0.21, true }, TempoCase { "clicks132_8", 132.8, 0.0, false },
                       TempoCase { "drums141_1", 141.1, 0.0, true }, TempoCase { "drums118_6", 118.6, 0.33, true }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (TempoEstimate, SlowClicksAreReportedInDoubleTime)
{
    // The tempo prior centred on 128 and the half-beat coarse steps favour the
    // double of a slow, sharp click track: 87.25 reads as about 174.5.
    const auto grid =
        BeatDetector::estimateGrid (BeatDetector::onsetEnvelope (fixtures::clickTrack (87.25, 0.4, 40.0)), fixtures::rate);
    ASSERT_TRUE (grid.has_value());
    EXPECT_NEAR (grid->bpm, 2 * 87.25, 0.12);
    // With the doubled tempo the period is half the click spacing, so a first beat midway between
    // two clicks passes as well.
    EXPECT_LT (phaseError (grid->firstBeat, 0.4, 2 * 87.25), 0.025);
}

TEST (TempoEstimate, SilenceAndShortAudio)
{
    // Silence is long enough to give an envelope, so a grid is returned, with fixed values and no
    // failure.
    const auto silent = BeatDetector::estimateGrid (BeatDetector::onsetEnvelope (std::vector<float> (4 * 44100, 0.0f)), 44100.0);
    ASSERT_TRUE (silent.has_value());
    EXPECT_DOUBLE_EQ (silent->bpm, 77.0);
    EXPECT_DOUBLE_EQ (silent->firstBeat, 0.0);

    // 17408 samples give an envelope of 65 values, one fewer gives 64: no tempo.
    EXPECT_TRUE (
        BeatDetector::estimateGrid (BeatDetector::onsetEnvelope (fixtures::clickTrack (120, 0, 17407.0 / 44100.0)), 44100.0)
        == std::nullopt);
    EXPECT_TRUE (
        BeatDetector::estimateGrid (BeatDetector::onsetEnvelope (std::vector<float> (17408, 0.0f)), 44100.0).has_value());
}

// A progression as lists of MIDI notes, one inner list per chord, with the expected key as a
// Camelot code.
struct KeyCase
{
    const char* name;
    std::vector<std::vector<int>> chords;
    const char* camelot;
    friend void PrintTo (const KeyCase& c, std::ostream* os) { *os << c.name; }
};

class KeyTruth : public ::testing::TestWithParam<KeyCase>
{
};

TEST_P (KeyTruth, DetectsTheKeyOfAProgression)
{
    const auto& c = GetParam();
    const auto audio = fixtures::chordProgression (c.chords, 1.0, 3);
    const auto key = KeyDetector::detect (audio, fixtures::rate);
    // Fatal, since the next line dereferences the key.
    ASSERT_TRUE (key.has_value()) << c.name;
    EXPECT_EQ (key->camelot(), c.camelot) << c.name << " got " << key->name();
}

// I–IV–V–I in major keys and i–iv–V–i in minor keys (MIDI notes, middle C = 60).
INSTANTIATE_TEST_SUITE_P (
    Progressions, KeyTruth,
    ::testing::Values (KeyCase { "Cmajor", { { 60, 64, 67 }, { 65, 69, 72 }, { 67, 71, 74 }, { 60, 64, 67 } }, "8B" },
                       KeyCase { "Dmajor", { { 62, 66, 69 }, { 67, 71, 74 }, { 69, 73, 76 }, { 62, 66, 69 } }, "10B" },
                       KeyCase { "Ebmajor", { { 63, 67, 70 }, { 68, 72, 75 }, { 70, 74, 77 }, { 63, 67, 70 } }, "5B" },
                       KeyCase { "Aminor", { { 57, 60, 64 }, { 62, 65, 69 }, { 64, 68, 71 }, { 57, 60, 64 } }, "8A" },
                       KeyCase { "Fsharpminor", { { 54, 57, 61 }, { 59, 62, 66 }, { 61, 65, 68 }, { 54, 57, 61 } }, "11A" },
                       KeyCase { "Gminor", { { 55, 58, 62 }, { 60, 63, 67 }, { 62, 66, 69 }, { 55, 58, 62 } }, "6A" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (KeyDetector, NoPitchedEnergyMeansNoKey)
{
    // Silence yields no key at all, not an arbitrary one.
    EXPECT_FALSE (KeyDetector::detect (std::vector<float> (44100, 0.0f), 44100.0).has_value());
    // A track shorter than one frame is still looked at (zero-padded).
    std::vector<float> shortA (2000);
    for (size_t i = 0; i < shortA.size(); ++i)
        shortA[i] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) i / 44100.0);
    EXPECT_TRUE (KeyDetector::detect (shortA, 44100.0).has_value());
}

TEST (Overview, PointsBandsAndNormalisation)
{
    // 1 s of a 60 Hz sine then 1 s of a 6 kHz sine: low then high dominates.
    std::vector<float> audio (88200 + 500);
    for (size_t i = 0; i < audio.size(); ++i)
    {
        const auto f = i < 44100 ? 60.0 : 6000.0;
        audio[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * f * (double) i / 44100.0);
    }
    const auto w = TrackAnalyser::overview (audio, 44100.0);
    EXPECT_EQ (w.pointsPerSecond, 50.0);
    ASSERT_EQ (w.low.size(), 100u) << "a trailing partial point is dropped";
    ASSERT_EQ (w.mid.size(), 100u);
    ASSERT_EQ (w.high.size(), 100u);
    float largest = 0.0f;
    for (auto* band : { &w.low, &w.mid, &w.high })
        for (auto v : *band)
        {
            EXPECT_GE (v, 0.0f);
            EXPECT_LE (v, 1.0f);
            largest = std::max (largest, v);
        }
    // The peak over the three bands together is exactly 1, which the normalisation has to produce
    // from a 0.5 amplitude signal.
    EXPECT_EQ (largest, 1.0f);
    // Point 25 lies at 0.5 s, inside the 60 Hz half, and point 75 at 1.5 s, inside the 6 kHz half.
    EXPECT_GT (w.low[25], w.high[25]);
    EXPECT_GT (w.high[75], w.low[75]);

    // One sample short of a full point gives no points.
    EXPECT_TRUE (TrackAnalyser::overview (std::vector<float> (881, 0.3f), 44100.0).low.empty());
    // With a peak of 0 the normalisation must leave zeros, not the NaN of 0 / 0.
    const auto silent = TrackAnalyser::overview (std::vector<float> (44100, 0.0f), 44100.0);
    EXPECT_EQ (silent.low.size(), 50u);
    EXPECT_TRUE (std::all_of (silent.low.begin(), silent.low.end(), [] (float v) { return v == 0.0f; }));
}

// The scale is linear in decibels, (dB + 30) / 24, and clamped to 0 and 1: -18 dB gives 12 / 24 =
// 0.5. Empty input counts as 0.
TEST (Energy, MapsRmsFromMinus30ToMinus6Dbfs)
{
    // The RMS of a constant signal is its level, so the expected decibels can be set directly.
    auto constant = [] (float level) { return std::vector<float> (1000, level); };
    EXPECT_EQ (TrackAnalyser::energy ({}), 0.0);
    EXPECT_EQ (TrackAnalyser::energy (constant (0.0f)), 0.0);
    EXPECT_NEAR (TrackAnalyser::energy (constant (std::pow (10.0f, -30.0f / 20.0f))), 0.0, 1e-6);
    EXPECT_NEAR (TrackAnalyser::energy (constant (std::pow (10.0f, -18.0f / 20.0f))), 0.5, 1e-6);
    EXPECT_NEAR (TrackAnalyser::energy (constant (std::pow (10.0f, -6.0f / 20.0f))), 1.0, 1e-6);
    // 0.9 is about -0.9 dB and 0.001 is -60 dB, both outside the range, so the clamped results are
    // compared exactly.
    EXPECT_EQ (TrackAnalyser::energy (constant (0.9f)), 1.0);
    EXPECT_EQ (TrackAnalyser::energy (constant (0.001f)), 0.0);
}
