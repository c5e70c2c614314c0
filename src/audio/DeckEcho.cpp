/*
 * Turns a length in beats into a delay time and carries the wet share from slice to slice in
 * previousWet.
 */
#include "audio/DeckEcho.h"
#include <algorithm>

void DeckEcho::prepare (double deviceRate)
{
    fs = deviceRate;
    line.prepare (deviceRate, dampingHz);
}

void DeckEcho::process (float* left, float* right, int n, bool on, float amount, double tempo, float beats) noexcept
{
    if (! on && ! (previousWet > 0.0f))
        return;
    const float wet = on ? minWet + wetRange * amount : 0.0f;
    const float feedback = minFeedback + feedbackRange * amount;
    if (! (tempo > 0.0))
        tempo = fallbackTempo;
    // At 120 BPM, 0.75 beats is 0.375 s, or 18000 samples at 48 kHz. Set before jumpToTarget().
    line.setTargetDelay (std::clamp (beats * 60.0 / tempo, minDelaySeconds, maxDelaySeconds) * fs);
    if (previousWet == 0.0f)
    {
        line.clear();
        line.jumpToTarget();
    }
    line.process (left, right, n, previousWet, wet, feedback);
    previousWet = wet;
}
