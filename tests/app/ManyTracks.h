// Large libraries for the end-to-end starts: many analysed tracks at files in one folder.
#pragma once
#include "core/JuceIncludes.h"
#include "library/Track.h"
#include <vector>

namespace e2e
{
/// `count` analysed tracks at "t<n>.wav" in `music` (the files are not written), 120 to
/// 139 BPM, by 300 artists; a caller adds what its start needs.
inline std::vector<ombrex::Track> manyTracks (const juce::File& music, int count)
{
    std::vector<ombrex::Track> tracks ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        auto& t = tracks[(size_t) i];
        t.id = juce::Uuid().toDashedString().toUpperCase();
        t.title = "Track " + juce::String (i);
        t.artist = "Artist " + juce::String (i % 300);
        t.path = music.getChildFile ("t" + juce::String (i) + ".wav").getFullPathName();
        t.bpm = 120.0 + (i % 20);
        t.analysis = ombrex::AnalysisState::done;
    }
    return tracks;
}
}
