#pragma once
#include "analysis/FFT.h"
#include <vector>

namespace ombrex
{
/** Hann-windowed magnitude spectrum of one frame. One per caller: not shared
    between threads, not copied. Sizes are powers of two. */
class MagnitudeFFT
{
public:
    explicit MagnitudeFFT (int size);

    int size() const noexcept { return n; }

    /// Fills out (resized to size ÷ 2) with the magnitudes of the frame of samples
    /// that begins at start; a frame running past the end is zero-padded. Bin 0
    /// holds twice the length of (0 Hz, Nyquist), every other bin twice its
    /// coefficient's length.
    void magnitudes (const std::vector<float>& samples, size_t start, std::vector<float>& out);
    void magnitudes (const float* samples, size_t count, size_t start, std::vector<float>& out);

    /// The squares of what magnitudes gives, without the square roots.
    void powers (const float* samples, size_t count, size_t start, std::vector<float>& out);

    /// The unscaled complex spectrum (size ÷ 2 + 1 bins) of the windowed frame, for
    /// callers that need only some bins or fold the magnitudes into their own pass.
    /// Valid until the next call.
    const std::complex<float>* spectrum (const float* samples, size_t count, size_t start);

private:
    int n;
    FFT fft;
    std::vector<float> window;

    MagnitudeFFT (const MagnitudeFFT&) = delete;
    MagnitudeFFT& operator= (const MagnitudeFFT&) = delete;
};
}
