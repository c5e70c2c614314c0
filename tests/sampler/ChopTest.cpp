#include "sampler/Chop.h"
#include <gtest/gtest.h>
#include <cmath>
#include <vector>

using namespace ombrex::sampler;

namespace
{
constexpr double hitRate = 22050;

/// Mono silence of `seconds` with a 30 ms decaying 1 kHz burst of `level` at each hit.
std::vector<float> bursts (double seconds, const std::vector<std::pair<double, float>>& hits)
{
    std::vector<float> x ((size_t) (seconds * hitRate), 0.0f);
    for (const auto& [at, level] : hits)
    {
        const int from = (int) std::llround (at * hitRate);
        for (int i = 0; i < (int) (0.03 * hitRate) && from + i < (int) x.size(); ++i)
            x[(size_t) (from + i)] +=
                level * (float) (std::exp (-i / (0.008 * hitRate)) * std::sin (2 * M_PI * 1000 * i / hitRate));
    }
    return x;
}

std::vector<Slice> hitsOf (const std::vector<float>& x, int maxSlices, double start, double end)
{
    return chopByHits (x.data(), (int) x.size(), hitRate, maxSlices, start, end);
}
}

TEST (ChopByBeats, StartsOnTheNextWholeBeatAndStopsAtTheEnd)
{
    ombrex::BeatGrid grid;
    grid.bpm = 120;
    grid.firstBeat = 0.25; // beats at 0.25, 0.75, 1.25, ...
    struct Case
    {
        const char* what;
        double start, duration, beatsPerSlice;
        int maxSlices;
        std::vector<Slice> expected;
    };
    const double tiny = 0.0000004 * 0.5; // under a millionth of a beat, in seconds
    const Case cases[] = {
        { "a start between beats begins at the next beat", 0.5, 10, 1, 3, { { 0.75, 1.25 }, { 1.25, 1.75 }, { 1.75, 2.25 } } },
        { "a start a hair after a beat begins at that beat", 0.75 + tiny, 10, 2, 2, { { 0.75, 1.75 }, { 1.75, 2.75 } } },
        { "near the end the last slice ends at the duration", 2.0, 2.6, 1, 16, { { 2.25, 2.6 } } },
        { "no slice starts at the end", 2.6, 2.75, 1, 16, {} },
        { "no beats per slice: none", 0, 10, 0, 16, {} },
        { "no pad available: none", 0, 10, 1, 0, {} },
    };
    for (const auto& c : cases)
    {
        const auto slices = chopByBeats (grid, c.duration, c.start, c.beatsPerSlice, c.maxSlices);
        ASSERT_EQ (slices.size(), c.expected.size()) << c.what;
        for (size_t k = 0; k < slices.size(); ++k)
        {
            EXPECT_NEAR (slices[k].start, c.expected[k].start, 1e-9) << c.what << ", slice " << k;
            EXPECT_NEAR (slices[k].end, c.expected[k].end, 1e-9) << c.what << ", slice " << k;
        }
    }
    ombrex::BeatGrid none;
    none.bpm = 0;
    EXPECT_TRUE (chopByBeats (none, 10, 0, 1, 16).empty()) << "a grid without tempo";
}

TEST (ChopByHits, SlicesBeginJustBeforeEachHit)
{
    const std::vector<double> at { 0.5, 1.1, 1.8, 2.45 };
    std::vector<std::pair<double, float>> hits;
    for (double t : at)
        hits.push_back ({ t, 0.8f });
    const auto x = bursts (3.0, hits);
    const auto slices = hitsOf (x, 16, 0, 3.0);
    ASSERT_EQ (slices.size(), at.size());
    for (size_t k = 0; k < at.size(); ++k)
    {
        // The envelope's 1024-sample window reaches the hit up to one window and one hop early.
        EXPECT_LE (slices[k].start, at[k]) << k;
        EXPECT_GE (slices[k].start, at[k] - (1024.0 + 256.0) / hitRate) << k;
        if (k + 1 < at.size())
        {
            EXPECT_DOUBLE_EQ (slices[k].end, slices[k + 1].start);
        }
    }
    EXPECT_DOUBLE_EQ (slices.back().end, 3.0);

    // Fewer pads than hits keep the strongest hits, in time order.
    auto uneven = hits;
    uneven[1].second = 0.2f;
    uneven[3].second = 0.2f;
    const auto two = hitsOf (bursts (3.0, uneven), 2, 0, 3.0);
    ASSERT_EQ (two.size(), 2u);
    EXPECT_NEAR (two[0].start, 0.5, 0.06);
    EXPECT_NEAR (two[1].start, 1.8, 0.06);
}

TEST (ChopByHits, EdgeCases)
{
    // Two hits 60 ms apart (under the 93 ms gap) give one slice: the stronger.
    {
        const auto slices = hitsOf (bursts (2.0, { { 0.5, 0.3f }, { 0.56, 0.9f } }), 16, 0, 2.0);
        ASSERT_EQ (slices.size(), 1u);
        EXPECT_NEAR (slices[0].start, 0.56, 0.06);
    }
    // A window that starts loud counts its start as a hit.
    {
        std::vector<float> x ((size_t) (2 * hitRate), 0.0f);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = 0.3f * (float) std::sin (2 * M_PI * 440 * (double) i / hitRate);
        const auto slices = hitsOf (x, 16, 0.5, 2.0);
        ASSERT_FALSE (slices.empty());
        EXPECT_DOUBLE_EQ (slices[0].start, (double) (long long) (0.5 * hitRate) / hitRate);
    }
    // No slices: a quiet window, a window under 1024 samples, a start past the end, no pads.
    const auto quiet = bursts (2.0, { { 1.0, 0.0002f } });
    EXPECT_TRUE (hitsOf (quiet, 16, 0, 2.0).empty()) << "quiet";
    const auto loud = bursts (2.0, { { 1.0, 0.8f } });
    EXPECT_TRUE (hitsOf (loud, 16, 1.0, 1.0 + 1000 / hitRate).empty()) << "short window";
    EXPECT_TRUE (hitsOf (loud, 16, 3.0, 4.0).empty()) << "past the end";
    EXPECT_TRUE (hitsOf (loud, 0, 0, 2.0).empty()) << "no pads";
    EXPECT_TRUE (chopByHits (nullptr, 100, hitRate, 4, 0, 1).empty());
}
