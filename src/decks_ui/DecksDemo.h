#pragma once
#include "analysis/BeatGrid.h"
#include "audio/DeckClock.h"
#include "mix/Mix.h"
#include "mix/MixTimeline.h"
#include "library/Library.h"
#include <optional>
#include <vector>

/** The calculations behind the live decks' demonstration hooks, apart from the
    screen so they can be checked on their own. Plain functions, message thread
    (they read the library or change a mix value). */
namespace DecksDemo
{
/// The library's tracks, in library order, whose analysis is done and that have a tempo.
juce::StringArray candidates (const ombrex::Library& library);
/// The first candidate whose title contains the text, ignoring case; empty when none does.
juce::String firstWithTitle (const ombrex::Library& library, const juce::StringArray& candidates, const juce::String& text);

/// The pad slot of a stem on a deck: its position among the deck's loaded stems (-1
/// when absent); without loaded stems the kind itself for the four basic stems, else -1.
int mutePadSlot (ombrex::StemKind stem, const std::vector<ombrex::StemKind>& loaded, bool stemsLoaded);

/// Where a position sits in its bar (0..1) on the grid's tempo and first beat.
double barPhase (const ombrex::BeatGrid& grid, double position);

/** One deck's grid and published clock, for the phase between two playing decks. */
struct PhaseInput
{
    ombrex::BeatGrid grid;
    DeckRenderClock clock;
};
/// How far deck A's beat is ahead of deck B's, in milliseconds of A's beat (-half a
/// beat .. +half a beat), both decks taken at the later of their two clock times.
double phaseOffsetMs (const PhaseInput& a, const PhaseInput& b, double sampleRate);

/// Where the deck playing timeline item `item` seeks so that `lead` seconds of real
/// time at `rate` remain before transition `transition`; never below 0.
double skipTarget (const ombrex::MixTimeline& timeline, int item, int transition, double lead, double rate);

/// Every transition becomes a fresh one of the preset named by its raw word (the
/// entry's tempo mode kept) when the word names one, then, when bars > 0, that many
/// bars long; follow sets the follow-tempo flag.
void reshapeTransitions (ombrex::Mix& mix, const juce::String& presetRaw, int bars, bool follow);

/// The first entry's vocals lane becomes one dot at bar 0 with gain 0 (the other
/// lanes keep their dots; lanes without dots are dropped). False without entries.
bool silenceFirstVocals (ombrex::Mix& mix);
}
