#pragma once
#include "mix/Mix.h"
#include <optional>
#include <vector>

namespace ombrex
{
/** A mix laid out on one grid of bars (four beats each): for any bar it answers the
    master tempo, the time in seconds and back, each track's playback rate, each
    stem's gain and each effect parameter's value. Built once and never changed;
    every edit builds a new one. Queries are read-only and keep no caches, so one
    timeline may be read from several threads; render threads take their own copy. */
class MixTimeline
{
public:
    /** One mix entry joined with its track's timing: the constructor's input. */
    struct Entry
    {
        juce::String entryId;
        double duration = 0.0;                    ///< seconds of audio in the file
        std::optional<double> bpm;                ///< the track's tempo; empty without one
        double firstBeat = 0.0;                   ///< seconds from the file start
        std::optional<TransitionSpec> transition; ///< into the next entry
        int offsetBars = 0;
        std::map<StemKind, double> stemGains;
        std::map<StemKind, StemAutomation> stemAutomation;
        std::map<AutoParam, StemAutomation> automation;
        std::optional<double> cueIn;  ///< track bars
        std::optional<double> cueOut; ///< track bars
        bool joined = false;
    };

    /** One laid-out entry. Cue bars of -1e9 and 1e9 stand for no cue. */
    struct Item
    {
        juce::String entryId;
        double startBar = 0.0;                     ///< mix bar of the file's first sample
        double lengthBars = 0.0;                   ///< the whole file in bars at the track's tempo
        double gridBar = 0.0;                      ///< mix bar of the track's first beat
        int lane = 0;                              ///< 0 or 1, alternating
        double bpm = 0.0;                          ///< the track's tempo, or the master tempo without one
        double firstBeat = 0.0;                    ///< seconds, within the file; 0 without a tempo
        std::optional<TempoMatcher::Result> match; ///< against the master tempo; empty without a tempo
        std::map<StemKind, double> stemGains;
        std::map<StemKind, StemAutomation> stemAutomation;
        std::map<AutoParam, StemAutomation> automation;
        double cueInBar = -1.0e9;
        double cueOutBar = 1.0e9;
        bool seamIn = false;  ///< joined to the item before (a split)
        bool seamOut = false; ///< the next item is joined to this one
    };

    /** The overlap between item k and item k + 1. */
    struct TransitionRegion
    {
        juce::String fromId;
        juce::String toId;
        double startBar = 0.0; ///< also where the incoming cue-in (or first beat) sits
        int bars = 0;          ///< 0 at a split seam
        TransitionSpec spec;
    };

    /// A mix tempo that is not a positive finite number is replaced by this one.
    static constexpr double defaultMasterBPM = 124.0;

    MixTimeline (const std::vector<Entry>& entries, double masterTempo, bool follow);

    /// The latest audible end over all items; 0 without items.
    double totalBars() const noexcept;
    /// The master tempo at a mix bar.
    double tempo (double bar) const noexcept;
    /// Mix time in seconds of a mix bar.
    double seconds (double bar) const noexcept;
    /// The mix bar at a time in seconds; the inverse of seconds().
    double bar (double secondsValue) const noexcept;
    /// Playback rate of an item's audio at a bar (index within items).
    double rate (int item, double bar) const noexcept;
    /// Gain 0..1 of a stem of an item at a bar (index within items).
    double gain (int item, StemKind stem, double bar) const noexcept;
    /// Value of an effect parameter of an item at a bar (index within items).
    double param (int item, AutoParam p, double bar) const noexcept;
    /// Start time in seconds of every item: 0, then each region's start.
    std::vector<double> cueTimes() const;

    /// The master tempo before any ramp (the mix's, or the default for a bad one).
    double masterBPM() const noexcept { return master; }
    /// Whether the master tempo follows the tracks through the transitions.
    bool followTempo() const noexcept { return following; }
    /// The laid-out entries, in mix order.
    const std::vector<Item>& items() const noexcept { return laidOut; }
    /// The overlap between each item and the next.
    const std::vector<TransitionRegion>& transitions() const noexcept { return regions; }
    /// Seconds at every sixteenth of a bar from firstBar().
    const std::vector<double>& secondsTable() const noexcept { return table; }
    /// The earliest mix bar any item sounds at (0 or less).
    double firstBar() const noexcept { return lowestBar; }

private:
    double master = defaultMasterBPM;
    bool following = false;
    std::vector<Item> laidOut;
    std::vector<TransitionRegion> regions;
    std::vector<double> table;
    double lowestBar = 0.0;

    double regionTempo (size_t region, double bar) const noexcept;
    void integrateSeconds (size_t steps);
};
}
