#pragma once
#include "core/JuceBase.h"
#include "library/Track.h"

namespace ombrex
{
/** A saved rule-based filter over the library, kept in "library.smartCrates". A plain
    value; the rules that are set must all pass. */
struct SmartCrate
{
    juce::String id;
    juce::String name;
    double bpmMin = 0;  ///< 0 or less: no lower bound
    double bpmMax = 0;  ///< 0 or less: no upper bound
    juce::String key;   ///< Camelot text the track's key must fit; empty: no rule
    juce::String genre; ///< text the genre must contain; empty: no rule
    juce::String text;  ///< text one of title, artist, album, label, comment must contain
    int addedDays = 0;  ///< added at most this many days ago; 0 or less: no rule
    int stems = 0;      ///< 1 stems ready, 2 not ready, else no rule
    int vocals = 0;     ///< 1 with vocals, 2 instrumental, else no rule

    /// Whether the track passes every rule that is set, the age rule measured from now.
    /// Pure; allocates only to read the key rule.
    bool matches (const Track& track) const;
    /// The same, with the age rule measured from the given time.
    bool matches (const Track& track, juce::Time now) const;

    /// Reads one crate from a JSON object; missing members give empty or zero fields.
    static SmartCrate fromVar (const juce::var& v);
    /// The JSON object with the ten members in their stored order.
    juce::var toVar() const;
};

/** The smart-crate dialog's fields as the user sees them: texts and the positions of
    the two choices. A plain value, so the dialog's reading and writing can be checked
    without a window. */
struct SmartCrateForm
{
    juce::String name, bpmMin, bpmMax, key, genre, text, days;
    int stems = 0;  ///< 0 any, 1 split, 2 not split
    int vocals = 0; ///< 0 any, 1 with vocals, 2 instrumental

    /// What the dialog shows for a crate ("Warm-up" for an empty name, empty texts for unset rules).
    static SmartCrateForm of (const SmartCrate& crate);
    /// The crate's rules and name as the dialog's Save reads them; the id is left as it is.
    SmartCrate applyTo (SmartCrate crate) const;
};
}
