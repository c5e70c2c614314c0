#pragma once
#include "core/StemFile.h"
#include <optional>
#include <utility>
#include <vector>

namespace ombrex
{
class Library;

/** Where a track's stems live on disk ("Stems/<id>/<raw name>.flac" in the data
    folder) and which stems a track has. A track has stems exactly when the
    expected files exist. Every function may be called from any thread. */
namespace StemCache
{
/// The data folder's "Stems" folder (need not exist).
juce::File root();
/// The track's stem folder, "Stems/<id>".
juce::File folder (const juce::String& trackId);
/// The folder a running split writes into, "Stems/<id>.partial".
juce::File partialFolder (const juce::String& trackId);
/// Where a replaced stem folder waits until the new one is in place, "Stems/<id>.old".
juce::File replacedFolder (const juce::String& trackId);
/// The kind's file in the track's stem folder, whether or not it exists.
juce::File file (const juce::String& trackId, StemKind kind);
/// The track's stems in voice order; empty unless vocals, drums, bass and other all exist.
std::vector<StemKind> stemsFor (const juce::String& trackId);
/// The track's stems with their files; nothing when the track has none.
std::optional<std::vector<StemFile>> files (const juce::String& trackId);
/// Rebuilds the audio-path-to-track map from the library (message thread).
void registerTracks (const Library& library);
/// The stems of the track whose audio file this is, through the map; nothing when unknown or unsplit.
std::optional<std::vector<StemFile>> filesForAudio (const juce::File& audioFile);
/// Copies the stem folder of each entry (track id, name) next to an exported mix; returns how many were copied.
int exportForMix (const std::vector<std::pair<juce::String, juce::String>>& entries, const juce::File& exportedFile);
/// Bytes of every file below "Stems", ".partial" folders included.
juce::int64 sizeOnDisk();
}
}
