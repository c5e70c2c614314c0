#pragma once
#include "library/Track.h"
#include "analysis/Waveform.h"

namespace ombrex
{
/** Halving and doubling a track's tempo, for a tempo the analysis read an octave off.
    Message thread (it edits a library track in place). */
namespace TempoOctave
{
/// Multiplies the tempo by 0.5 or 2 (never below 1 BPM) and keeps the grid on the beats:
/// the grid anchors keep their times, renumbered for the new tempo. Halving keeps every
/// other beat of the old grid; of the two ways to do that it keeps the beats on which the
/// music attacks harder (read from the waveform), unless the user placed the downbeat
/// (the first beat is no longer the detected one, or the grid was imported): then it
/// stays. The detected first beat moves with the first beat it chose. A track without
/// tempo, or a factor other than 0.5 and 2, is left as it is.
void change (Track& track, double factor, const Waveform& waveform);
}
}
