/*
 * Sweeps one knob from low-pass (negative) through an untouched centre to high-pass (positive),
 * filtering a stereo block in place. The sign of the stored cutoff records which kind ran last, so
 * a change of side starts afresh.
 */
#include "audio/DeckFilterSweep.h"
#include <algorithm>
#include <cmath>

void DeckFilterSweep::prepare (double deviceRate) noexcept
{
    fs = deviceRate;
    active = false;
    reset();
}

void DeckFilterSweep::reset() noexcept
{
    for (auto& section : sections)
        section.resetState();
}

void DeckFilterSweep::process (float* left, float* right, int n, float position) noexcept
{
    const float p = position;
    if (std::abs (p) < centreDeadZone)
    {
        if (active)
        {
            // Clears the filter memory so that old sound doesn't return when the knob leaves the
            // centre.
            active = false;
            reset();
        }
        return;
    }

    const double target =
        p < 0.0f ? lowPassTopHz * std::pow (lowPassRange, -p) : highPassBottomHz * std::pow (highPassRange, (double) p);
    const bool high = p > 0.0f;
    double current = target;
    if (active && (cutoff > 0.0) == high)
        current = std::abs (cutoff);
    else
    {
        // Off before, or the other kind of filter: start at the knob from a clean state.
        active = true;
        reset();
    }
    // Glides by ratio, not by hertz: halfway from 1000 to 4000 Hz would be 2000. After a fresh
    // start current equals target, so nothing glides.
    const double c = std::exp (std::log (current) + glidePerSlice * (std::log (target) - std::log (current)));
    cutoff = high ? c : -c;
    // Limits only the frequency given to the sections; the stored cutoff stays unclamped.
    const double hz = std::clamp (c, lowestHz, highestFractionOfRate * fs);
    for (auto& section : sections)
    {
        if (high)
            section.highPass (fs, hz, sectionQ);
        else
            section.lowPass (fs, hz, sectionQ);
    }
    float* channels[2] = { left, right };
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            channels[ch][i] = (float) sections[(size_t) ch].process (channels[ch][i]);
}
