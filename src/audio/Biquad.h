#pragma once

namespace ombrex::mic
{
/** One second-order filter section, the one biquad of the program: coefficients
    already divided by a0, then the transposed direct form II state, in 64-bit
    arithmetic. Other subsystems know it by its name in the microphones'
    namespace, so it stays there though the decks use it as well.

    Audio thread: process, the coefficient setters and resetState. The setters only
    compute (they run once per slice while a control moves) and leave the state
    untouched, so a changing response does not click. */
class Biquad
{
public:
    double process (double x) noexcept
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    /// Cookbook low shelf, shelf slope 1.
    void lowShelf (double fs, double f0, double gainDb) noexcept;
    /// Cookbook high shelf, shelf slope 1.
    void highShelf (double fs, double f0, double gainDb) noexcept;
    /// Second-order low-pass with alpha = sin w ÷ (2 q).
    void lowPass (double fs, double f0, double q) noexcept;
    /// Second-order high-pass with alpha = sin w ÷ (2 q).
    void highPass (double fs, double f0, double q) noexcept;
    /// Peaking section with alpha = sin w ÷ (2 q).
    void peak (double fs, double f0, double q, double gainDb) noexcept;
    /// Peaking section whose width is a bandwidth in octaves (the cookbook's BW form).
    void peakOctaves (double fs, double f0, double octaves, double gainDb) noexcept;

    void resetState() noexcept { z1 = z2 = 0.0; }

private:
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    void set (double nb0, double nb1, double nb2, double a0, double na1, double na2) noexcept;
    void peakWithAlpha (double A, double cw, double alpha) noexcept;
};
}
