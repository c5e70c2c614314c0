/*
 * Runs each channel through its own high-pass section: both get the same corner and Q, but the
 * filter state of left and right must not mix.
 */
#include "audio/MicLowCut.h"
#include <cstddef>

void MicLowCut::setRate (double fs) noexcept
{
    for (auto& s : sections)
        s.highPass (fs, cornerHz, sectionQ);
}

void MicLowCut::reset() noexcept
{
    for (auto& s : sections)
        s.resetState();
}

void MicLowCut::process (float* left, float* right, int n) noexcept
{
    float* channels[2] = { left, right };
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            channels[c][i] = (float) sections[(std::size_t) c].process (channels[c][i]);
}
