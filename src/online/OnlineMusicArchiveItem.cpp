// An Internet Archive item's playable files: one per base name, the best format first, with
// the best MP3 of the group as its preview. The reader is pure (fuzzed with the others);
// the fetch blocks and runs on worker threads only.
#include "online/CatalogueHttp.h"
#include "online/CatalogueJson.h"
#include <algorithm>
#include <map>

namespace ombrex::OnlineMusic
{
using namespace detail;

namespace
{
// Pairs a format name from the metadata with the extension a result reports as its format.
struct ArchiveFormat
{
    const char* name;
    const char* extension;
};

// Lower rank (row) is better; a "format" must equal a name exactly to count as audio.
const ArchiveFormat archiveFormats[] = {
    { "Flac", "flac" },       { "WAVE", "wav" },    { "AIFF", "aiff" },       { "Apple Lossless Audio", "m4a" },
    { "320Kbps MP3", "mp3" }, { "VBR MP3", "mp3" }, { "256Kbps MP3", "mp3" }, { "128Kbps MP3", "mp3" },
    { "64Kbps MP3", "mp3" },
};
// Lies beyond every row of the table, so any known format beats it in the first comparison.
constexpr int noRank = 1000;

// The match is case-sensitive: "VBR MP3" gives 5, "vbr mp3" gives noRank, which must never index
// the table.
int rankOf (const juce::String& format)
{
    for (int i = 0; i < (int) std::size (archiveFormats); ++i)
        if (format == archiveFormats[i].name)
            return i;
    return noRank;
}

// What one group has found so far: its best file of any format and, ranked separately, its best
// MP3. Both may be the same entry.
struct Best
{
    int rank = noRank;
    juce::var file;
    int mp3Rank = noRank;
    juce::String mp3Name;
};

// Sort key from a track text: "3/12" gives 3. Empty or non-digit texts give 999 and so sort after
// tracks 1 to 998. The limit of nine digits keeps the value within int.
int trackNumber (const juce::String& value)
{
    const auto number = value.upToFirstOccurrenceOf ("/", false, false).trim();
    if (number.isEmpty() || ! number.containsOnly ("0123456789") || number.length() > 9)
        return 999;
    return number.getIntValue();
}

// Each ":" part multiplies what came before by 60: "3:45" gives 3 * 60 + 45 = 225, and "245.6"
// stays as it is. An unreadable part counts as 0.
std::optional<double> lengthSeconds (const juce::String& text)
{
    if (text.isEmpty())
        return {};
    double value = 0;
    for (const auto& part : juce::StringArray::fromTokens (text, ":", {}))
        value = value * 60.0 + decimal (part.initialSectionContainingOnly ("0123456789.+-eE")).value_or (0.0);
    return seconds (value);
}
}

std::vector<OnlineTrack> parseArchiveItem (const juce::String& reply, const OnlineTrack& item)
{
    const auto json = parseJSON (reply);
    const auto files = member (json, "files");
    if (! files.isArray())
        bad ("no files");
    const auto metadata = member (json, "metadata");
    auto licenceURL = webAddress (text (metadata, "licenseurl"));
    if (licenceURL.isEmpty())
        licenceURL = item.licenceURL;
    const auto album = text (metadata, "title");

    std::map<juce::String, Best> groups;
    for (const auto& entry : *files.getArray())
    {
        const int rank = rankOf (text (entry, "format"));
        if (rank == noRank)
            continue;
        const auto name = text (entry, "name");
        if (name.isEmpty())
            continue;
        // The folder stays in the key: "disc1/01.flac" and "disc1/01.mp3" share "disc1/01", while
        // "disc2/01.mp3" forms its own group.
        const auto key = name.containsChar ('.') ? name.upToLastOccurrenceOf (".", false, false) : name;
        auto& best = groups[key];
        // The strict comparison keeps the first of two equally ranked files. With a Flac (0) and a
        // VBR MP3 (5), the Flac stays the file and the MP3 becomes the preview, in either order.
        if (rank < best.rank)
        {
            best.rank = rank;
            best.file = entry;
        }
        if (juce::String (archiveFormats[rank].extension) == "mp3" && rank < best.mp3Rank)
        {
            best.mp3Rank = rank;
            best.mp3Name = name;
        }
    }

    const auto base = hosts().archive + "/download/" + encodePath (item.id) + "/";
    std::vector<std::pair<int, OnlineTrack>> children;
    // Groups are created only for entries with a known rank, so best.rank is a valid table row
    // here.
    for (const auto& [key, best] : groups)
    {
        const auto& entry = best.file;
        const auto name = text (entry, "name");
        OnlineTrack child;
        child.id = item.id + "/" + name;
        child.source = OnlineTrack::Source::internetArchive;
        child.title = text (entry, "title");
        // An untitled file is named after the last part of its key: "disc1/01 Intro" gives "01
        // Intro".
        if (child.title.isEmpty())
            child.title = key.fromLastOccurrenceOf ("/", false, false);
        for (const auto& candidate : { text (entry, "creator"), text (entry, "artist"), item.artist })
            if (candidate.isNotEmpty())
            {
                child.artist = candidate;
                break;
            }
        child.album = album;
        child.duration = lengthSeconds (text (entry, "length"));
        child.year = item.year;
        child.genre = item.genre;
        child.pageURL = item.pageURL;
        child.artworkURL = item.artworkURL;
        child.licenceURL = licenceURL;
        child.licence = licenseName (licenceURL);
        child.downloadURL = base + encodePath (name);
        // Without an MP3 in the group, the preview plays the download file itself.
        child.previewURL = best.mp3Name.isNotEmpty() ? base + encodePath (best.mp3Name) : child.downloadURL;
        child.format = archiveFormats[best.rank].extension;
        children.emplace_back (trackNumber (text (entry, "track")), std::move (child));
    }
    // Equal numbers, including all the 999s, fall back to title order; equal titles keep the map's
    // key order because the sort is stable.
    std::stable_sort (children.begin(), children.end(), [] (const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        return a.second.title.compare (b.second.title) < 0;
    });

    std::vector<OnlineTrack> out;
    out.reserve (children.size());
    for (auto& [number, child] : children)
        out.push_back (std::move (child));
    return out;
}

// Nothing is caught here, so errors from the request and from the reader both reach the caller.
std::vector<OnlineTrack> archiveItemFiles (const OnlineTrack& item, const web::Stop* stop)
{
    const auto url = addressOf (hosts().archive + "/metadata/" + encodePath (item.id));
    return parseArchiveItem (get (url, false, {}, stop), item);
}
}
