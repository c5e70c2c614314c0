#pragma once
#include "core/JuceBase.h"
#include "analysis/BeatGrid.h"
#include "analysis/MusicalKey.h"
#include "core/StemKind.h"
#include <array>
#include <optional>
#include <vector>

namespace ombrex
{
/** Where a track is in its analysis. Only done and failed are stored as such. */
enum class AnalysisState
{
    pending = 0,
    analysing = 1,
    done = 2,
    failed = 3
};

struct TrackTags;

/** How tags read from a file meet a track's own texts. */
enum class TagMerge
{
    /// After an analysis: the file's title, its artist over an empty or "Unknown artist"
    /// one, and the other tags only where the track has nothing, so what the user typed stays.
    fillGaps,
    /// The user asked to read the file's tags again: every tag the file has wins.
    replace
};

/** One library entry: a plain value record kept by the library, stored in
    library.json and filled in by the analysis and the stem service. */
struct Track
{
    static constexpr int numHotCues = 8;

    juce::String id; ///< upper-case dashed UUID
    juce::String title;
    juce::String artist;       ///< "Unknown artist" when the file name gave none
    juce::String path;         ///< absolute path of the audio file
    double duration = 0.0;     ///< seconds
    std::optional<double> bpm; ///< tempo of the grid in use; unset without tempo
    double firstBeat = 0.0;
    std::optional<double> detectedFirstBeat;
    std::vector<BeatGrid::Anchor> gridAnchors;
    std::vector<BeatGrid::Anchor> detectedAnchors;
    bool importedGrid = false; ///< the grid came from another program; analysis keeps it
    bool importedKey = false;  ///< the key came from another program; analysis keeps it
    std::optional<double> vocalPresence;
    std::array<std::optional<double>, numHotCues> hotCueLoops {}; ///< loop length in beats per slot
    std::optional<double> cuePoint;
    juce::String keyText; ///< Camelot text; stored under "key"
    int rating = 0;       ///< 0..5
    double energy = 0.5;  ///< 0..1
    AnalysisState analysis = AnalysisState::pending;
    StemStatus stemStatus = StemStatus::notSplit;
    double splitProgress = 0.0; ///< not stored
    int stemCount = 0;          ///< not stored
    juce::Time addedAt;
    juce::String album;
    juce::String albumArtist;
    juce::String label;
    juce::String isrc;
    juce::String genre;
    juce::String composer;
    juce::String comment;
    int year = 0;
    juce::String license;
    juce::String sourceURL;
    juce::String storeId;
    std::array<std::optional<double>, numHotCues> hotCues {}; ///< positions in seconds
    std::array<juce::String, numHotCues> hotCueNames;

    /// The key parsed from keyText; empty when the text is empty or malformed.
    std::optional<MusicalKey> key() const;
    /// The grid in use (tempo, first beat, grid anchors); empty without tempo.
    std::optional<BeatGrid> grid() const;
    /// The tempo with one decimal ("127.5"), or an em dash without tempo.
    juce::String bpmText() const;
    /// The duration as minutes and two-digit seconds ("3:07", "62:05").
    juce::String durationText() const;
    /// Artist and album joined by " · ", each only when not empty.
    juce::String subtitle() const;
    /// Takes a file's tags into the title, artist, album, album artist, label, ISRC,
    /// genre, composer, comment and year; a tag the file lacks (empty, year 0) changes nothing.
    void takeTags (const TrackTags& tags, TagMerge merge);
};
}
