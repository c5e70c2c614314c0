#pragma once
#include <vector>

/** Small signal-processing parts of a deck's effects chain. Audio thread, except
    prepare(), which runs when the device starts. */
namespace deckdsp
{
/** One stereo feedback delay line with a damped feedback path. */
class Delay
{
public:
    /// Sizes the line for 2.1 s at fs (allocates) and sets the damping corner.
    void prepare (double fs, double dampingHz);
    /// Zeroes both lines and the damping states.
    void clear() noexcept;
    /// Runs n frames in place; the wet amount moves linearly from previousMix to mix.
    void process (float* left, float* right, int n, float previousMix, float mix, float feedback) noexcept;

    double currentDelay = 0.0; ///< samples, glides toward targetDelay
    double targetDelay = 0.0;  ///< samples

private:
    std::vector<float> lineL, lineR;
    int writeIndex = 0;
    float stateL = 0.0f, stateR = 0.0f, damping = 0.0f;
};

/** Normalised biquad coefficients: b0, b1, b2, a1, a2. */
struct Coefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

/// Cookbook low shelf, shelf slope 1.
Coefficients lowShelf (double fs, double f0, double gainDb) noexcept;
/// Cookbook high shelf, shelf slope 1.
Coefficients highShelf (double fs, double f0, double gainDb) noexcept;
/// Cookbook peaking filter with a bandwidth in octaves.
Coefficients peak (double fs, double f0, double gainDb, double octaves) noexcept;
/// Second-order Butterworth-like low-pass or high-pass (alpha = sin w ÷ 1.4142).
Coefficients passFilter (double fs, double frequency, bool highPass) noexcept;

/** Transposed direct form II in 64-bit arithmetic; z holds the two state values. */
inline double runBiquad (const Coefficients& c, double* z, double x) noexcept
{
    const double y = c.b0 * x + z[0];
    z[0] = c.b1 * x - c.a1 * y + z[1];
    z[1] = c.b2 * x - c.a2 * y;
    return y;
}
}
