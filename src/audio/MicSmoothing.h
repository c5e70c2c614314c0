#pragma once
#include <cmath>

namespace ombrex::mic
{
/// The per-frame coefficient of a one-pole smoother with this time constant at fs.
inline float smoothingCoefficient (double seconds, double fs) noexcept
{
    return (float) std::exp (-1.0 / (seconds * fs));
}
}
