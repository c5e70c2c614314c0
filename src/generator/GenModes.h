#pragma once
#include "generator/GenModel.h"

/** The modes of the generation run, each writing into the run's copy of the bank with
    the run's random source. Used only by generate and its tests. */
namespace ombrex::gen
{
void drumsMode (sampler::Bank& bank, const Settings& settings, Rng& rng, Result& result);
void pulsesMode (sampler::Bank& bank, const Settings& settings, Rng& rng, Result& result);
void melodyMode (sampler::Bank& bank, const Settings& settings, Rng& rng, Result& result);
void chordsMode (sampler::Bank& bank, const Settings& settings, Rng& rng, Result& result);
void variationsMode (sampler::Bank& bank, const Settings& settings, Rng& rng, Result& result);
void voxChops (sampler::Bank& bank, const Settings& settings, Rng& rng, Result& result);

/// One line of a drum style: the role, a 16-step line ('x' hit, '1'..'9' tenths of a
/// chance, '0' none) and the base velocity.
struct StyleRow
{
    Role role;
    const char* pattern;
    int velocity;
};
using StyleTable = std::vector<StyleRow>;

/// The style's table; Boom bap for a value outside 0..7.
const StyleTable& table (DrumStyle style);
}
