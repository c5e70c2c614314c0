#pragma once
#include "decks/DecksModel.h"
#include "mix/MixTimeline.h"
#include <map>
#include <memory>
#include <vector>

namespace ombrex
{
class Library;
}

namespace live
{
/** A deck's cue marks of an auto-mix entry, in bars. */
struct CueMarks
{
    std::optional<double> cueIn, cueOut;
    bool joined = false;
};

/** A stored mix being played across both decks: copies of its entries (so edits
    and deletion of the stored mix do not disturb it, apart from the stem levels
    and lanes it picks up), the timeline laid out from them and where it is. */
struct AutoMixRun
{
    juce::String mixId;
    double masterBPM = 124.0;
    bool followTempo = false;
    std::vector<juce::String> trackIds;
    std::vector<ombrex::TransitionSpec> transitions; ///< out of entry j, j < n - 1
    std::vector<int> offsetBars;
    std::vector<std::map<ombrex::StemKind, double>> stemGains;
    std::vector<std::map<ombrex::StemKind, ombrex::StemAutomation>> stemAutomation;
    std::vector<CueMarks> cueMarks;
    /// Shared, never changed once built: the step reads it through its own handle.
    std::shared_ptr<const ombrex::MixTimeline> timeline;
    int currentEntry = 0;
    int deck = 0; ///< the leading deck
    bool transitionStarted = false;
    int pendingEntry = 0, pendingDeck = 0;
    double pendingAtBar = 0.0;
    bool pendingPrepare = false;
};

/** The stem gains a running mix gives a deck, as the deck's pads show them. Only AutoMix
    changes it. */
struct MixGains
{
    std::array<double, DecksModel::maxStems> mixGains { 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 };
    bool mixGainsShown = false; ///< some stem is below full
};

/** Playing a stored mix across both decks: starting and stopping it, loading its
    entries at the mix tempo, the 16 ms step that follows tempo and stem gains, arms
    the incoming deck on the beat and hands the lead over, and a user's load while it
    plays. The owner of the run and of the stem gains it shows; the model only tells
    the other areas that a mix plays. Message thread. */
class AutoMix
{
public:
    AutoMix (DecksModel& model, Loader& loader, Mixer& mixer, Tempo& tempo);
    ~AutoMix();

    AutoMix (const AutoMix&) = delete;
    AutoMix& operator= (const AutoMix&) = delete;

    /// Engaged while a stored mix plays across the decks.
    const std::optional<AutoMixRun>& run() const noexcept { return running; }
    /// The stem gains the mix gives a deck (deck & 1).
    const MixGains& gains (int deck) const noexcept { return shown[(size_t) (deck & 1)]; }

    void startAutoMix (const juce::String& mixId, int startIndex);
    void stopAutoMix();
    static ombrex::MixTimeline buildTimeline (const AutoMixRun& run, const ombrex::Library& library);
    /// Loads an entry of the running mix onto a deck at the mix tempo.
    void prepare (int entry, int deck);
    /// Applies the timeline's stem gains of an entry at a bar to a deck.
    void setGains (int deck, int entry, double bar, const ombrex::MixTimeline& timeline);
    /// One line about a deck for the scripted demonstration's log.
    juce::String autoMixDescription (int deck) const;
    /// The timer's step after the tick while a stored mix plays: tempo, stem gains,
    /// the armed start of the incoming deck and the hand-over.
    void autoMixStep();

private:
    DecksModel& model;
    Loader& loader;
    Mixer& mixer;
    Tempo& tempo;
    std::optional<AutoMixRun> running;
    std::array<MixGains, DecksModel::numDecks> shown;

    void hideGains (int deck) noexcept;
    void pickUpMixEdits();
    void userLoadDuringMix (const juce::String& trackId, int deck);
};
}
