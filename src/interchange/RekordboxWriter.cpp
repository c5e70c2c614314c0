/*
 * Builds one XML text from tracks and playlists: a collection of TRACK elements with their tempos
 * and cues, then a tree of nodes that refer to those tracks by number. rekordboxXMLString drives
 * the work: it numbers the paths, has trackElement write each track, and makes folders out of the
 * slashes in playlist names. The numbering has to come first, because the collection and the
 * playlists both look up ids in the same map. setCounts runs last, as folder counts depend on the
 * finished tree.
 */
#include "interchange/Interop.h"
#include "analysis/MusicalKey.h"
#include <cmath>
#include <map>

namespace ombrex::Interop
{
namespace
{
// The file name without its folders and extension, for tracks without a title.
juce::String nameFromPath (const juce::String& path)
{
    // JUCE returns the whole string when the separator isn't found, so cutting at both slashes in
    // turn handles either path style: "C:\Music\a.b.mp3" gives "a.b".
    return path.fromLastOccurrenceOf ("/", false, false)
        .fromLastOccurrenceOf ("\\", false, false)
        .upToLastOccurrenceOf (".", false, false);
}

juce::String kindOf (const juce::String& path)
{
    const auto ext = path.fromLastOccurrenceOf (".", false, false).toLowerCase();
    if (ext == "mp3")
        return "MP3 File";
    if (ext == "wav")
        return "WAV File";
    if (ext == "aif" || ext == "aiff")
        return "AIFF File";
    if (ext == "flac")
        return "FLAC File";
    if (ext == "m4a" || ext == "aac" || ext == "mp4")
        return "M4A File";
    // An extension not listed above goes out in upper case, so "ogg" gives "OGG File".
    return ext.toUpperCase() + " File";
}

bool keptInURL (uint8_t c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '/'
        || c == ':' || c == '_' || c == '~';
}

// "file://localhost" and the path, drive and share paths in URL form, every other
// byte percent-encoded with upper-case digits.
juce::String fileURL (const juce::String& path)
{
    auto p = path;
    if (isDrivePath (p))
        p = "/" + p.replaceCharacter ('\\', '/');
    else if (p.startsWith ("\\\\"))
        p = p.substring (2).replaceCharacter ('\\', '/');
    if (! p.startsWithChar ('/'))
        p = "/" + p;

    static const char* const hex = "0123456789ABCDEF";
    juce::MemoryOutputStream out;
    out << "file://localhost";
    // Encoding goes by UTF-8 byte, not by character, so "é" becomes %C3%A9. The bytes are read as
    // unsigned because a negative value would index outside the hex digits.
    for (const auto* c = (const uint8_t*) p.toRawUTF8(); *c != 0; ++c)
    {
        if (keptInURL (*c))
            out.writeByte ((char) *c);
        else
        {
            out.writeByte ('%');
            out.writeByte (hex[*c >> 4]);
            out.writeByte (hex[*c & 15]);
        }
    }
    return out.toUTF8();
}

juce::String tonality (const juce::String& camelot)
{
    // A key that doesn't parse leaves the Tonality attribute empty.
    if (auto key = MusicalKey::fromCamelot (camelot.toStdString()))
        return juce::String (key->name());
    return {};
}

juce::String decimals (double value, int places)
{
    return juce::String (value, places);
}

std::unique_ptr<juce::XmlElement> trackElement (const TrackInfo& t, int trackId)
{
    auto e = std::make_unique<juce::XmlElement> ("TRACK");
    e->setAttribute ("TrackID", trackId);
    e->setAttribute ("Name", t.title.isNotEmpty() ? t.title : nameFromPath (t.path));
    e->setAttribute ("Artist", t.artist);
    e->setAttribute ("Album", t.album);
    e->setAttribute ("Genre", t.genre);
    e->setAttribute ("Kind", kindOf (t.path));
    e->setAttribute ("TotalTime", juce::String ((juce::int64) std::llround (t.duration)));
    // The track's own tempo wins over the grid's, and a track with neither is written as 0.00.
    const double bpm = t.bpm ? *t.bpm : (t.grid ? t.grid->bpm : 0.0);
    e->setAttribute ("AverageBpm", decimals (bpm, 2));
    e->setAttribute ("Comments", t.comments);
    e->setAttribute ("Location", fileURL (t.path));
    e->setAttribute ("Tonality", tonality (t.key));

    // Without a positive bpm no TEMPO is written, even if the grid's anchors would give one.
    if (t.grid && t.grid->bpm > 0.0)
        for (const auto& tempo : temposFromGrid (*t.grid))
        {
            auto* m = e->createNewChildElement ("TEMPO");
            m->setAttribute ("Inizio", decimals (tempo.start, 3));
            m->setAttribute ("Bpm", decimals (tempo.bpm, 3));
            m->setAttribute ("Metro", "4/4");
            m->setAttribute ("Battito", tempo.beatInBar);
        }

    for (const auto& cue : t.cues)
    {
        auto* m = e->createNewChildElement ("POSITION_MARK");
        m->setAttribute ("Name", cue.name);
        // A cue with an end is a loop, type 4; one without is a single point, type 0, and gets no
        // End attribute.
        m->setAttribute ("Type", cue.end ? 4 : 0);
        m->setAttribute ("Start", decimals (cue.start, 3));
        if (cue.end)
            m->setAttribute ("End", decimals (*cue.end, 3));
        // Numbers outside 0 to 7 become -1, so a cue numbered 8 is kept but loses its slot.
        m->setAttribute ("Num", cue.number >= 0 && cue.number <= 7 ? cue.number : -1);
    }
    return e;
}

bool isFolder (const juce::XmlElement& node)
{
    return ! node.hasAttribute ("Type") || node.getIntAttribute ("Type") == 0;
}

juce::XmlElement& folderNamed (juce::XmlElement& parent, const juce::String& name)
{
    // Looks at direct children only. A playlist of the same name doesn't match, so the two can
    // stand side by side, while "A / B" and "A / C" share one folder A.
    for (auto* child : parent.getChildWithTagNameIterator ("NODE"))
        if (isFolder (*child) && child->getStringAttribute ("Name") == name)
            return *child;
    auto* folder = parent.createNewChildElement ("NODE");
    folder->setAttribute ("Type", "0");
    folder->setAttribute ("Name", name);
    return *folder;
}
}

std::vector<Tempo> temposFromGrid (const BeatGrid& grid)
{
    std::vector<Tempo> tempos;
    // The first beat goes in front as beat 0, so the stretch before the first anchor gets a tempo
    // too.
    std::vector<BeatGrid::Anchor> points { { 0.0, grid.firstBeat } };
    points.insert (points.end(), grid.anchors.begin(), grid.anchors.end());
    for (size_t k = 1; k < points.size(); ++k)
    {
        const auto& p = points[k - 1];
        const auto& q = points[k];
        // Time and beat must both rise, or the division below would give a zero, negative or
        // infinite tempo. An anchor that repeats beat 0 drops out here.
        if (! (q.time > p.time && q.beat > p.beat))
            continue;
        // Beat 0 at 0.5 s and beat 64 at 32.5 s give 64 * 60 / 32 = 120.
        const double bpm = (q.beat - p.beat) * 60.0 / (q.time - p.time);
        // A stretch at practically the same tempo as the last one kept adds nothing, so it is
        // merged into it.
        if (! tempos.empty() && std::abs (tempos.back().bpm - bpm) < 0.0001)
            continue;
        // Beats count from 0 and bar positions from 1: beat 6 is position 3. The remainder of a
        // negative beat is negative in C++, hence the added 4, which puts beat -1 at position 4.
        const auto beat = (long long) std::llround (p.beat);
        tempos.push_back ({ p.time, bpm, (int) (((beat % 4) + 4) % 4) + 1 });
    }
    if (tempos.empty())
        tempos.push_back ({ grid.firstBeat, grid.bpm, 1 });
    return tempos;
}

void setCounts (juce::XmlElement& node)
{
    // A playlist node is left alone. A folder counts its direct children, both folders and
    // playlists, not what lies deeper.
    if (node.getIntAttribute ("Type") == 1)
        return;
    int count = 0;
    for (auto* child : node.getChildWithTagNameIterator ("NODE"))
    {
        setCounts (*child);
        ++count;
    }
    node.setAttribute ("Count", count);
}

juce::String rekordboxXMLString (const std::vector<TrackInfo>& tracks, const std::vector<Playlist>& playlists)
{
    // Every path is known by the position of the first track that has it; playlist
    // entries that are not among the tracks get a bare track at the end.
    std::vector<TrackInfo> all = tracks;
    std::map<juce::String, int> idOfPath;
    for (size_t i = 0; i < all.size(); ++i)
        idOfPath.emplace (all[i].path, (int) i + 1);
    for (const auto& playlist : playlists)
        for (const auto& path : playlist.paths)
            if (idOfPath.find (path) == idOfPath.end())
            {
                TrackInfo bare;
                bare.path = path;
                all.push_back (bare);
                // The size after the push is the new track's one-based position. Recording it at
                // once keeps a path that comes up again from being added twice.
                idOfPath.emplace (path, (int) all.size());
            }

    juce::XmlElement root ("DJ_PLAYLISTS");
    root.setAttribute ("Version", "1.0.0");
    auto* product = root.createNewChildElement ("PRODUCT");
    product->setAttribute ("Name", "Ombrex");
    product->setAttribute ("Version", "1.0");
    product->setAttribute ("Company", "Ombrex");

    auto* collection = root.createNewChildElement ("COLLECTION");
    collection->setAttribute ("Entries", (int) all.size());
    for (const auto& t : all)
        collection->addChildElement (trackElement (t, idOfPath[t.path]).release());

    auto* tree = root.createNewChildElement ("PLAYLISTS");
    auto* top = tree->createNewChildElement ("NODE");
    top->setAttribute ("Type", "0");
    top->setAttribute ("Name", "ROOT");
    for (const auto& playlist : playlists)
    {
        juce::StringArray parts;
        // "Sets / Warm" becomes the playlist Warm in the folder Sets. Blank parts are dropped, and
        // a name with nothing left falls back to "Playlist".
        for (auto part : juce::StringArray::fromTokens (playlist.name, "/", {}))
            if ((part = part.trim()).isNotEmpty())
                parts.add (part);
        if (parts.isEmpty())
            parts.add ("Playlist");

        auto* folder = top;
        for (int k = 0; k + 1 < parts.size(); ++k)
            folder = &folderNamed (*folder, parts[k]);

        auto* node = folder->createNewChildElement ("NODE");
        node->setAttribute ("Name", parts[parts.size() - 1]);
        node->setAttribute ("Type", "1");
        node->setAttribute ("KeyType", "0");
        node->setAttribute ("Entries", playlist.paths.size());
        for (const auto& path : playlist.paths)
            node->createNewChildElement ("TRACK")->setAttribute ("Key", idOfPath[path]);
    }
    setCounts (*top);

    return root.toString();
}
}
