#pragma once
#include "library/Library.h"
#include "library/SmartCrate.h"
#include <optional>
#include <string>
#include <unordered_map>

/** Works out the rows of the track table: the tracks of a smart crate (or of the whole
    library) that match a search text, in a column's order. Keeps, per track, the
    lower-cased texts and sort keys it made, and makes them again only for tracks whose
    texts changed, so that a keystroke or a click on a header costs a pass over the
    library and one sort; a change to a few tracks moves just their rows. Message thread. */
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

    /// Brings rows, the result of the last build with the same crate, search and sort, up
    /// to date after changes that touched only the tracks with these ids (edited, added or
    /// removed): each leaves its row and, when it still passes, goes back in at its place.
    /// Gives the range of rows whose track may differ from before (empty when none), or
    /// nothing, leaving rows alone, when only a build can tell (another crate, search or
    /// sort, or so many changes that a build is quicker).
    std::optional<juce::Range<int>> update (const ombrex::Library& library, const ombrex::SmartCrate* crate,
                                            const juce::String& search, int column, bool ascending,
                                            const juce::StringArray& changedIds, juce::StringArray& rows);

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
        /// Which of the five above are made: each only once a search or a sort needs it,
        /// so the first rows of a large library sorted by a number make none.
        std::uint8_t parts = 0;

        bool isFor (const ombrex::Track& t) const noexcept;
    };
    enum Part : std::uint8_t
    {
        searchablePart = 1,
        titleKeyPart = 2,
        keyKeyPart = 4,
        labelKeyPart = 8,
        genreKeyPart = 16
    };
    /// The parts of a track's texts a filter and a column's order read.
    static std::uint8_t partsFor (int column, bool searching) noexcept;

    /// What the sort compares, copied out of the track so that a sort runs over one array
    /// instead of reaching into tracks and texts scattered over the heap: a number, or a
    /// text key's first sixteen bytes (its whole text only on a tie).
    struct SortKey
    {
        const Texts* texts = nullptr;
        std::uint64_t prefix = 0, prefix2 = 0;
        double value = 0;
        bool empty = false;
    };

    /// What the last build was asked for, and its rows' keys in row order.
    struct Built
    {
        const ombrex::SmartCrate* crate = nullptr;
        juce::String search;
        int column = 0;
        bool ascending = true;
        std::vector<SortKey> keys;
    };

    std::unordered_map<const void*, Texts> texts;
    std::optional<Built> built;
    int made = 0;

    /// The track's texts with at least these parts made.
    const Texts& textsFor (const ombrex::Track& t, std::uint8_t parts);
    /// Which tracks a crate and a search text let through.
    struct Filter
    {
        Filter (const ombrex::SmartCrate* crate, const juce::String& search);
        bool crateTakes (const ombrex::Track& t) const;
        bool searchFinds (const ombrex::Track& t, const Texts& e) const;

        const ombrex::SmartCrate* crate;
        bool searching;
        juce::String upper;
        std::string needle;
        juce::Time now;
    };
    /// e holds the column's key part; null for a column that sorts by a number.
    static SortKey keyFor (const ombrex::Track& t, const Texts* e, int column);
    /// Sign of a against b in ascending order; 0 when equal.
    static int compare (const SortKey& a, const SortKey& b, int column);
};
