#include "analysis/AnalysisFixtures.h"
#include "analysis/BeatDetector.h"
#include "analysis/BeatMarkers.h"
#include "analysis/Structure.h"
#include "analysis/TempoDrift.h"
#include <gtest/gtest.h>

using namespace ombrex;

namespace
{
std::vector<float> envelopeOf (const std::vector<float>& audio)
{
    return BeatDetector::onsetEnvelope (audio);
}
}

TEST (TempoDrift, TempoRampGetsAnchorsThatFollowTheBeats)
{
    // 150 s slowing steadily from 126 to 118 beats per minute.
    const double seconds = 150.0;
    const auto truth = fixtures::beatTimes (0.25, seconds, [] (int b) { return 126.0 - 8.0 * std::min (1.0, b / 300.0); });
    const auto audio = fixtures::drumPattern (truth, seconds);
    const auto envelope = envelopeOf (audio);
    const auto grid = BeatDetector::estimateGrid (envelope, fixtures::rate);
    ASSERT_TRUE (grid.has_value());

    const auto anchors = TempoDrift::anchors (envelope, fixtures::rate, *grid);
    ASSERT_FALSE (anchors.empty());

    // The analysis takes the first tracked beat as beat 0: find which true beat that is.
    size_t zero = 0;
    for (size_t i = 1; i < truth.size(); ++i)
        if (std::abs (truth[i] - grid->firstBeat) < std::abs (truth[zero] - grid->firstBeat))
            zero = i;

    const auto gridSpb = 60.0 / grid->bpm;
    BeatGrid::Anchor previous { 0.0, grid->firstBeat };
    for (const auto& a : anchors)
    {
        EXPECT_EQ (std::fmod (a.beat, 8.0), 0.0) << "anchor beats are multiples of 8";
        EXPECT_GT (a.beat, previous.beat) << "ascending";
        const auto spb = (a.time - previous.time) / (a.beat - previous.beat);
        EXPECT_GT (spb, 0.5 * gridSpb);
        EXPECT_LT (spb, 2.0 * gridSpb);
        const auto index = zero + (size_t) a.beat;
        ASSERT_LT (index, truth.size());
        EXPECT_NEAR (a.time, truth[index], 0.025) << "anchor at beat " << a.beat;
        previous = a;
    }

    // The bent grid puts late beats much closer to the music than the straight one.
    BeatGrid bent = *grid;
    bent.anchors = anchors;
    const auto late = (double) (anchors.back().beat);
    EXPECT_LT (std::abs (bent.beatTime (late) - truth[zero + (size_t) late]),
               0.25 * std::abs (grid->beatTime (late) - truth[zero + (size_t) late]));
}

TEST (TempoDrift, StraightGridsAndTooLittleEvidenceGiveNoAnchors)
{
    const auto steady = fixtures::drumPattern (fixtures::beatTimes (0.1, 60.0, [] (int) { return 124.0; }), 60.0);
    const auto envelope = envelopeOf (steady);
    const auto grid = BeatDetector::estimateGrid (envelope, fixtures::rate);
    ASSERT_TRUE (grid.has_value());
    EXPECT_TRUE (TempoDrift::anchors (envelope, fixtures::rate, *grid).empty()) << "machine-made track";

    BeatGrid noTempo = *grid;
    noTempo.bpm = 0.0;
    EXPECT_TRUE (TempoDrift::anchors (envelope, fixtures::rate, noTempo).empty());
    EXPECT_TRUE (TempoDrift::anchors (std::vector<float> (63, 1.0f), fixtures::rate, *grid).empty());
    EXPECT_TRUE (TempoDrift::anchors (std::vector<float> (5000, 0.0f), fixtures::rate, *grid).empty()) << "silence";

    // Ten seconds of music track fewer than 32 beats at 120.
    const auto shortTrack = fixtures::clickTrack (120.0, 0.0, 10.0);
    BeatGrid g120 { 120.0, 0.0, {} };
    EXPECT_TRUE (TempoDrift::anchors (envelopeOf (shortTrack), fixtures::rate, g120).empty());
}

namespace
{
/// A waveform whose low band follows per-bar levels on a 120 BPM grid (2 s per bar, 100 points).
Waveform waveformOfBars (const std::vector<float>& barLevels)
{
    Waveform w;
    for (auto level : barLevels)
        for (int i = 0; i < 100; ++i)
        {
            w.low.push_back (level);
            w.mid.push_back (level);
            w.high.push_back (0.1f);
        }
    return w;
}

std::vector<float> phrases (std::initializer_list<float> levels)
{
    std::vector<float> bars;
    for (auto l : levels)
        bars.insert (bars.end(), 8, l);
    return bars;
}

std::vector<juce::String> names (const std::vector<std::pair<double, juce::String>>& cues)
{
    std::vector<juce::String> out;
    for (auto& c : cues)
        out.push_back (c.second);
    return out;
}
}

TEST (Structure, IntroDropBreakDropOutro)
{
    const BeatGrid grid { 120.0, 0.0, {} };
    const auto w = waveformOfBars (phrases ({ 0.3f, 1.0f, 1.0f, 0.2f, 1.0f, 0.5f }));
    const auto sections = Structure::sections (w, grid);
    ASSERT_EQ (sections.size(), 5u);
    const std::vector<int> kinds { Structure::intro, Structure::drop, Structure::breakdown, Structure::drop, Structure::outro };
    const std::vector<int> bars { 0, 8, 24, 32, 40 };
    for (size_t i = 0; i < sections.size(); ++i)
    {
        EXPECT_EQ (sections[i].kind, kinds[i]) << i;
        EXPECT_EQ (sections[i].bar, bars[i]) << i;
        EXPECT_DOUBLE_EQ (sections[i].time, grid.beatTime (4.0 * bars[i])) << i;
    }

    const auto four = Structure::autoCues (w, grid, 4);
    EXPECT_EQ (names (four), (std::vector<juce::String> { "Start", "Drop", "Break", "Outro" })) << "the outro is kept";
    EXPECT_DOUBLE_EQ (four.back().first, 80.0);
    const auto eight = Structure::autoCues (w, grid, 8);
    EXPECT_EQ (names (eight), (std::vector<juce::String> { "Start", "Drop", "Break", "Drop 2", "Outro" }));
}

TEST (Structure, DegenerateTracks)
{
    const BeatGrid grid { 120.0, 0.5, {} };
    EXPECT_TRUE (Structure::sections (waveformOfBars (phrases ({ 1.0f })), BeatGrid { 0.0, 0.0, {} }).empty());
    EXPECT_TRUE (Structure::autoCues (waveformOfBars (phrases ({ 1.0f })), BeatGrid { 0.0, 0.0, {} }, 4).empty());

    const auto silent = Structure::sections (waveformOfBars (phrases ({ 0.0f, 0.0f })), grid);
    ASSERT_EQ (silent.size(), 1u);
    EXPECT_EQ (silent[0].kind, Structure::other);
    EXPECT_DOUBLE_EQ (silent[0].time, 0.5);
    EXPECT_EQ (names (Structure::autoCues (waveformOfBars (phrases ({ 0.0f, 0.0f })), grid, 4)),
               (std::vector<juce::String> { "Start" }));

    // Loud from the first bar: no drop until a breakdown came first.
    const auto loud = Structure::sections (waveformOfBars (phrases ({ 1.0f, 1.0f, 1.0f })), grid);
    ASSERT_EQ (loud.size(), 1u);
    EXPECT_EQ (loud[0].kind, Structure::other);

    // A short last phrase is rated by the bars it has.
    auto bars = phrases ({ 0.2f, 1.0f });
    bars.push_back (1.0f);
    bars.push_back (1.0f);
    const auto tail = Structure::sections (waveformOfBars (bars), BeatGrid { 120.0, 0.0, {} });
    ASSERT_EQ (tail.size(), 2u);
    EXPECT_EQ (tail[1].kind, Structure::drop);
}

TEST (Structure, BarsFollowTheGridAnchors)
{
    // Bars 0–7 at 120 BPM (2 s each), then the grid slows to 60 BPM (4 s per bar).
    BeatGrid grid { 120.0, 0.0, { { 32.0, 16.0 }, { 64.0, 48.0 } } };
    Waveform w;
    auto add = [&] (double seconds, float level) {
        for (int i = 0; i < (int) (seconds * 50); ++i)
        {
            w.low.push_back (level);
            w.mid.push_back (level);
            w.high.push_back (0.0f);
        }
    };
    add (16.0, 0.2f); // 8 quiet bars at 2 s
    add (32.0, 1.0f); // 8 loud bars at 4 s
    const auto sections = Structure::sections (w, grid);
    ASSERT_EQ (sections.size(), 2u);
    EXPECT_EQ (sections[1].kind, Structure::drop);
    EXPECT_EQ (sections[1].bar, 8);
    EXPECT_DOUBLE_EQ (sections[1].time, 16.0);
}

TEST (BeatMarkers, OnsetNearTable)
{
    auto flatWith = [] (std::vector<std::pair<int, float>> steps) {
        Waveform w;
        w.pointsPerSecond = 50.0;
        w.low.assign (500, 0.1f);
        w.mid.assign (500, 0.0f);
        w.high.assign (500, 0.0f);
        for (auto [at, level] : steps)
            for (int i = at; i < at + 3 && i < 500; ++i)
                w.low[(size_t) i] = level;
        return w;
    };

    Waveform empty;
    EXPECT_FALSE (BeatMarkers::onsetNear (empty, 1.0, 0.03));
    Waveform noRate = flatWith ({});
    noRate.pointsPerSecond = 0.0;
    EXPECT_FALSE (BeatMarkers::onsetNear (noRate, 1.0, 0.03));
    EXPECT_FALSE (BeatMarkers::onsetNear (flatWith ({}), 1.0, 0.03)) << "flat";

    // A single step up at point 100 (2.0 s), found from 0.06 s away.
    const auto step = flatWith ({ { 100, 0.6f } });
    EXPECT_DOUBLE_EQ (BeatMarkers::onsetNear (step, 2.06, 0.06).value_or (-1), 2.0);
    EXPECT_DOUBLE_EQ (BeatMarkers::onsetNear (step, 1.97, 0.03).value_or (-1), 2.0);
    EXPECT_FALSE (BeatMarkers::onsetNear (step, 2.5, 0.03)) << "outside the window";
    // Falls never win: the window around the end of the step holds only a fall.
    EXPECT_FALSE (BeatMarkers::onsetNear (step, 2.06, 0.0));

    // Two equal steps equally far before and after: the earlier one wins.
    const auto two = flatWith ({ { 98, 0.6f }, { 104, 0.6f } });
    EXPECT_DOUBLE_EQ (BeatMarkers::onsetNear (two, 2.02, 0.06).value_or (-1), 98 / 50.0);
    // The stronger of two steps wins even when farther away.
    const auto unequal = flatWith ({ { 98, 0.4f }, { 104, 0.9f } });
    EXPECT_DOUBLE_EQ (BeatMarkers::onsetNear (unequal, 1.96, 0.2).value_or (-1), 104 / 50.0);

    // Windows reaching past either end are cut to points 1 … n − 1.
    const auto edges = flatWith ({ { 1, 0.8f }, { 499, 0.8f } });
    EXPECT_DOUBLE_EQ (BeatMarkers::onsetNear (edges, 0.0, 0.05).value_or (-1), 1 / 50.0);
    EXPECT_DOUBLE_EQ (BeatMarkers::onsetNear (edges, 10.0, 0.05).value_or (-1), 499 / 50.0);
    EXPECT_FALSE (BeatMarkers::onsetNear (edges, 1e12, 0.05)) << "far beyond the end";
}
