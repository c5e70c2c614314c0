#pragma once
#include "interchange/Interop.h"
#include "library/Track.h"
#include <atomic>
#include <functional>
#include <utility>
#include <vector>

/** Stems of library tracks as plain audio files for Pioneer CDJ and XDJ players:
    "Ombrex Stems/<name>/<name> [Vocals].wav" and so on, one folder per track, and
    "Ombrex stems.xml", a rekordbox collection with one playlist per track so every
    stem keeps the track's grid and hot cues. The writer runs on the export job's
    thread on copies of the tracks; the drive list and texts are pure helpers. */
namespace CdjExport
{
/** What to write and where. */
struct Options
{
    juce::File folder;     ///< a drive's root or a chosen folder; "Ombrex Stems" goes inside
    int format = 0;        ///< 0 WAV 24-bit, 1 WAV 16-bit, 2 AIFF 24-bit
    bool fullTrack = true; ///< also each track's full mix
    bool xml = true;       ///< also the rekordbox collection
};

/// A mounted removable drive's root and its description ("STICK (14.6 GB, 3.2 GB free)").
using Drive = std::pair<juce::File, juce::String>;

/// The drives below "/media/<user>", "/run/media/<user>" and "/media", in that order.
std::vector<Drive> removableDrives();
/// The folders below which removableDrives looks, for the given user name.
std::vector<Drive> drivesBelow (const juce::StringArray& parents);
/// Free bytes for the user on the folder's volume (or its nearest existing parent); 0 when unknown.
juce::int64 freeBytes (const juce::File& folder);
/// A byte count in gigabytes: "7.5 GB" below 10 GB, "64 GB" from there on.
juce::String sizeText (juce::int64 bytes);

/// A track's folder and file-name stem: "artist - title" (the title alone for no
/// artist), with the characters FAT forbids turned into "-", a legal file name,
/// at most 120 characters.
juce::String trackFolderName (const juce::String& artist, const juce::String& title);

/** Writes the stems (and full tracks) of a list of split tracks; used by the export
    job on its thread. Stops before the next file once `stop` answers true. */
class StemWriter
{
public:
    /// `stems` holds each track's stems, in the order of `tracks`.
    StemWriter (std::vector<ombrex::Track> tracks, std::vector<std::vector<ombrex::StemKind>> stems, Options options);

    /// Writes everything; false on failure (error set) or when stopped (error empty).
    bool run (const std::function<bool()>& stop, const std::function<void (double, const juce::String&)>& progress);

    const juce::File& root() const noexcept { return rootFolder; }
    int exportedTracks() const noexcept { return exported; }
    int filesWritten() const noexcept { return (int) written.size(); }
    const juce::String& error() const noexcept { return failure; }

private:
    bool writeFile (const ombrex::Track& track, const juce::String& name, const juce::File& source, const juce::String& label,
                    ombrex::Interop::Playlist& playlist, const std::function<bool()>& stop,
                    const std::function<void (double, const juce::String&)>& progress);

    std::vector<ombrex::Track> tracks;
    std::vector<std::vector<ombrex::StemKind>> stems;
    Options options;
    juce::File rootFolder;
    std::vector<ombrex::Interop::TrackInfo> written;
    std::vector<ombrex::Interop::Playlist> playlists;
    int exported = 0;
    int done = 0, total = 0;
    juce::String failure;
};
}
