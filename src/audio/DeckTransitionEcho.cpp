/*
 * Translates a transition's amount and beat length into mix and delay for a damped delay line,
 * which gets the last and the new mix each slice.
 */
#include "audio/DeckTransitionEcho.h"
#include <algorithm>

void DeckTransitionEcho::prepare (double deviceRate)
{
    fs = deviceRate;
    line.prepare (deviceRate, dampingHz);
}

void DeckTransitionEcho::clear() noexcept
{
    line.clear();
    line.jumpToTarget();
}

void DeckTransitionEcho::process (float* left, float* right, int n, float amountPercent, double tempo, float beats) noexcept
{
    const float mix = amountPercent / percent;
    if (mix <= 0.0f && ! (previousMix > 0.0f))
    {
        previousMix = mix;
        return;
    }
    // One beat at 120 BPM is 0.5 s, 22050 frames at 44.1 kHz; slow tempos stop at the line's
    // maximum of two seconds.
    if (tempo > 0.0)
        line.setTargetDelay (std::min (beats * 60.0 / tempo, maxDelaySeconds) * fs);
    // Starting from silence: no glide from an old delay time.
    if (previousMix == 0.0f)
        line.jumpToTarget();
    line.process (left, right, n, previousMix, std::max (0.0f, mix), feedback);
    previousMix = std::max (0.0f, mix);
}
