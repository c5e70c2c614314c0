/*
 * Turns library tracks, crates and mixes into what a track browser shows: sorted and filtered
 * tracks, menu choices, source rows and box positions. The source rows carry ids such as "crate:"
 * plus an id; settle keeps a wanted id or falls back to the first row, and the filter reads the
 * prefix back to decide which tracks stay. Range indexes work the same way, pointing into the
 * fixed tempo and length tables. The sort, search and filter are separate steps that a caller
 * combines. Apart from those constant tables nothing is kept between calls.
 */
#include "browse/TrackBrowse.h"
#include <algorithm>
#include <cmath>
#include <map>

namespace ombrex::Browse
{
bool isLibraryView (View v) noexcept
{
    return v == View::library || v == View::artists || v == View::genres || v == View::favorites;
}

namespace
{
// Indexed by the value of Sort, and parse casts an index back to Sort, so both tables must stay in
// step with the enum. These names are also the text form that SortOrder writes and reads.
const char* const sortNames[] = { "title", "artist", "bpm", "key", "time", "genre", "energy", "rating" };
const char* const sortTitles[] = { "Title", "Artist", "BPM", "Key", "Duration", "Genre", "Energy", "Rating" };

int sortIndex (Sort s) noexcept
{
    const int i = (int) s;
    // A value outside the enum falls back to title, which keeps the table lookups in bounds.
    return i >= 0 && i <= 7 ? i : 0;
}

/// Camelot number x 2, plus 1 for the major (B) keys; 1000 without a key.
double keyValue (const Track& t)
{
    // 8A gives 16, 8B 17 and 9A 18, so the two modes of a number sit together. The 1000 puts
    // tracks without a key last when ascending and first when descending.
    if (const auto k = t.key())
        return k->camelotNumber() * 2 + (k->mode == 0 ? 1 : 0);
    return 1000.0;
}

// Uses the same sign convention as compareNatural, so before() can treat number and text keys
// alike.
int compareValues (double a, double b) noexcept
{
    return a < b ? -1 : (a > b ? 1 : 0);
}
}

juce::String sortName (Sort s)
{
    return sortNames[sortIndex (s)];
}

juce::String sortTitle (Sort s)
{
    return sortTitles[sortIndex (s)];
}

SortOrder SortOrder::parse (const juce::String& text)
{
    SortOrder order;
    // Without a colon the whole text is the name and the direction part is empty, so "bpm" alone
    // reads as bpm ascending. Names and "desc" are matched with their case.
    const auto name = text.upToFirstOccurrenceOf (":", false, false);
    for (int i = 0; i < 8; ++i)
        if (name == sortNames[i])
            order.key = (Sort) i;
    order.ascending = text.fromFirstOccurrenceOf (":", false, false) != "desc";
    return order;
}

juce::String SortOrder::text() const
{
    return sortName (key) + (ascending ? ":asc" : ":desc");
}

double sortValue (const Track& t, Sort key)
{
    switch (key)
    {
        case Sort::bpm:
            // A missing tempo counts as a huge one: last when ascending, first when descending.
            return t.bpm.value_or (1.0e9);
        case Sort::key:
            return keyValue (t);
        case Sort::time:
            return t.duration;
        case Sort::energy:
            return t.energy;
        case Sort::rating:
            return (double) t.rating;
        case Sort::title:
        case Sort::artist:
        case Sort::genre:
            break;
    }
    return 0.0;
}

bool before (const Track& a, const Track& b, const SortOrder& order)
{
    int c = 0;
    const auto key = (Sort) sortIndex (order.key);
    switch (key)
    {
        case Sort::title:
            c = a.title.compareNatural (b.title, false);
            break;
        case Sort::artist:
            c = a.artist.compareNatural (b.artist, false);
            break;
        case Sort::genre:
            // Reached when just one genre is empty. A plain text comparison would put the empty
            // one first when ascending; here it goes last, and first when descending.
            if (a.genre.isEmpty() != b.genre.isEmpty())
                return order.ascending ? b.genre.isEmpty() : a.genre.isEmpty();
            c = a.genre.compareNatural (b.genre, false);
            break;
        case Sort::bpm:
        case Sort::key:
        case Sort::time:
        case Sort::energy:
        case Sort::rating:
            c = compareValues (sortValue (a, key), sortValue (b, key));
            break;
    }
    if (c != 0)
        return order.ascending ? c < 0 : c > 0;
    // The tie break ignores the direction, so tracks with equal tempo still read A to Z under
    // "bpm:desc". Equal titles give false both ways, which leaves their order to the stable sort.
    return a.title.compareNatural (b.title, false) < 0;
}

void sort (std::vector<const Track*>& tracks, const SortOrder& order)
{
    std::stable_sort (tracks.begin(), tracks.end(), [&order] (const Track* a, const Track* b) { return before (*a, *b, order); });
}

Search::Search (const juce::String& text) : lower (text.toLowerCase()), upper (text.toUpperCase()) {}

juce::String Search::foldedFields (const Track& track)
{
    return (track.title + "\n" + track.artist + "\n" + track.genre).toLowerCase();
}

bool Search::keeps (const juce::String& folded, const juce::String& keyText) const
{
    // The key text must equal the whole search text: "2a" finds key 2A but not 12A, and "2" alone
    // finds no key.
    if (lower.isEmpty() || keyText == upper)
        return true;
    // A text across a line break would match the end of one field and the start of the next.
    return ! lower.containsChar ('\n') && folded.contains (lower);
}

const std::array<Range, 7>& bpmRanges()
{
    // Neighbouring rows share a bound and the upper one is excluded, so 115 BPM falls in "115-125"
    // only. Row 0 is just a label: the filter skips index 0 and never tests its empty range.
    static const std::array<Range, 7> rows { { { "Any tempo", 0, 0 },
                                               { "Under 100", 0, 100 },
                                               { "100-115", 100, 115 },
                                               { "115-125", 115, 125 },
                                               { "125-135", 125, 135 },
                                               { "135-150", 135, 150 },
                                               { "150 and up", 150, 1000 } } };
    return rows;
}

const std::array<Range, 5>& lengthRanges()
{
    // Bounds are in seconds; a track of exactly 300 falls in "5-8 min".
    static const std::array<Range, 5> rows { { { "Any length", 0, 0 },
                                               { "Under 3 min", 0, 180 },
                                               { "3-5 min", 180, 300 },
                                               { "5-8 min", 300, 480 },
                                               { "8 min and up", 480, 1.0e9 } } };
    return rows;
}

// Must stay in step with keeps(): a narrowing test added there but not here would be skipped
// whenever a caller relies on this shortcut. Range indexes outside the tables count as no choice
// in both.
bool keepsEverything (const Filter& f)
{
    if (! f.wide)
        return true;
    const bool sourceNarrows = f.source.startsWith ("crate:") || f.source.startsWith ("mix:") || f.source.startsWith ("artist:")
        || f.source.startsWith ("genre:");
    return f.view != View::favorites && ! sourceNarrows && ! (f.bpmRange > 0 && f.bpmRange < (int) bpmRanges().size())
        && ! (f.lengthRange > 0 && f.lengthRange < (int) lengthRanges().size()) && f.genreFilter.isEmpty()
        && f.keyFilter.isEmpty();
}

bool keeps (const Track& track, const Filter& f, const FilterContext& context)
{
    if (! f.wide)
        return true;
    // With whole-number ratings this is the same cut as the rating >= 4 count in sources().
    if (f.view == View::favorites && track.rating <= 3)
        return false;

    if (f.source.startsWith ("crate:"))
    {
        const auto id = f.source.substring (6);
        // A crate id that is not found narrows nothing, whereas a mix id that is not found keeps
        // no track.
        if (context.crates != nullptr)
            for (const auto& crate : *context.crates)
                if (crate.id == id)
                {
                    if (! crate.matches (track))
                        return false;
                    break;
                }
    }
    else if (f.source.startsWith ("mix:"))
    {
        bool inMix = false;
        if (context.mixes != nullptr)
            for (const auto& mix : *context.mixes)
                if ("mix:" + mix.id == f.source)
                    for (const auto& entry : mix.entries)
                        inMix = inMix || entry.track == track.id;
        if (! inMix)
            return false;
    }
    else if (f.source.startsWith ("artist:"))
    {
        // Trimmed because sources() builds its ids from trimmed names; the case must match, as
        // names differing in case get separate rows there.
        if (track.artist.trim() != f.source.substring (7))
            return false;
    }
    else if (f.source.startsWith ("genre:"))
    {
        if (track.genre.trim() != f.source.substring (6))
            return false;
    }

    if (f.bpmRange > 0 && f.bpmRange < (int) bpmRanges().size())
    {
        const auto& r = bpmRanges()[(size_t) f.bpmRange];
        // A track without a tempo fails every chosen range.
        if (! track.bpm || *track.bpm < r.lower || *track.bpm >= r.upper)
            return false;
    }
    if (f.lengthRange > 0 && f.lengthRange < (int) lengthRanges().size())
    {
        const auto& r = lengthRanges()[(size_t) f.lengthRange];
        // The test for zero matters for "Under 3 min", whose lower bound of 0 would otherwise let
        // in tracks without a length.
        if (track.duration <= 0.0 || track.duration < r.lower || track.duration >= r.upper)
            return false;
    }
    // Case is ignored because genreChoices() offers a single spelling for all case variants.
    if (f.genreFilter.isNotEmpty() && ! track.genre.trim().equalsIgnoreCase (f.genreFilter))
        return false;

    if (f.keyFilter.isEmpty())
        return true;
    const auto key = track.key();
    if (! key)
        return false;
    if (f.keyFilter != "fit")
        return track.keyText.equalsIgnoreCase (f.keyFilter);
    // Fitting either deck is enough. A track is not compared with itself, so one that is loaded
    // must fit the other deck; with no keyed track on a deck, nothing is kept.
    for (const auto* deck : context.decks)
        if (deck != nullptr && deck->id != track.id)
            if (const auto deckKey = deck->key(); deckKey && key->isCompatible (*deckKey))
                return true;
    return false;
}

juce::StringArray keyChoices (const std::vector<Track>& tracks)
{
    juce::StringArray keys;
    for (const auto& t : tracks)
        if (t.keyText.isNotEmpty())
            keys.addIfNotAlreadyThere (t.keyText.toUpperCase());
    std::vector<juce::String> sorted (keys.begin(), keys.end());
    // Compares the number by value, so "2A" comes before "10A"; a text without leading digits
    // counts as 0 and goes first.
    auto leading = [] (const juce::String& s) { return s.initialSectionContainingOnly ("0123456789").getIntValue(); };
    std::stable_sort (sorted.begin(), sorted.end(), [&] (const juce::String& a, const juce::String& b) {
        if (leading (a) != leading (b))
            return leading (a) < leading (b);
        return a.getLastCharacter() < b.getLastCharacter();
    });
    juce::StringArray out;
    for (auto& s : sorted)
        out.add (s);
    return out;
}

juce::StringArray genreChoices (const std::vector<Track>& tracks)
{
    std::vector<juce::String> names;
    std::map<juce::String, bool> seen; // lower-case forms already taken
    for (const auto& t : tracks)
    {
        const auto g = t.genre.trim();
        // The emplace succeeds only for a lower-case form not yet taken, so "House" followed by
        // "house " yields just "House".
        if (g.isNotEmpty() && seen.emplace (g.toLowerCase(), true).second)
            names.push_back (g);
    }
    std::stable_sort (names.begin(), names.end(),
                      [] (const juce::String& a, const juce::String& b) { return a.compareNatural (b, false) < 0; });
    juce::StringArray out;
    for (auto& s : names)
        out.add (s);
    return out;
}

juce::String formatCount (juce::int64 count)
{
    if (count < 0)
        return "-" + formatCount (-count);
    if (count < 1000)
        return juce::String (count);
    // Groups from the right: 1234567 becomes formatCount (1234) + ",567", then "1" + ",234" +
    // ",567". The padding keeps the zeros of 1005 as "1,005".
    return formatCount (count / 1000) + "," + juce::String (count % 1000).paddedLeft ('0', 3);
}

std::vector<SourceItem> sources (View view, const std::vector<Track>& tracks, const std::vector<SmartCrate>& crates,
                                 const std::vector<Mix>& mixes)
{
    std::vector<SourceItem> rows;
    auto mixRows = [&] {
        for (const auto& m : mixes)
            rows.push_back ({ 2, m.name, "mix:" + m.id, (int) m.entries.size(), false });
    };
    switch (view)
    {
        case View::library:
        case View::favorites:
        {
            const bool favorites = view == View::favorites;
            int count = 0;
            // The condition groups as (not favorites, or rating >= 4) ? 1 : 0, so outside
            // favorites each track counts.
            for (const auto& t : tracks)
                count += ! favorites || t.rating >= 4 ? 1 : 0;
            rows.push_back ({ 12, favorites ? "All favorites" : "All Tracks", "all", count, false });
            if (! crates.empty())
            {
                // Headings have an empty id and a count of -1; settle() passes over them.
                rows.push_back ({ 13, "Smart crates", {}, -1, true });
                for (const auto& c : crates)
                {
                    int n = 0;
                    for (const auto& t : tracks)
                        n += c.matches (t) ? 1 : 0;
                    rows.push_back ({ 13, c.name, "crate:" + c.id, n, false });
                }
            }
            if (! mixes.empty())
            {
                rows.push_back ({ 2, "Mixes", {}, -1, true });
                mixRows();
            }
            break;
        }
        case View::mix:
            mixRows();
            break;
        case View::artists:
        case View::genres:
        {
            const bool artists = view == View::artists;
            // Keyed by exact text, so "House" and "house" are separate rows; the natural sort
            // below then places them side by side.
            std::map<juce::String, int> counts; // exact texts, case kept
            for (const auto& t : tracks)
                if (const auto s = (artists ? t.artist : t.genre).trim(); s.isNotEmpty())
                    ++counts[s];
            std::vector<std::pair<juce::String, int>> sorted (counts.begin(), counts.end());
            std::stable_sort (sorted.begin(), sorted.end(),
                              [] (const auto& a, const auto& b) { return a.first.compareNatural (b.first, false) < 0; });
            const int icon = artists ? 31 : 32;
            // Counts all tracks, including those with an empty name that get no row of their own,
            // so it can exceed the sum of the rows below.
            rows.push_back ({ icon, artists ? "All artists" : "All genres", "all", (int) tracks.size(), false });
            for (const auto& [text, n] : sorted)
                rows.push_back ({ icon, text, (artists ? "artist:" : "genre:") + text, n, false });
            break;
        }
        case View::next:
            // The digits match the values of SuggestOptions::vocals. keeps() has no test for this
            // prefix, so these ids narrow nothing there.
            rows.push_back ({ 12, "Any", "vocals:0", -1, false });
            rows.push_back ({ 31, "With vocals", "vocals:1", -1, false });
            rows.push_back ({ 27, "Instrumental", "vocals:2", -1, false });
            break;
    }
    return rows;
}

juce::String settle (const std::vector<SourceItem>& items, const juce::String& wanted)
{
    if (items.empty())
        return {};
    // The heading test matters for an empty wanted id, which would otherwise match a caption row.
    for (const auto& item : items)
        if (! item.heading && item.id == wanted)
            return wanted;
    return items.front().id;
}

std::array<juce::Rectangle<float>, columnCount> columnsFor (juce::Rectangle<float> row)
{
    std::array<juce::Rectangle<float>, columnCount> c {};
    auto box = row.reduced (6.0f, 0.0f);
    c[number] = box.removeFromLeft (34.0f);
    box.removeFromLeft (4.0f);
    c[artwork] = box.removeFromLeft (34.0f);
    box.removeFromLeft (12.0f);
    c[loadKeys] = box.removeFromRight (70.0f);
    box.removeFromRight (12.0f);
    // Boxes are cut from the outside in, so the order of the cuts is the layout. W is the row
    // width less 178 and stays fixed while box shrinks: rating needs a row above 798, energy one
    // above 938.
    const float W = box.getWidth();
    if (W > 620.0f)
    {
        c[rating] = box.removeFromRight (82.0f);
        box.removeFromRight (12.0f);
        if (W > 760.0f)
        {
            c[energy] = box.removeFromRight (70.0f);
            box.removeFromRight (12.0f);
        }
        c[genre] = box.removeFromRight (std::min (0.18f * box.getWidth(), 130.0f));
        box.removeFromRight (12.0f);
    }
    else if (W > 520.0f)
    {
        c[genre] = box.removeFromRight (0.18f * W);
        box.removeFromRight (12.0f);
    }
    c[duration] = box.removeFromRight (62.0f);
    box.removeFromRight (8.0f);
    c[keyColumn] = box.removeFromRight (56.0f);
    box.removeFromRight (8.0f);
    c[tempo] = box.removeFromRight (60.0f);
    box.removeFromRight (12.0f);
    // The artist appears only if enough is left after the other cuts. A row of 1000 leaves about
    // 312, split into about 125 for the artist and 187 for the title; a row of 900 leaves about
    // 297, all for the title.
    if (box.getWidth() > 300.0f)
        c[artist] = box.removeFromRight (0.4f * box.getWidth());
    c[title] = box;
    return c;
}

int gridColumns (int width)
{
    // Cards are 148 wide with gaps of 14, and the last needs no gap, hence the added 14: a width
    // of 600 gives 614 / 162 = 3 columns.
    return std::max (1, (width + 14) / 162);
}

juce::Rectangle<float> cell (int index, int width, bool gridWanted)
{
    if (width >= wideWidth && gridWanted)
    {
        const int cols = gridColumns (width);
        // Fills row by row: with 3 columns, item 5 lands in column 2 of row 1, at x 324 and y 222.
        return { (float) ((index % cols) * 162), (float) ((index / cols) * 218 + 4), 148.0f, 204.0f };
    }
    const int h = width >= wideWidth ? 36 : 40;
    return { 0.0f, (float) (index * h), (float) width, (float) h };
}

int listHeight (int count, int width, bool gridWanted)
{
    if (count <= 0)
        return 0;
    if (width >= wideWidth && gridWanted)
    {
        const int cols = gridColumns (width);
        // Rounds up to whole rows: 7 cards in 3 columns take 3 rows, 3 * 218 + 8 = 662. The pitch
        // and row heights must match those in cell(), or the last items would not fit the list.
        return (count + cols - 1) / cols * 218 + 8;
    }
    return count * (width >= wideWidth ? 36 : 40);
}
}
