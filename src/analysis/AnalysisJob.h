#pragma once
#include "analysis/AudioLoader.h"
#include "analysis/BeatGrid.h"
#include "analysis/MusicalKey.h"
#include "analysis/Waveform.h"
#include <optional>
#include <utility>
#include <vector>

namespace ombrex
{
/** What the analysis measured in one track's audio. */
struct TrackAnalysis
{
    double duration = 0.0;         ///< decoded length in seconds
    std::optional<BeatGrid> grid;  ///< tempo and first beat, never with anchors
    std::optional<MusicalKey> key; ///< empty without pitched energy
    Waveform waveform;             ///< three-band overview at 50 points per second
    double energy = 0.0;           ///< 0..1 loudness score
};

/** The analysis of one track's audio, run on an analysis pool thread by
    ombrex::Library::startAnalysis (whose hand-back applies the result on the
    message thread). Pure functions, safe on any thread. */
namespace TrackAnalyser
{
/// Overview points per second.
constexpr double pointsPerSecond = 50.0;

struct Result
{
    std::optional<TrackAnalysis> analysis;             ///< empty when the file yields no audio
    std::vector<BeatGrid::Anchor> driftAnchors;        ///< empty without a grid
    std::vector<std::pair<double, juce::String>> cues; ///< automatic cue points (seconds, name)
};

/// Tempo, first beat, drift anchors, key, overview, energy and cues of decoded audio.
/// When `cancel` is set meanwhile (checked between stages and within the long ones),
/// the result is empty.
Result analyse (const MonoAudio& audio, const std::atomic<bool>* cancel = nullptr);
/// Decodes the file to mono at 44.1 kHz and analyses it; empty when cancelled.
Result analyseFile (const juce::File& audioFile, const std::atomic<bool>* cancel = nullptr);

/// The three-band overview: per point of rate ÷ 50 samples, the peaks of a
/// one-pole low band (< 200 Hz), mid band and high band (> 2.5 kHz), normalised together.
Waveform overview (const std::vector<float>& samples, double sampleRate);
/// 0 at −30 dBFS RMS and below, 1 at −6 dBFS and above.
double energy (const std::vector<float>& samples);
}
}
