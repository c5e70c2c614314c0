#include "browse/SortedTracks.h"
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <unordered_set>

namespace ombrex::Browse
{
namespace
{
const void* bufferOf (const juce::String& s) noexcept
{
    return s.getCharPointer().getAddress();
}

/// A key's bytes from offset on, eight of them, zero-padded, as a number with the same order.
std::uint64_t prefixOf (const std::string& key, size_t offset) noexcept
{
    std::uint64_t p = 0;
    for (size_t i = offset; i < offset + 8; ++i)
        p = (p << 8) | (i < key.size() ? (unsigned char) key[i] : 0u);
    return p;
}

void setPrefix (std::uint64_t (&prefix)[2], const std::string& key) noexcept
{
    prefix[0] = prefixOf (key, 0);
    prefix[1] = prefixOf (key, 8);
}

int compareKeys (const std::uint64_t (&prefixA)[2], const std::string& a, const std::uint64_t (&prefixB)[2],
                 const std::string& b) noexcept
{
    if (prefixA[0] != prefixB[0])
        return prefixA[0] < prefixB[0] ? -1 : 1;
    if (prefixA[1] != prefixB[1])
        return prefixA[1] < prefixB[1] ? -1 : 1;
    const int c = a.compare (b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compareTitles (const SortedTracks::Row& a, const SortedTracks::Row& b) noexcept
{
    return compareKeys (a.titlePrefix, a.texts->titleKey, b.titlePrefix, b.texts->titleKey);
}

int compareArtists (const SortedTracks::Row& a, const SortedTracks::Row& b) noexcept
{
    return compareKeys (a.prefix, a.texts->artistKey, b.prefix, b.texts->artistKey);
}

int compareGenres (const SortedTracks::Row& a, const SortedTracks::Row& b) noexcept
{
    if (a.noGenre != b.noGenre)
        return a.noGenre ? 1 : -1;
    return compareKeys (a.prefix, a.texts->genreKey, b.prefix, b.texts->genreKey);
}

int compareValues (const SortedTracks::Row& a, const SortedTracks::Row& b) noexcept
{
    return a.value < b.value ? -1 : (b.value < a.value ? 1 : 0);
}

/// The parts bit of a sort's own key (the title key is always made).
std::uint8_t partFor (Sort key) noexcept
{
    return key == Sort::artist ? 1 : key == Sort::genre ? 2 : 0;
}

/// A character with its code point, in as few bytes as keep the order: the mark for a
/// code point below 0x100 is the lowest of the three, then one byte, else the next mark
/// with two bytes, else the highest with three.
void appendCodePoint (std::string& key, char mark, juce::juce_wchar c)
{
    const auto u = (std::uint32_t) c;
    if (u < 0x100)
    {
        key += mark;
        key += (char) u;
        return;
    }
    if (u < 0x10000)
    {
        key += (char) (mark + 1);
        key += (char) (u >> 8);
        key += (char) (u & 0xff);
        return;
    }
    key += (char) (mark + 2);
    key += (char) ((u >> 16) & 0xff);
    key += (char) ((u >> 8) & 0xff);
    key += (char) (u & 0xff);
}
}

std::string SortedTracks::naturalKey (const juce::String& text)
{
    // Marks, each below the next: a run of white space, punctuation (with its code
    // point: three marks by its size), a run of digits with a leading zero, a shorter
    // and a longer run of other digits, an ASCII letter (its upper case byte itself), any
    // other letter or digit (with its code point: three marks by its size).
    constexpr char space = 0x01, punctuation = 0x02, zeroRun = 0x10, shortRun = 0x11, longRun = 0x12, otherLetter = 0x7b;
    std::string key;
    key.reserve ((size_t) text.getNumBytesAsUTF8() + 4);
    auto p = text.getCharPointer().findEndOfWhitespace();
    while (! p.isEmpty())
    {
        if (p.isWhitespace())
        {
            key += space;
            p = p.findEndOfWhitespace();
            continue;
        }
        if (p.isDigit())
        {
            auto end = p;
            size_t length = 0;
            while (end.isDigit())
            {
                ++end;
                ++length;
            }
            if (*p == '0')
            {
                // Compared digit by digit, a shorter run first: its end is below every digit.
                key += zeroRun;
                for (auto d = p; d != end; ++d)
                    key += (char) *d;
                key += '\0';
            }
            else
            {
                // Compared by length, then digit by digit: by value. Runs of more than
                // 65,535 digits compare as if they were that long.
                if (length < 0x100)
                {
                    key += shortRun;
                    key += (char) length;
                }
                else
                {
                    const auto shown = std::min<size_t> (length, 0xffff);
                    key += longRun;
                    key += (char) (shown >> 8);
                    key += (char) (shown & 0xff);
                }
                for (auto d = p; d != end; ++d)
                    key += (char) *d;
            }
            p = end;
            continue;
        }
        const auto c = juce::CharacterFunctions::toUpperCase (p.getAndAdvance());
        if (! juce::CharacterFunctions::isLetterOrDigit (c))
            appendCodePoint (key, punctuation, c);
        else if (c < 0x80)
            key += (char) c;
        else
            appendCodePoint (key, otherLetter, c);
    }
    return key;
}

bool SortedTracks::Texts::isFor (const Track& t) const noexcept
{
    return bufferOf (id) == bufferOf (t.id) && bufferOf (title) == bufferOf (t.title) && bufferOf (artist) == bufferOf (t.artist)
        && bufferOf (genre) == bufferOf (t.genre);
}

SortedTracks::Texts& SortedTracks::textsFor (const Track& t, Sort key)
{
    auto& e = texts[bufferOf (t.id)];
    if (e.id.isEmpty() || ! e.isFor (t))
    {
        e.id = t.id;
        e.title = t.title;
        e.artist = t.artist;
        e.genre = t.genre;
        e.folded = Search::foldedFields (t);
        e.titleKey = naturalKey (t.title);
        e.artistKey.clear();
        e.genreKey.clear();
        e.parts = 0;
        ++made;
    }
    const auto part = partFor (key);
    if ((e.parts & part) == 0)
    {
        if (key == Sort::artist)
            e.artistKey = naturalKey (t.artist);
        else if (key == Sort::genre)
            e.genreKey = naturalKey (t.genre);
        e.parts |= part;
    }
    return e;
}

SortedTracks::Row SortedTracks::rowFor (const Track& t, const Texts& e) const
{
    Row r;
    r.track = &t;
    r.texts = &e;
    setPrefix (r.titlePrefix, e.titleKey);
    setKey (r);
    return r;
}

void SortedTracks::setKey (Row& r) const
{
    const auto& e = *r.texts;
    switch (shownOrder.key)
    {
        case Sort::title:
            break;
        case Sort::artist:
            setPrefix (r.prefix, e.artistKey);
            break;
        case Sort::genre:
            setPrefix (r.prefix, e.genreKey);
            r.noGenre = r.track->genre.isEmpty();
            break;
        case Sort::bpm:
        case Sort::key:
        case Sort::time:
        case Sort::energy:
        case Sort::rating:
            r.value = sortValue (*r.track, shownOrder.key);
            break;
    }
}

bool SortedTracks::less (const Row& a, const Row& b) const noexcept
{
    int c = 0;
    switch (shownOrder.key)
    {
        case Sort::title:
            c = compareTitles (a, b);
            break;
        case Sort::artist:
            c = compareArtists (a, b);
            break;
        case Sort::genre:
            c = compareGenres (a, b);
            break;
        case Sort::bpm:
        case Sort::key:
        case Sort::time:
        case Sort::energy:
        case Sort::rating:
            c = compareValues (a, b);
            break;
    }
    if (c != 0)
        return shownOrder.ascending ? c < 0 : c > 0;
    c = compareTitles (a, b);
    if (c != 0)
        return c < 0;
    return a.track < b.track;
}

void SortedTracks::update (const Library& library, const SortOrder& order)
{
    const bool sameList = library.tracks().data() == first && library.tracks().size() == count;
    const bool sameChanges = library.changeCount() == changesSeen;
    const bool sameOrder = order.key == shownOrder.key && order.ascending == shownOrder.ascending;
    if (! whole && sameOrder && sameList && sameChanges)
        return;

    bool moved = false;
    if (! whole && sameOrder && ! sameChanges)
        if (const auto ids = library.tracksChangedSince (changesSeen))
            moved = moveNamed (library, *ids);
    shownOrder = order;
    if (! moved)
        sortAll (library, ! whole && sameList && sameChanges);
    whole = false;
    changesSeen = library.changeCount();
    first = library.tracks().data();
    count = library.tracks().size();
}

template <typename Primary>
void SortedTracks::sortRows (Primary primary)
{
    // Rows of one list compare their tracks' addresses last, which is library order.
    const bool ascending = shownOrder.ascending;
    std::sort (sorted.begin(), sorted.end(), [primary, ascending] (const Row& a, const Row& b) {
        int c = primary (a, b);
        if (c != 0)
            return ascending ? c < 0 : c > 0;
        c = compareTitles (a, b);
        if (c != 0)
            return c < 0;
        return a.track < b.track;
    });
}

void SortedTracks::sortAll (const Library& library, bool rowsCurrent)
{
    const auto& tracks = library.tracks();
    const auto part = partFor (shownOrder.key);
    if (rowsCurrent)
    {
        // Only the order changed: the rows keep their tracks and texts, and make the keys
        // of the new order (a text key the first time a track is sorted by it).
        for (auto& row : sorted)
        {
            if ((row.texts->parts & part) != part)
                row.texts = &textsFor (*row.track, shownOrder.key);
            setKey (row);
        }
    }
    else
    {
        // Texts of tracks that left the library go once they outnumber the rest.
        if (texts.size() > 2 * tracks.size() + 64)
        {
            std::unordered_map<const void*, Texts> kept;
            for (const auto& t : tracks)
                if (auto it = texts.find (bufferOf (t.id)); it != texts.end())
                    kept.emplace (it->first, std::move (it->second));
            texts = std::move (kept);
            sorted.clear();
        }
        // The rows' texts are found again by where their tracks are, when they are still
        // there: a look-up only for tracks that moved, arrived or changed their texts.
        std::vector<const Texts*> at (tracks.size(), nullptr);
        const auto* begin = tracks.data();
        for (const auto& row : sorted)
            if (const auto i = (size_t) ((std::uintptr_t) row.track - (std::uintptr_t) begin) / sizeof (Track);
                (std::uintptr_t) row.track >= (std::uintptr_t) begin && i < tracks.size())
                at[i] = row.texts;
        sorted.clear();
        sorted.reserve (tracks.size());
        for (size_t i = 0; i < tracks.size(); ++i)
        {
            const auto& t = tracks[i];
            const auto* e = at[i];
            if (e == nullptr || ! e->isFor (t) || (e->parts & part) != part)
                e = &textsFor (t, shownOrder.key);
            sorted.push_back (rowFor (t, *e));
        }
    }
    switch (shownOrder.key)
    {
        case Sort::title:
            sortRows ([] (const Row& a, const Row& b) { return compareTitles (a, b); });
            break;
        case Sort::artist:
            sortRows ([] (const Row& a, const Row& b) { return compareArtists (a, b); });
            break;
        case Sort::genre:
            sortRows ([] (const Row& a, const Row& b) { return compareGenres (a, b); });
            break;
        case Sort::bpm:
        case Sort::key:
        case Sort::time:
        case Sort::energy:
        case Sort::rating:
            sortRows ([] (const Row& a, const Row& b) { return compareValues (a, b); });
            break;
    }
    ++sortCount;
}

bool SortedTracks::moveNamed (const Library& library, const juce::StringArray& ids)
{
    const auto& tracks = library.tracks();
    const auto* begin = tracks.data();
    const auto* end = begin + tracks.size();

    // The named tracks' rows leave: found by their texts when the track is still there
    // under the same identifier text, else (a removed track) by the identifier.
    std::unordered_set<const Texts*> namedTexts;
    std::unordered_set<juce::String> namedGone;
    for (const auto& id : ids)
    {
        const auto* t = library.track (id);
        const auto it = t != nullptr ? texts.find (bufferOf (t->id)) : texts.end();
        if (it != texts.end())
            namedTexts.insert (&it->second);
        else
            namedGone.insert (id);
    }
    const auto within = [low = (std::uintptr_t) begin, high = (std::uintptr_t) end] (const Track* t) {
        return (std::uintptr_t) t >= low && (std::uintptr_t) t < high;
    };
    size_t kept = 0;
    for (auto& row : sorted)
    {
        if (namedTexts.count (row.texts) != 0 || (! namedGone.empty() && namedGone.count (row.texts->id) != 0))
            continue;
        // A removal or an insertion before a track moves it in the list: follow it.
        if (! within (row.track) || bufferOf (row.track->id) != bufferOf (row.texts->id))
        {
            row.track = library.track (row.texts->id);
            if (row.track == nullptr)
                return false; // a track went away unannounced
        }
        sorted[kept++] = row;
    }
    sorted.resize (kept);

    std::vector<Row> arrivals;
    for (const auto& id : ids)
        if (const auto* t = library.track (id))
            arrivals.push_back (rowFor (*t, textsFor (*t, shownOrder.key)));
    // Tracks added unannounced show in the count.
    if (sorted.size() + arrivals.size() != tracks.size())
        return false;
    const auto byOrder = [this] (const Row& a, const Row& b) { return less (a, b); };
    std::sort (arrivals.begin(), arrivals.end(), byOrder);
    scratch.clear();
    scratch.reserve (tracks.size());
    std::merge (sorted.begin(), sorted.end(), arrivals.begin(), arrivals.end(), std::back_inserter (scratch), byOrder);
    std::swap (sorted, scratch);
    return true;
}
}
