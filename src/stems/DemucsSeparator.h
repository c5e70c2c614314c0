#pragma once
#include "core/StemKind.h"
#include "core/JuceIncludes.h"
#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace ombrex
{
/** A decoded track as the separator takes it: stereo at 44.1 kHz, full scale ±1. */
struct StereoAudio
{
    std::vector<float> left;
    std::vector<float> right; ///< same length as left
    double sampleRate = 44100.0;
};

/** The signal processing around the HTDemucs network: decoding to stereo 44.1 kHz,
    segmenting with cross-fades, the spectrogram the network takes, the inverse
    transform of its spectral output, and streaming finished stem blocks to a sink.
    Runs on the stems worker thread; keeps no state between calls. */
class DemucsSeparator
{
public:
    static constexpr double sampleRate = 44100.0;
    static constexpr int segmentLength = 343980; ///< L: 7.8 s
    static constexpr int segmentStride = 257985; ///< three quarters of L
    static constexpr int fftSize = 4096;
    static constexpr int hop = 1024;
    static constexpr int bins = 2048;
    static constexpr int frames = 336;
    static constexpr int padStart = 1536;
    static constexpr int padEnd = hop * frames - segmentLength + padStart; // 1620
    static constexpr int specPlane = bins * frames;
    static constexpr int specSize = 4 * specPlane;     ///< floats of "spec"
    static constexpr int mixSize = 2 * segmentLength;  ///< floats of "mix"
    static constexpr double maxSeconds = 4.0 * 3600.0; ///< longest file loadStereo accepts

    /// The network's outputs in order: drums, bass, other, vocals, guitar, piano.
    static constexpr std::array<StemKind, 6> sources { StemKind::drums,  StemKind::bass,   StemKind::other,
                                                       StemKind::vocals, StemKind::guitar, StemKind::piano };

    /** Fills specOut (S × 4 × 2048 × 336) and waveOut (S × 2 × 343980) from mix and spec. */
    using Run = std::function<void (const float* mix, const float* spec, float* specOut, float* waveOut)>;
    /** Receives a final block of one source (network order); the pointers live only during the call. */
    using Sink = std::function<void (int source, const float* left, const float* right, int count)>;
    /** Gets the fraction of segments done; returning false cancels. */
    using Progress = std::function<bool (double fraction)>;

    /// Decodes a file through the shared format manager to stereo 44.1 kHz; nothing when unreadable, empty or longer than maxSeconds.
    static std::optional<StereoAudio> loadStereo (const juce::File& file);

    /** Separates audio into 4 sources (6 when sourceCount ≥ 6), calling run once per
        segment and sink for every block that is final. Returns false when progress
        cancelled. Throws std::invalid_argument when run or sink is empty; exceptions
        of run and sink pass through. */
    static bool separate (const StereoAudio& audio, const Run& run, const Sink& sink, const Progress& progress, int sourceCount);
};
}
