/*
 * Places steps on the engine's sample line and finds the first step at or after a given time.
 */
#include "sampler/StepClock.h"
#include <algorithm>
#include <cmath>

namespace ombrex::sampler
{
double StepClock::stepLength() const noexcept
{
    return 60.0 / bpm * 0.25 * rate;
}

long long StepClock::stepTime (long long n) const noexcept
{
    const double length = stepLength();
    // Multiplied from step 0 and not added up step by step, so rounding errors do not accumulate.
    double x = (double) n * length;
    if (n % 2 != 0)
        x += length * swing;
    return origin + std::llround (x);
}

long long StepClock::firstStepAtOrAfter (long long t) const noexcept
{
    const double length = stepLength();
    if (! (length > 0.0) || ! std::isfinite (length) || ! std::isfinite (swing) || t <= origin)
        return 0;
    // Start one step before the estimate: swing and rounding can put the answer there.
    const double estimate = std::floor ((double) (t - origin) / length);
    // At 120 bpm, 48000 Hz and no swing a step is 6000 samples: for origin 0 and t = 12001 the
    // estimate is 2, the search starts at 1 and stops at 3.
    long long n = std::max (0LL, (long long) std::min (estimate, 4.0e18) - 1);
    while (stepTime (n) < t)
        ++n;
    return n;
}
}
