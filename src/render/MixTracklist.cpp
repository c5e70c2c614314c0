/*
 * Formats the tracks as two texts, pairing tracks and cue times by index. Both writers get each
 * start from cueTime, so a short or damaged cue list never drops a track. The plain list cuts
 * times down to whole seconds, while the cue sheet rounds them to its finer frames.
 */
#include "render/MixTracklist.h"
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace ombrex::MixTracklist
{
namespace
{
double cueTime (const std::vector<double>& cueTimes, size_t i)
{
    // NaN and infinity become 0 here because converting them to an integer later would be
    // undefined.
    return i < cueTimes.size() && std::isfinite (cueTimes[i]) ? cueTimes[i] : 0.0;
}

std::string quoted (std::string value)
{
    for (auto& c : value)
    {
        // Without the cast, UTF-8 bytes above 0x7f could be negative where char is signed and be
        // replaced by spaces.
        if (c == '"')
            c = '\'';
        else if ((unsigned char) c < 0x20 || c == 0x7f)
            c = ' ';
    }
    return "\"" + value + "\"";
}

std::string lowerCase (std::string s)
{
    std::transform (s.begin(), s.end(), s.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return s;
}

bool endsWith (const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && s.compare (s.size() - end.size(), end.size(), end) == 0;
}
}

std::string text (const std::vector<MixTrackInfo>& tracks, const std::vector<double>& cueTimes)
{
    if (tracks.empty())
        return "\n";
    std::string out;
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const double t = cueTime (cueTimes, i);
        const long long s = t > 0.0 ? (long long) t : 0;
        char time[64];
        // 3725.9 is cut to 3725 and printed as 1:02:05.
        if (s > 3599)
            std::snprintf (time, sizeof (time), "%lld:%02lld:%02lld", s / 3600, s / 60 - (s / 3600) * 60, s % 60);
        else
            std::snprintf (time, sizeof (time), "%02lld:%02lld", s / 60, s % 60);
        out += std::string (time) + " " + tracks[i].artist + " \xe2\x80\x93 " + tracks[i].title + "\n";
    }
    return out;
}

std::string cueSheet (const std::string& title, const std::string& fileName, const std::vector<MixTrackInfo>& tracks,
                      const std::vector<double>& cueTimes)
{
    std::string out = "PERFORMER \"Ombrex\"\n";
    out += "TITLE " + quoted (title) + "\n";
    out += "FILE " + quoted (fileName) + (endsWith (lowerCase (fileName), ".m4a") ? " MP4\n" : " WAVE\n");
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const double t = cueTime (cueTimes, i);
        const long long f = t > 0.0 ? std::llround (t * 75.0) : 0;
        char line[96];
        std::snprintf (line, sizeof (line), "  TRACK %02d AUDIO\n", (int) i + 1);
        out += line;
        out += "    TITLE " + quoted (tracks[i].title) + "\n";
        out += "    PERFORMER " + quoted (tracks[i].artist) + "\n";
        // Minutes run on past 59, as there is no hour field: 3725.2 s is 279390 frames, written as
        // 62:05:15.
        std::snprintf (line, sizeof (line), "    INDEX 01 %02lld:%02lld:%02lld\n", f / 4500, f / 75 - (f / 4500) * 60, f % 75);
        out += line;
    }
    return out;
}
}
