#include "app_state/AppState.h"
#include "interchange/M3UPlaylist.h"
#include "interchange/Interop.h"
#include "core/UsageEvents.h"
#include "core/Log.h"
#include "core/ReadFile.h"
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
using ombrex::Interop::Playlist;

// Collections and playlists are read whole; nothing real comes near these sizes,
// and a larger file is refused rather than read into memory.
constexpr juce::int64 maxCollectionBytes = (juce::int64) 1 << 30;
constexpr juce::int64 maxPlaylistBytes = 64 * 1024 * 1024;

void log (const juce::String& line)
{
    ombrex::log ("import", line);
}

/** The file a playlist entry names, when it names an existing file (not a folder)
    by an absolute path; drive paths and other relative leftovers name nothing here. */
std::optional<juce::File> existingFile (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return std::nullopt;
    juce::File f (path);
    if (! f.existsAsFile())
        return std::nullopt;
    return f;
}

void recordImport (const char* from, int lists)
{
    juce::NamedValueSet values;
    values.set ("from", juce::String (from));
    values.set ("lists", lists);
    Analytics::event ("import_library", values);
}

/** Makes one mix of library tracks per playlist that names at least one existing file;
    returns how many were made. With `withTracksOnly`, a playlist whose files the library
    all refused (not audio, not a regular file) makes no mix either, rather than an empty
    one. Saves and notifies once at the end. */
int makeMixes (ombrex::Library& library, const std::vector<Playlist>& playlists, const juce::String& prefix,
               bool withTracksOnly = false)
{
    int made = 0;
    for (const auto& list : playlists)
    {
        juce::Array<juce::File> selected;
        for (const auto& path : list.paths)
            if (auto f = existingFile (path))
                selected.add (*f);
        if (selected.isEmpty())
            continue;

        library.importFiles (selected);
        juce::StringArray ids;
        for (const auto& f : selected)
            if (auto* t = library.trackWithFile (f))
                ids.add (t->id);
        if (ids.isEmpty() && withTracksOnly)
            continue;
        const auto mixId = library.newMix (prefix + list.name, {}).id;
        for (const auto& id : ids)
            if (auto* mix = library.mix (mixId))
                library.append (*mix, id);
        ++made;
    }
    library.changed();
    return made;
}

bool anyHotCue (const ombrex::Track& t)
{
    return std::any_of (t.hotCues.begin(), t.hotCues.end(), [] (const auto& c) { return c.has_value(); });
}

/** Hands what the collection knows about a track to the library's track; true when anything changed. */
bool applyCollectionTrack (ombrex::Track& track, const ombrex::Interop::TrackInfo& info)
{
    bool changed = false;
    if (info.grid && info.grid->bpm > 0)
    {
        track.bpm = info.grid->bpm;
        track.firstBeat = info.grid->firstBeat;
        track.gridAnchors = info.grid->anchors;
        track.importedGrid = true;
        changed = true;
    }

    if (info.key.isNotEmpty() && track.keyText.isEmpty())
    {
        track.keyText = info.key;
        track.importedKey = true;
        changed = true;
    }

    // Cues the user already set here win over the collection's, all or nothing.
    if (! anyHotCue (track))
    {
        for (const auto& cue : info.cues)
        {
            if (cue.number >= 0 && cue.number < ombrex::Track::numHotCues)
            {
                const auto slot = (size_t) cue.number;
                track.hotCues[slot] = cue.start;
                track.hotCueNames[slot] = cue.name;
                if (cue.end && info.grid)
                {
                    const double beats = std::round (4.0 * (info.grid->beatAt (*cue.end) - info.grid->beatAt (cue.start))) * 0.25;
                    // A loop that ends where it starts, or before, is no loop.
                    if (std::isfinite (beats) && beats > 0)
                        track.hotCueLoops[slot] = beats;
                }
                changed = true;
            }
            else if (! track.cuePoint)
            {
                track.cuePoint = cue.start;
                changed = true;
            }
        }
    }

    auto fill = [&changed] (juce::String& field, const juce::String& value) {
        if (field.isEmpty() && value.isNotEmpty())
        {
            field = value;
            changed = true;
        }
    };
    fill (track.genre, info.genre);
    fill (track.album, info.album);
    fill (track.comment, info.comments);
    return changed;
}
}

void AppState::importAny (const juce::Array<juce::File>& files)
{
    juce::StringArray report;
    juce::Array<juce::File> plain;
    for (const auto& f : files)
        if (! importPlaylistFile (f, report))
            plain.add (f);

    if (! plain.isEmpty())
        library().importFiles (plain);

    if (! report.isEmpty())
        showInfo ("Imported", report.joinIntoString ("\n"));
}

bool AppState::importPlaylistFile (const juce::File& file, juce::StringArray& report)
{
    if (file.isDirectory() && (file.getFileName() == "_Serato_" || file.getChildFile ("Subcrates").isDirectory()))
    {
        juce::StringArray unread;
        const auto crates = ombrex::Interop::readSeratoCrates (file, &unread);
        const int made = makeMixes (library(), crates, "Serato: ");
        auto line = "Serato: " + juce::String (made) + " of " + juce::String ((int) crates.size()) + " crates made into mixes";
        if (made < (int) crates.size())
            line << " (the rest had no files on this computer)";
        if (! unread.isEmpty())
            line << "; " << unread.size() << (unread.size() == 1 ? " crate" : " crates")
                 << " skipped, unreadable: " << unread.joinIntoString (", ");
        log (line);
        report.add (line);
        recordImport ("serato", made);
        return true;
    }

    const auto extension = file.getFileExtension().toLowerCase();
    if (extension == ".xml")
    {
        ombrex::Interop::ImportResult result;
        juce::String problem;
        const auto text = ombrex::readWholeText (file, maxCollectionBytes, &problem);
        if (! file.exists())
            result.error = "File not found: " + file.getFullPathName();
        else if (problem.isNotEmpty())
            result.error = "The file couldn't be read (" + problem + ")";
        else
            result = ombrex::Interop::parseRekordboxXML (text);

        if (result.error.isNotEmpty())
        {
            const auto line = file.getFileName() + ": " + result.error;
            log (line);
            report.add (line);
            return true;
        }

        juce::Array<juce::File> present;
        for (const auto& t : result.tracks)
            if (auto f = existingFile (t.path))
                present.add (*f);
        library().importFiles (present);

        int missing = 0, refused = 0, updated = 0;
        for (const auto& info : result.tracks)
        {
            auto f = existingFile (info.path);
            auto* track = f ? library().trackWithFile (*f) : nullptr;
            if (! f)
                ++missing;
            else if (track == nullptr)
                ++refused;
            else if (applyCollectionTrack (*track, info))
                ++updated;
        }

        const int made = makeMixes (library(), result.playlists, "rekordbox: ", true);
        const int found = (int) result.tracks.size() - missing - refused;
        auto line = "rekordbox: " + juce::String (found) + " tracks (" + juce::String (updated)
            + " with their beat grid and cues), " + juce::String (made) + " playlists made into mixes";
        if (missing > 0)
            line << ", " << missing << " files not found on this computer";
        if (refused > 0)
            line << ", " << refused << (refused == 1 ? " file" : " files") << " that couldn't be imported";
        log (line);
        report.add (line);
        recordImport ("rekordbox", made);
        return true;
    }

    if (extension == ".m3u" || extension == ".m3u8")
    {
        Playlist list;
        list.name = file.getFileNameWithoutExtension();
        // A playlist that isn't there names no files here; one that is there but can't be read says why.
        juce::MemoryBlock bytes;
        const auto problem = file.exists() ? ombrex::readWholeFile (file, maxPlaylistBytes, bytes) : juce::String();
        if (problem.isEmpty())
            list.paths = ombrex::M3UPlaylist::parse (bytes, file.getParentDirectory());

        const int made = makeMixes (library(), { list }, {});
        const auto line = problem.isNotEmpty() ? file.getFileName() + ": The file couldn't be read (" + problem + ")"
            : made > 0                         ? "Playlist " + list.name + " made into a mix"
                                               : "None of the files in " + file.getFileName() + " are on this computer";
        log (line);
        report.add (line);
        recordImport ("m3u", made);
        return true;
    }

    return false;
}
