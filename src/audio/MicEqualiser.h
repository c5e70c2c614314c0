#pragma once
#include "audio/Biquad.h"
#include <array>

/** A microphone's three-band equaliser: a low shelf, a mid peak and a high shelf,
    each knob -1 .. +1 spanning ±12 dB. Audio thread: every method. */
class MicEqualiser
{
public:
    /// New coefficients for the knobs; the filter states stay.
    void set (double fs, float low, float mid, float high) noexcept;
    void reset() noexcept;
    void process (float* left, float* right, int n) noexcept;

private:
    static constexpr double rangeDb = 12.0;
    static constexpr double lowShelfHz = 150.0;
    static constexpr double midPeakHz = 1200.0, midPeakQ = 0.9;
    static constexpr double highShelfHz = 6000.0;

    std::array<ombrex::mic::Biquad, 2> lowShelf {}, midPeak {}, highShelf {};
};
