/*
 * Mixes a coarsely rounded, held copy of the signal into the dry sound; counter and held outlast
 * each call, so a hold can span two blocks.
 */
#include "audio/DeckCrush.h"
#include <algorithm>
#include <cmath>

void DeckCrush::prepare (double deviceRate) noexcept
{
    fs = deviceRate;
}

void DeckCrush::process (float* left, float* right, int n, bool on, float amount) noexcept
{
    if (! on)
        return;
    const float wet = minWet + wetRange * amount;
    const int hold = std::max (1, (int) std::lround (fs / heldRateHz));
    for (int i = 0; i < n; ++i)
    {
        if (counter % hold == 0)
        {
            // An input of 0.1 becomes round (2.4) / 24, about 0.083.
            held[0] = std::round (steps * left[i]) / steps;
            held[1] = std::round (steps * right[i]) / steps;
        }
        counter = (counter + 1) % (hold * holdsPerWrap);
        left[i] = left[i] * (1.0f - wet) + held[0] * wet;
        right[i] = right[i] * (1.0f - wet) + held[1] * wet;
    }
}
