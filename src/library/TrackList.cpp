/*
 * Keeps the list of tracks and its index from identifier to position in step. A change alters the
 * items first and then the index: an append adds one entry, while changes that shift positions
 * rebuild the index from the whole list. Identifiers that can be read into bits go to a compact
 * table, other texts to a hash map, and look-ups choose between the two in the same way.
 */
#include "library/TrackList.h"
#include <algorithm>

namespace ombrex
{
size_t TrackList::positionOf (const juce::String& id) const noexcept
{
    if (const auto bits = identifierBits (id))
        return positionOf (*bits);
    // Spares hashing the text in the usual case of an empty map.
    if (others.empty())
        return npos;
    const auto it = others.find (id);
    return it != others.end() ? it->second : npos;
}

void TrackList::index (size_t position)
{
    // Both keep the first of equal identifiers.
    jassert (position < IdentifierTable::unused);
    const auto& id = items[position].id;
    if (const auto bits = identifierBits (id))
        positions.add (*bits, (uint32_t) position);
    else
        others.emplace (id, (uint32_t) position);
}

void TrackList::reindex()
{
    positions.reset (items.size());
    others.clear();
    for (size_t i = 0; i < items.size(); ++i)
        index (i);
}

void TrackList::append (Track track)
{
    items.push_back (std::move (track));
    index (items.size() - 1);
}

void TrackList::insert (size_t position, Track track)
{
    jassert (position <= items.size());
    if (position >= items.size())
        return append (std::move (track));
    items.insert (items.begin() + (std::ptrdiff_t) position, std::move (track));
    reindex();
}

void TrackList::erase (size_t from, size_t to)
{
    to = std::min (to, items.size());
    if (from >= to)
        return;
    items.erase (items.begin() + (std::ptrdiff_t) from, items.begin() + (std::ptrdiff_t) to);
    reindex();
}

void TrackList::move (size_t from, size_t to)
{
    jassert (from < items.size() && to < items.size());
    if (from == to || from >= items.size() || to >= items.size())
        return;
    const auto first = items.begin();
    // Moving 0 to 2 in A B C D gives B C A D; the other branch, moving 3 to 1, gives A D B C. So
    // the track ends up exactly at index `to`.
    if (from < to)
        std::rotate (first + (std::ptrdiff_t) from, first + (std::ptrdiff_t) from + 1, first + (std::ptrdiff_t) to + 1);
    else
        std::rotate (first + (std::ptrdiff_t) to, first + (std::ptrdiff_t) from, first + (std::ptrdiff_t) from + 1);
    reindex();
}

void TrackList::replace (size_t position, Track track)
{
    auto& slot = items[position];
    // Compared before the move below overwrites the old identifier. With the same one, positions
    // still hold and no rebuild is needed.
    const bool sameId = slot.id == track.id;
    slot = std::move (track);
    if (! sameId)
        reindex(); // an earlier or later twin of either identifier may now be the first
}

void TrackList::assign (std::vector<Track> tracks)
{
    items = std::move (tracks);
    reindex();
}
}
