#include "library_ui/TrackRows.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

namespace
{
/** A library of named tracks, in library order, with the fields each case sets. */
struct Fixture
{
    test::TempDataFolder data;
    ombrex::Library library;

    void add (const juce::String& id, std::function<void (ombrex::Track&)> set = {})
    {
        ombrex::Track t;
        t.id = id;
        t.title = id;
        t.addedAt = juce::Time (1'700'000'000'000LL + library.tracks().size() * 1000);
        if (set)
            set (t);
        library.addTrack (t);
    }

    /// Changes the track in place, announcing nothing (as replaceTrack does): the tests
    /// name the changed tracks to the rows themselves.
    void change (const juce::String& id, const std::function<void (ombrex::Track&)>& edit)
    {
        auto t = *library.track (id);
        edit (t);
        library.replaceTrack (id, std::move (t));
    }

    juce::StringArray rows (int column, bool ascending, const juce::String& search = {},
                            const ombrex::SmartCrate* crate = nullptr)
    {
        return order.build (library, crate, search, column, ascending);
    }

    TrackRows order;
};

juce::StringArray ids (std::initializer_list<const char*> list)
{
    juce::StringArray out;
    for (auto* s : list)
        out.add (s);
    return out;
}
}

TEST (TrackRows, NaturalKeysOrderNumbersByValueIgnoringCase)
{
    struct Case
    {
        const char* before;
        const char* after;
    };
    for (const auto c : { Case { "Track 2", "Track 10" }, Case { "track 9", "Track 10" }, Case { "a", "B" },
                          Case { "Mix 1 edit", "Mix 1 remix" }, Case { "1999", "2001" }, Case { "Track", "Track 1" },
                          Case { "x2y", "x10" }, Case { "Caf\xc3\xa9 2", "Caf\xc3\xa9 10" } })
        EXPECT_LT (TrackRows::naturalKey (juce::String::fromUTF8 (c.before)),
                   TrackRows::naturalKey (juce::String::fromUTF8 (c.after)))
            << c.before << " / " << c.after;
    EXPECT_EQ (TrackRows::naturalKey ("Track 007"), TrackRows::naturalKey ("track 7"));

    struct Key
    {
        const char* text;
        const char* sortText;
    };
    for (const auto k : { Key { "8A", "08A" }, Key { "12B", "12B" }, Key { "1a", "01a" }, Key { "", "" }, Key { "A", "" },
                          Key { "0A", "" }, Key { "xA", "" } })
        EXPECT_EQ (TrackRows::keySortText (k.text), k.sortText) << k.text;
}

TEST (TrackRows, EveryColumnSortsBothWaysWithEmptiesAndTiesAsSet)
{
    Fixture f;
    // Library order: E, A, D, B, C. A and B tie on every column but the title.
    f.add ("E", [] (auto& t) {
        t.title = "";
        t.keyText = "";
        t.label = "";
        t.genre = "";
    });
    f.add ("A", [] (auto& t) {
        t.title = "Track 10";
        t.bpm = 128.0;
        t.keyText = "10A";
        t.duration = 200;
        t.energy = 0.5;
        t.label = "Label 10";
        t.genre = "house";
        t.year = 2010;
        t.addedAt = juce::Time (5000);
    });
    f.add ("D", [] (auto& t) {
        t.title = "track 2";
        t.bpm = 90.0;
        t.keyText = "2A";
        t.duration = 100;
        t.energy = 0.9;
        t.label = "label 2";
        t.genre = "Ambient";
        t.year = 1999;
        t.addedAt = juce::Time (1000);
    });
    f.add ("B", [] (auto& t) {
        t.title = "Track 11";
        t.bpm = 128.0;
        t.keyText = "10A";
        t.duration = 200;
        t.energy = 0.5;
        t.label = "Label 10";
        t.genre = "House";
        t.year = 2010;
        t.addedAt = juce::Time (5000);
    });
    f.add ("C", [] (auto& t) {
        t.title = "Track 1";
        t.keyText = "12B";
        t.duration = 300;
        t.energy = 0.1;
        t.label = "Label 9";
        t.genre = "Techno";
        t.year = 2020;
        t.addedAt = juce::Time (9000);
    });
    // E: no tempo (0), no key, duration 0, energy 0.5 by default, year 0, added after all others.
    f.change (f.library.tracks()[0].id, [&] (ombrex::Track& t) { t.addedAt = juce::Time (10000); });

    struct Case
    {
        int column;
        const char* ascending;
        const char* descending;
    };
    const Case cases[] = {
        { TrackRows::title, "CDABE", "EBADC" }, // natural order; the empty title last, first when descending
        { TrackRows::bpm, "ECDAB", "ABDEC" },   // no tempo counts as 0; A and B tie and keep library order
        { TrackRows::key, "DABCE", "ECABD" },   // 2A, 10A, 10A, 12B, then no key
        { TrackRows::time, "EDABC", "CABDE" },
        { TrackRows::energy, "CEABD", "DEABC" }, // E (0.5) ties with A and B and comes first in library order
        { TrackRows::label, "DCABE", "EABCD" },
        { TrackRows::genre, "DABCE", "ECABD" }, // "house" and "House" tie
        { TrackRows::year, "EDABC", "CABDE" },
        { TrackRows::added, "DABCE", "ECABD" },
        { TrackRows::overview, "DABCE", "ECABD" }, // unsortable columns fall back to the date added
        { TrackRows::stems, "DABCE", "ECABD" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (f.rows (c.column, true).joinIntoString (""), c.ascending) << "column " << c.column;
        EXPECT_EQ (f.rows (c.column, false).joinIntoString (""), c.descending) << "column " << c.column;
    }
}

TEST (TrackRows, SearchMatchesTextsIgnoringCaseAndCodesExactly)
{
    Fixture f;
    f.add ("1", [] (auto& t) {
        t.title = "Night Drive";
        t.artist = "Low Tide";
        t.keyText = "8A";
    });
    f.add ("2", [] (auto& t) {
        t.title = "Sunrise";
        t.album = "Drive Time";
        t.isrc = "GBAYE0601498";
        t.keyText = "3B";
    });
    f.add ("3", [] (auto& t) {
        t.title = juce::String::fromUTF8 ("Caf\xc3\xa9 del Mar");
        t.label = "Blue 8a Records";
    });
    f.add ("4", [] (auto& t) {
        t.title = juce::String::fromUTF8 ("\xc3\x89T\xc3\x89");
        t.genre = "Deep House";
        t.comment = "night";
    });
    f.add ("5", [] (auto& t) {
        t.title = "Track 18";
        t.composer = "Night";
    });

    struct Case
    {
        const char* search;
        const char* found;
    };
    const Case cases[] = {
        { "", "12345" },         { "night", "1" },             // title; the comment and composer are not searched
        { "NIGHT DRIVE", "1" },                                // the whole text, any case
        { "drive night", "" },                                 // not split into words
        { "drive", "12" },                                     // title or album
        { "low tide", "1" },                                   // artist
        { "house", "4" },                                      // genre
        { "blue", "3" },                                       // label
        { "caf\xc3\xa9", "3" },                                // non-ASCII, any case
        { "CAF\xc3\x89", "3" },  { "\xc3\xa9t\xc3\xa9", "4" }, // upper-case non-ASCII title found in lower case
        { "8a", "13" },                                        // key 8A exactly, and "8a" inside the label
        { "8", "35" },           // no key is found by its number alone; titles and labels with an 8 are
        { "gbaye0601498", "2" }, // ISRC: the whole code, upper-cased
        { "GBAYE0601", "" },     // part of an ISRC finds nothing
        { "3b", "2" },
    };
    for (const auto& c : cases)
    {
        auto found = f.rows (TrackRows::title, false, juce::String::fromUTF8 (c.search));
        found.sort (false);
        EXPECT_EQ (found.joinIntoString (""), c.found) << "search " << c.search;
    }
}

TEST (TrackRows, CrateFiltersBeforeTheSearchAndChangedTextsAreSeen)
{
    Fixture f;
    f.add ("1", [] (auto& t) {
        t.title = "One";
        t.bpm = 124.0;
    });
    f.add ("2", [] (auto& t) {
        t.title = "Two";
        t.bpm = 90.0;
    });
    f.add ("3", [] (auto& t) {
        t.title = "Three";
        t.bpm = 126.0;
    });
    ombrex::SmartCrate fast;
    fast.bpmMin = 120;
    fast.bpmMax = 130;
    EXPECT_EQ (f.rows (TrackRows::title, true, {}, &fast), ids ({ "1", "3" }));
    EXPECT_EQ (f.rows (TrackRows::title, true, "t", &fast), ids ({ "3" }));

    // Texts are made once per track, only for tracks the crate lets through, and again
    // only for a track whose text changed.
    EXPECT_EQ (f.order.textsMade(), 2);
    f.rows (TrackRows::bpm, false, "o");
    const int made = f.order.textsMade();
    EXPECT_EQ (made, 3);
    f.rows (TrackRows::bpm, true, "o");
    EXPECT_EQ (f.order.textsMade(), made);
    f.change (f.library.tracks()[1].id, [&] (ombrex::Track& t) { t.title = "Zero"; });
    EXPECT_EQ (f.rows (TrackRows::title, true), ids ({ "1", "3", "2" }));
    EXPECT_EQ (f.rows (TrackRows::title, true, "zero"), ids ({ "2" }));
    EXPECT_EQ (f.order.textsMade(), made + 1);

    // A track that left and came back with the same id is seen as it is now.
    auto moved = f.library.tracks()[0];
    moved.title = "Alpha";
    f.library.eraseTracks (0, 1);
    f.library.addTrack (moved);
    EXPECT_EQ (f.rows (TrackRows::title, true), ids ({ "1", "3", "2" }));
}

TEST (TrackRows, UpdatingChangedRowsGivesWhatARebuildGives)
{
    // Each change is applied to a fresh library of tracks with ties on every column, then
    // the rows are updated for the ids it names and compared with a rebuild, under every
    // sortable column both ways, with no filter, a search and a crate.
    struct Change
    {
        const char* what;
        std::function<juce::StringArray (Fixture&)> apply;
    };
    const Change changes[] = {
        { "edit a sorted field of one track",
          [&] (Fixture& f) {
              f.change ("C", [] (ombrex::Track& t) {
                  t.title = "Alpha 3";
                  t.bpm = 140.0;
                  t.keyText = "1A";
                  t.label = "";
                  t.year = 1980;
                  t.energy = 0.5;
              });
              return juce::StringArray ("C");
          } },
        { "edit a field to tie with others",
          [&] (Fixture& f) {
              f.change ("A", [] (ombrex::Track& t) {
                  t.title = "Track 5";
                  t.bpm = 120.0;
                  t.genre = "House";
                  t.year = 2000;
                  t.addedAt = juce::Time (3000);
              });
              return juce::StringArray ("A");
          } },
        { "add a track",
          [] (Fixture& f) {
              f.add ("N", [] (auto& t) {
                  t.title = "Track 5";
                  t.bpm = 120.0;
                  t.keyText = "8A";
                  t.genre = "House";
                  t.year = 2000;
                  t.addedAt = juce::Time (3000);
              });
              return juce::StringArray ("N");
          } },
        { "remove a track",
          [] (Fixture& f) {
              f.library.remove (juce::StringArray ("B"));
              return juce::StringArray ("B");
          } },
        { "set a rating and a stem flag",
          [&] (Fixture& f) {
              f.change ("D", [] (ombrex::Track& t) { t.rating = 5; });
              f.change ("E", [] (ombrex::Track& t) { t.stemStatus = ombrex::StemStatus::ready; });
              return juce::StringArray ({ "D", "E" });
          } },
        { "change a track the filters leave out, into them and out of them",
          [&] (Fixture& f) {
              f.change ("F", [] (ombrex::Track& t) { t.label = "Other label"; });
              f.change ("G", [] (ombrex::Track& t) { t.title = "Track 7"; });
              f.change ("G", [] (ombrex::Track& t) { t.bpm = 124.0; });
              f.change ("D", [] (ombrex::Track& t) { t.title = "Gone"; });
              f.change ("D", [] (ombrex::Track& t) { t.bpm = 60.0; });
              return juce::StringArray ({ "F", "G", "D" });
          } },
        { "move, remove and add in one change, one id named twice",
          [&] (Fixture& f) {
              f.change ("E", [] (ombrex::Track& t) { t.bpm = 90.0; });
              f.change ("E", [] (ombrex::Track& t) { t.title = "Track 0"; });
              f.library.remove (juce::StringArray ("A"));
              f.add ("M", [] (auto& t) {
                  t.title = "Track 3";
                  t.bpm = 124.0;
              });
              return juce::StringArray ({ "E", "A", "M", "E" });
          } },
        { "name a track that was never there", [] (Fixture&) { return juce::StringArray ("nowhere"); } },
    };

    const auto fill = [] (Fixture& f) {
        const struct
        {
            const char* id;
            const char* title;
            double bpm;
            const char* key;
            const char* genre;
            int year;
            double energy;
        } tracks[] = {
            { "A", "Track 10", 124.0, "8A", "House", 2000, 0.5 }, { "B", "Track 2", 120.0, "8A", "house", 2000, 0.5 },
            { "C", "track 10", 124.0, "", "", 1999, 0.2 },        { "D", "Track 3", 126.0, "11B", "Techno", 2000, 0.5 },
            { "E", "Track 10", 0.0, "8A", "House", 0, 0.9 },      { "F", "Silence", 70.0, "3A", "Ambient", 1990, 0.1 },
            { "G", "Noise", 80.0, "3A", "Ambient", 1990, 0.1 },
        };
        for (const auto& d : tracks)
            f.add (d.id, [&] (auto& t) {
                t.title = d.title;
                if (d.bpm > 0)
                    t.bpm = d.bpm;
                t.keyText = d.key;
                t.genre = d.genre;
                t.label = "Label";
                t.year = d.year;
                t.energy = d.energy;
                t.duration = 200.0;
                t.addedAt = juce::Time (1000 * (juce::int64) (d.year % 3));
            });
    };

    ombrex::SmartCrate fast;
    fast.bpmMin = 110;
    fast.bpmMax = 130;
    const std::pair<const char*, const ombrex::SmartCrate*> filters[] = { { "", nullptr }, { "track", nullptr }, { "", &fast } };
    struct View
    {
        int column;
        bool ascending;
        const char* search;
        const ombrex::SmartCrate* crate;
        TrackRows order;
        juce::StringArray rows;
    };
    for (const auto& change : changes)
    {
        // Every view is built before the change and updated after it.
        Fixture f;
        fill (f);
        std::vector<std::unique_ptr<View>> views;
        for (int column = TrackRows::title; column <= TrackRows::added; ++column)
            for (const bool ascending : { true, false })
                for (const auto& [search, crate] : filters)
                {
                    auto v = std::make_unique<View> (View { column, ascending, search, crate, {}, {} });
                    v->rows = v->order.build (f.library, crate, search, column, ascending);
                    views.push_back (std::move (v));
                }
        const auto named = change.apply (f);

        for (auto& v : views)
        {
            const auto before = v->rows;
            const auto range = v->order.update (f.library, v->crate, v->search, v->column, v->ascending, named, v->rows);
            const auto where = juce::String (change.what) + ", column " + juce::String (v->column)
                + (v->ascending ? " up" : " down") + ", search \"" + v->search + "\"" + (v->crate != nullptr ? ", crate" : "");
            ASSERT_TRUE (range.has_value()) << where;
            EXPECT_EQ (v->rows, TrackRows().build (f.library, v->crate, v->search, v->column, v->ascending)) << where;

            // Every row that shows another track, or the changed track, is in the range.
            for (int i = 0; i < std::max (v->rows.size(), before.size()); ++i)
            {
                const bool differs = v->rows[i] != before[i] || named.contains (v->rows[i]);
                EXPECT_TRUE (! differs || range->contains (i)) << where << ", row " << i;
            }
        }
    }
}

TEST (TrackRows, UpdateDefersToARebuildWhenTheViewChanged)
{
    Fixture f;
    f.add ("A", [] (auto& t) { t.title = "B side"; });
    f.add ("B", [] (auto& t) { t.title = "A side"; });
    auto rows = f.rows (TrackRows::title, true);
    f.change (f.library.tracks()[0].id, [&] (ombrex::Track& t) { t.title = "0 side"; });
    const auto untouched = rows;
    // Another sort, search or crate than the rows were built for: only a build can tell.
    ombrex::SmartCrate crate;
    EXPECT_FALSE (f.order.update (f.library, nullptr, {}, TrackRows::title, false, ids ({ "A" }), rows));
    EXPECT_FALSE (f.order.update (f.library, nullptr, {}, TrackRows::bpm, true, ids ({ "A" }), rows));
    EXPECT_FALSE (f.order.update (f.library, nullptr, "side", TrackRows::title, true, ids ({ "A" }), rows));
    EXPECT_FALSE (f.order.update (f.library, &crate, {}, TrackRows::title, true, ids ({ "A" }), rows));
    EXPECT_EQ (rows, untouched);
    EXPECT_TRUE (f.order.update (f.library, nullptr, {}, TrackRows::title, true, ids ({ "A" }), rows));
    EXPECT_EQ (rows, ids ({ "A", "B" }));
}

// The first rows of a large library are sorted by a number and make no texts; each later
// search or text sort makes just its part. A table of steps, each compared with a fresh
// order that makes everything for that one build.
TEST (TrackRows, TextsMadePieceByPieceGiveTheRowsOfAFreshBuild)
{
    Fixture f;
    const char* titles[] = { "Track 10", "track 2", "Alpha", "b side", "Zed 1", "Track 2" };
    const char* keys[] = { "8A", "10B", "", "8A", "1A", "3B" };
    for (int i = 0; i < 6; ++i)
        f.add (juce::String (i), [&] (auto& t) {
            t.title = titles[i];
            t.artist = i % 2 == 0 ? "Night Club" : "Day";
            t.keyText = keys[i];
            t.label = i < 3 ? "Label " + juce::String (9 - i) : "";
            t.genre = i % 3 == 0 ? "House" : "Techno";
            t.bpm = 120.0 + i;
        });
    struct Step
    {
        int column;
        bool ascending;
        const char* search;
    };
    const Step steps[] = {
        { TrackRows::added, false, "" },     { TrackRows::bpm, true, "" },      { TrackRows::title, true, "" },
        { TrackRows::added, true, "track" }, { TrackRows::key, false, "" },     { TrackRows::label, true, "night" },
        { TrackRows::genre, false, "" },     { TrackRows::title, false, "8A" }, { TrackRows::year, true, "house" },
    };
    const char* edits[] = { "Zulu track", "alpha", "Mid house" };
    for (size_t i = 0; i < std::size (steps); ++i)
    {
        const auto& s = steps[i];
        TrackRows fresh;
        EXPECT_EQ (f.rows (s.column, s.ascending, s.search), fresh.build (f.library, nullptr, s.search, s.column, s.ascending))
            << "column " << s.column << " search \"" << s.search << "\"";
        // Texts edited between steps are seen by whichever parts the next step reads.
        f.change (f.library.tracks()[1].id, [&] (ombrex::Track& t) { t.title = edits[i % 3]; });
        f.change (f.library.tracks()[4].id, [&] (ombrex::Track& t) { t.label = edits[(i + 1) % 3]; });
        f.change (f.library.tracks()[2].id, [&] (ombrex::Track& t) { t.genre = edits[(i + 2) % 3]; });
    }
}
