#pragma once
#include "interchange/Interop.h"
#include "library/Track.h"

/** Between library tracks and the exchange records other programs' files are
    written from. Pure; any thread (on a copy of the track). */
namespace ombrex::InteropBridge
{
/// The track's tags, tempo, grid, key, hot cues (loops with their end) and cue point.
Interop::TrackInfo toInfo (const Track& track);
}
