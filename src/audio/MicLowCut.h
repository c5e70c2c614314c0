#pragma once
#include "audio/Biquad.h"
#include <array>

/** A microphone's low cut: a second-order high-pass against rumble and handling
    noise. Audio thread: every method. */
class MicLowCut
{
public:
    void setRate (double fs) noexcept;
    void reset() noexcept;
    void process (float* left, float* right, int n) noexcept;

private:
    static constexpr double cornerHz = 80.0;
    /// alpha = sin w / 1.414.
    static constexpr double sectionQ = 0.707;

    std::array<ombrex::mic::Biquad, 2> sections {};
};
