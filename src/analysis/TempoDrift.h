#pragma once
#include "analysis/BeatGrid.h"
#include <vector>

namespace ombrex
{
/** Follows the beats of a track along its onset envelope from a straight grid and,
    when the track drifts enough to matter, returns anchors that bend the grid to
    follow it. Pure, safe on any thread. */
namespace TempoDrift
{
/// Anchors in ascending beat order (beats are multiples of 8 counted from the
/// grid's first beat); empty when the straight grid should stay.
std::vector<BeatGrid::Anchor> anchors (const std::vector<float>& envelope, double sampleRate, const BeatGrid& grid);
}
}
