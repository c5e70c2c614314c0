#pragma once
#include <string>
#include <vector>

namespace ombrex
{
/** One track of an exported mix, as its tracklists name it. UTF-8. */
struct MixTrackInfo
{
    std::string title;
    std::string artist;
};

/** The texts that list an exported mix's tracks with the second each starts at:
    a plain tracklist and a CUE sheet (timed in CD frames of 1/75 s). Pure; any
    thread. Both end every line with "\n"; a track without a cue time starts at 0. */
namespace MixTracklist
{
/// One line per track: "MM:SS" (or "H:MM:SS" from an hour on), the artist, " – ", the title.
std::string text (const std::vector<MixTrackInfo>& tracks, const std::vector<double>& cueTimes);

/// The CUE sheet of the exported file (its name with extension, no folders). Inside
/// quoted values a double quote becomes an apostrophe and control characters become
/// spaces, so a tag cannot break the sheet's lines.
std::string cueSheet (const std::string& title, const std::string& fileName, const std::vector<MixTrackInfo>& tracks,
                      const std::vector<double>& cueTimes);
}
}
