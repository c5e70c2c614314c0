/*
 * Runs the reverb on a copy of the slice and crossfades between the untouched input and that copy;
 * previousWet carries the blend from slice to slice and tells whether the reverb was in use.
 */
#include "audio/DeckReverb.h"
#include <algorithm>

void DeckReverb::prepare (double deviceRate)
{
    reverb.setSampleRate (deviceRate);
    juce::Reverb::Parameters p;
    p.roomSize = roomSize;
    p.damping = damping;
    p.wetLevel = wetLevel;
    p.dryLevel = 0.0f;
    p.width = 1.0f;
    p.freezeMode = 0.0f;
    reverb.setParameters (p);
}

void DeckReverb::process (float* left, float* right, int n, bool on, float amount) noexcept
{
    if (! on && ! (previousWet > 0.0f))
        return;
    // An amount of 0.5 gives 0.1 + 0.7 * 0.5 = 0.45.
    const float wet = on ? minWet + wetRange * amount : 0.0f;
    if (previousWet == 0.0f)
        reverb.reset();
    float* sl = scratch[0].data();
    float* sr = scratch[1].data();
    std::copy (left, left + n, sl);
    std::copy (right, right + n, sr);
    reverb.processStereo (sl, sr, n);
    // Counting from 1 to n lands the last frame exactly on the new wet share.
    for (int j = 1; j <= n; ++j)
    {
        const float z = previousWet + (wet - previousWet) * (float) j / (float) n;
        left[j - 1] = left[j - 1] * (1.0f - z) + sl[j - 1] * z;
        right[j - 1] = right[j - 1] * (1.0f - z) + sr[j - 1] * z;
    }
    previousWet = wet;
}
