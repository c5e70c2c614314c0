#pragma once
#include "analysis/MusicalKey.h"
#include <array>
#include <optional>
#include <vector>

namespace ombrex
{
/** Key detection: a chroma vector from 8192-sample spectra between 55 Hz and 2 kHz,
    correlated with the Krumhansl–Kessler profiles. Pure, safe on any thread. */
namespace KeyDetector
{
inline constexpr std::array<double, 12> majorProfile { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
inline constexpr std::array<double, 12> minorProfile { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };

/// The track's chroma: per frame, the share of each pitch class, summed over frames.
std::array<double, 12> chroma (const std::vector<float>& samples, double sampleRate);
/// The best-correlating key; empty when the audio holds no pitched energy.
std::optional<MusicalKey> detect (const std::vector<float>& samples, double sampleRate);
/// The best-correlating key for a chroma; empty when no pitch class has energy.
std::optional<MusicalKey> fromChroma (const std::array<double, 12>& chroma);
}
}
