/*
 * Derives the filter gains that process() uses for each sample, and maps one knob position to a
 * response and cutoff that setCutoff can take.
 */
#include "sampler_engine/StateVariableFilter.h"
#include <algorithm>
#include <cmath>

namespace ombrex::sampler
{
void StateVariableFilter::setCutoff (double rate, double cutoff, double damping) noexcept
{
    constexpr double pi = 3.141592653589793;
    // Holding the ratio at 0.45 keeps the tangent's argument below pi / 2, where g would run off
    // to infinity.
    const double g = std::tan (pi * std::min (cutoff, 0.45 * rate) / rate);
    k = damping;
    a1 = 1 / (1 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

FilterSweep FilterSweep::at (float amount) noexcept
{
    if (std::abs (amount - 0.5f) < 0.02f)
        return { false, StateVariableFilter::Response::lowPass, 0 };
    // An amount of 0.25 gives 20000 * 0.01^0.5 = 2000 Hz; on the other side 0.75 gives 20 *
    // 400^0.5 = 400 Hz.
    if (amount < 0.5f)
        return { true, StateVariableFilter::Response::lowPass, 20000 * std::pow (0.01, (0.5 - amount) * 2) };
    return { true, StateVariableFilter::Response::highPass, 20 * std::pow (400.0, (amount - 0.5) * 2) };
}
}
