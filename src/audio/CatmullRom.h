#pragma once

namespace ombrex
{
/// Four-point cubic (Catmull-Rom) interpolation between y0 and y1 at t in [0, 1).
/// Used by the decks' varispeed and scrub reads and by the stretcher's resampler.
inline float catmullRom (float ym1, float y0, float y1, float y2, float t) noexcept
{
    return y0
        + t * (0.5f * (y1 - ym1) + t * ((ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2) + t * (1.5f * (y0 - y1) + 0.5f * (y2 - ym1))));
}
}
