#pragma once
#include "library/Track.h"
#include "analysis/BeatGrid.h"
#include <optional>
#include <utility>
#include <vector>

namespace ombrex
{
/** What the user typed into a track's information, for Library::setDetails: each text
    given replaces the track's own, the year and the tempo when given. A plain record. */
struct TypedDetails
{
    /// The typed texts, each with the track field it goes into. Only the texts a user types
    /// are taken (title, artist, album, album artist, label, ISRC, genre, composer, comment,
    /// licence); a text for any other field is left out.
    std::vector<std::pair<juce::String Track::*, juce::String>> texts;
    std::optional<int> year;
    /// A typed tempo: above 0 it is the track's tempo, anything else leaves it without one.
    std::optional<double> tempo;
};

/** What another program's collection knows about a track, for Library::takeCollection. */
struct CollectionTrack
{
    /** A hot cue (number 0 to Track::numHotCues - 1), a memory cue (any other number), or a
        loop (end set). */
    struct Cue
    {
        int number = -1;
        double start = 0.0;
        std::optional<double> end;
        juce::String name;
    };

    std::optional<BeatGrid> grid; ///< only with a positive tempo
    juce::String key;             ///< Camelot text
    juce::String genre, album, comment;
    std::vector<Cue> cues;
};

/** What a catalogue or the store says about a track the user fetched from it, for
    Library::takeFetched. */
struct FetchedTrack
{
    juce::String title, artist, album, genre, isrc, licence, sourceURL, storeId;
    int year = 0;
    bool fromStore = false; ///< bought from the store: its genre and ISRC win over the file's
};

/** A track made from a stretch of another's file (a bounce of a mix edit), for
    Library::takeFromBounce: where the stretch lies in the source's file, its own texts,
    and the stems that came with it. */
struct BounceCut
{
    juce::String title, comment;
    double offset = 0.0;      ///< seconds into the source's file where the new file starts
    double length = 0.0;      ///< the new file's length in seconds
    std::optional<int> stems; ///< how many stem files came with it, when its stems were moved in
};
}
