#include "interchange/Interop.h"
#include "core/XmlText.h"
#include <algorithm>
#include <cstring>
#include <cmath>

namespace ombrex::Interop
{
namespace
{
double number (const juce::XmlElement& e, const char* name, double fallback)
{
    if (! e.hasAttribute (name))
        return fallback;
    const double v = e.getDoubleAttribute (name, fallback);
    return std::isfinite (v) ? v : fallback;
}

juce::String camelotText (int pitchClass, bool minor)
{
    // The circle of fifths from C major = 8B; a minor key shares the number of its relative major.
    const int major = minor ? (pitchClass + 3) % 12 : pitchClass;
    return juce::String ((major * 7 + 7) % 12 + 1) + (minor ? "A" : "B");
}

struct Marker
{
    double start = 0, bpm = 0, beat = 0;
    int beatInBar = 1;
};

// Time of a beat index on the marker segments: the last marker at or before it, else the first.
double timeOfBeat (const std::vector<Marker>& m, double beat)
{
    size_t j = 0;
    for (size_t i = 0; i < m.size(); ++i)
        if (m[i].beat <= beat)
            j = i;
    return m[j].start + (beat - m[j].beat) * 60.0 / m[j].bpm;
}
}

juce::String camelotFromKeyName (const juce::String& keyName)
{
    auto text = keyName.trim()
                    .replace (juce::CharPointer_UTF8 ("\xe2\x99\xaf"), "#")
                    .replace (juce::CharPointer_UTF8 ("\xe2\x99\xad"), "b");
    // No key name is long; a long text is not one (and is not walked character by character).
    if (text.isEmpty() || text.getNumBytesAsUTF8() > 64)
        return {};

    if (juce::CharacterFunctions::isDigit (text[0]))
    {
        int n = 0, i = 0;
        while (i < text.length() && juce::CharacterFunctions::isDigit (text[i]) && n < 100)
            n = n * 10 + (text[i++] - '0');
        juce::String letters;
        for (int k = 0; k < text.length(); ++k)
            if (juce::String ("ABabdm").containsChar (text[k]))
                letters += juce::String::charToString (text[k]).toLowerCase();
        if (n < 1 || n > 12 || letters.length() != 1)
            return {};
        const auto letter = letters[0];
        if (letter == 'a' || letter == 'b')
            return juce::String (n) + (letter == 'a' ? "A" : "B");
        return juce::String ((n + 6) % 12 + 1) + (letter == 'm' ? "A" : "B");
    }

    int pitch;
    switch (juce::CharacterFunctions::toUpperCase (text[0]))
    {
        case 'A':
            pitch = 9;
            break;
        case 'B':
            pitch = 11;
            break;
        case 'C':
            pitch = 0;
            break;
        case 'D':
            pitch = 2;
            break;
        case 'E':
            pitch = 4;
            break;
        case 'F':
            pitch = 5;
            break;
        case 'G':
            pitch = 7;
            break;
        default:
            return {};
    }
    auto rest = text.substring (1).trim();
    if (rest.startsWithChar ('#'))
        ++pitch, rest = rest.substring (1);
    else if (rest.startsWithChar ('b'))
        --pitch, rest = rest.substring (1);

    const auto mode = rest.trim().toLowerCase();
    bool minor;
    if (mode.isEmpty() || mode == "maj" || mode == "major")
        minor = false;
    else if (mode == "m" || mode == "min" || mode == "minor")
        minor = true;
    else
        return {};
    return camelotText ((pitch + 12) % 12, minor);
}

std::optional<BeatGrid> gridFromTempos (std::vector<Tempo> tempos, double totalTime, double averageBpm)
{
    std::vector<Marker> m;
    for (const auto& t : tempos)
        if (t.bpm > 0 && std::isfinite (t.bpm) && std::isfinite (t.start))
            m.push_back ({ t.start, t.bpm, 0, t.beatInBar });
    if (m.empty())
        return std::nullopt;

    std::stable_sort (m.begin(), m.end(), [] (const Marker& a, const Marker& b) { return a.start < b.start; });
    for (size_t i = 1; i < m.size(); ++i)
        m[i].beat = m[i - 1].beat + std::max (1.0, std::round ((m[i].start - m[i - 1].start) * m[i - 1].bpm / 60.0));

    const int b = juce::jlimit (1, 4, m[0].beatInBar);
    double x = 1 - b;
    double first = timeOfBeat (m, x);
    if (first < 0)
    {
        x = (5 - b) % 4;
        first = timeOfBeat (m, x);
    }

    BeatGrid grid;
    grid.firstBeat = first;
    for (size_t i = 1; i < m.size(); ++i)
    {
        const auto& prev = m[i - 1];
        const double expected = prev.start + (m[i].beat - prev.beat) * 60.0 / prev.bpm;
        const bool bends = std::abs (m[i].bpm - prev.bpm) > 0.001 || std::abs (m[i].start - expected) > 0.005;
        if (bends && m[i].beat - x > 0)
            grid.anchors.push_back ({ m[i].beat - x, m[i].start });
    }

    if (! grid.anchors.empty())
    {
        const auto& last = m.back();
        double k = std::round ((totalTime - last.start) * last.bpm / 60.0);
        double span;
        if (! (k > 4))
            k = 4, span = 240.0 / last.bpm;
        else
            span = 60.0 * k / last.bpm;
        grid.anchors.push_back ({ last.beat - x + k, last.start + span });
    }

    grid.bpm = (! grid.anchors.empty() && averageBpm > 0) ? averageBpm : m[0].bpm;

    // Absurd tempos or times overflow the beat arithmetic; such markers describe no usable grid.
    bool finite = std::isfinite (grid.bpm) && std::isfinite (grid.firstBeat);
    for (const auto& a : grid.anchors)
        finite = finite && std::isfinite (a.beat) && std::isfinite (a.time);
    if (! finite)
        return std::nullopt;
    return grid;
}

void readPlaylistNode (const juce::XmlElement& node, const juce::String& parentPath,
                       const std::map<juce::String, juce::String>& trackIdToPath, std::vector<Playlist>& playlists)
{
    for (auto* child : node.getChildWithTagNameIterator ("NODE"))
    {
        const auto name = child->getStringAttribute ("Name");
        const auto path = parentPath.isEmpty() ? name : parentPath + " / " + name;

        if (child->hasAttribute ("Type") && child->getIntAttribute ("Type") == 1)
        {
            Playlist list;
            list.name = path;
            const bool byLocation = child->getIntAttribute ("KeyType", 0) == 1;
            for (auto* entry : child->getChildWithTagNameIterator ("TRACK"))
            {
                const auto key = entry->getStringAttribute ("Key");
                if (byLocation)
                {
                    list.paths.add (pathFromFileURL (key));
                }
                else if (auto found = trackIdToPath.find (key); found != trackIdToPath.end())
                {
                    list.paths.add (found->second);
                }
            }
            playlists.push_back (std::move (list));
        }
        else
        {
            readPlaylistNode (*child, path, trackIdToPath, playlists);
        }
    }
}

ImportResult parseRekordboxXML (const juce::String& text)
{
    // Through the one XML reader: no recursion, no entity expansion, no instruction loops.
    ImportResult result;
    ombrex::xml::Rules rules;
    rules.maxBytes = (size_t) 1 << 30;
    std::unique_ptr<juce::XmlElement> root;
    ombrex::xml::parse (text, root, rules);
    if (root == nullptr || ! root->getTagName().equalsIgnoreCase ("DJ_PLAYLISTS"))
    {
        result.error = "Not a rekordbox XML file";
        return result;
    }

    std::map<juce::String, juce::String> trackIdToPath;
    if (auto* collection = root->getChildByName ("COLLECTION"))
    {
        for (auto* t : collection->getChildWithTagNameIterator ("TRACK"))
        {
            TrackInfo info;
            info.path = pathFromFileURL (t->getStringAttribute ("Location"));
            if (info.path.isEmpty())
                continue;

            info.title = t->getStringAttribute ("Name");
            info.artist = t->getStringAttribute ("Artist");
            info.album = t->getStringAttribute ("Album");
            info.genre = t->getStringAttribute ("Genre");
            info.comments = t->getStringAttribute ("Comments");
            info.duration = number (*t, "TotalTime", 0);
            info.key = camelotFromKeyName (t->getStringAttribute ("Tonality"));

            std::vector<Tempo> tempos;
            for (auto* tempo : t->getChildWithTagNameIterator ("TEMPO"))
                tempos.push_back (
                    { number (*tempo, "Inizio", 0), number (*tempo, "Bpm", 0), tempo->getIntAttribute ("Battito", 1) });
            const double average = number (*t, "AverageBpm", 0);
            info.grid = gridFromTempos (std::move (tempos), info.duration, average);
            if (average > 0)
                info.bpm = average;
            else if (info.grid)
                info.bpm = info.grid->bpm;

            for (auto* mark : t->getChildWithTagNameIterator ("POSITION_MARK"))
            {
                const int type = mark->getIntAttribute ("Type", 0);
                if (type != 0 && type != 3 && type != 4)
                    continue;
                TrackInfo::Cue cue;
                cue.start = number (*mark, "Start", 0);
                cue.name = mark->getStringAttribute ("Name");
                const int num = mark->getIntAttribute ("Num", -1);
                cue.number = mark->hasAttribute ("Num") && num >= 0 && num <= 7 ? num : -1;
                if (type == 4 && mark->hasAttribute ("End"))
                    cue.end = number (*mark, "End", cue.start);
                info.cues.push_back (std::move (cue));
            }

            trackIdToPath[t->getStringAttribute ("TrackID")] = info.path;
            result.tracks.push_back (std::move (info));
        }
    }

    // The top NODE (normally "ROOT") is not part of any playlist's name.
    if (auto* lists = root->getChildByName ("PLAYLISTS"))
        for (auto* top : lists->getChildWithTagNameIterator ("NODE"))
            readPlaylistNode (*top, {}, trackIdToPath, result.playlists);

    return result;
}
}
