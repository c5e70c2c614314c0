#pragma once
#include <atomic>
#include "analysis/BeatGrid.h"
#include <optional>
#include <vector>

namespace ombrex
{
/** Onset envelope and tempo estimation of a mono track. Pure functions, safe on any thread. */
namespace BeatDetector
{
/// Samples per envelope value.
constexpr int hop = 256;

/// Spectral-flux onset envelope, one value per 256 samples, minus a 16-frame local
/// mean and floored at 0; empty when there are fewer than 1280 samples.
std::vector<float> onsetEnvelope (const std::vector<float>& samples, const std::atomic<bool>* cancel = nullptr);

/// Tempo (two decimals, 77..181) and first beat from an onset envelope; empty when
/// the envelope has 64 values or fewer. The grid has no anchors.
std::optional<BeatGrid> estimateGrid (const std::vector<float>& envelope, double sampleRate);
}
}
