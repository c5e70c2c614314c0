#pragma once
#include "core/JuceBase.h"
#include "core/Liveness.h"
#include "studio/StudioChanges.h"
#include "studio/StudioHost.h"
#include <memory>
#include <set>

/** What every part of the sampler studio shares: the host's services (the live engine,
    the folders, the settings, the clock, the message boxes), the unsaved flag with the
    studio's change message, first-use reports, and the liveness that background results
    are posted through. Message thread. */
class StudioContext
{
public:
    /// The studio's listeners hear every change message through `changes`.
    StudioContext (StudioHost host, StudioChanges& changes);

    const StudioHost& host() const noexcept { return services; }
    /// The live engine, or null (the engines then run only offline).
    DeckEngine* engine() const noexcept { return services.engine; }

    /// "Sampler" and "Groove" in the data folder; not created here.
    juce::File padsFolder() const;
    juce::File grooveFolder() const;
    juce::File samplesFolder() const { return padsFolder().getChildFile ("Samples"); }

    /// The host's millisecond counter (the undo merging and the autosave read it).
    uint32_t now() const;
    /// The host's settings, or values kept in memory for this run without them.
    juce::PropertiesFile& settings() const;
    /// The live engine's sample clock; 0 without one.
    long long engineTime() const;
    /// Waits until the live engine's callback has run past this moment (when it runs).
    void waitForAudio() const;

    /// The kit or groove changed: sets the unsaved flag and sends the change message.
    void markChanged();
    /// Tells the studio's listeners that something they show changed.
    void sendChangeMessage();
    /// The kit or groove changed since it was last saved (also while a failed save waits
    /// for its retry).
    bool changed() const noexcept { return unsaved; }
    void setChanged (bool on) noexcept { unsaved = on; }

    /// A box for the user; failures and guidance are also written to the log.
    void show (const ombrex::Notice& notice) const;
    /// A failure for the user ("Something went wrong").
    void showError (const juce::String& message) const { show (ombrex::Notice::failure (message)); }
    /// What to do before an action can go ahead, under a short title naming the situation.
    void showGuidance (const juce::String& title, const juce::String& message) const
    {
        show (ombrex::Notice::guidance (title, message));
    }
    /// A result for the user: a one-word title and a text.
    void showInfo (const juce::String& title, const juce::String& message) const
    {
        show (ombrex::Notice::success (title, message));
    }
    /// Reports a sampler feature's first use in this run ("pads_lab").
    void labUsed (const juce::String& feature);

    /// The record of a take placed in the groove (written before its files): it goes once a
    /// groove.json that holds the take has been written.
    void takePlaced (const juce::File& journal);
    /// Hands the records of the takes placed so far to a save of the groove as it is now.
    juce::Array<juce::File> journalsForSave();
    /// A save that failed gives its records back, for the next one.
    void journalsNotSaved (const juce::Array<juce::File>& journals);

    /// Background results are posted through it; the studio revokes it before its parts go.
    const ombrex::Liveness& liveness() const noexcept { return alive; }
    void revoke() noexcept { alive.revoke(); }

private:
    StudioHost services;
    StudioChanges& changes;
    bool unsaved = false;
    std::set<juce::String> reportedLabFeatures;
    juce::Array<juce::File> placedJournals;
    mutable std::unique_ptr<juce::PropertiesFile> ownSettings;
    ombrex::Liveness alive;
};
