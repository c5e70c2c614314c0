#pragma once
#include "library/Library.h"
#include "library/SmartCrate.h"
#include <string>
#include <unordered_map>

/** Works out the rows of the track table: the tracks of a smart crate (or of the whole
    library) that match a search text, in a column's order. Keeps, per track, the
    lower-cased texts and sort keys it made, and makes them again only for tracks whose
    texts changed, so that a keystroke or a click on a header costs a pass over the
    library and one sort. Message thread. */
class TrackRows
{
public:
    /// Column ids of the track table.
    enum Column
    {
        title = 1,
        overview,
        bpm,
        key,
        time,
        stems,
        energy,
        label,
        genre,
        year,
        added
    };

    /// The ids in display order. The search text passes a track when its title, artist,
    /// album, label or genre contains it ignoring case, or its ISRC or its key text
    /// equals it upper-cased. Equal tracks keep library order in both directions.
    juce::StringArray build (const ombrex::Library& library, const ombrex::SmartCrate* crate, const juce::String& search,
                             int column, bool ascending);

    /// A byte string whose plain order is the natural order of texts ignoring case:
    /// runs of digits compare by value ("Track 2" before "Track 10").
    static std::string naturalKey (const juce::String& text);
    /// The key's sort text: its number padded to two digits and its letter ("8A" gives
    /// "08A"); empty without a number of 1 or more.
    static juce::String keySortText (const juce::String& keyText);

    /// How many tracks had their texts and keys made since this object was built (tests, benchmarks).
    int textsMade() const noexcept { return made; }

private:
    struct Texts
    {
        // Copies of the track's texts, which also keep their buffers: a track whose
        // text still shares the buffer has the same text.
        juce::String id, title, artist, album, label, genre, keyText;
        std::string searchable; ///< the five searched texts, lower case, joined by NULs
        std::string titleKey, keyKey, labelKey, genreKey;

        bool isFor (const ombrex::Track& t) const noexcept;
    };

    std::unordered_map<const void*, Texts> texts;
    int made = 0;

    const Texts& textsFor (const ombrex::Track& t);
};
