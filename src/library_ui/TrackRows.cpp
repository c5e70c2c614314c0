#include "library_ui/TrackRows.h"
#include <algorithm>
#include <cstring>
#include <locale>
#include <string_view>

namespace
{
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

bool TrackRows::Texts::isFor (const ombrex::Track& t) const noexcept
{
    return bufferOf (title) == bufferOf (t.title) && bufferOf (artist) == bufferOf (t.artist)
        && bufferOf (album) == bufferOf (t.album) && bufferOf (label) == bufferOf (t.label)
        && bufferOf (genre) == bufferOf (t.genre) && bufferOf (keyText) == bufferOf (t.keyText);
}

const TrackRows::Texts& TrackRows::textsFor (const ombrex::Track& t)
{
    auto& e = texts[bufferOf (t.id)];
    if (e.id.isNotEmpty() && bufferOf (e.id) == bufferOf (t.id) && e.isFor (t))
        return e;

    e.id = t.id;
    e.title = t.title;
    e.artist = t.artist;
    e.album = t.album;
    e.label = t.label;
    e.genre = t.genre;
    e.keyText = t.keyText;
    e.searchable.clear();
    for (auto* field : { &t.title, &t.artist, &t.album, &t.label, &t.genre })
    {
        e.searchable += lowerUtf8 (*field);
        e.searchable += '\0';
    }
    e.titleKey = naturalKey (t.title);
    e.keyKey = naturalKey (keySortText (t.keyText));
    e.labelKey = naturalKey (t.label);
    e.genreKey = naturalKey (t.genre);
    ++made;
    return e;
}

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
        size_t first = i;
        while (first + 1 < end && lower[first] == '0')
            ++first;
        // A digit run sorts where a digit would, then by its length, then by its digits:
        // by value, with leading zeros ignored.
        const size_t digits = std::min<size_t> (end - first, 79);
        key += '0';
        key += (char) ('0' + digits);
        key.append (lower, first, end - first);
        i = end;
    }
    return key;
}

juce::String TrackRows::keySortText (const juce::String& keyText)
{
    if (keyText.isEmpty())
        return {};
    const int n = keyText.dropLastCharacters (1).getIntValue();
    if (n <= 0)
        return {};
    return juce::String (n).paddedLeft ('0', 2) + keyText.getLastCharacter();
}

juce::StringArray TrackRows::build (const ombrex::Library& library, const ombrex::SmartCrate* crate, const juce::String& search,
                                    int column, bool ascending)
{
    // What the sort compares is copied into the items, so that it runs over one
    // array instead of reaching into tracks and texts scattered over the heap: a
    // number, or a text key's first sixteen bytes (its whole text only on a tie).
    struct Item
    {
        const ombrex::Track* track;
        const Texts* texts;
        std::uint64_t prefix = 0, prefix2 = 0;
        double value = 0;
        bool empty = false;
    };

    const auto now = juce::Time::getCurrentTime();
    const auto upper = search.toUpperCase();
    const auto needle = lowerUtf8 (search);
    std::vector<Item> items;
    items.reserve (library.tracks.size());

    for (const auto& t : library.tracks)
    {
        if (crate != nullptr && ! crate->matches (t, now))
            continue;
        const auto& e = textsFor (t);
        if (search.isNotEmpty() && std::string_view (e.searchable).find (needle) == std::string_view::npos && t.isrc != upper
            && t.keyText != upper)
            continue;
        items.push_back ({ &t, &e });
    }

    const auto keyOf = [column] (const Texts& e) -> const std::string& {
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
    const bool byText = column == title || column == key || column == label || column == genre;
    for (auto& item : items)
    {
        const auto& t = *item.track;
        switch (column)
        {
            case title:
            case key:
            case label:
            case genre:
            {
                const auto& k = keyOf (*item.texts);
                item.prefix = prefixOf (k);
                item.prefix2 = prefixOf (k, 8);
                item.empty = k.empty();
                break;
            }
            case bpm:
                item.value = t.bpm.value_or (0.0);
                break;
            case time:
                item.value = t.duration;
                break;
            case energy:
                item.value = t.energy;
                break;
            case year:
                item.value = (double) t.year;
                break;
            default:
                item.value = (double) t.addedAt.toMilliseconds();
                break;
        }
    }

    // Text order puts empty texts after the others (before them when descending,
    // since descending reverses every rule).
    const auto cmp = [&] (const Item& a, const Item& b) -> int {
        if (! byText)
            return a.value < b.value ? -1 : (b.value < a.value ? 1 : 0);
        if (a.empty || b.empty)
            return (int) a.empty - (int) b.empty;
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix ? -1 : 1;
        if (a.prefix2 != b.prefix2)
            return a.prefix2 < b.prefix2 ? -1 : 1;
        return keyOf (*a.texts).compare (keyOf (*b.texts));
    };
    std::stable_sort (items.begin(), items.end(),
                      [&] (const Item& a, const Item& b) { return ascending ? cmp (a, b) < 0 : cmp (a, b) > 0; });

    juce::StringArray ids;
    ids.ensureStorageAllocated ((int) items.size());
    for (const auto& item : items)
        ids.add (item.track->id);

    // Texts of tracks that left the library go once they outnumber the rest.
    if (texts.size() > 2 * library.tracks.size() + 64)
    {
        std::unordered_map<const void*, Texts> kept;
        for (const auto& t : library.tracks)
            if (auto it = texts.find (bufferOf (t.id)); it != texts.end())
                kept.emplace (it->first, std::move (it->second));
        texts = std::move (kept);
    }
    return ids;
}
