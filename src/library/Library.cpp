/*
 * Keeps the program's tracks and mixes in memory and on disk, with their waveforms and covers. A
 * load makes the identifiers sound before the lists take them. Changes to tracks are noted in a
 * log that listeners can ask, and a save is requested with them. Such a save waits on a timer, is
 * copied in chunks into a snapshot and goes to a background writer, while saveNow writes the lists
 * directly. Both kinds of write draw from one order number, which decides whose result counts.
 */
#include "library/Library.h"
#include "library/Identifiers.h"
#include "library/LibraryFile.h"
#include "library/FolderScan.h"
#include "core/FileReplace.h"
#include "core/ReadFile.h"
#include "mix/AutoMixer.h"
#include "core/Log.h"
#include "core/ThreadStop.h"
#include "core/ThreadNames.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace ombrex
{
namespace
{
void log (const juce::String& line)
{
    ombrex::log ("library", line);
}

juce::File libraryFile()
{
    return Library::dataFolder().getChildFile ("library.json");
}

/** What a load takes from the library file: what it holds, with every identifier in
    the program's form and unique in its list, and the index of its tracks by identifier. */
struct ReadLibrary
{
    LibraryFile::Contents contents;
    // Positions are indexes into contents.tracks, so they hold only while that list keeps its
    // order.
    IdentifierTable trackPositions;
};

/** Reads the file and makes its identifiers sound. Identifiers build paths and
    recursive deletes: anything not in the form the program writes, or already taken,
    gets a fresh identifier, and mix entries that named the track by its old text
    follow it. Any thread: a load at start-up has this done while the window is made. */
ReadLibrary readAndCheck (const juce::File& file)
{
    ReadLibrary read { LibraryFile::read (file), {} };
    auto& contents = read.contents;
    // The identifiers seen so far, in tables that allocate once rather than once an
    // identifier; the tracks' table, with their positions, is then their index.
    auto& seen = read.trackPositions;
    IdentifierTable mixIds, entryIds;
    // One probe each: the table adds only bits it does not hold yet.
    auto firstSeen = [] (IdentifierTable& table, const IdentifierBits& bits, size_t position) {
        // The table's add returns nothing; a grown size tells that the bits were new.
        const auto before = table.size();
        table.add (bits, (uint32_t) position);
        return table.size() != before;
    };
    seen.reset (contents.tracks.size());
    std::unordered_map<juce::String, juce::String> renamed;
    for (size_t i = 0; i < contents.tracks.size(); ++i)
    {
        auto& t = contents.tracks[i];
        const auto bits = identifierBits (t.id);
        if (bits && firstSeen (seen, *bits, i))
            continue;
        auto fresh = newIdentifier();
        log ("track \"" + t.title + "\" had the identifier \"" + t.id.substring (0, 60) + "\"; it is now " + fresh);
        // Only a malformed identifier is noted as renamed. After a duplicate, mix entries go on
        // meaning the first track, which kept the text. With tracks A, A and "x", entries naming A
        // stay with the first track and entries naming "x" follow the third to its fresh
        // identifier.
        if (! bits)
            renamed.emplace (t.id, fresh);
        t.id = fresh;
        // A fresh identifier is in the accepted form, so there are bits to dereference. It goes in
        // at position i, which keeps the table complete as an index.
        seen.add (*identifierBits (fresh), (uint32_t) i);
    }
    mixIds.reset (contents.mixes.size());
    for (auto& m : contents.mixes)
    {
        // The mix and entry tables serve as sets only, so each position is given as 0.
        if (const auto bits = identifierBits (m.id); ! bits || ! firstSeen (mixIds, *bits, 0))
        {
            m.id = newIdentifier();
            mixIds.add (*identifierBits (m.id), 0);
        }
        // Entry identifiers need to be unique only within their own mix, so the table starts empty
        // for each one.
        entryIds.reset (m.entries.size());
        for (auto& e : m.entries)
        {
            if (const auto bits = identifierBits (e.id); ! bits || ! firstSeen (entryIds, *bits, 0))
            {
                e.id = newIdentifier();
                entryIds.add (*identifierBits (e.id), 0);
            }
            if (! renamed.empty())
                if (auto it = renamed.find (e.track); it != renamed.end())
                    e.track = it->second;
        }
    }
    return read;
}

/** The read started by Library::readAhead, taken by the next load of that file. */
struct ReadAhead
{
    std::mutex lock;
    juce::File file;
    std::future<ReadLibrary> read;
};

ReadAhead& readAheadSlot()
{
    // One slot for the whole process, made at its first use.
    static ReadAhead slot;
    return slot;
}

ReadLibrary readLibraryFile (const juce::File& file)
{
    auto& ahead = readAheadSlot();
    std::unique_lock<std::mutex> g (ahead.lock);
    // get waits for the read to end and leaves the future invalid, so a result is used once and a
    // later load reads the file again. A read meant for another file is left in the slot.
    if (ahead.read.valid() && ahead.file == file)
        return ahead.read.get();
    g.unlock();
    return readAndCheck (file);
}

// Byte equality of the two texts; copies of one text share it.
bool sameText (const juce::String& a, const juce::String& b) noexcept
{
    // Copies of a juce::String share one buffer, so equal addresses settle the matter without
    // reading the text.
    const char* x = a.getCharPointer().getAddress();
    const char* y = b.getCharPointer().getAddress();
    return x == y || std::strcmp (x, y) == 0;
}
}

// Identifiers in the program's form go into the compact table. Any other text goes into a map
// keyed by the string, so a mix with an odd identifier can still be found.
void Library::MixIndex::add (const juce::String& id, size_t position)
{
    // Both keep the first of equal identifiers.
    jassert (position < IdentifierTable::unused);
    if (const auto bits = identifierBits (id))
        positions.add (*bits, (uint32_t) position);
    else
        others.emplace (id, (uint32_t) position);
}

// The bits must be those of the same id. The caller works them out once, because find may look up
// twice.
uint32_t Library::MixIndex::lookUp (const std::optional<IdentifierBits>& bits, const juce::String& id) const
{
    if (bits)
        return positions.find (*bits);
    if (auto it = others.find (id); it != others.end())
        return it->second;
    return IdentifierTable::unused;
}

void Library::MixIndex::rebuild (const std::vector<Mix>& items)
{
    positions.reset (items.size());
    others.clear();
    for (size_t i = 0; i < items.size(); ++i)
        add (items[i].id, i);
    // The list's address and length are noted with the index, so that a list that has moved or
    // changed its length can be told from the one indexed.
    builtFor = items.data();
    builtSize = items.size();
}

// Extends the index by the last element instead of building it again. wasCurrent must tell the
// state before the element was added, since adding changes the length and may move the list.
void Library::MixIndex::appended (const std::vector<Mix>& items, bool wasCurrent)
{
    if (! wasCurrent)
        return; // rebuilt on the next look-up
    add (items.back().id, items.size() - 1);
    builtFor = items.data();
    builtSize = items.size();
}

// Finds a mix and checks the answer against the list itself, because callers can change mixes in
// place without the index learning of it. A hit whose text still matches costs one look-up. A
// stale hit is settled by a rebuild, and a miss by a scan of the list. A call rebuilds the index
// at most once.
Mix* Library::MixIndex::find (std::vector<Mix>& items, const juce::String& id)
{
    bool fresh = false;
    if (! isCurrent (items))
    {
        rebuild (items);
        fresh = true;
    }

    const auto bits = identifierBits (id);
    if (const auto position = lookUp (bits, id); position != IdentifierTable::unused)
    {
        if (position < items.size() && sameText (items[position].id, id))
            return &items[position];
        if (fresh)
            return nullptr;
        // The list was reordered or edited in place since the index was built.
        rebuild (items);
        const auto again = lookUp (bits, id);
        return again != IdentifierTable::unused ? &items[again] : nullptr;
    }
    // An index built in this call covers the whole list, so a miss is final and the scan can be
    // spared.
    if (fresh)
        return nullptr;

    // Not indexed, but an element may have been replaced in place; settle it.
    for (const auto& item : items)
        if (sameText (item.id, id))
        {
            rebuild (items);
            // The rebuild has just indexed this text, so the look-up can't miss. The index and the
            // scan both settle on the first of equal identifiers.
            return &items[lookUp (bits, id)];
        }
    return nullptr;
}

namespace
{
// Gives back the caller's write function, or one that saves through LibraryFile::Writer. The
// writer sits in a shared_ptr because a std::function needs a callable that can be copied, and so
// copies of the function go on using the same writer.
LibraryWriter::WriteFile writerOrDefault (LibraryWriter::WriteFile writeFile)
{
    if (writeFile)
        return writeFile;
    // One writer for all of the library's saves, so each is sized from the last.
    return [fileWriter = std::make_shared<LibraryFile::Writer>()] (const juce::File& file, const std::vector<Track>& t,
                                                                   const std::vector<Mix>& m) {
        return fileWriter->save (file, t, m);
    };
}
}

Library::Library() : Library (Options {}) {}

Library::Library (Options options)
    : retryDelayMs (options.retryDelayMs), bulkWriteIntervalMs (options.bulkWriteIntervalMs), clock (std::move (options.clock)),
      writeFile (writerOrDefault (std::move (options.writeFile)))
{
    saveTimer.onFire = [this] { writeInBackground(); };
}

Library::~Library()
{
    // Results of unfinished analyses must never be applied after this point.
    liveness.revoke();
    // Running analyses stop at their next block, so quitting never waits for a long file.
    quitting.store (true);
    ombrex::finishPoolPatiently (pool, "the track analyses");
    // The last change before quitting is always on disk.
    saveTimer.stopTimer();
    // A snapshot under way has already cleared unsaved although nothing is written yet, so either
    // sign calls for a save.
    if (unsaved || snapshot.has_value())
        saveNow();
    writer.reset();
}

juce::File Library::downloadsRoot()
{
    // Only an absolute path counts here. An empty or relative value falls back to the user's music
    // folder.
    const auto env = juce::SystemStats::getEnvironmentVariable ("OMBREX_DOWNLOADS", {});
    if (env.isNotEmpty() && juce::File::isAbsolutePath (env))
        return juce::File (env);
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Ombrex").getChildFile ("Downloads");
}

juce::File Library::dataFolder()
{
    // The folder follows from OMBREX_DATA, the working folder and the user's home,
    // which do not change under a running program: it is resolved (and created)
    // once, and again only when OMBREX_DATA names another folder, as tests do with
    // a fresh folder each. A call then costs reading one variable.
    struct Resolved
    {
        std::mutex lock;
        bool done = false;
        std::string variable;
        juce::File folder;
    };
    static Resolved resolved;

    const char* env = std::getenv ("OMBREX_DATA");
    // An unset variable and an empty one are treated alike: both lead to the folder in the user's
    // application data.
    const std::string_view variable = env != nullptr ? env : "";
    // Held while the folder is resolved and created too, so threads that ask at the same moment
    // don't both do that work or see half of the result.
    const std::lock_guard<std::mutex> hold (resolved.lock);
    if (resolved.done && variable == resolved.variable)
        return resolved.folder;

    juce::File folder;
    // A relative value is taken from the working folder; getChildFile returns an absolute one as
    // it stands.
    if (! variable.empty())
        folder = juce::File::getCurrentWorkingDirectory().getChildFile (
            juce::String::fromUTF8 (variable.data(), (int) variable.size()));
    else
        folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Ombrex");
    if (! folder.isDirectory())
        folder.createDirectory();
    resolved.variable = variable;
    resolved.folder = folder;
    resolved.done = true;
    return folder;
}

// The pointer leads into the list, so it must not be kept across a call that adds, removes or
// moves tracks. It is null for an unknown identifier.
const Track* Library::track (const juce::String& id) const
{
    const auto position = trackList.positionOf (id);
    return position != TrackList::npos ? &trackList[position] : nullptr;
}
const Track* Library::track (const IdentifierBits& id) const
{
    const auto position = trackList.positionOf (id);
    return position != TrackList::npos ? &trackList[position] : nullptr;
}

// Gives a track for editing. The list's index is keyed by the identifier, so whoever edits through
// this pointer must leave the identifier as it was or pass the track through keptIdentifier
// afterwards.
Track* Library::trackToChange (const juce::String& id)
{
    const auto position = trackList.positionOf (id);
    return position != TrackList::npos ? &trackList.mutableAt (position) : nullptr;
}

// Puts back an identifier that an edit has changed and returns true when it had to. Mix entries,
// waveform and cover files and the list's index all refer to a track by this text, so a changed
// one would cut the track off from them.
bool Library::keptIdentifier (Track& t, const juce::String& id)
{
    // Compared by address first: the text is shared, so an untouched identifier costs
    // nothing. Only replaceTrack gives a track another identifier.
    if (t.id.getCharPointer() == id.getCharPointer() || t.id == id)
        return false;
    // Cut to 60 characters, since an edit may have put text of any length there.
    log ("an edit tried to change the identifier " + id + " to \"" + t.id.substring (0, 60) + "\"; it was kept");
    t.id = id;
    return true;
}

// True when the track exists, whether or not the change altered anything in it.
bool Library::edit (const juce::String& id, const std::function<void (Track&)>& change, bool saveToo)
{
    return editTracks (juce::StringArray (id), change, saveToo) > 0;
}

// Applies the change to each track found and returns how many that were. Unknown identifiers are
// skipped. The save and the message come once, after the loop, so a large batch costs no more of
// them than a single edit.
int Library::editTracks (const juce::StringArray& ids, const std::function<void (Track&)>& change, bool saveToo)
{
    juce::StringArray changed;
    for (const auto& id : ids)
        if (auto* t = trackToChange (id))
        {
            const auto before = t->id; // shared, so the change can't alter this text in place
            change (*t);
            keptIdentifier (*t, before);
            changed.add (before);
        }
    if (! changed.isEmpty())
        tracksChanged (changed, saveToo);
    return changed.size();
}

// Starts a new analysis for each identifier the library still holds. The look-up serves only as a
// test here; unknown identifiers start nothing and aren't reported as changed.
void Library::analyseAgain (const juce::StringArray& ids)
{
    juce::StringArray found;
    for (const auto& id : ids)
        if (trackToChange (id) != nullptr)
        {
            startAnalysis (id);
            found.add (id);
        }
    if (! found.isEmpty())
        tracksChanged (found);
}

// Neither saves nor tells listeners, so a caller that adds many tracks can do both once at the
// end, as importFiles does. The reference returned holds only until the list next changes its
// structure.
const Track& Library::addTrack (Track track)
{
    trackList.append (std::move (track));
    // A snapshot being copied in chunks compares this number and starts over when it has moved. A
    // change to the order or length of the list must therefore raise it.
    ++structureVersion;
    return trackList.back();
}

void Library::insertTrack (size_t position, Track track)
{
    trackList.insert (position, std::move (track));
    ++structureVersion;
}

void Library::eraseTracks (size_t from, size_t to)
{
    trackList.erase (from, to);
    ++structureVersion;
}

// A move can leave the list's length and address as they were, so the version is what tells a
// snapshot under way that positions have shifted.
void Library::moveTrack (size_t from, size_t to)
{
    trackList.move (from, to);
    ++structureVersion;
}

// The new track takes the old one's position. Order and length stay the same, so the structure
// version isn't raised. False when no track has the identifier.
bool Library::replaceTrack (const juce::String& id, Track track)
{
    const auto position = trackList.positionOf (id);
    if (position == TrackList::npos)
        return false;
    trackList.replace (position, std::move (track));
    return true;
}

void Library::setTracks (std::vector<Track> newTracks)
{
    trackList.assign (std::move (newTracks));
    ++structureVersion;
}

// Runs an edit over the whole list with at most one save and one message. The edit must return
// true when it altered the track; otherwise its change asks for no save.
void Library::editEachTrack (const std::function<bool (Track&)>& edit)
{
    bool anyChanged = false;
    for (auto& t : trackList.items)
    {
        const auto id = t.id; // shared, so an edit can't change this text in place
        // The edit stands before the "or", so it still runs for the tracks after the first changed
        // one.
        anyChanged = edit (t) || anyChanged;
        keptIdentifier (t, id);
    }
    // No identifiers are gathered, so this goes through changed, which marks the whole library as
    // changed in the log.
    if (anyChanged)
        changed();
}
Mix* Library::mix (const juce::String& id)
{
    return mixIndex.find (mixList, id);
}
const Mix* Library::mix (const juce::String& id) const
{
    // The index is a cache that even a const look-up may rebuild. The cast only fits find's
    // signature; find itself doesn't alter the list.
    return mixIndex.find (const_cast<std::vector<Mix>&> (mixList), id);
}

Mix& Library::addMix (Mix m)
{
    // Asked before push_back, which changes the length and may move the list, after which the
    // index would look out of date.
    const bool indexCurrent = mixIndex.isCurrent (mixList);
    mixList.push_back (std::move (m));
    mixIndex.appended (mixList, indexCurrent);
    return mixList.back();
}

void Library::setMixes (std::vector<Mix> newMixes)
{
    mixList = std::move (newMixes);
    mixIndex.rebuild (mixList);
}

// Compares full path text along the whole list, so the cost grows with the number of tracks.
const Track* Library::trackWithFile (const juce::File& file) const
{
    const auto path = file.getFullPathName();
    for (const auto& t : trackList)
        if (t.path == path)
            return &t;
    return nullptr;
}

// An identifier in any other form gives an empty File, which callers must expect.
juce::File Library::waveformFile (const juce::String& id) const
{
    if (! isIdentifier (id))
        return {};
    return dataFolder().getChildFile ("Waveforms").getChildFile (id + ".bin");
}

// Reads the file at the first request and keeps whatever came of it, so later requests don't go to
// the disk. setWaveform replaces the kept one and remove drops it.
const Waveform& Library::waveform (const juce::String& id)
{
    if (auto it = waveforms.find (id); it != waveforms.end())
        return it->second;
    return waveforms.emplace (id, Waveform::read (waveformFile (id))).first->second;
}

void Library::setWaveform (const juce::String& id, Waveform waveform)
{
    waveforms[id] = std::move (waveform);
}

// Null when the waveform hasn't been read or set yet; unlike waveform, this doesn't touch the
// disk.
const Waveform* Library::waveformInMemory (const juce::String& id) const
{
    const auto it = waveforms.find (id);
    return it != waveforms.end() ? &it->second : nullptr;
}

juce::File Library::artworkFile (const juce::String& id)
{
    if (! isIdentifier (id))
        return {};
    const auto folder = dataFolder().getChildFile ("Artwork");
    // The JPEG is looked for first, so it is the one returned should both exist.
    for (auto* extension : { ".jpg", ".png" })
        if (auto f = folder.getChildFile (id + extension); f.existsAsFile())
            return f;
    return {};
}

// Tells the kind of image by its first two bytes, ff d8 for JPEG and 89 50 for PNG, and picks the
// extension from that. Data of another kind is refused, and so is a second cover unless overwrite
// is set.
bool Library::saveArtwork (const juce::String& id, const juce::MemoryBlock& bytes, bool overwrite)
{
    if (bytes.getSize() < 9 || ! isIdentifier (id))
        return false;
    const auto b0 = (juce::uint8) bytes[0], b1 = (juce::uint8) bytes[1];
    const bool jpeg = b0 == 0xff && b1 == 0xd8;
    const bool png = b0 == 0x89 && b1 == 0x50;
    if (! jpeg && ! png)
        return false;
    if (! overwrite && artworkFile (id).existsAsFile())
        return false;

    const auto folder = dataFolder().getChildFile ("Artwork");
    folder.createDirectory();
    // At most one cover per track.
    folder.getChildFile (id + (jpeg ? ".png" : ".jpg")).deleteFile();
    // replaceFile answers with an error text, so an empty one means success.
    return replaceFile (folder.getChildFile (id + (jpeg ? ".jpg" : ".png")), bytes.getData(), bytes.getSize()).isEmpty();
}

juce::MemoryBlock Library::readArtwork (const juce::File& file)
{
    juce::MemoryBlock bytes;
    readWholeFile (file, maxArtworkBytes, bytes);
    return bytes;
}

bool Library::isAudioFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    const auto dot = path.lastIndexOfChar ('.');
    // A dot before the last slash belongs to a folder: "/a.b/song" has its dot at 2 and its last
    // slash at 4, so it has no extension and is refused.
    if (dot < 0 || dot < path.lastIndexOfChar ('/'))
        return false;
    static const juce::StringArray accepted { "mp3", "m4a", "aac", "wav", "aif", "aiff", "flac", "caf", "alac", "ogg" };
    return accepted.contains (path.substring (dot + 1).toLowerCase());
}

// Scans the chosen files and folders, reports what had to be skipped, and adds a track for each
// path the library doesn't hold yet. Returns the number added. Each new track's analysis is
// started, while the save and the message wait until all are in the list.
int Library::importFiles (const juce::Array<juce::File>& files)
{
    // The filter is given a bare name. The slash in front makes it an absolute path, which
    // juce::File expects; only the extension matters to the test.
    auto scan = FolderScan::regularFiles (files, [] (const juce::String& name) { return isAudioFile (juce::File ("/" + name)); });
    const auto& candidates = scan.files;
    juce::StringArray skipped;
    const auto count = [] (int n, const char* one, const char* many) { return juce::String (n) + (n == 1 ? one : many); };
    if (scan.unreadableNames > 0)
        skipped.add (count (scan.unreadableNames, " file was", " files were")
                     + " skipped: " + (scan.unreadableNames == 1 ? "its name is" : "their names are") + " not valid text.");
    if (scan.tooDeep > 0)
        skipped.add (count (scan.tooDeep, " folder was", " folders were")
                     + " skipped: " + (scan.tooDeep == 1 ? "it is" : "they are") + " more than "
                     + juce::String (FolderScan::maxDepth) + " folders deep.");
    if (scan.unopenedFolders > 0)
        skipped.add (count (scan.unopenedFolders, " folder was", " folders were") + " skipped: "
                     + (scan.unopenedFolders == 1 ? "it" : "they") + " couldn't be opened (" + scan.unopenedReason + ").");
    if (! skipped.isEmpty())
    {
        log (skipped.joinIntoString (" "));
        report (skipped.joinIntoString ("\n"));
    }

    std::unordered_set<juce::String> known;
    known.reserve (trackList.size() + (size_t) candidates.size());
    for (const auto& t : trackList)
        known.insert (t.path);

    int added = 0;
    juce::StringArray addedIds;
    for (const auto& file : candidates)
    {
        const auto path = file.getFullPathName();
        // The insert fails for a path the library holds and also for one met earlier in this
        // import, such as a file chosen along with its folder.
        if (! known.insert (path).second)
            continue;

        Track t;
        t.id = newIdentifier();
        t.path = path;
        t.addedAt = juce::Time::getCurrentTime();
        const auto name = file.getFileNameWithoutExtension();
        // The first separator parts artist from title, so "A - B - C" gives the artist "A" and the
        // title "B - C".
        const auto separator = name.indexOf (" - ");
        if (separator >= 0)
        {
            t.artist = name.substring (0, separator).trim();
            t.title = name.substring (separator + 3).trim();
        }
        else
        {
            t.title = name;
            t.artist = "Unknown artist";
        }

        // Taken before the track is moved into the list. The analysis gets only the identifier, so
        // the track is added first.
        const auto id = t.id;
        addTrack (std::move (t));
        startAnalysis (id);
        addedIds.add (id);
        ++added;
    }

    if (added > 0)
    {
        log ("imported " + juce::String (added) + " track(s)");
        tracksChanged (addedIds);
    }
    return added;
}

// Takes tracks out of the list and out of the mixes that use them, then drops their waveforms and
// deletes their waveform and cover files. The audio files themselves aren't touched here.
void Library::remove (const juce::StringArray& ids)
{
    std::unordered_set<juce::String> gone (ids.begin(), ids.end());
    std::erase_if (trackList.items, [&] (const Track& t) { return gone.count (t.id) > 0; });
    // The erase above works on the items directly, past the list's own methods, so positions have
    // shifted and the index must be built again.
    trackList.reindex();
    ++structureVersion;
    for (auto& m : mixList)
        std::erase_if (m.entries, [&] (const MixEntry& e) { return gone.count (e.track) > 0; });

    // Identifiers name files; only the program's own form may reach a path.
    juce::StringArray safe;
    for (const auto& id : ids)
    {
        waveforms.erase (id);
        if (! isIdentifier (id))
            continue;
        safe.add (id);
        waveformFile (id).deleteFile();
        artworkFile (id).deleteFile();
    }

    // Called after the files are deleted and only with identifiers in the program's form, so the
    // receiver can build paths from them.
    if (onTracksRemoved)
        onTracksRemoved (safe);
    tracksChanged (ids);
}

namespace
{
// Twice the tempo to the nearest integer (halves away from zero), halved.
double nearestHalf (double bpm)
{
    // For example, 127.3 doubles to 254.6, rounds to 255 and gives 127.5.
    return std::round (bpm * 2.0) / 2.0;
}
}

// Adds an entry and asks for the track's stems. It doesn't save or send a message; addToMix and
// newMix do both once after their last entry.
void Library::append (Mix& m, const juce::String& trackId)
{
    m.entries.push_back (MixEntry::forTrack (trackId));
    if (onTrackNeedsStems)
        onTrackNeedsStems (trackId);
}

void Library::addToMix (const juce::String& mixId, const juce::StringArray& trackIds)
{
    auto* m = mix (mixId);
    if (m == nullptr)
        return;
    // Noted before adding, because the tempo is taken from the first track only when the mix was
    // empty. Later additions leave the tempo alone, as it may have been set by then.
    const auto wasEmpty = m->entries.empty();
    for (const auto& id : trackIds)
        if (track (id) != nullptr)
            append (*m, id);

    if (wasEmpty && ! m->entries.empty())
        if (auto* first = track (m->entries.front().track); first != nullptr && first->bpm)
            m->masterBPM = nearestHalf (*first->bpm);
    save();
    sendChangeMessage();
}

Mix& Library::newMix (const juce::String& name, const juce::StringArray& trackIds)
{
    Mix m;
    m.id = newIdentifier();
    m.name = name;
    m.createdAt = juce::Time::currentTimeMillis();

    // Fewer than two tracks leave nothing to order.
    const auto order = trackIds.size() < 2 ? trackIds : autoOrder (trackIds);
    if (! order.isEmpty())
        if (auto* first = track (order[0]); first != nullptr && first->bpm)
            m.masterBPM = nearestHalf (*first->bpm);

    // The entries are added to the mix in the list, since the local one has been moved from. The
    // reference, also the one returned, holds until the list of mixes next grows or is replaced.
    auto& made = addMix (std::move (m));
    for (const auto& id : order)
        append (made, id);

    save();
    sendChangeMessage();
    return made;
}

// Orders tracks through AutoMixer by tempo, key and energy. Unknown identifiers are left out, so
// the result can be shorter than the input.
juce::StringArray Library::autoOrder (const juce::StringArray& trackIds, const std::optional<juce::String>& firstId) const
{
    std::vector<MixCandidate> candidates;
    for (const auto& id : trackIds)
        if (auto* t = track (id))
            candidates.push_back ({ t->id, t->bpm, t->key(), t->energy });

    juce::StringArray order;
    for (const auto& c : AutoMixer::order (std::move (candidates), firstId))
        order.add (c.id);
    return order;
}

MixTimeline Library::timeline (const Mix& m) const
{
    std::vector<MixTimeline::Entry> entries;
    // Counts the entries whose track is gone as well. In a mix of three whose last track is
    // missing, the second entry still carries its transition, because its position plus one is 2
    // and the count is 3.
    const auto count = m.entries.size();
    for (size_t i = 0; i < count; ++i)
    {
        const auto& e = m.entries[i];
        const auto* t = track (e.track);
        if (t == nullptr)
            continue;
        MixTimeline::Entry item;
        item.entryId = e.id;
        item.duration = t->duration;
        item.bpm = t->bpm;
        item.firstBeat = t->firstBeat;
        // Both tests use the position in the mix, before any entry is left out.
        if (i + 1 < count)
            item.transition = e.transition;
        item.offsetBars = e.offsetBars;
        item.stemGains = e.stemGains;
        item.stemAutomation = e.stemAutomation;
        item.automation = e.automation;
        item.cueIn = e.cueIn;
        item.cueOut = e.cueOut;
        item.joined = i > 0 && e.joined;
        entries.push_back (std::move (item));
    }
    return MixTimeline (entries, m.masterBPM, m.followTempo);
}

// Starts reading the library file on a thread of its own, so that load finds the work done or
// under way. A further call does nothing while an earlier read hasn't been taken.
void Library::readAhead()
{
    auto& ahead = readAheadSlot();
    const std::lock_guard<std::mutex> g (ahead.lock);
    if (ahead.read.valid())
        return;
    // Noted so that a load can tell whether the read is for its own file; the data folder may have
    // changed in between.
    ahead.file = libraryFile();
    ahead.read = std::async (std::launch::async, [file = ahead.file] {
        ombrex::nameThisThread ("library read");
        return readAndCheck (file);
    });
}

// Takes the file's tracks and mixes into the lists, behind whatever is there already. Returns an
// empty text when the file was sound, otherwise the words for the user. A damaged file is moved
// out of the way or, failing that, saving is turned off.
juce::String Library::load()
{
    const auto file = libraryFile();
    auto read = readLibraryFile (file);
    auto& contents = read.contents;

    // At start the lists are empty and simply take the ones read, with their index.
    if (trackList.empty())
    {
        trackList.items = std::move (contents.tracks);
        // The positions fit because the tracks are taken over whole and in the order they were
        // indexed.
        trackList.positions = std::move (read.trackPositions);
        trackList.others.clear();
    }
    else
    {
        trackList.items.insert (trackList.items.end(), std::make_move_iterator (contents.tracks.begin()),
                                std::make_move_iterator (contents.tracks.end()));
        // The positions that came with the file count from 0, so they would be wrong behind tracks
        // already in the list.
        trackList.reindex();
    }
    ++structureVersion;
    // The index of the mixes isn't touched here; the next look-up brings it up to date.
    if (mixList.empty())
        mixList = std::move (contents.mixes);
    else
        mixList.insert (mixList.end(), std::make_move_iterator (contents.mixes.begin()),
                        std::make_move_iterator (contents.mixes.end()));
    log ("loaded " + juce::String ((int) trackList.size()) + " track(s) and " + juce::String ((int) mixList.size()) + " mix(es)");

    if (! contents.damaged)
        return {};

    const auto readSomething = ! trackList.empty() || ! mixList.empty();
    const auto aside = setAsideDamaged (file, "library");
    // With the damaged file out of the way, the next save can write a new one without destroying
    // what couldn't be read.
    if (aside.exists())
    {
        log ("library.json could not be read (" + contents.problem + "); kept as " + aside.getFullPathName());
        return "Your library file couldn't be read (" + contents.problem + "). It was kept as \"" + aside.getFullPathName()
            + "\", and Tamberlo started with " + (readSomething ? "what could be read from it." : "an empty library.");
    }

    // It cannot be moved aside: never overwrite it.
    saveBlocked = true;
    log ("library.json could not be read (" + contents.problem + ") nor moved aside; saving is off");
    return "Your library file couldn't be read (" + contents.problem
        + ") and couldn't be set aside, so Tamberlo won't save "
          "changes to your library until it is moved away. It is \""
        + file.getFullPathName() + "\".";
}

// Notes that a change is waiting and sees to it that the timer runs; nothing is written in this
// call. The text returned is therefore the error of an earlier write, given for as long as saving
// keeps failing.
juce::String Library::save()
{
    if (saveBlocked)
        return "Your library wasn't saved, because the damaged library file \"" + libraryFile().getFullPathName()
            + "\" is still in the way.";
    unsaved = true;
    // A change ends the wait for a retry, and the spacing of writes once no analysis runs
    // (the save after the last result writes at once); changes coalesce otherwise.
    using Wait = SaveTimer::Wait;
    // A timer that is already settling isn't started again, so a steady stream of edits can't keep
    // putting the write off.
    if (! saveTimer.isTimerRunning() || saveTimer.waitingFor() == Wait::retry
        || (saveTimer.waitingFor() == Wait::spacing && analysesInFlight == 0))
        saveTimer.start (Wait::settling, saveDelayMs);
    return saveFailing ? lastSaveError : juce::String();
}

// Runs when the save timer fires and begins a snapshot. It does nothing when no change is waiting,
// when saving is blocked or while an earlier snapshot is still being copied; in that last case
// copyNextChunk looks after the waiting change.
void Library::writeInBackground()
{
    if (! unsaved || saveBlocked || snapshot.has_value())
        return;
    const auto now = clock();
    const auto since = now - lastWriteAt;
    // While analyses run, their results keep asking for saves, so writes are kept an interval
    // apart. With 10000 ms between writes and 3000 ms gone, 7000 ms remain: the timer is set to
    // 1000 ms and the rest is worked out again then.
    if (everWritten && analysesInFlight > 0 && bulkWriteIntervalMs > 0 && since < bulkWriteIntervalMs)
    {
        // Looked at again at least every second, so a clock that jumps is followed.
        saveTimer.start (SaveTimer::Wait::spacing, (int) std::min (1000.0, std::ceil (bulkWriteIntervalMs - since)));
        return;
    }
    everWritten = true;
    lastWriteAt = now;
    // Cleared before copying begins, so an edit made between two chunks sets it again and isn't
    // lost.
    unsaved = false;
    snapshot =
        SnapshotInProgress { std::make_shared<LibraryWriter::Snapshot>(), structureVersion, trackList.data(), trackList.size() };
    snapshot->copy->tracks.reserve (trackList.size());
    copyNextChunk();
}

// Copies a limited number of tracks and posts itself for the rest, so other work gets a turn in
// between. Were the chunk 100, a list of 250 tracks would be copied in three calls, to 100, 200
// and 250. The last call adds the mixes and hands the copy to the writer.
void Library::copyNextChunk()
{
    if (! snapshot.has_value())
        return; // saveNow wrote it meanwhile
    auto& s = *snapshot;
    // After tracks were added, removed or moved, the part already copied no longer matches the
    // list, so the copy starts again from nothing. An edit inside a track doesn't restart it; the
    // unsaved flag covers that.
    if (s.structure != structureVersion || s.data != trackList.data() || s.size != trackList.size())
    {
        s = SnapshotInProgress { std::make_shared<LibraryWriter::Snapshot>(), structureVersion, trackList.data(),
                                 trackList.size() };
        s.copy->tracks.reserve (trackList.size());
    }
    auto& copied = s.copy->tracks;
    const auto end = std::min (trackList.size(), copied.size() + snapshotChunk);
    copied.insert (copied.end(), trackList.begin() + (std::ptrdiff_t) copied.size(), trackList.begin() + (std::ptrdiff_t) end);
    if (copied.size() < trackList.size())
    {
        liveness.post ([this] { copyNextChunk(); });
        return;
    }

    // The mixes are copied in one go with the last tracks, so no edit can fall between two parts
    // of them.
    s.copy->mixes = mixList;
    if (writer == nullptr)
        writer = std::make_unique<LibraryWriter> (libraryFile(), writeFile,
                                                  [token = liveness.token(), this] (const juce::String& error, uint64_t order) {
                                                      token.post ([this, error, order] {
                                                          // A write made at once since then has the last word.
                                                          if (order > lastWriteNow)
                                                              saveFinished (error);
                                                      });
                                                  });
    // The number rises with each write of either kind, so a late report can be placed before or
    // after the last saveNow.
    s.copy->order = ++writeOrder;
    writer->submit (std::move (s.copy));
    snapshot.reset();
    // Edits made while the copy was made are in it or ask for the next save.
    if (unsaved && ! saveTimer.isTimerRunning())
        saveTimer.start (SaveTimer::Wait::settling, saveDelayMs);
}

// Writes the lists on the calling thread and returns the error, if any. It replaces whatever was
// waiting: the timer is stopped, and a half-made snapshot is dropped because the lists themselves
// are written here.
juce::String Library::saveNow()
{
    if (saveBlocked)
        return "Your library wasn't saved, because the damaged library file \"" + libraryFile().getFullPathName()
            + "\" is still in the way.";
    saveTimer.stopTimer();
    unsaved = false;
    snapshot.reset();
    // A background write still under way has to end first, or its older copy could land on top of
    // the file written below.
    if (writer != nullptr)
        writer->flush();
    // Taken after the flush, so it is higher than the order of each background write before it. If
    // the last of those was 4, this is 5, and a report for 4 that arrives later is ignored.
    lastWriteNow = ++writeOrder;
    everWritten = true;
    lastWriteAt = clock();
    const auto error = writeFile (libraryFile(), trackList, mixList);
    saveFinished (error);
    return saveFailing ? lastSaveError : juce::String();
}

// Brings whatever is waiting or being written to disk before it returns. An empty text means that
// nothing is left unsaved by a failed write.
juce::String Library::flush()
{
    if (unsaved || snapshot.has_value())
        return saveNow();
    // A write in flight that fails is tried again at once; its report may not have arrived yet.
    if (writer != nullptr && writer->flush().isNotEmpty() && writeOrder > lastWriteNow)
        return saveNow();
    return saveFailing ? lastSaveError : juce::String();
}

// Makes a last attempt to save and returns the warning to show if it fails. When saving is blocked
// no write is tried, so there is no write error to quote and the reason is worded here.
juce::String Library::unsavedAtQuit()
{
    if (flush().isEmpty())
        return {};
    return "Your library couldn't be saved ("
        + (saveBlocked ? juce::String ("the damaged library file is in the way") : lastWriteProblem)
        + "). If you quit now, the changes since it was last saved will be lost.";
}

// Takes the result of either kind of write. Success ends a run of failures; a failure marks the
// changes as waiting again and sets up another attempt.
void Library::saveFinished (const juce::String& error)
{
    if (error.isEmpty())
    {
        // The old error text stays, so callers must look at this flag before they use it.
        saveFailing = false;
        return;
    }
    lastWriteProblem = error;
    lastSaveError = "Your library couldn't be saved (" + error + "). The library file on disk was left as it was.";
    log ("saving failed: " + error);
    // One report per run of failures, not one per edit.
    if (! saveFailing)
        report (lastSaveError);
    saveFailing = true;
    // What could not be written is still waiting: tried again at the next change, after a
    // while when nothing changes, and at quit.
    unsaved = true;
    // A timer that is already running leads to a write anyway, so its wait isn't replaced by the
    // retry delay.
    if (! saveTimer.isTimerRunning())
        saveTimer.start (SaveTimer::Wait::retry, retryDelayMs);
}

// For changes that aren't tied to named tracks; the log then counts the whole library as changed.
void Library::changed()
{
    save();
    sendChangeMessage();
}

// Logs the tracks under one new count, so that listeners can refresh just those, then saves if
// asked and sends the message.
void Library::tracksChanged (const juce::StringArray& ids, bool saveToo)
{
    ++changeLog.count;
    for (const auto& id : ids)
        changeLog.tracks.emplace_back (changeLog.count, id);
    // Dropping an old entry means that readers who hadn't seen its count can't be told track by
    // track any more, so wholeAt rises to it. After an entry with count 7 is dropped, a reader at
    // 6 is told that anything may have changed, while a reader at 7 still gets a list.
    while (changeLog.tracks.size() > changeLogLength)
    {
        changeLog.wholeAt = std::max (changeLog.wholeAt, changeLog.tracks.front().first);
        changeLog.tracks.pop_front();
    }
    if (saveToo)
        save();
    // The base class is named because the library's own sendChangeMessage would mark everything as
    // changed and clear the entries just logged.
    juce::ChangeBroadcaster::sendChangeMessage();
}

// Stands in front of the broadcaster's method of the same name. A message sent this way names no
// tracks, so the log is emptied and readers behind this count are told that anything may differ.
void Library::sendChangeMessage()
{
    changeLog.wholeAt = ++changeLog.count;
    changeLog.tracks.clear();
    juce::ChangeBroadcaster::sendChangeMessage();
}

// Takes the count a reader saw last. No value means that anything may have changed; an empty list
// means that no track was logged since.
std::optional<juce::StringArray> Library::tracksChangedSince (uint64_t seen) const
{
    if (seen < changeLog.wholeAt)
        return std::nullopt;
    juce::StringArray ids;
    std::unordered_set<juce::String> named;
    // Counts rise along the log, so a binary search finds the first entry newer than the one seen.
    // With counts 5, 6, 6 and 8 and 5 seen, the walk starts at the first 6. A track logged several
    // times is listed once, where it first appears.
    for (auto it = std::lower_bound (changeLog.tracks.begin(), changeLog.tracks.end(), seen + 1,
                                     [] (const auto&entry, uint64_t count) { return entry.first < count; });
         it != changeLog.tracks.end(); ++it)
        if (named.insert (it->second).second)
            ids.add (it->second);
    return ids;
}

void Library::report (const juce::String& message)
{
    // Without a receiver the message is dropped here; the callers that report a problem log it as
    // well.
    if (onError)
        onError (message);
}
}
