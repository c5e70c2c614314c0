#pragma once
#include "analysis/MusicalKey.h"
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrex
{
/** One track as the next-track ranking sees it. */
struct SuggestCandidate
{
    std::string id;              ///< library identifier, UTF-8
    std::optional<double> tempo; ///< BPM
    std::optional<MusicalKey> key;
    double energy = 0.5;                 ///< 0..1
    std::optional<double> vocalPresence; ///< 0..1; empty while not measured
};

/** What the ranking keeps besides tempo and key. */
struct SuggestOptions
{
    int vocals = 0; ///< 0 any track, 1 only tracks with vocals, 2 only instrumentals
};

/** Ranks library tracks by how well they follow a playing track: tempo within 6 %
    (also at half or double tempo), a key that mixes harmonically, similar energy,
    optionally vocals or instrumentals only. Pure functions; any thread. */
namespace Suggest
{
/// The candidates that fit the reference, best first, with their scores (at most 1).
std::vector<std::pair<std::string, double>> rank (const SuggestCandidate& reference,
                                                  const std::vector<SuggestCandidate>& candidates, const SuggestOptions& options);

/// Position of a key on the Camelot wheel, 0..11 (relative major and minor share one).
int wheelPosition (const MusicalKey& key) noexcept;

/** One deck as the choice of the reference sees it. */
struct DeckHearing
{
    bool loaded = false; ///< holds a track the library has
    bool playing = false;
    double volume = 0.0; ///< channel fader 0..1
};

/// The deck the audience hears most (0 A, 1 B), or -1 when neither holds a track:
/// constant-power crossfader gain times (playing ? 1 : 0.01) times the channel volume;
/// deck A wins ties.
int referenceDeck (double crossfader, const DeckHearing& a, const DeckHearing& b) noexcept;
}
}
