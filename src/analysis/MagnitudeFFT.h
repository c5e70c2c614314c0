#pragma once
#include <memory>
#include <vector>

namespace juce::dsp { class FFT; }

namespace ombrex
{
/** Hann-windowed magnitude spectrum of one frame. One per caller: not shared
    between threads, not copied. Sizes are powers of two. */
class MagnitudeFFT
{
public:
    explicit MagnitudeFFT (int size);
    ~MagnitudeFFT();

    int size() const noexcept { return n; }

    /// Fills out (resized to size ÷ 2) with the magnitudes of the frame of samples
    /// that begins at start; a frame running past the end is zero-padded.
    void magnitudes (const std::vector<float>& samples, size_t start, std::vector<float>& out);
    void magnitudes (const float* samples, size_t count, size_t start, std::vector<float>& out);

private:
    int n;
    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> window;
    std::vector<float> buffer;

    MagnitudeFFT (const MagnitudeFFT&) = delete;
    MagnitudeFFT& operator= (const MagnitudeFFT&) = delete;
};
}
