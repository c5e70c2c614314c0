#pragma once
#include "core/JuceIncludes.h"
#include "mix/Mix.h"
#include "library/SmartCrate.h"
#include "library/Track.h"
#include <array>
#include <optional>
#include <vector>

namespace ombrex
{
/** The rules of the live decks' track browser: sort keys and their order, the
    search, the track filter (view, source, tempo, length, key and genre), the
    choices of the filter menus, the source rows of each view with their counts, and
    the geometry of rows, cards and columns. Pure functions over library values; any
    thread, though the browser calls them on the message thread. */
namespace Browse
{
/// The side panel's views; the value is the tab index.
enum class View
{
    library = 0,
    mix = 1,
    artists = 2,
    genres = 3,
    favorites = 4,
    next = 5
};

/// True for the views that list library tracks (Tracks, Artists, Genres, Favorites).
bool isLibraryView (View v) noexcept;

/// Sort keys of the track list: title 0, artist, bpm, key, time, genre, energy, rating 7.
enum class Sort
{
    title = 0,
    artist,
    bpm,
    key,
    time,
    genre,
    energy,
    rating
};

/// The stored name of a sort key ("title" ... "rating").
juce::String sortName (Sort s);
/// The header title of a sort key ("Title" ... "Rating").
juce::String sortTitle (Sort s);

/** A sort key and direction; reads and writes the "name:asc" / "name:desc" form. */
struct SortOrder
{
    Sort key = Sort::title;
    bool ascending = true;

    /// An unknown name keeps title; the direction is ascending unless the text says "desc".
    static SortOrder parse (const juce::String& text);
    juce::String text() const;
};

/// The number a track sorts by under a number key (tempo, key, time, energy, rating);
/// 0 for a text key.
double sortValue (const Track& track, Sort key);
/// Whether a goes before b: the key's value, then the title ascending.
bool before (const Track& a, const Track& b, const SortOrder& order);
/// Stable sort of track pointers by that order.
void sort (std::vector<const Track*>& tracks, const SortOrder& order);

/** The search of the track lists. An empty text keeps every track; otherwise a track is
    kept when its title, artist or genre contains the text ignoring case, or its key text
    equals the text in upper case. The text is prepared once, and a list folds each
    track's fields once per library change (foldedFields), so a keystroke only compares. */
class Search
{
public:
    explicit Search (const juce::String& text);

    /// A track's title, artist and genre in lower case, one line each.
    static juce::String foldedFields (const Track& track);

    /// Whether a track whose foldedFields and key text these are is kept.
    bool keeps (const juce::String& folded, const juce::String& keyText) const;
    bool keeps (const Track& track) const { return keeps (foldedFields (track), track.keyText); }

private:
    juce::String lower, upper;
};

/** One row of the tempo or length filter menu: lower <= value < upper. */
struct Range
{
    const char* label;
    double lower, upper;
};
const std::array<Range, 7>& bpmRanges();
const std::array<Range, 5>& lengthRanges();

/** What the track filter keeps (the side panel's state). */
struct Filter
{
    bool wide = true; ///< the panel is 600 px or wider; below that only the search narrows
    View view = View::library;
    juce::String source = "all"; ///< "all", "crate:" id, "mix:" id, "artist:" name, "genre:" name
    int bpmRange = 0;            ///< index into bpmRanges, 0 any
    int lengthRange = 0;         ///< index into lengthRanges, 0 any
    juce::String keyFilter;      ///< empty any, "fit" fits a loaded deck, else a Camelot key
    juce::String genreFilter;    ///< empty any
};

/** What the filter reads beyond its state. */
struct FilterContext
{
    const std::vector<SmartCrate>* crates = nullptr;
    const std::vector<Mix>* mixes = nullptr;
    std::array<const Track*, 2> decks {}; ///< the tracks loaded on deck A and B, or null
};

/// Whether the filter keeps the track.
bool keeps (const Track& track, const Filter& filter, const FilterContext& context);
/// Whether the filter keeps every track (nothing chosen narrows it), so that a list
/// need not ask it track by track.
bool keepsEverything (const Filter& filter);

/// The key menu's keys: every distinct non-empty key text in upper case, by leading
/// number then last character ("1A", "1B", "2A" ... "12B").
juce::StringArray keyChoices (const std::vector<Track>& tracks);
/// The genre menu's genres: trimmed, non-empty, the first spelling of each ignoring
/// case, in natural order ignoring case.
juce::StringArray genreChoices (const std::vector<Track>& tracks);

/// A count with its thousands grouped by commas ("999", "1,000", "1,234,567").
juce::String formatCount (juce::int64 count);

/** One row of the source column. */
struct SourceItem
{
    int icon = 0; ///< glyph number
    juce::String label;
    juce::String id;
    int count = -1;       ///< -1: none shown
    bool heading = false; ///< a caption row, never picked
};

/// The source rows a view offers (none in the Mixes view without mixes).
std::vector<SourceItem> sources (View view, const std::vector<Track>& tracks, const std::vector<SmartCrate>& crates,
                                 const std::vector<Mix>& mixes);
/// The id of the row with the wanted id, else of the first row; empty without rows.
juce::String settle (const std::vector<SourceItem>& items, const juce::String& wanted);

//==============================================================================
// Geometry of the track list

/// List widths from this up use the wide rows or the artwork grid.
constexpr int wideWidth = 600;

/** The eleven column boxes of a wide row, in order. */
enum Column
{
    number = 0,
    artwork,
    title,
    artist,
    tempo,
    keyColumn,
    duration,
    genre,
    energy,
    rating,
    loadKeys,
    columnCount
};
/// The column boxes of a wide row (empty boxes for columns left out).
std::array<juce::Rectangle<float>, columnCount> columnsFor (juce::Rectangle<float> row);

/// The bounds of item i in a list of width w (grid only when wanted and w >= 600).
juce::Rectangle<float> cell (int index, int width, bool gridWanted);
/// The list's height for that many items.
int listHeight (int count, int width, bool gridWanted);
/// The number of cards per grid row at that width (at least 1).
int gridColumns (int width);
}
}
