#pragma once
#include "analysis/BeatGrid.h"
#include <juce_core/juce_core.h>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

/** Exchange records, readers and writers for other DJ programs' files (rekordbox
    XML collections, Serato crates, file URLs). Plain data and pure functions,
    callable from any thread; only readSeratoCrates touches the file system. */
namespace ombrex::Interop
{
/** One track as another program's collection describes it. */
struct TrackInfo
{
    /** A hot cue (number 0..7), a memory cue (-1) or a loop (end set). */
    struct Cue
    {
        int number = -1;
        double start = 0;
        std::optional<double> end;
        juce::String name;
    };

    juce::String path;
    juce::String title;
    juce::String artist;
    juce::String album;
    juce::String genre;
    juce::String comments;
    double duration = 0;
    std::optional<double> bpm;
    std::optional<BeatGrid> grid; ///< only when the collection has tempo markers with a positive tempo
    juce::String key;
    std::vector<Cue> cues;
};

/** A named, ordered list of absolute file paths (repeats allowed). */
struct Playlist
{
    juce::String name;
    juce::StringArray paths;
};

/** What a collection reader found; when error is set both lists are empty. */
struct ImportResult
{
    std::vector<TrackInfo> tracks;
    std::vector<Playlist> playlists;
    juce::String error;
};

/// The local path a file URL names, or the percent-decoded text itself when it is no file URL.
juce::String pathFromFileURL (const juce::String& url);

/// True when the text begins with a drive letter and a colon ("C:", "d:/x").
bool isDrivePath (const juce::String& text);

//==============================================================================
// rekordbox XML

/** One TEMPO marker of a rekordbox track. */
struct Tempo
{
    double start = 0;
    double bpm = 0;
    int beatInBar = 1;
};

/// Reads a rekordbox collection export; a text that is not one gives the error "Not a rekordbox XML file".
ImportResult parseRekordboxXML (const juce::String& xmlText);

/// Appends the playlists below a NODE element, named by their folder path joined with " / ".
void readPlaylistNode (const juce::XmlElement& node, const juce::String& parentPath,
                       const std::map<juce::String, juce::String>& trackIdToPath, std::vector<Playlist>& playlists);

/// The Camelot text of a key name ("Am", "F#m", "8A", Open Key "1m"), or empty.
juce::String camelotFromKeyName (const juce::String& keyName);

/// Rebuilds a beat grid from tempo markers; nothing when no marker has a positive tempo.
std::optional<BeatGrid> gridFromTempos (std::vector<Tempo> tempos, double totalTime, double averageBpm);

/** The text of a rekordbox collection document holding the tracks (with tempo
    markers, cues and keys) and the playlists, in a folder tree made from their
    " / "-separated names. Every playlist path that is not among the tracks gets a
    bare TRACK of its own. CR LF line ends. */
juce::String rekordboxXMLString (const std::vector<TrackInfo>& tracks, const std::vector<Playlist>& playlists);

/// The tempo markers that describe a grid: one per tempo segment, or one for a steady grid.
std::vector<Tempo> temposFromGrid (const BeatGrid& grid);

/// Sets "Count" (its NODE children) on a folder NODE and every folder below it.
void setCounts (juce::XmlElement& node);

//==============================================================================
// Serato crates

/** Walks records of a 4-byte tag and a 32-bit big-endian length; stops at the
    first record whose length runs past the end. */
void forEachRecord (const void* data, size_t length,
                    const std::function<void (const juce::String& tag, const uint8_t* payload, size_t size)>& callback);

/// The "ptrk" paths of one crate file's bytes, in file order, unchanged.
juce::StringArray parseSeratoCrate (const juce::MemoryBlock& bytes);

/** The root that relative crate paths hang from, for a "_Serato_" folder at
    that full path: the mounted drive it lives on ("/Volumes/X/",
    "/media/USER/X/", "/run/media/USER/X/", "/media/X/", "/mnt/X/"), else "/". */
juce::String seratoDriveRoot (const juce::String& folderPath, const juce::String& userName);

/// The crates of a "_Serato_" folder as playlists, sorted by name in natural order. Crates
/// that can't be read (not a regular file, too large, unreadable) are left out; each gets
/// a line "<file name> (<why>)" in `skipped` when it is given.
std::vector<Playlist> readSeratoCrates (const juce::File& seratoFolder, juce::StringArray* skipped = nullptr);
}
