/*
 * Each design method turns a frequency and, where it has one, a gain into coefficients for
 * process. f0 must lie below half of fs: beyond it sin w turns negative and the section can become
 * unstable.
 */
#include "audio/MicFilters.h"
#include <cmath>

namespace ombrex::mic
{
namespace
{
// Dividing by a0 here spares process a division on every sample.
void set (Biquad& q, double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    q.b0 = b0 / a0;
    q.b1 = b1 / a0;
    q.b2 = b2 / a0;
    q.a1 = a1 / a0;
    q.a2 = a2 / a0;
}
}

void Biquad::lowShelf (double fs, double f0, double gainDb) noexcept
{
    // A is the square root of the linear gain, hence 40 and not 20: for 12 dB A is about 2, and
    // the shelf reaches A squared, about 4.
    const double A = std::pow (10.0, gainDb / 40.0), w = 2.0 * M_PI * f0 / fs, cw = std::cos (w);
    const double alpha = std::sin (w) / 2.0 * 1.4142135623730951, k = 2.0 * std::sqrt (A) * alpha;
    set (*this, A * ((A + 1) - (A - 1) * cw + k), 2 * A * ((A - 1) - (A + 1) * cw), A * ((A + 1) - (A - 1) * cw - k),
         (A + 1) + (A - 1) * cw + k, -2 * ((A - 1) + (A + 1) * cw), (A + 1) + (A - 1) * cw - k);
}

void Biquad::highShelf (double fs, double f0, double gainDb) noexcept
{
    const double A = std::pow (10.0, gainDb / 40.0), w = 2.0 * M_PI * f0 / fs, cw = std::cos (w);
    const double alpha = std::sin (w) / 2.0 * 1.4142135623730951, k = 2.0 * std::sqrt (A) * alpha;
    // The low shelf with the sign of its cos w terms turned, which moves the boost to the high
    // end.
    set (*this, A * ((A + 1) + (A - 1) * cw + k), -2 * A * ((A - 1) + (A + 1) * cw), A * ((A + 1) + (A - 1) * cw - k),
         (A + 1) - (A - 1) * cw + k, 2 * ((A - 1) - (A + 1) * cw), (A + 1) - (A - 1) * cw - k);
}

void Biquad::highPass (double fs, double f0) noexcept
{
    const double w = 2.0 * M_PI * f0 / fs, cw = std::cos (w), alpha = std::sin (w) / 1.414;
    // The three b terms sum to zero, so a constant offset is removed entirely.
    set (*this, (1 + cw) / 2, -(1 + cw), (1 + cw) / 2, 1 + alpha, -2 * cw, 1 - alpha);
}

void Biquad::peak (double fs, double f0, double q, double gainDb) noexcept
{
    const double A = std::pow (10.0, gainDb / 40.0), w = 2.0 * M_PI * f0 / fs, cw = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    // At 0 dB A is 1, the b and a terms match and the signal passes unchanged.
    set (*this, 1 + alpha * A, -2 * cw, 1 - alpha * A, 1 + alpha / A, -2 * cw, 1 - alpha / A);
}
}
