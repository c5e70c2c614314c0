#include "library/TempoOctave.h"
#include "analysis/AnalysisFixtures.h"
#include "analysis/AnalysisJob.h"
#include <gtest/gtest.h>

using namespace ombrex;

namespace
{
/** A drum track at 84 BPM whose first beat is at 0.494 s: kicks on the beats, softer hats
    on the off-beats, so a grid read at 168 BPM holds both. */
struct DoubleReadTrack
{
    static constexpr double tempo = 84.0, firstBeat = 0.494, seconds = 40.0;
    static constexpr double doubled = 2.0 * tempo, halfBeat = 60.0 / doubled;

    Waveform waveform = TrackAnalyser::overview (
        fixtures::drumPattern (fixtures::beatTimes (firstBeat, seconds, [] (int) { return tempo; }), seconds), fixtures::rate);

    /// The track as the analysis read it: 168 BPM with its first beat at `first`.
    static Track readAt (double first)
    {
        Track t;
        t.bpm = doubled;
        t.firstBeat = first;
        t.detectedFirstBeat = first;
        t.duration = seconds;
        return t;
    }
};

/// How far a time lies from the nearest true beat of the track, in seconds.
double offTheBeat (double time)
{
    const double period = 60.0 / DoubleReadTrack::tempo;
    const double phase = std::fmod (time - DoubleReadTrack::firstBeat, period);
    const double p = phase < 0.0 ? phase + period : phase;
    return std::min (p, period - p);
}
}

TEST (TempoOctave, HalvingPutsTheGridOnTheBeatsThatCarryTheMusic)
{
    const DoubleReadTrack music;
    struct Case
    {
        const char* what;
        double first;    ///< the first beat the analysis found
        double expected; ///< the first beat after halving
    };
    const double h = DoubleReadTrack::halfBeat, beat = DoubleReadTrack::firstBeat;
    const Case cases[] = {
        { "read on the off-beat before the first kick", beat - h, beat },
        { "read on the off-beat after the first kick", beat + h, beat },
        { "read on the kicks", beat, beat },
        { "read on a later kick", beat + 2.0 * h, beat + 2.0 * h },
    };
    for (const auto& c : cases)
    {
        auto t = DoubleReadTrack::readAt (c.first);
        TempoOctave::change (t, 0.5, music.waveform);
        ASSERT_TRUE (t.bpm.has_value()) << c.what;
        EXPECT_DOUBLE_EQ (*t.bpm, DoubleReadTrack::tempo) << c.what;
        EXPECT_NEAR (t.firstBeat, c.expected, 1e-9) << c.what;
        EXPECT_LT (offTheBeat (t.firstBeat), 0.02) << c.what;
        ASSERT_TRUE (t.detectedFirstBeat.has_value());
        EXPECT_DOUBLE_EQ (*t.detectedFirstBeat, t.firstBeat) << c.what << ": a reset lands on the same beats";
    }
}

TEST (TempoOctave, ADownbeatTheUserPlacedStays)
{
    const DoubleReadTrack music;
    const double offBeat = DoubleReadTrack::firstBeat - DoubleReadTrack::halfBeat;
    auto moved = DoubleReadTrack::readAt (offBeat);
    moved.detectedFirstBeat = offBeat + 0.01; // the user nudged it by 10 ms
    auto imported = DoubleReadTrack::readAt (offBeat);
    imported.importedGrid = true;
    auto noDetection = DoubleReadTrack::readAt (offBeat);
    noDetection.detectedFirstBeat.reset();
    for (auto* t : { &moved, &imported, &noDetection })
    {
        const auto detected = t->detectedFirstBeat;
        TempoOctave::change (*t, 0.5, music.waveform);
        EXPECT_DOUBLE_EQ (*t->bpm, DoubleReadTrack::tempo);
        EXPECT_DOUBLE_EQ (t->firstBeat, offBeat);
        EXPECT_EQ (t->detectedFirstBeat, detected);
    }
}

TEST (TempoOctave, WithoutAClearAnswerTheGridStays)
{
    // Kicks on every half beat at one level: neither phase hits harder.
    const double seconds = 20.0;
    const Waveform even = TrackAnalyser::overview (fixtures::clickTrack (168.0, 0.2, seconds), fixtures::rate);
    auto t = DoubleReadTrack::readAt (0.2);
    TempoOctave::change (t, 0.5, even);
    EXPECT_DOUBLE_EQ (t.firstBeat, 0.2);

    // No waveform at all (not analysed yet, or its file is gone).
    auto bare = DoubleReadTrack::readAt (0.3);
    TempoOctave::change (bare, 0.5, Waveform {});
    EXPECT_DOUBLE_EQ (*bare.bpm, DoubleReadTrack::tempo);
    EXPECT_DOUBLE_EQ (bare.firstBeat, 0.3);
}

TEST (TempoOctave, AnchorsKeepTheirTimesAndGetTheNewBeatNumbers)
{
    const DoubleReadTrack music;
    const double h = DoubleReadTrack::halfBeat, beat = DoubleReadTrack::firstBeat;
    // Read on the off-beats, with an anchor on the kick 17 half beats in and one 41 in.
    auto t = DoubleReadTrack::readAt (beat - h);
    t.gridAnchors = { { 17.0, beat + 16.0 * h + 0.004 }, { 41.0, beat + 40.0 * h - 0.003 } };
    const auto anchorTimes = std::vector { t.gridAnchors[0].time, t.gridAnchors[1].time };
    TempoOctave::change (t, 0.5, music.waveform);
    ASSERT_EQ (t.gridAnchors.size(), 2u);
    EXPECT_DOUBLE_EQ (t.gridAnchors[0].beat, 8.0);
    EXPECT_DOUBLE_EQ (t.gridAnchors[1].beat, 20.0);
    const auto grid = *t.grid();
    EXPECT_NEAR (grid.beatTime (8.0), anchorTimes[0], 1e-9);
    EXPECT_NEAR (grid.beatTime (20.0), anchorTimes[1], 1e-9);
    for (int b = 0; b <= 24; ++b)
        EXPECT_LT (offTheBeat (grid.beatTime (b)), 0.02) << "beat " << b;

    // Doubling keeps the first beat and numbers every old beat twice as high.
    const double first = t.firstBeat; // on the kick, bent by the anchors a fraction of a millisecond
    EXPECT_NEAR (first, beat, 0.001);
    TempoOctave::change (t, 2.0, music.waveform);
    EXPECT_DOUBLE_EQ (*t.bpm, DoubleReadTrack::doubled);
    EXPECT_DOUBLE_EQ (t.firstBeat, first);
    EXPECT_DOUBLE_EQ (t.gridAnchors[0].beat, 16.0);
    EXPECT_DOUBLE_EQ (t.gridAnchors[1].beat, 40.0);
}

TEST (TempoOctave, NeverBelowOneBpmAndNothingWithoutTempo)
{
    Track slow;
    slow.bpm = 1.5;
    TempoOctave::change (slow, 0.5, Waveform {});
    EXPECT_DOUBLE_EQ (*slow.bpm, 1.0);

    Track none;
    none.firstBeat = 0.7;
    TempoOctave::change (none, 0.5, Waveform {});
    EXPECT_FALSE (none.bpm.has_value());
    EXPECT_DOUBLE_EQ (none.firstBeat, 0.7);
}
