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

/** The files, each once, that exist but that the library took no track for: not audio,
    or not a regular file. Asked after the library's import of them. */
juce::Array<juce::File> refusedAmong (ombrex::Library& library, const juce::Array<juce::File>& files)
{
    juce::Array<juce::File> refused;
    for (const auto& f : files)
        if (library.trackWithFile (f) == nullptr)
            refused.addIfNotAlreadyThere (f);
    return refused;
}

/// The refused files' names, the first few of them, the rest counted: "notes.txt, pipe.wav and 3 more".
juce::String refusedNames (const juce::Array<juce::File>& refused)
{
    constexpr int named = 5;
    juce::StringArray names;
    for (int i = 0; i < refused.size() && i < named; ++i)
        names.add (refused[i].getFileName());
    auto text = names.joinIntoString (", ");
    if (refused.size() > named)
        text << " and " << (refused.size() - named) << " more";
    return text;
}

/// "2 files that couldn't be imported (notes.txt, pipe.wav)".
juce::String refusedPhrase (const juce::Array<juce::File>& refused)
{
    return juce::String (refused.size()) + (refused.size() == 1 ? " file" : " files") + " that couldn't be imported ("
        + refusedNames (refused) + ")";
}

/** What making mixes of playlists did. */
struct MadeMixes
{
    int made = 0;
    int withoutFiles = 0;            ///< playlists none of whose files are on this computer
    int refusedOnly = 0;             ///< playlists whose files here the library all refused
    juce::Array<juce::File> refused; ///< those files and the refused ones of the made mixes, each once
};

/** Makes one mix of library tracks per playlist that names at least one file the library
    took; a playlist whose files are all missing or refused makes none, rather than an
    empty mix. Saves and notifies once at the end when a mix was made. */
MadeMixes makeMixes (ombrex::Library& library, const std::vector<Playlist>& playlists, const juce::String& prefix)
{
    MadeMixes result;
    for (const auto& list : playlists)
    {
        juce::Array<juce::File> selected;
        for (const auto& path : list.paths)
            if (auto f = existingFile (path))
                selected.add (*f);
        if (selected.isEmpty())
        {
            ++result.withoutFiles;
            continue;
        }

        library.importFiles (selected);
        for (const auto& f : refusedAmong (library, selected))
            result.refused.addIfNotAlreadyThere (f);
        juce::StringArray ids;
        for (const auto& f : selected)
            if (const auto* t = library.trackWithFile (f))
                ids.add (t->id);
        if (ids.isEmpty())
        {
            ++result.refusedOnly;
            continue;
        }
        const auto mixId = library.newMix (prefix + list.name, {}).id;
        for (const auto& id : ids)
            if (auto* mix = library.mix (mixId))
                library.append (*mix, id);
        ++result.made;
    }
    if (result.made > 0)
        library.changed();
    return result;
}

/** What the collection knows about a track, as the library takes it. */
ombrex::CollectionTrack collectionTrack (const ombrex::Interop::TrackInfo& info)
{
    ombrex::CollectionTrack taken;
    taken.grid = info.grid;
    taken.key = info.key;
    taken.genre = info.genre;
    taken.album = info.album;
    taken.comment = info.comments;
    for (const auto& cue : info.cues)
        taken.cues.push_back ({ cue.number, cue.start, cue.end, cue.name });
    return taken;
}
}

void AppState::importAny (const juce::Array<juce::File>& files)
{
    ImportReport report;
    juce::Array<juce::File> plain;
    for (const auto& f : files)
        if (! importPlaylistFile (f, report))
            plain.add (f);

    if (! plain.isEmpty() && library().importFiles (plain) > 0)
        report.anyImported = true;

    if (report.lines.isEmpty())
        return;
    const auto text = report.lines.joinIntoString ("\n");
    if (report.anyImported)
        showInfo ("Imported", text);
    else
        show ({ ombrex::BoxKind::failure, "Nothing imported", text, {} });
}

bool AppState::importPlaylistFile (const juce::File& file, ImportReport& report)
{
    const auto add = [&report] (const juce::String& line, bool imported) {
        log (line);
        report.lines.add (line);
        report.anyImported = report.anyImported || imported;
    };

    if (file.isDirectory() && (file.getFileName() == "_Serato_" || file.getChildFile ("Subcrates").isDirectory()))
    {
        juce::StringArray unread;
        const auto crates = ombrex::Interop::readSeratoCrates (file, &unread);
        const auto mixes = makeMixes (library(), crates, "Serato: ");
        auto line =
            "Serato: " + juce::String (mixes.made) + " of " + juce::String ((int) crates.size()) + " crates made into mixes";
        if (mixes.withoutFiles > 0 && mixes.refusedOnly > 0)
            line << " (the rest had no files on this computer, or only files that couldn't be imported)";
        else if (mixes.withoutFiles > 0)
            line << " (the rest had no files on this computer)";
        else if (mixes.refusedOnly > 0)
            line << " (the rest had only files that couldn't be imported)";
        if (! mixes.refused.isEmpty())
            line << ", " << refusedPhrase (mixes.refused);
        if (! unread.isEmpty())
            line << "; " << unread.size() << (unread.size() == 1 ? " crate" : " crates")
                 << " skipped, unreadable: " << unread.joinIntoString (", ");
        add (line, mixes.made > 0);
        recordImport ("serato", mixes.made);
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
            add (file.getFileName() + ": " + result.error, false);
            return true;
        }

        juce::Array<juce::File> present;
        for (const auto& t : result.tracks)
            if (auto f = existingFile (t.path))
                present.add (*f);
        library().importFiles (present);
        const auto refused = refusedAmong (library(), present);

        int missing = 0, found = 0, updated = 0;
        for (const auto& info : result.tracks)
        {
            auto f = existingFile (info.path);
            const auto* track = f ? library().trackWithFile (*f) : nullptr;
            if (! f)
                ++missing;
            else if (track != nullptr)
            {
                ++found;
                if (library().takeCollection (track->id, collectionTrack (info)))
                    ++updated;
            }
        }

        const int made = makeMixes (library(), result.playlists, "rekordbox: ").made;
        // The tracks' new grids and cues are saved with the mixes, or on their own.
        if (updated > 0 && made == 0)
            library().changed();
        auto line = "rekordbox: " + juce::String (found) + " tracks (" + juce::String (updated)
            + " with their beat grid and cues), " + juce::String (made) + " playlists made into mixes";
        if (missing > 0)
            line << ", " << missing << " files not found on this computer";
        if (! refused.isEmpty())
            line << ", " << refusedPhrase (refused);
        add (line, found > 0);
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

        const auto mixes = makeMixes (library(), { list }, {});
        juce::String line;
        if (problem.isNotEmpty())
            line = file.getFileName() + ": The file couldn't be read (" + problem + ")";
        else if (mixes.made > 0)
        {
            line = "Playlist " + list.name + " made into a mix";
            if (! mixes.refused.isEmpty())
                line << " without " << refusedPhrase (mixes.refused);
        }
        else if (! mixes.refused.isEmpty())
            line = "None of the files in " + file.getFileName() + " could be imported (" + refusedNames (mixes.refused) + ")";
        else
            line = "None of the files in " + file.getFileName() + " are on this computer";
        add (line, mixes.made > 0);
        recordImport ("m3u", mixes.made);
        return true;
    }

    return false;
}
