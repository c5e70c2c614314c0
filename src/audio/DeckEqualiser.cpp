/*
 * Filters a stereo block in place through three bands in series, with one section per band and
 * channel. Each slice first moves the stored gains toward the knobs, recomputing coefficients only
 * for bands that moved enough, then runs the samples. prepare() must come first, as the
 * coefficients depend on its rate.
 */
#include "audio/DeckEqualiser.h"
#include <cmath>

void DeckEqualiser::prepare (double deviceRate) noexcept
{
    fs = deviceRate;
    gains = { unsetDb, unsetDb, unsetDb };
    for (auto& band : bands)
        for (auto& section : band)
            section.resetState();
}

void DeckEqualiser::setBand (int band, double gainDb) noexcept
{
    for (auto& section : bands[(size_t) band])
    {
        if (band == 0)
            section.lowShelf (fs, lowShelfHz, gainDb);
        else if (band == 1)
            section.peakOctaves (fs, midPeakHz, midPeakOctaves, gainDb);
        else
            section.highShelf (fs, highShelfHz, gainDb);
    }
}

void DeckEqualiser::process (float* left, float* right, int n, float lowDb, float midDb, float highDb) noexcept
{
    const float targets[3] = { lowDb, midDb, highDb };
    for (int b = 0; b < 3; ++b)
    {
        const double d = targets[b], e = gains[(size_t) b];
        // From 0 dB to a knob at 10 the gain goes 3.5, then 5.775.
        const double h = std::abs (e - d) > jumpDb ? d : e + (d - e) * glidePerSlice;
        if (std::abs (h - e) > recomputeDb || e == unsetDb)
        {
            // Landing exactly on the knob lets a band reach 0.0 and pass the flat test below.
            const double g = std::abs (h - d) < snapDb ? d : h;
            gains[(size_t) b] = g;
            setBand (b, g);
        }
    }
    // Flat: the sections would pass the signal unchanged but for rounding.
    if (gains[0] == 0.0 && gains[1] == 0.0 && gains[2] == 0.0)
        return;
    float* channels[2] = { left, right };
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
        {
            float x = channels[c][i];
            for (int b = 0; b < 3; ++b)
                x = (float) bands[(size_t) b][(size_t) c].process (x);
            channels[c][i] = x;
        }
}
