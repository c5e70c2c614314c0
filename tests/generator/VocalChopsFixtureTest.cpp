#include "analysis/BeatDetector.h"
#include "GeneratorFixtures.h"
#include <gtest/gtest.h>
#include <cmath>
#include <map>

using namespace ombrex::gen;

namespace
{
/// A sung phrase: eight vowels of 0.25 s on different notes, each with a soft attack and
/// a short gap of silence, at 44.1 kHz.
std::vector<float> vocalPhrase()
{
    const double rate = 44100, pi = juce::MathConstants<double>::pi;
    const double notes[8] = { 220, 247, 262, 294, 330, 294, 262, 247 };
    std::vector<float> out;
    for (double f0 : notes)
    {
        const int length = (int) (0.25 * rate), gap = (int) (0.06 * rate);
        for (int n = 0; n < length; ++n)
        {
            const double t = n / rate;
            const double env = std::min (1.0, t / 0.01) * std::exp (-t / 0.4);
            double v = 0;
            for (int h = 1; h <= 8; ++h)
                v += std::sin (2 * pi * f0 * h * t) / h * (h == 3 || h == 4 ? 2.0 : 1.0); // a vowel-like bump
            out.push_back ((float) (0.2 * env * v));
        }
        out.insert (out.end(), (size_t) gap, 0.0f);
    }
    return out;
}

/// Chops the phrase at its start and its onsets (local peaks of the onset envelope above a quarter of
/// its largest value) into pads sharing one sample, as regions of it.
ombrex::sampler::Kit chopKit (const std::vector<float>& phrase)
{
    const auto envelope = ombrex::BeatDetector::onsetEnvelope (phrase);
    const float top = *std::max_element (envelope.begin(), envelope.end());
    std::vector<double> starts { 0.0 }; // the first chop starts with the sound
    for (size_t i = 1; i + 1 < envelope.size(); ++i)
        if (envelope[i] > 0.25f * top && envelope[i] >= envelope[i - 1] && envelope[i] > envelope[i + 1])
        {
            const double at = (double) (i * ombrex::BeatDetector::hop) / (double) phrase.size();
            if (at - starts.back() > 0.05)
                starts.push_back (at);
        }
    ombrex::sampler::Kit kit;
    for (size_t c = 0; c < starts.size() && c < 16; ++c)
    {
        auto pad = test::soundPad ("Vox " + juce::String ((int) c + 1), "phrase.wav");
        pad.start = starts[c];
        pad.end = c + 1 < starts.size() ? starts[c + 1] : 1.0;
        pad.bus = 3;
        kit.banks[0].pads[c] = pad;
    }
    kit.banks[0].length = 64;
    return kit;
}
}

// Chops of a generated vocal: the mode plays only the chops it was given, one per step,
// leaves their regions alone, and its main chop takes most downbeats of the bar halves.
TEST (VocalChops, ChopsOfAGeneratedVocalPlayInTurn)
{
    const auto kit = chopKit (vocalPhrase());
    int chops = 0;
    while (chops < 16 && hasSound (kit.banks[0].pads[(size_t) chops]))
        ++chops;
    ASSERT_EQ (chops, 8);

    int mainDownbeats = 0, allDownbeats = 0;

    for (int asked : { 4, 8, 12 })
        for (uint32_t seed = 1; seed <= 60; ++seed)
        {
            Settings settings;
            settings.mode = Mode::vox;
            settings.seed = seed;
            settings.chopPads = asked;
            settings.density = 0.9;
            const auto result = generate (kit, 0, settings);
            const int used = std::min (asked, chops);
            EXPECT_EQ (result.summary, "Vocal chops over " + juce::String (used) + " pads");
            for (int p = 0; p < 16; ++p)
                EXPECT_TRUE (result.bank.pads[(size_t) p] == kit.banks[0].pads[(size_t) p]);

            std::map<int, int> downbeats;
            for (int o = 0; o < 64; ++o)
            {
                int playing = 0;
                for (int p = 0; p < 16; ++p)
                    if (result.bank.steps[(size_t) p][(size_t) o] != 0)
                    {
                        ++playing;
                        EXPECT_LT (p, used);
                        if (o % 8 == 0)
                            ++downbeats[p];
                    }
                EXPECT_LE (playing, 1);
            }
            int most = 0;
            for (const auto& [pad, count] : downbeats)
            {
                most = std::max (most, count);
                allDownbeats += count;
            }
            mainDownbeats += most;
        }
    // The main chop takes a downbeat with chance 0.6 before any random chop is drawn.
    EXPECT_GE ((double) mainDownbeats / allDownbeats, 0.55);
}
