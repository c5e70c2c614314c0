#pragma once
#include <atomic>
#include <cstddef>
#include <optional>
#include <vector>

namespace ombrex::Resample
{
/// One channel from one sample rate to another through FFmpeg's resampler (band-limited,
/// time-aligned: output sample k is at input time k × from ÷ to). The result has exactly
/// `outCount` samples, silence past the end of the input. Empty when `cancel` was set
/// meanwhile (checked once per block) or the rates are unusable. Any thread.
std::optional<std::vector<float>> channel (const float* input, size_t length, double fromRate, double toRate, size_t outCount,
                                           const std::atomic<bool>* cancel = nullptr);

/// The usual output length: every whole output sample the input covers.
size_t lengthAt (size_t length, double fromRate, double toRate);
}
