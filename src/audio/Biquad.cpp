/*
 * Computes the coefficients of one second-order section for shelf, pass and peaking responses.
 * Each public setter turns its frequency, gain and width into six raw terms, which set normalises
 * for process; the two peaking setters share peakWithAlpha and differ only in how they get alpha.
 * f0 must lie between 0 and fs / 2, where sin w, and with it alpha, is positive.
 */
#include "audio/Biquad.h"
#include <cmath>

namespace ombrex::mic
{
void Biquad::set (double nb0, double nb1, double nb2, double a0, double na1, double na2) noexcept
{
    // Dividing by a0 makes the leading feedback coefficient 1, so process needs no a0 term; a0
    // must not be zero.
    b0 = nb0 / a0;
    b1 = nb1 / a0;
    b2 = nb2 / a0;
    a1 = na1 / a0;
    a2 = na2 / a0;
}

void Biquad::lowShelf (double fs, double f0, double gainDb) noexcept
{
    // A is the square root of the linear gain, because the shelf settles at A squared: +12 dB
    // gives A of about 2 and a gain of about 4 at the lowest frequencies.
    const double A = std::pow (10.0, gainDb / 40.0), w = 2.0 * M_PI * f0 / fs, cw = std::cos (w);
    const double alpha = std::sin (w) / 2.0 * M_SQRT2, k = 2.0 * std::sqrt (A) * alpha;
    set (A * ((A + 1) - (A - 1) * cw + k), 2 * A * ((A - 1) - (A + 1) * cw), A * ((A + 1) - (A - 1) * cw - k),
         (A + 1) + (A - 1) * cw + k, -2 * ((A - 1) + (A + 1) * cw), (A + 1) + (A - 1) * cw - k);
}

void Biquad::highShelf (double fs, double f0, double gainDb) noexcept
{
    const double A = std::pow (10.0, gainDb / 40.0), w = 2.0 * M_PI * f0 / fs, cw = std::cos (w);
    const double alpha = std::sin (w) / 2.0 * M_SQRT2, k = 2.0 * std::sqrt (A) * alpha;
    set (A * ((A + 1) + (A - 1) * cw + k), -2 * A * ((A - 1) + (A + 1) * cw), A * ((A + 1) + (A - 1) * cw - k),
         (A + 1) - (A - 1) * cw + k, 2 * ((A - 1) - (A + 1) * cw), (A + 1) - (A - 1) * cw - k);
}

void Biquad::lowPass (double fs, double f0, double q) noexcept
{
    const double w = 2.0 * M_PI * f0 / fs, cw = std::cos (w), alpha = std::sin (w) / (2.0 * q);
    set ((1 - cw) / 2, 1 - cw, (1 - cw) / 2, 1 + alpha, -2 * cw, 1 - alpha);
}

void Biquad::highPass (double fs, double f0, double q) noexcept
{
    const double w = 2.0 * M_PI * f0 / fs, cw = std::cos (w), alpha = std::sin (w) / (2.0 * q);
    set ((1 + cw) / 2, -(1 + cw), (1 + cw) / 2, 1 + alpha, -2 * cw, 1 - alpha);
}

void Biquad::peakWithAlpha (double A, double cw, double alpha) noexcept
{
    // A multiplies alpha above and divides it below, so the gain at the centre is A squared and
    // the opposite gainDb gives the exact inverse.
    set (1 + alpha * A, -2 * cw, 1 - alpha * A, 1 + alpha / A, -2 * cw, 1 - alpha / A);
}

void Biquad::peak (double fs, double f0, double q, double gainDb) noexcept
{
    const double A = std::pow (10.0, gainDb / 40.0), w = 2.0 * M_PI * f0 / fs;
    peakWithAlpha (A, std::cos (w), std::sin (w) / (2.0 * q));
}

void Biquad::peakOctaves (double fs, double f0, double octaves, double gainDb) noexcept
{
    const double A = std::pow (10.0, gainDb / 40.0), w = 2.0 * M_PI * f0 / fs;
    peakWithAlpha (A, std::cos (w), std::sin (w) * std::sinh (std::log (2.0) / 2.0 * octaves * w / std::sin (w)));
}
}
