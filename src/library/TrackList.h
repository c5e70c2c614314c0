#pragma once
#include "library/Identifiers.h"
#include "library/Track.h"
#include <unordered_map>
#include <vector>

namespace ombrex
{
class Library;

/** The library's tracks in their order, with an index from identifier to position.
    Anyone reads it like a const std::vector<Track>; only the Library changes it, and
    every change keeps the index in step, so a look-up takes the index's word without
    reading the track. Of equal identifiers the first in the list is found. */
class TrackList
{
public:
    using value_type = Track;
    using size_type = size_t;
    using const_iterator = std::vector<Track>::const_iterator;
    using iterator = const_iterator;

    size_t size() const noexcept { return items.size(); }
    bool empty() const noexcept { return items.empty(); }
    const Track& operator[] (size_t i) const noexcept { return items[i]; }
    const Track& at (size_t i) const { return items.at (i); }
    const Track& front() const noexcept { return items.front(); }
    const Track& back() const noexcept { return items.back(); }
    const Track* data() const noexcept { return items.data(); }
    const_iterator begin() const noexcept { return items.begin(); }
    const_iterator end() const noexcept { return items.end(); }
    operator const std::vector<Track>&() const noexcept { return items; }

    static constexpr size_t npos = ~(size_t) 0;
    /// Where the first track with the identifier is, or npos.
    size_t positionOf (const juce::String& id) const noexcept;
    /// The same for an identifier in the program's form already read into its bits.
    size_t positionOf (const IdentifierBits& id) const noexcept
    {
        const auto position = positions.find (id);
        return position != IdentifierTable::unused ? position : npos;
    }

private:
    friend class Library;

    std::vector<Track> items;
    IdentifierTable positions;                         // identifiers in the program's form
    std::unordered_map<juce::String, uint32_t> others; // any other text (only before load, or in tests)

    Track& mutableAt (size_t i) noexcept { return items[i]; }
    void append (Track track);
    void insert (size_t position, Track track);
    void erase (size_t from, size_t to);
    void move (size_t from, size_t to);
    void replace (size_t position, Track track);
    void assign (std::vector<Track> tracks);
    /// After a change that moved tracks: indexes the whole list again.
    void reindex();
    void index (size_t position);
};
}
