#pragma once

namespace ombrex
{
/// The engine renders every device block in slices of at most this many frames; the
/// per-slice buffers of the engine, the decks and the microphones hold this many.
inline constexpr int sliceFrames = 512;
}
