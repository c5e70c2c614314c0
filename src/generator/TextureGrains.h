#pragma once
#include <cstdint>
#include <vector>

/** The grain plan of a texture: when each grain of a pad's sound starts, where it reads,
    how long, how far transposed, where panned and how loud. Pure and seeded; any thread. */
namespace ombrex::gen
{
struct TextureSettings
{
    double length = 4;           ///< seconds of texture
    double grainLength = 0.08;   ///< seconds, clamped to 0.01..0.5
    double grainsPerSecond = 20; ///< clamped to 1..100
    double position = 0.5;       ///< centre of the read positions, fraction of the source
    double spray = 0.1;          ///< full width of the spread around `position`
    double pitchRange = 0;       ///< ± semitones; 0 or less: no transposition
    double width = 0.5;          ///< stereo width, clamped to 0..1
    uint32_t seed = 1;
};

struct Grain
{
    double start = 0;    ///< seconds into the texture
    double position = 0; ///< read start, fraction 0..1 of the source
    double length = 0;   ///< seconds
    double pitch = 0;    ///< semitones
    double pan = 0;      ///< -1..1
    double gain = 1;     ///< 0.6..1
};

/// The grains in ascending order of start; empty for a length of 0 or less.
std::vector<Grain> grainPlan (const TextureSettings& settings);
}
