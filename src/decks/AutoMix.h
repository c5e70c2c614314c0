#pragma once
#include "decks/DecksModel.h"

namespace ombrex
{
class Library;
}

namespace live
{
/** Playing a stored mix across both decks: starting and stopping it, loading its
    entries at the mix tempo, the 16 ms step that follows tempo and stem gains, arms
    the incoming deck on the beat and hands the lead over, and a user's load while it
    plays. The run itself sits in the model, where the other areas see that a mix
    plays. Message thread. */
class AutoMix
{
public:
    AutoMix (DecksModel& model, Loader& loader, Mixer& mixer, Tempo& tempo);
    ~AutoMix();

    AutoMix (const AutoMix&) = delete;
    AutoMix& operator= (const AutoMix&) = delete;

    /// Engaged while a stored mix plays across the decks.
    const std::optional<AutoMixRun>& run() const noexcept { return model.autoMix(); }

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

    void pickUpMixEdits();
    void userLoadDuringMix (const juce::String& trackId, int deck);
};
}
