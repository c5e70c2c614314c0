#pragma once
#include "library/Track.h"

namespace ombrex
{
class Library;

/** The library's side of track analysis: which tracks to analyse at start. The
    analysis itself (TrackAnalyser) knows nothing of the library; Library::startAnalysis
    runs it on the analysis pool and applies its result on the message thread. */
namespace LibraryAnalysis
{
/// Whether a track must be analysed when the library is loaded: it is pending, or
/// it is done but its waveform file is missing or shorter than it says it is.
bool needsAnalysisAtStart (const Library& library, const Track& track);
/// The same from a track's state and its waveform file; reads the file's header, so
/// any thread.
bool needsAnalysisAtStart (AnalysisState state, const juce::File& waveform);
}
}
