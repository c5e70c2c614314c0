#pragma once
#include "browse/TrackBrowse.h"
#include "library/Library.h"
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace ombrex::Browse
{
/** Every library track in one of the track list's sort orders (the order of sort()),
    each with its search text, kept across library changes: a change that named its
    tracks moves just those rows, any other change sorts the rows again. Texts are
    compared through byte keys made once per text, in the order of the framework's
    natural comparison ignoring case, so a sort compares bytes, not characters one by
    one; the keys and search texts of tracks whose texts did not change are kept
    through every sort and rebuild. Message thread. */
class SortedTracks
{
public:
    /** A track's texts as the order and the search read them. */
    struct Texts
    {
        // Copies of the track's texts, which also keep their buffers: a track whose
        // text still shares the buffer has the same text.
        juce::String id, title, artist, genre;
        juce::String folded; ///< Search::foldedFields
        std::string titleKey, artistKey, genreKey;
        std::uint8_t parts = 0; ///< which of the artist and genre keys are made

        bool isFor (const Track& t) const noexcept;
    };

    /** One track in order, with what the order compares copied out of it. */
    struct Row
    {
        const Track* track = nullptr;
        const Texts* texts = nullptr;
        double value = 0;                ///< a number sort's value
        std::uint64_t prefix[2] {};      ///< a text sort's key's first sixteen bytes
        std::uint64_t titlePrefix[2] {}; ///< the title key's first sixteen bytes
        bool noGenre = false;            ///< a genre sort puts empty genres last (first descending)

        const juce::String& searchText() const noexcept { return texts->folded; }
    };

    /// Brings the rows up to date with the library and the order. Changes the library
    /// announced since the last call that named their tracks move just those rows;
    /// after any other change, or after forget(), the rows are sorted again.
    void update (const Library& library, const SortOrder& order);
    /// The next update sorts all rows again (a change no announcement explains).
    void forget() noexcept { whole = true; }

    /// Every track of the library at the last update, in order.
    const std::vector<Row>& rows() const noexcept { return sorted; }

    /// How many tracks had their texts made (tests, benchmarks).
    int textsMade() const noexcept { return made; }
    /// How many times every row was sorted again (tests, benchmarks).
    int sorts() const noexcept { return sortCount; }

    /// A byte string whose plain order is the natural comparison's ignoring case
    /// (String::compareNatural): leading white space ignored, each run of white space
    /// one mark below every other character, punctuation below digits and digits below
    /// letters, runs of digits by value (a run with a leading zero below the others,
    /// and such runs digit by digit), letters by their upper case.
    static std::string naturalKey (const juce::String& text);

private:
    std::unordered_map<const void*, Texts> texts;
    std::vector<Row> sorted, scratch;
    SortOrder shownOrder;
    bool whole = true;
    uint64_t changesSeen = 0;
    const Track* first = nullptr;
    size_t count = 0;
    int made = 0;
    int sortCount = 0;

    Texts& textsFor (const Track& t, Sort key);
    Row rowFor (const Track& t, const Texts& e) const;
    /// Makes the row's key of the order shown (its track's texts hold the key's part).
    void setKey (Row& r) const;
    /// Whether a goes before b; equal rows keep library order.
    bool less (const Row& a, const Row& b) const noexcept;
    /// Sorts every row again: from the library, or (rowsCurrent) the rows as they are
    /// with their keys made again for a new order.
    void sortAll (const Library& library, bool rowsCurrent);
    template <typename Primary>
    void sortRows (Primary primary);
    /// Moves the rows of the named tracks; false when only a sort can tell.
    bool moveNamed (const Library& library, const juce::StringArray& ids);
};
}
