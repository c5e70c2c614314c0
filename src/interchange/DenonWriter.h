#pragma once
#include "library/Track.h"
#include <functional>
#include <vector>

/** Library tracks for older Denon media players: MP3s copied with rewritten tags,
    every other file (and the stems of split tracks, on request) as 16-bit 44.1 kHz
    WAV, numbered and spread over folders of at most 999 files. The writer runs on
    the export job's thread on copies of the tracks; the rest are pure helpers. */
namespace DenonExport
{
/** Where and how to write. */
struct Options
{
    juce::File dest;                  ///< a drive's root or a chosen folder
    juce::String folder { "Ombrex" }; ///< the export folder's name on the drive
    bool stems = false;               ///< also the stems of split tracks
    bool numbered = true;             ///< running numbers in front of the file names
};

/// The most tracks one export writes (the players' limit per drive).
constexpr int maxTracks = 50000;

/// "artist - title", or the title alone for no artist or the placeholder artist.
juce::String displayName (const ombrex::Track& track);
/// The running number and a space ("007 ") for track index of count, empty when not numbered.
juce::String filePrefix (int index, int count, bool numbered);
/// The export folder's name on the drive: the typed name made safe, 40 characters at most.
juce::String folderName (const Options& options);
/// The bytes the export will take on the drive, roughly (WAV at 176,400 bytes a second).
juce::int64 estimatedBytes (const std::vector<ombrex::Track>& tracks, const std::vector<int>& stemCounts, bool withStems);
/// Why the export cannot start ("Not enough room on..."), or empty; freeBytes 0 means unknown.
juce::String refusal (const std::vector<ombrex::Track>& tracks, const std::vector<int>& stemCounts, const Options& options,
                      juce::int64 freeBytes);

/** Writes the files of one export; used by the export job on its thread. Stops
    before the next file once `stop` answers true. */
class Writer
{
public:
    /// `stems` holds each track's cached stems (ignored unless options.stems), in the order of `tracks`.
    Writer (std::vector<ombrex::Track> tracks, std::vector<std::vector<ombrex::StemKind>> stems, Options options);

    /// Writes everything; false on failure (error set) or when stopped (error empty).
    bool run (const std::function<bool()>& stop, const std::function<void (double, const juce::String&)>& progress);

    const juce::String& folder() const noexcept { return name; }
    /// The first folder the tracks went into (for "Show files").
    juce::File firstFolder() const;
    const juce::String& error() const noexcept { return failure; }
    /// Files written so far: tracks (MP3 copies and WAVs) and stems.
    int files() const noexcept { return filesWritten; }
    int mp3s() const noexcept { return mp3sWritten; }
    int wavs() const noexcept { return wavsWritten; }
    int stemFiles() const noexcept { return stemFilesWritten; }

private:
    int filesWritten = 0, mp3sWritten = 0, wavsWritten = 0, stemFilesWritten = 0;
    std::vector<ombrex::Track> tracks;
    std::vector<std::vector<ombrex::StemKind>> stems;
    Options options;
    juce::String name;
    juce::String failure;
};
}
