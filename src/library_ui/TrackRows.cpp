/*
 * Turns the library's tracks into the ordered list of ids that a track list shows, filtered by a
 * smart crate and a search text and sorted by one column. A full build filters the tracks, gives
 * each a small sort key, sorts them and remembers the keys with the settings used. An update then
 * moves only the changed tracks within that list, and declines when the settings or the row count
 * no longer match. Both draw on a shared cache of lower-cased search texts and sort texts, into
 * which the keys point, so a cache entry must outlive the keys that use it.
 */
#include "library_ui/TrackRows.h"
#include <algorithm>
#include <cstring>
#include <locale>
#include <string_view>

namespace
{
// The address stands for the string's identity: copies of a juce::String share one buffer, so
// equal addresses mean equal text without reading it. Equal texts made separately may still differ
// here.
const void* bufferOf (const juce::String& s) noexcept
{
    return s.getCharPointer().getAddress();
}

/// Lower-cases every letter that has a lower case, accented and non-Latin ones too.
/// The framework's lowering follows the process locale, which leaves anything outside
/// ASCII as it is in the "C" locale a program starts in; the UTF-8 locale's tables
/// know the whole of Unicode.
std::string lowerUtf8 (const juce::String& s)
{
    // Looked up once, on first use. The locale is static as well because the facet belongs to it
    // and must not outlive it. Where the system lacks this locale the constructor throws, and the
    // null facet selects the framework's lowering below.
    static const auto* facet = []() -> const std::ctype<wchar_t>* {
        try
        {
            static const std::locale utf8 ("C.UTF-8");
            return &std::use_facet<std::ctype<wchar_t>> (utf8);
        }
        catch (const std::exception&)
        {
            return nullptr;
        }
    }();

    std::string out;
    out.reserve ((size_t) s.getNumBytesAsUTF8());
    for (auto p = s.getCharPointer(); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();
        c = facet != nullptr ? (juce::juce_wchar) facet->tolower ((wchar_t) c) : juce::CharacterFunctions::toLowerCase (c);
        char bytes[8] = {};
        juce::CharPointer_UTF8 writer (bytes);
        writer.write (c);
        out.append (bytes, juce::CharPointer_UTF8::getBytesRequiredFor (c));
    }
    return out;
}

/// Eight bytes of a key from offset on, for quick comparisons; zero-padded.
std::uint64_t prefixOf (const std::string& key, size_t offset = 0) noexcept
{
    std::uint64_t p = 0;
    for (size_t i = offset; i < offset + 8; ++i)
        p = (p << 8) | (i < key.size() ? (unsigned char) key[i] : 0u);
    return p;
}

}

// Compares six addresses instead of six texts. This holds because the entry keeps its own copies:
// their buffers stay alive, so an address cannot be reused for other text, and an edit to a shared
// string moves it to a new buffer.
bool TrackRows::Texts::isFor (const ombrex::Track& t) const noexcept
{
    return bufferOf (title) == bufferOf (t.title) && bufferOf (artist) == bufferOf (t.artist)
        && bufferOf (album) == bufferOf (t.album) && bufferOf (label) == bufferOf (t.label)
        && bufferOf (genre) == bufferOf (t.genre) && bufferOf (keyText) == bufferOf (t.keyText);
}

// Names the cached texts that a sort column and a search need. A numeric column without a search
// needs none, and then the cache is not touched at all.
std::uint8_t TrackRows::partsFor (int column, bool searching) noexcept
{
    const std::uint8_t search = searching ? searchablePart : 0;
    switch (column)
    {
        case title:
            return search | titleKeyPart;
        case key:
            return search | keyKeyPart;
        case label:
            return search | labelKeyPart;
        case genre:
            return search | genreKeyPart;
        default:
            return search;
    }
}

// Returns the track's cache entry with at least the wanted parts filled in. Parts made earlier for
// another column stay, so switching columns adds only what is missing.
const TrackRows::Texts& TrackRows::textsFor (const ombrex::Track& t, std::uint8_t wanted)
{
    // The entry is found by the address of the id's buffer, and its copy of the id keeps that
    // address taken. A new entry has an empty id and is filled; a changed field empties parts, so
    // that all texts are made afresh on demand.
    auto& e = texts[bufferOf (t.id)];
    if (e.id.isEmpty() || bufferOf (e.id) != bufferOf (t.id) || ! e.isFor (t))
    {
        e.id = t.id;
        e.title = t.title;
        e.artist = t.artist;
        e.album = t.album;
        e.label = t.label;
        e.genre = t.genre;
        e.keyText = t.keyText;
        e.parts = 0;
        ++made;
    }
    const auto missing = (std::uint8_t) (wanted & ~e.parts);
    if (missing == 0)
        return e;
    if ((missing & searchablePart) != 0)
    {
        e.searchable.clear();
        // The zero byte after each field stops a search from matching across two fields, such as
        // the end of the title and the start of the artist.
        for (auto* field : { &t.title, &t.artist, &t.album, &t.label, &t.genre })
        {
            e.searchable += lowerUtf8 (*field);
            e.searchable += '\0';
        }
    }
    if ((missing & titleKeyPart) != 0)
        e.titleKey = naturalKey (t.title);
    if ((missing & keyKeyPart) != 0)
        e.keyKey = naturalKey (keySortText (t.keyText));
    if ((missing & labelKeyPart) != 0)
        e.labelKey = naturalKey (t.label);
    if ((missing & genreKeyPart) != 0)
        e.genreKey = naturalKey (t.genre);
    e.parts |= missing;
    return e;
}

// Makes a text whose plain byte order is the natural order. "Track 9" becomes "track 019" and
// "Track 12" becomes "track 0212"; after the shared "track 0" the lengths 1 and 2 decide, so 9
// comes before 12.
std::string TrackRows::naturalKey (const juce::String& text)
{
    const auto lower = lowerUtf8 (text);
    std::string key;
    key.reserve (lower.size() + 8);
    // ASCII digits are single bytes in UTF-8 and never part of a longer sequence.
    for (size_t i = 0; i < lower.size();)
    {
        if (lower[i] < '0' || lower[i] > '9')
        {
            key += lower[i++];
            continue;
        }
        size_t end = i;
        while (end < lower.size() && lower[end] >= '0' && lower[end] <= '9')
            ++end;
        // Stops at the last digit, so "000" keeps one zero. "007" and "7" give the same key and
        // count as equal.
        size_t first = i;
        while (first + 1 < end && lower[first] == '0')
            ++first;
        // A digit run sorts where a digit would, then by its length, then by its digits:
        // by value, with leading zeros ignored.
        const size_t digits = std::min<size_t> (end - first, 79);
        // The length is capped at 79 because '0' + 79 is 127, the highest value that stays a
        // positive char. All the digits are still appended.
        key += '0';
        key += (char) ('0' + digits);
        key.append (lower, first, end - first);
        i = end;
    }
    return key;
}

// Puts the number of a key such as "8A" in two digits before its last character: "08A". A text
// without a positive number before its last character gives an empty result, which sorts with the
// tracks that have no key.
juce::String TrackRows::keySortText (const juce::String& keyText)
{
    if (keyText.isEmpty())
        return {};
    const int n = keyText.dropLastCharacters (1).getIntValue();
    if (n <= 0)
        return {};
    return juce::String (n).paddedLeft ('0', 2) + keyText.getLastCharacter();
}

TrackRows::Filter::Filter (const ombrex::SmartCrate* c, const juce::String& search)
    : crate (c), searching (search.isNotEmpty()), upper (search.toUpperCase()), needle (lowerUtf8 (search)),
      now (juce::Time::getCurrentTime())
{
}

bool TrackRows::Filter::crateTakes (const ombrex::Track& t) const
{
    return crate == nullptr || crate->matches (t, now);
}

// Title, artist, album, label and genre match anywhere in their text; the ISRC and the key must
// equal the whole search in upper case. So "8a" finds the key "8A" but not "18A".
bool TrackRows::Filter::searchFinds (const ombrex::Track& t, const Texts& e) const
{
    return ! searching || std::string_view (e.searchable).find (needle) != std::string_view::npos || t.isrc == upper
        || t.keyText == upper;
}

// Text columns read e, which must then be non-null with that column's part made; numeric columns
// never read it. A track without a tempo counts as 0 and comes first when ascending.
TrackRows::SortKey TrackRows::keyFor (const ombrex::Track& t, const Texts* e, int column)
{
    SortKey k;
    k.texts = e;
    const auto text = [&] (const std::string& key) {
        k.prefix = prefixOf (key);
        k.prefix2 = prefixOf (key, 8);
        k.empty = key.empty();
    };
    switch (column)
    {
        case title:
            text (e->titleKey);
            break;
        case key:
            text (e->keyKey);
            break;
        case label:
            text (e->labelKey);
            break;
        case genre:
            text (e->genreKey);
            break;
        case bpm:
            k.value = t.bpm.value_or (0.0);
            break;
        case time:
            k.value = t.duration;
            break;
        case energy:
            k.value = t.energy;
            break;
        case year:
            k.value = (double) t.year;
            break;
        default:
            k.value = (double) t.addedAt.toMilliseconds();
            break;
    }
    return k;
}

// Gives the ascending order as -1, 0 or 1; callers reverse the sign for descending. Text is
// settled by the first sixteen bytes where possible, without following the pointer to the full
// key.
int TrackRows::compare (const SortKey& a, const SortKey& b, int column)
{
    const bool byText = column == title || column == key || column == label || column == genre;
    if (! byText)
        return a.value < b.value ? -1 : (b.value < a.value ? 1 : 0);
    // Text order puts empty texts after the others (before them when descending,
    // since descending reverses every rule).
    if (a.empty || b.empty)
        return (int) a.empty - (int) b.empty;
    if (a.prefix != b.prefix)
        return a.prefix < b.prefix ? -1 : 1;
    if (a.prefix2 != b.prefix2)
        return a.prefix2 < b.prefix2 ? -1 : 1;
    const auto whole = [column] (const Texts& e) -> const std::string& {
        switch (column)
        {
            case title:
                return e.titleKey;
            case key:
                return e.keyKey;
            case label:
                return e.labelKey;
            default:
                return e.genreKey;
        }
    };
    // Reached only when both prefixes are equal. The library compares chars as unsigned bytes,
    // which agrees with the order of the prefixes.
    const int c = whole (*a.texts).compare (whole (*b.texts));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

juce::StringArray TrackRows::build (const ombrex::Library& library, const ombrex::SmartCrate* crate, const juce::String& search,
                                    int column, bool ascending)
{
    struct Item
    {
        const ombrex::Track* track;
        SortKey key;
    };

    // Texts of tracks that left the library go once they outnumber the rest (before the
    // keys below point into them).
    if (texts.size() > 2 * library.tracks().size() + 64)
    {
        std::unordered_map<const void*, Texts> kept;
        for (const auto& t : library.tracks())
            if (auto it = texts.find (bufferOf (t.id)); it != texts.end())
                kept.emplace (it->first, std::move (it->second));
        texts = std::move (kept);
    }

    const Filter filter (crate, search);
    const auto parts = partsFor (column, filter.searching);
    std::vector<Item> items;
    items.reserve (library.tracks().size());
    // Texts are made only for the tracks the crate takes.
    for (const auto& t : library.tracks())
        if (filter.crateTakes (t))
            if (const auto* e = parts != 0 ? &textsFor (t, parts) : nullptr; e == nullptr || filter.searchFinds (t, *e))
                items.push_back ({ &t, keyFor (t, e, column) });

    // Descending tests c > 0 rather than reversing the sorted list, so equal tracks stay in
    // library order both ways. The update's tie rule depends on this.
    std::stable_sort (items.begin(), items.end(), [&] (const Item& a, const Item& b) {
        const int c = compare (a.key, b.key, column);
        return ascending ? c < 0 : c > 0;
    });

    juce::StringArray ids;
    ids.ensureStorageAllocated ((int) items.size());
    // Keys are stored in the order of the returned ids, one for each row; update relies on keys[i]
    // belonging to rows[i].
    built.emplace();
    built->crate = crate;
    built->search = search;
    built->column = column;
    built->ascending = ascending;
    built->keys.reserve (items.size());
    for (const auto& item : items)
    {
        ids.add (item.track->id);
        built->keys.push_back (item.key);
    }
    return ids;
}

// Takes each changed track out of rows and puts it back where it now belongs, if it still passes
// the filter. Returns the range of rows to redraw, empty when none changed, or nothing when the
// caller must build again; in that case rows is untouched.
std::optional<juce::Range<int>> TrackRows::update (const ombrex::Library& library, const ombrex::SmartCrate* crate,
                                                   const juce::String& search, int column, bool ascending,
                                                   const juce::StringArray& changedIds, juce::StringArray& rows)
{
    // Each change costs a pass over the rows; past a few dozen one sort is quicker.
    constexpr int mostChanges = 48;
    if (! built.has_value() || built->crate != crate || built->search != search || built->column != column
        || built->ascending != ascending || (size_t) rows.size() != built->keys.size() || changedIds.size() > mostChanges)
        return std::nullopt;

    auto& keys = built->keys;
    const Filter filter (crate, search);
    const auto* first = library.tracks().data();
    const auto positionOf = [&] (const juce::String& id) -> std::ptrdiff_t {
        const auto* t = library.track (id);
        return t != nullptr ? t - first : -1;
    };

    // Starts as an inverted range, so that the first touched rows set both ends.
    int low = rows.size(), high = 0;
    const auto touched = [&] (int from, int to) {
        low = std::min (low, from);
        high = std::max (high, to);
    };

    for (const auto& id : changedIds)
    {
        const auto* t = library.track (id);

        // Out of its old row: its own id text, else (a removed track) an equal text.
        int at = -1;
        // Comparing addresses first spares reading the text of every row. For a removed track the
        // buffer is null, which matches no row, and the search by text takes over.
        const void* buffer = t != nullptr ? bufferOf (t->id) : nullptr;
        for (int i = 0; i < rows.size() && at < 0; ++i)
            if (bufferOf (rows.getReference (i)) == buffer)
                at = i;
        for (int i = 0; i < rows.size() && at < 0; ++i)
            if (rows.getReference (i) == id)
                at = i;
        const int countBefore = rows.size();
        // The old key goes before textsFor runs, since that may rewrite the very texts the key
        // points to.
        if (at >= 0)
        {
            rows.remove (at);
            keys.erase (keys.begin() + at);
        }
        // Rows from a removed one to the end move up.
        const auto removedOnly = [&] {
            // The range ends at the count before the removal, so it takes in the last row, which
            // is now vacant.
            if (at >= 0)
                touched (at, countBefore);
        };

        if (t == nullptr)
        {
            removedOnly();
            continue;
        }
        if (! filter.crateTakes (*t))
        {
            removedOnly();
            continue;
        }
        const auto parts = partsFor (column, filter.searching);
        const auto* e = parts != 0 ? &textsFor (*t, parts) : nullptr;
        if (e != nullptr && ! filter.searchFinds (*t, *e))
        {
            removedOnly();
            continue;
        }

        // Into the first row it sorts before; equal tracks keep library order.
        const auto key = keyFor (*t, e, column);
        const auto position = t - first;
        // Repeats the order of the full sort: the key first, reversed when descending, then the
        // position in the library, never reversed.
        const auto before = [&] (int row) {
            int c = compare (key, keys[(size_t) row], column);
            if (! ascending)
                c = -c;
            return c != 0 ? c < 0 : position < positionOf (rows.getReference (row));
        };
        // Binary search for the first row the track sorts before; with none, lo ends at
        // rows.size() and the track goes last.
        int lo = 0, hi = rows.size();
        while (lo < hi)
        {
            const int mid = (lo + hi) / 2;
            if (before (mid))
                hi = mid;
            else
                lo = mid + 1;
        }
        // Rows and keys take the insertion at the same index, which keeps them in step. A track
        // moved from row 7 to row 3 then marks rows 3 up to but not including 8.
        rows.insert (lo, t->id);
        keys.insert (keys.begin() + lo, key);
        // A row that moved changes the rows between its old place and its new one; a new
        // row moves every row below it down.
        if (at >= 0)
            touched (std::min (at, lo), std::max (at, lo) + 1);
        else
            touched (lo, rows.size());
    }
    if (low >= high)
        return juce::Range<int>();
    return juce::Range<int> (low, high);
}
