/*
 * Lowers the master's first two channels under speech or the manual switch, moving one smoothed
 * gain per call and ramping from the previous gain so the level doesn't jump.
 */
#include "audio/Talkover.h"
#include <algorithm>
#include <cmath>

void Talkover::process (juce::AudioBuffer<float>& master, int n, float speech, Controls& controls) noexcept
{
    const bool trigger = controls.manual.load() || (controls.automatic.load() && speech > speechThreshold);
    const float duck = (float) std::pow (10.0, -std::min (maxDepthDb, std::abs (controls.depthDb.load())) / 20.0);
    float target;
    if (trigger)
    {
        hold = (int32_t) (rate * holdSeconds);
        target = duck;
    }
    else
        target = hold - n > 0 ? duck : 1.0f;
    hold = std::max (hold - n, 0);

    const double tau = duckGain > target ? duckSeconds : returnSeconds;
    // Using n keeps the speed independent of slice size: 512 frames at 48000 Hz while ducking give
    // exp(-512 / 720), about 0.49.
    const float c = (float) std::exp (-n / (tau * rate));
    duckGain = (1.0f - c) * target + c * duckGain;
    if (std::abs (duckGain - target) < settle)
        duckGain = target;
    if ((duckGain != 1.0f || previousDuck != 1.0f) && ! master.hasBeenCleared())
        for (int ch = 0; ch < 2; ++ch)
            master.applyGainRamp (ch, 0, n, previousDuck, duckGain);
    previousDuck = duckGain;
    controls.gain.store (duckGain);
}
