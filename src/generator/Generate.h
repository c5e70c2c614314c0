#pragma once
#include "generator/GenModel.h"

/** The generation run: a seeded, pure computation that writes a pattern into a copy of
    one bank of the kit. Message thread (the studio); it never changes the kit. */
namespace ombrex::gen
{
/// Runs settings.mode on a copy of kit.banks[bankIndex]. An index outside the kit gives
/// an empty result; Rebound, texture and unknown modes give an unchanged copy with an
/// empty summary.
Result generate (const sampler::Kit& kit, int bankIndex, const Settings& settings);
}
