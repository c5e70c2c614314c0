// The live decks' track browser rules: the filter as a table over a small library
// (each filter, combinations, empty results), sorting and search, the filter menus'
// choices, the source rows and their counts, and the row and column geometry.
#include "browse/TrackBrowse.h"
#include <gtest/gtest.h>

using namespace ombrex::Browse;

namespace
{
// Builds a track from the fields these tests compare. The key goes in as raw text, not parsed
// here, so a value such as "13Z" or "9a" reaches the code under test as written. Durations are in
// seconds.
ombrex::Track make (const char* id, const char* title, std::optional<double> bpm, const char* key, double duration,
                    const char* genre = "", const char* artist = "", int rating = 0)
{
    ombrex::Track t;
    t.id = id;
    t.title = title;
    t.bpm = bpm;
    t.keyText = key;
    t.duration = duration;
    t.genre = genre;
    t.artist = artist;
    t.rating = rating;
    return t;
}

/** Eleven tracks at the edges of the ranges, with keys round 9A, genres in two spellings. */
std::vector<ombrex::Track> library()
{
    // Positions matter as well as contents: the filter tests put tracks 5 (key 13Z), 7 (9A) and 8
    // (8B) on decks by index, and expected results follow this order. A track inserted in the
    // middle shifts both.
    return {
        make ("t125", "At 125", 125.0, "8A", 180.0, "House", "Ana", 4),
        make ("t1349", "At 134.9", 134.9, "9A", 299.9, "house ", "ana ", 5),
        make ("t135", "At 135", 135.0, "10A", 300.0, "Techno", "Ben", 3),
        make ("t150", "At 150", 150.0, "9B", 480.0, "Techno", "Ben"),
        make ("tnone", "No tempo", std::nullopt, "11A", 0.0, "", "Cy"),
        make ("tbad", "Bad key", 128.0, "13Z", 200.0, "Drum & Bass", "Cy"),
        make ("t99", "At 99", 99.9, "9a", 179.9, "Drum & Bass", "Dee"),
        make ("tdeck", "On deck A", 126.0, "9A", 240.0, "House", "Dee"),
        make ("t8b", "In 8B", 124.0, "8B", 400.0, "", "Eve", 4),
        make ("t12", "In 12B", 128.0, "12B", 200.0, "Techno", "Eve"),
        make ("t1a", "In 1A", 128.0, "1A", 200.0, "Techno", "Eve"),
    };
}

// Runs the filter over the tracks one at a time and joins the ids it keeps in library order, so a
// whole result compares as one string. An empty result gives an empty string.
juce::String kept (const std::vector<ombrex::Track>& tracks, const Filter& f, const FilterContext& c)
{
    juce::StringArray ids;
    for (const auto& t : tracks)
        if (keeps (t, f, c))
            ids.add (t.id);
    return ids.joinIntoString (",");
}
}

TEST (TrackBrowseFilter, EachFilterAndTheirCombinations)
{
    const auto tracks = library();
    ombrex::SmartCrate crate;
    crate.id = "C1";
    // With just a genre set, the crate matches the four Techno tracks: t135, t150, t12 and t1a.
    crate.genre = "Techno";
    std::vector<ombrex::SmartCrate> crates { crate };
    ombrex::Mix mix;
    mix.id = "M1";
    mix.entries.resize (2);
    // A mix names its tracks by id, so the filter has to match these strings against the ids in
    // the library.
    mix.entries[0].track = "t135";
    mix.entries[1].track = "t8b";
    std::vector<ombrex::Mix> mixes { mix };
    // Points into the vector above, which is const here, so the address stays valid for all the
    // cases.
    const ombrex::Track* deckA = &tracks[7]; // 9A

    struct Case
    {
        const char* name;
        Filter filter;
        bool deckLoaded;
        juce::StringArray expected;
    };
    // Starts from a default Filter and applies one change, so each row of the table spells out
    // just the fields that matter to it.
    auto f = [] (auto change) {
        Filter x;
        change (x);
        return x;
    };
    const juce::StringArray all { "t125", "t1349", "t135", "t150", "tnone", "tbad", "t99", "tdeck", "t8b", "t12", "t1a" };
    const Case cases[] = {
        { "nothing set", {}, false, all },
        { "narrow keeps all whatever is set", f ([] (Filter& x) {
              // With wide off, the other fields must be ignored. Each is set to something that
              // would drop tracks: the unknown mix alone would leave none.
              x.wide = false;
              x.view = View::favorites;
              x.source = "mix:none";
              x.bpmRange = 4;
              x.keyFilter = "fit";
              x.genreFilter = "X";
          }),
          false, all },
        { "favourites are rated 4 or 5", f ([] (Filter& x) { x.view = View::favorites; }), false, { "t125", "t1349", "t8b" } },
        { "125-135 keeps 125 and 134.9",
          f ([] (Filter& x) { x.bpmRange = 4; }),
          false,
          { "t125", "t1349", "tbad", "tdeck", "t12", "t1a" } },
        { "150 and up keeps 150", f ([] (Filter& x) { x.bpmRange = 6; }), false, { "t150" } },
        { "under 100", f ([] (Filter& x) { x.bpmRange = 1; }), false, { "t99" } },
        { "3-5 min keeps 180 s, drops 300 s",
          f ([] (Filter& x) { x.lengthRange = 2; }),
          false,
          { "t125", "t1349", "tbad", "tdeck", "t12", "t1a" } },
        { "under 3 min drops duration 0", f ([] (Filter& x) { x.lengthRange = 1; }), false, { "t99" } },
        { "genre filter trims and ignores case",
          f ([] (Filter& x) { x.genreFilter = "house"; }),
          false,
          { "t125", "t1349", "tdeck" } },
        { "genre source trims but counts case", f ([] (Filter& x) { x.source = "genre:House"; }), false, { "t125", "tdeck" } },
        { "artist source trims, counts case", f ([] (Filter& x) { x.source = "artist:ana"; }), false, { "t1349" } },
        { "key text ignores case, drops unparsable",
          f ([] (Filter& x) { x.keyFilter = "9A"; }),
          false,
          { "t1349", "t99", "tdeck" } },
        { "fit with deck A on 9A",
          f ([] (Filter& x) { x.keyFilter = "fit"; }),
          true,
          { "t125", "t1349", "t135", "t150", "t99" } },
        { "fit with no deck keeps nothing", f ([] (Filter& x) { x.keyFilter = "fit"; }), false, {} },
        { "crate source", f ([] (Filter& x) { x.source = "crate:C1"; }), false, { "t135", "t150", "t12", "t1a" } },
        { "unknown crate adds nothing", f ([] (Filter& x) { x.source = "crate:gone"; }), false, all },
        { "mix source", f ([] (Filter& x) { x.source = "mix:M1"; }), false, { "t135", "t8b" } },
        { "unknown mix keeps nothing", f ([] (Filter& x) { x.source = "mix:gone"; }), false, {} },
        { "favourites of a mix",
          f ([] (Filter& x) {
              // View and source must both let a track through. The favourites are t125, t1349 and
              // t8b, the mix holds t135 and t8b, so t8b alone remains.
              x.view = View::favorites;
              x.source = "mix:M1";
          }),
          false,
          { "t8b" } },
        { "tempo, length and genre together",
          f ([] (Filter& x) {
              // Tempo leaves six tracks and the length range keeps those same six; the genre then
              // cuts them to three, with "house " matching "HOUSE" after trimming and without
              // regard to case.
              x.bpmRange = 4;
              x.lengthRange = 2;
              x.genreFilter = "HOUSE";
          }),
          false,
          { "t125", "t1349", "tdeck" } },
        { "a combination that keeps none",
          f ([] (Filter& x) {
              // The tempo range leaves t150 alone, and its genre is Techno, so the two filters
              // together keep nothing.
              x.bpmRange = 6;
              x.genreFilter = "House";
          }),
          false,
          {} },
        { "a genre no track has", f ([] (Filter& x) { x.genreFilter = "Polka"; }), false, {} },
    };
    for (const auto& c : cases)
    {
        // The context holds pointers to the crates, the mixes and the two decks' tracks, so these
        // must outlive it. A null deck is an empty one; deck B stays empty throughout this table.
        FilterContext context { &crates, &mixes, { c.deckLoaded ? deckA : nullptr, nullptr } };
        EXPECT_EQ (kept (tracks, c.filter, context), c.expected.joinIntoString (",")) << c.name;
    }
}

// The fit filter compares a track with the decks it is not loaded on. Crates and mixes may be null
// here because the filter leaves its source at the default.
TEST (TrackBrowseFilter, FitCountsOnlyTheOtherDeck)
{
    const auto tracks = library();
    Filter fit;
    fit.keyFilter = "fit";
    // The 9A track on deck A fits its own key, but only deck B could let it through.
    FilterContext onlyA { nullptr, nullptr, { &tracks[7], nullptr } };
    EXPECT_FALSE (keeps (tracks[7], fit, onlyA));
    // Deck A keyless: deck B's 8B decides (8A and 9B fit; 8B itself is on the deck).
    FilterContext keylessA { nullptr, nullptr, { &tracks[5], &tracks[8] } };
    // Track 5 on deck A has the key text 13Z, which does not parse, so that deck offers nothing to
    // fit. Against 8B, t125 (8A) is the relative key and t150 (9B) is one step round the wheel;
    // tdeck (9A) is neither.
    EXPECT_EQ (kept (tracks, fit, keylessA), "t125,t150");
}

TEST (TrackBrowseSort, OrdersByEachKeyWithTitlesBreakingTies)
{
    std::vector<ombrex::Track> tracks {
        make ("a", "track 10", 124.0, "12B", 300, "Techno"),
        make ("b", "Track 2", std::nullopt, "", 200, ""),
        make ("c", "alpha", 124.0, "1A", 100, "house"),
        make ("d", "Beta", 128.0, "1B", 400, "Ambient"),
    };
    tracks[0].energy = 0.9;
    tracks[2].rating = 5;
    // Sorts a fresh list of pointers on each call, so no order carries over from the call before
    // and the tracks themselves never move. The ids are single letters, which makes the result
    // readable as one word.
    auto sorted = [&] (const char* order) {
        std::vector<const ombrex::Track*> p;
        for (auto& t : tracks)
            p.push_back (&t);
        sort (p, SortOrder::parse (order));
        juce::String ids;
        for (auto* t : p)
            ids << t->id;
        return ids;
    };
    EXPECT_EQ (sorted ("title:asc"), "cdba"); // natural: "Track 2" before "track 10"
    EXPECT_EQ (sorted ("title:desc"), "abdc");
    EXPECT_EQ (sorted ("bpm:asc"), "cadb");  // equal tempos keep title order; no tempo last
    EXPECT_EQ (sorted ("bpm:desc"), "bdca"); // no tempo first; the tie still A to Z
    // Keys go by wheel number and then letter. Sorted as plain text, "12B" would come before "1A".
    EXPECT_EQ (sorted ("key:asc"), "cdab");  // 1A, 1B, 12B, keyless
    EXPECT_EQ (sorted ("key:desc"), "badc");
    // Case is ignored: a comparison by bytes would put "Techno" before "house".
    EXPECT_EQ (sorted ("genre:asc"), "dcab");  // empty genre last ascending
    EXPECT_EQ (sorted ("genre:desc"), "bacd"); // and first descending
    EXPECT_EQ (sorted ("time:asc"), "cbad");
    // Three tracks share the default energy, and they still follow each other by title from A to Z
    // although the sort is descending.
    EXPECT_EQ (sorted ("energy:desc"), "acdb");
    EXPECT_EQ (sorted ("rating:desc"), "cdba");
    EXPECT_EQ (sorted ("nonsense"), "cdba"); // unknown names sort by title ascending
    EXPECT_EQ (SortOrder::parse ("rating:desc").text(), "rating:desc");
    // A missing direction is read as ascending, and text() writes it out in full.
    EXPECT_EQ (SortOrder::parse ("artist").text(), "artist:asc");
}

TEST (TrackBrowseSearch, MatchesTextFieldsAndKeysInUpperCase)
{
    // The queries below reach different fields: "night" the title, "TIDE" the artist, "deep" the
    // genre, "8a" the key. The key has to match as a whole, so "8" alone finds nothing.
    const auto t = make ("x", "Night Drive", 124.0, "8A", 200, "Deep House", "Low Tide");
    for (const char* yes : { "", "night", "TIDE", "deep", "8a", "8A" })
        EXPECT_TRUE (Search (yes).keeps (t)) << yes;
    // A text across two fields is no match, though the folded fields stand on one string.
    for (const char* no : { "8", "9a", "morning", "drive\nlow", "\n" })
        EXPECT_FALSE (Search (no).keeps (t)) << no;
}

TEST (TrackBrowseMenus, KeyAndGenreChoices)
{
    std::vector<ombrex::Track> tracks;
    for (const char* k : { "10A", "2A", "1B", "8b", "1A", "12B", "", "2A", "10B" })
        tracks.push_back (make ("x", "t", 120.0, k, 100));
    // Repeats and the empty key drop out, "8b" is shown as 8B, and the order is by number and then
    // letter, so 2A stands before 10A.
    EXPECT_EQ (keyChoices (tracks), juce::StringArray ({ "1A", "1B", "2A", "8B", "10A", "10B", "12B" }));

    std::vector<ombrex::Track> genres;
    for (const char* g : { "techno", " House", "Techno ", "", "Trance 10", "Trance 2", "house" })
        genres.push_back (make ("x", "t", 120.0, "", 100, g));
    // Genres that differ in case or outer spaces become one choice, shown in the trimmed spelling
    // met first: "techno" stands for "Techno " too. Numbers sort by value, so Trance 2 precedes
    // Trance 10.
    EXPECT_EQ (genreChoices (genres), juce::StringArray ({ "House", "techno", "Trance 2", "Trance 10" }));
}

TEST (TrackBrowseCounts, GroupEveryThreeDigits)
{
    // The values sit on both sides of the first comma, 999 and 1000, and 10050 checks that the
    // zero after a comma is kept.
    const std::pair<juce::int64, const char*> cases[] = {
        { 0, "0" },          { 999, "999" },           { 1000, "1,000" },
        { 10050, "10,050" }, { 1000000, "1,000,000" }, { 1234567890, "1,234,567,890" }
    };
    for (const auto& [n, text] : cases)
        EXPECT_EQ (formatCount (n), text) << n;
}

TEST (TrackBrowseSources, RowsAndCountsOfEachView)
{
    auto tracks = library();
    // Raises Techno from four tracks to five, and its "ana" joins the library's "ana " once that
    // is trimmed. It is unrated, so the favourites stay at three.
    tracks.push_back (make ("extra", "Extra", 120.0, "8A", 100, "Techno", "ana"));
    ombrex::SmartCrate crate;
    crate.id = "C1";
    crate.name = "Techno";
    crate.genre = "Techno";
    ombrex::Mix mix;
    mix.id = "M1";
    mix.name = "Friday";
    // The entries name no tracks, yet the mix row shows 3: a mix is counted by its entries, not by
    // the tracks found for them.
    mix.entries.resize (3);

    // Writes a row as label, id and count, with "# " before a heading. Headings have an empty id,
    // and -1 stands for a row without a count.
    auto describe = [] (const std::vector<SourceItem>& rows) {
        juce::StringArray out;
        for (auto& r : rows)
            out.add ((r.heading ? "# " : "") + r.label + "|" + r.id + "|" + juce::String (r.count));
        return out;
    };
    EXPECT_EQ (describe (sources (View::library, tracks, {}, {})), juce::StringArray ({ "All Tracks|all|12" }));
    EXPECT_EQ (
        describe (sources (View::library, tracks, { crate }, { mix })),
        juce::StringArray ({ "All Tracks|all|12", "# Smart crates||-1", "Techno|crate:C1|5", "# Mixes||-1", "Friday|mix:M1|3" }));
    // The crate still counts 5 here although no Techno track is a favourite: crate counts run over
    // the whole library, whatever the view.
    EXPECT_EQ (describe (sources (View::favorites, tracks, { crate }, {})),
               juce::StringArray ({ "All favorites|all|3", "# Smart crates||-1", "Techno|crate:C1|5" }));
    EXPECT_EQ (describe (sources (View::mix, tracks, { crate }, { mix })), juce::StringArray ({ "Friday|mix:M1|3" }));
    EXPECT_TRUE (sources (View::mix, tracks, {}, {}).empty());
    // Trimmed, case kept: "Ana" and "ana " are two artists; "All artists" counts every track.
    EXPECT_EQ (describe (sources (View::artists, tracks, {}, {})),
               juce::StringArray ({ "All artists|all|12", "Ana|artist:Ana|1", "ana|artist:ana|2", "Ben|artist:Ben|2",
                                    "Cy|artist:Cy|2", "Dee|artist:Dee|2", "Eve|artist:Eve|3" }));
    // Unlike the genre menu, the source rows keep "House" and "house" apart. The rows add up to
    // 10, not 12, because the two tracks without a genre count under "All genres" alone.
    EXPECT_EQ (describe (sources (View::genres, tracks, {}, {})),
               juce::StringArray ({ "All genres|all|12", "Drum & Bass|genre:Drum & Bass|2", "House|genre:House|2",
                                    "house|genre:house|1", "Techno|genre:Techno|5" }));
    EXPECT_EQ (describe (sources (View::next, tracks, {}, {})),
               juce::StringArray ({ "Any|vocals:0|-1", "With vocals|vocals:1|-1", "Instrumental|vocals:2|-1" }));

    // A chosen source that still has a row is kept. One whose row has gone falls back to "all",
    // and with no rows at all the id becomes empty.
    const auto rows = sources (View::artists, tracks, {}, {});
    EXPECT_EQ (settle (rows, "artist:Ben"), "artist:Ben");
    EXPECT_EQ (settle (rows, "artist:Gone"), "all");
    EXPECT_EQ (settle ({}, "all"), "");
}

TEST (TrackBrowseGeometry, ColumnsAtTheGivenWidths)
{
    // Reduces a column to its left and right edges, the part of the rectangle these checks
    // compare.
    auto span = [] (juce::Rectangle<float> r) { return std::make_pair (r.getX(), r.getRight()); };
    using P = std::pair<float, float>;
    auto at = [] (float w) { return columnsFor ({ 0.0f, 0.0f, w, 36.0f }); };

    auto c = at (600);
    EXPECT_EQ (span (c[number]), P (6, 40));
    EXPECT_EQ (span (c[artwork]), P (44, 78));
    EXPECT_EQ (span (c[title]), P (90, 306));
    EXPECT_EQ (span (c[tempo]), P (318, 378));
    EXPECT_EQ (span (c[keyColumn]), P (386, 442));
    EXPECT_EQ (span (c[duration]), P (450, 512));
    EXPECT_EQ (span (c[loadKeys]), P (524, 594));
    for (auto col : { artist, genre, energy, rating })
        EXPECT_TRUE (c[col].isEmpty()) << col;

    // Title and artist share the room from 90 to 392 at 60 to 40: 90 + 0.6 * 302 = 271.2, where
    // one ends and the other begins.
    c = at (686);
    EXPECT_NEAR (c[title].getRight(), 271.2f, 1e-3);
    EXPECT_NEAR (c[artist].getX(), 271.2f, 1e-3);
    EXPECT_NEAR (c[artist].getRight(), 392.0f, 1e-3);
    // A wider row does not simply add columns: at 700 the genre appears, about 94 px wide, and the
    // artist shown at 686 is gone again.
    c = at (700);
    EXPECT_NEAR (c[genre].getX(), 518.0f, 0.05);
    EXPECT_NEAR (c[genre].getRight(), 612.0f, 1e-3);
    EXPECT_TRUE (c[artist].isEmpty());
    c = at (800);
    EXPECT_EQ (span (c[rating]), P (630, 712));
    EXPECT_TRUE (c[energy].isEmpty());
    c = at (940);
    EXPECT_EQ (span (c[energy]), P (688, 758));
    // The 60 to 40 split holds at this width too: 90 + 0.6 * 698 = 508.8, with the artist ending
    // at 788.
    c = at (1400);
    EXPECT_NEAR (c[title].getRight(), 508.8f, 1e-3);
    EXPECT_NEAR (c[artist].getRight(), 788.0f, 1e-3);
    EXPECT_FLOAT_EQ (c[genre].getWidth(), 130.0f);
}

TEST (TrackBrowseGeometry, RowsCardsAndHeights)
{
    EXPECT_EQ (gridColumns (600), 3);
    // Four cards of 148 px with three gaps of 14 px need exactly 634 px; at 600 three fit.
    EXPECT_EQ (gridColumns (634), 4);
    // Seven cards in three columns take three rows. Below 600 px the same request falls back to a
    // list with rows of 40 px, 7 * 40 = 280, while the plain list uses 36 px, 7 * 36 = 252.
    EXPECT_EQ (listHeight (7, 600, true), 662);
    EXPECT_EQ (listHeight (7, 599, true), 280); // the grid needs 600 px
    EXPECT_EQ (listHeight (7, 600, false), 252);
    EXPECT_EQ (listHeight (0, 600, true), 0);
    // Index 4 in three columns is the second card of the second row, so x is one card and one gap:
    // 148 + 14 = 162. The list cells below start at index times row height: 2 * 40 = 80 and 2 * 36
    // = 72.
    EXPECT_EQ (cell (4, 600, true), juce::Rectangle<float> (162, 222, 148, 204));
    EXPECT_EQ (cell (2, 599, true), juce::Rectangle<float> (0, 80, 599, 40));
    EXPECT_EQ (cell (2, 800, false), juce::Rectangle<float> (0, 72, 800, 36));
}
