#pragma once

namespace ombrex::mic
{
/** One filter section of the microphone chain: coefficients already divided by a0,
    then the transposed direct form II state. Audio thread, 64-bit arithmetic. */
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    double process (double x) noexcept
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    /// Cookbook low shelf, shelf slope 1; the state is untouched.
    void lowShelf (double fs, double f0, double gainDb) noexcept;
    /// Cookbook high shelf, shelf slope 1; the state is untouched.
    void highShelf (double fs, double f0, double gainDb) noexcept;
    /// 80 Hz-style second-order high-pass (alpha = sin w ÷ 1.414).
    void highPass (double fs, double f0) noexcept;
    /// Peaking section with alpha = sin w ÷ (2 Q).
    void peak (double fs, double f0, double q, double gainDb) noexcept;
    void resetState() noexcept { z1 = z2 = 0.0; }
};
}
