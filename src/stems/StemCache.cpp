/*
 * Answers every stem question from the file system: paths are built from the track id and
 * existence is tested at each call, so a finished or deleted split shows at once. The only shared
 * state is the path map behind its mutex. registerTracks leaves fresh pairs there, and the next
 * filesForAudio turns them into the map before looking up; until tracks are registered, it finds
 * nothing.
 */
#include "stems/StemCache.h"
#include "core/FileNames.h"
#include "library/Library.h"
#include <mutex>
#include <unordered_map>
#include <vector>

namespace ombrex::StemCache
{
namespace
{
/** Audio path to track id. Registering only copies the library's (path, id) pairs,
    which share their texts; the map is made from them at the first look-up after,
    usually on a render thread, so a large library costs the message thread little. */
struct PathMap
{
    std::mutex lock;
    std::vector<std::pair<juce::String, juce::String>> registered; // (path as stored, id)
    // Taken at registration, so that relative paths resolve the same however much later the map is
    // made; getChildFile returns an absolute path unchanged.
    juce::File workingFolder;
    // Set while registered is newer than trackOfFile. The map then still holds the previous
    // registration's answers, so a look-up must call makeMapIfStale first.
    bool stale = false;
    std::unordered_map<juce::String, juce::String> trackOfFile;

    // The caller must hold lock, since this rewrites both containers.
    void makeMapIfStale()
    {
        if (! stale)
            return;
        trackOfFile.clear();
        trackOfFile.reserve (registered.size());
        // Of tracks sharing a file, the last in the library wins.
        for (const auto& [path, id] : registered)
            trackOfFile.insert_or_assign (workingFolder.getChildFile (path).getFullPathName(), id);
        registered = {};
        stale = false;
    }
};

PathMap& pathMap()
{
    static PathMap map;
    return map;
}

bool hasFile (const juce::String& trackId, StemKind kind)
{
    return file (trackId, kind).existsAsFile();
}
}

juce::File root()
{
    return Library::dataFolder().getChildFile ("Stems");
}
juce::File folder (const juce::String& trackId)
{
    return root().getChildFile (trackId);
}
juce::File partialFolder (const juce::String& trackId)
{
    return root().getChildFile (trackId + ".partial");
}
juce::File replacedFolder (const juce::String& trackId)
{
    return root().getChildFile (trackId + ".old");
}

juce::File file (const juce::String& trackId, StemKind kind)
{
    return folder (trackId).getChildFile (juce::String (stemRawValue (kind)) + ".flac");
}

std::vector<StemKind> stemsFor (const juce::String& trackId)
{
    if (trackId.isEmpty())
        return {};
    for (auto kind : { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other })
        if (! hasFile (trackId, kind))
            return {};
    // Guitar and piano count only as a pair: a folder with the four basic stems and guitar alone
    // is treated as a four-stem split.
    const bool six = hasFile (trackId, StemKind::guitar) && hasFile (trackId, StemKind::piano);
    return stemList (six ? 6 : 4);
}

std::optional<std::vector<StemFile>> files (const juce::String& trackId)
{
    auto kinds = stemsFor (trackId);
    if (kinds.empty())
        return std::nullopt;
    std::vector<StemFile> result;
    for (auto kind : kinds)
        result.push_back ({ kind, file (trackId, kind) });
    return result;
}

void registerTracks (const Library& library)
{
    std::vector<std::pair<juce::String, juce::String>> fresh;
    fresh.reserve (library.tracks().size());
    for (const auto& t : library.tracks())
        fresh.emplace_back (t.path, t.id);

    // The swap leaves the old pairs in fresh, which was declared before the guard and so is
    // destroyed after the lock is released.
    auto& map = pathMap();
    std::lock_guard<std::mutex> g (map.lock);
    map.registered.swap (fresh);
    map.workingFolder = juce::File::getCurrentWorkingDirectory();
    map.stale = true;
}

std::optional<std::vector<StemFile>> filesForAudio (const juce::File& audioFile)
{
    // The id is copied out so that the disk checks in files run without the lock.
    juce::String id;
    {
        auto& map = pathMap();
        std::lock_guard<std::mutex> g (map.lock);
        map.makeMapIfStale();
        auto it = map.trackOfFile.find (audioFile.getFullPathName());
        if (it == map.trackOfFile.end())
            return std::nullopt;
        id = it->second;
    }
    return files (id);
}

int exportForMix (const std::vector<std::pair<juce::String, juce::String>>& entries, const juce::File& exportedFile)
{
    auto target = ombrex::siblingFile (exportedFile, exportedFile.getFileNameWithoutExtension() + " stems");
    int copied = 0;
    for (size_t j = 0; j < entries.size(); ++j)
    {
        auto& [id, name] = entries[j];
        if (stemsFor (id).empty())
            continue;
        // The number is the entry's place in the mix, so skipped entries leave gaps: if only the
        // first and third have stems, the folders start with 01 and 03.
        auto sub = ombrex::fileInFolder (target, juce::String ((int) j + 1).paddedLeft ('0', 2) + " " + name);
        // A repeated export starts from an empty folder, so no stems of an earlier one stay mixed
        // in.
        if (sub.exists())
            sub.deleteRecursively();
        if (! sub.createDirectory())
            continue;
        if (folder (id).copyDirectoryTo (sub))
            ++copied;
    }
    return copied;
}

juce::int64 sizeOnDisk()
{
    auto dir = root();
    if (! dir.isDirectory())
        return 0;
    juce::int64 total = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (dir, true, "*", juce::File::findFiles))
        total += entry.getFileSize();
    return total;
}
}
