/*
 * Each channel has its own three filters, run in series, so left and right share coefficients but
 * no state.
 */
#include "audio/MicEqualiser.h"
#include <algorithm>

void MicEqualiser::set (double fs, float low, float mid, float high) noexcept
{
    for (size_t c = 0; c < 2; ++c)
    {
        // A knob at 0.5 gives 6 dB; values beyond -1 and 1 are held to 12 dB either way.
        lowShelf[c].lowShelf (fs, lowShelfHz, rangeDb * std::clamp (low, -1.0f, 1.0f));
        midPeak[c].peak (fs, midPeakHz, midPeakQ, rangeDb * std::clamp (mid, -1.0f, 1.0f));
        highShelf[c].highShelf (fs, highShelfHz, rangeDb * std::clamp (high, -1.0f, 1.0f));
    }
}

void MicEqualiser::reset() noexcept
{
    // Clears only the filter memory; the coefficients from the last set remain.
    for (auto* bank : { &lowShelf, &midPeak, &highShelf })
        for (auto& s : *bank)
            s.resetState();
}

void MicEqualiser::process (float* left, float* right, int n) noexcept
{
    float* channels[2] = { left, right };
    for (size_t c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
        {
            float x = channels[c][i];
            x = (float) lowShelf[c].process (x);
            x = (float) midPeak[c].process (x);
            x = (float) highShelf[c].process (x);
            channels[c][i] = x;
        }
}
