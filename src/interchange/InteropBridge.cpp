#include "interchange/InteropBridge.h"

namespace ombrex::InteropBridge
{
Interop::TrackInfo toInfo (const Track& track)
{
    Interop::TrackInfo info;
    info.path = track.path;
    info.title = track.title;
    info.artist = track.artist;
    info.album = track.album;
    info.genre = track.genre;
    info.comments = track.comment;
    info.duration = track.duration;
    info.bpm = track.bpm;
    info.grid = track.grid();
    info.key = track.keyText;

    for (int j = 0; j < Track::numHotCues; ++j)
    {
        const auto& start = track.hotCues[(size_t) j];
        if (! start)
            continue;
        Interop::TrackInfo::Cue cue;
        cue.number = j;
        cue.start = *start;
        cue.name = track.hotCueNames[(size_t) j];
        if (const auto& beats = track.hotCueLoops[(size_t) j])
        {
            // A loop keeps its length in beats: its end is that many beats on along
            // the grid; without a grid it is counted at 120 beats per minute.
            if (info.grid)
                cue.end = info.grid->beatTime (info.grid->beatAt (*start) + *beats);
            else
                cue.end = *start + *beats * 0.5;
        }
        info.cues.push_back (cue);
    }

    if (track.cuePoint)
    {
        Interop::TrackInfo::Cue cue;
        cue.number = -1;
        cue.start = *track.cuePoint;
        info.cues.push_back (cue);
    }
    return info;
}
}
