// The track list's kept order: its text keys against the framework's natural comparison
// (a table of edge cases and random texts), and the kept rows against a fresh sort after
// each of a table of library changes, in every sort order, with the changes that name
// their tracks moving rows instead of sorting them all again.
#include "browse/SortedTracks.h"
#include "library/Identifiers.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <functional>
#include <random>

using namespace ombrex::Browse;

namespace
{
// The comparisons promise only the sign of their result, not its size. Brought down to -1, 0 or 1,
// two of them can be tested for equality.
int sign (int v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// The keys go through the plain `compare`, which knows nothing of numbers, spaces or case.
// Whatever the natural order needs has to be in the key itself.
int keyOrder (const juce::String& a, const juce::String& b)
{
    return sign (SortedTracks::naturalKey (a).compare (SortedTracks::naturalKey (b)));
}

// juce::String takes a plain char pointer as ASCII, so literals with escaped UTF-8 bytes have to
// come in this way.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}
}

TEST (SortedTracks, NaturalKeysOrderAsTheNaturalComparison)
{
    // The table holds no expected results. They come from compareNatural, so the order within a
    // pair does not matter, and each pair is checked in both directions.
    const std::pair<const char*, const char*> pairs[] = {
        { "a", "A" },
        { "A", "b" },
        { "Abc 10", "aBC 2" },
        { "Abc 1", "aBC 2" },
        { "10", "2" },
        { "05", "5" },
        { "05", "10" },
        { "09", "1" },
        { "007", "07" },
        { "0", "00" },
        { "01a", "012" },
        { "0a", "0b" },
        { "a1", "a01" },
        { "  a", "a" },
        { " ", "" },
        { "a ", "a" },
        { "a ", "a  " },
        { "a b", "ab" },
        { "a b", "a" },
        { "a!", "a " },
        { "a\tb", "a  b" },
        { "a1", "a-" },
        { "a1", "ab" },
        { "-", "1" },
        { "!", "~" },
        { "_", "a" },
        { "z", "\xc3\xa9" },
        { "\xc3\xa9", "\xc3\x89" },
        { "Caf\xc3\xa9 track 2", "Caf\xc3\xa9 track 10" },
        { "x \xe2\x82\xac", "x $" },
        { "\xf0\x9f\x8e\xb5", "\xe2\x99\xab" },
        { "Track 2 (Mix)", "Track 2(Mix)" },
        { "1 2", "12" },
        { "", "0" },
    };
    for (const auto& [a, b] : pairs)
    {
        const auto x = utf8 (a), y = utf8 (b);
        EXPECT_EQ (keyOrder (x, y), sign (x.compareNatural (y, false))) << a << " | " << b;
        EXPECT_EQ (keyOrder (y, x), sign (y.compareNatural (x, false))) << b << " | " << a;
    }

    // Runs of digits longer than a byte can count still compare by value.
    const auto longRun = juce::String::repeatedString ("9", 300), longerRun = "1" + juce::String::repeatedString ("0", 300);
    // 300 nines against a 1 with 300 zeros: the second is the larger number, with 301 digits,
    // though its first digit is smaller. A length kept in one byte ends at 255 and could hold
    // neither count.
    EXPECT_LT (keyOrder (longRun, longerRun), 0);
    EXPECT_EQ (keyOrder (longRun, longerRun), sign (longRun.compareNatural (longerRun, false)));

    // Random texts over an alphabet of the characters the comparison treats apart.
    const char* alphabet[] = { " ",
                               "\t",
                               "0",
                               "1",
                               "2",
                               "9",
                               "a",
                               "A",
                               "b",
                               "Z",
                               "-",
                               "!",
                               "_",
                               "~",
                               "\xc3\xa9",
                               "\xc3\x89",
                               "\xc3\x9f",
                               "\xc3\xbf",
                               "\xe2\x82\xac",
                               "\xf0\x9f\x8e\xb5" };
    // The fixed seed gives the same texts on each run with the same standard library, so a
    // mismatch can be repeated. Both bounds of the distributions are included, hence the - 1 for
    // the letters; a length of 0 gives an empty text.
    std::mt19937 random (59);
    std::uniform_int_distribution<int> length (0, 7), letter (0, (int) std::size (alphabet) - 1);
    std::vector<juce::String> texts;
    for (int i = 0; i < 400; ++i)
    {
        juce::String s;
        for (int n = length (random); n > 0; --n)
            s << utf8 (alphabet[letter (random)]);
        texts.push_back (s);
    }
    // The loops cover 400 * 400 = 160000 ordered pairs, each text against itself too. Each
    // mismatch is counted, but only the first five are printed.
    int mismatches = 0;
    for (const auto& a : texts)
        for (const auto& b : texts)
            if (keyOrder (a, b) != sign (a.compareNatural (b, false)) && ++mismatches <= 5)
                ADD_FAILURE() << "\"" << a << "\" against \"" << b << "\"";
    EXPECT_EQ (mismatches, 0);
}

namespace
{
// A library with helpers that change it quietly or announce a change by id. `data` stands first,
// so it is built before the library and destroyed after it.
struct Library
{
    test::TempDataFolder data;
    ombrex::Library library;

    // Derives fields from the number of tracks before the new one, so that values repeat and ties
    // arise in a known way. The fourth track (count 3) gets the key "4A", a duration of 211, an
    // energy of 0.75 and a rating of 0.
    juce::String add (const char* title, std::optional<double> bpm, const char* genre = "House", const char* artist = "Ann",
                      bool announce = false)
    {
        ombrex::Track t;
        t.id = ombrex::newIdentifier();
        t.title = utf8 (title);
        t.artist = utf8 (artist);
        t.genre = utf8 (genre);
        t.bpm = bpm;
        t.keyText = juce::String (1 + (int) library.tracks().size() % 12) + (library.tracks().size() % 3 == 0 ? "A" : "B");
        t.duration = 100.0 + 37.0 * (double) (library.tracks().size() % 5);
        t.energy = 0.25 * (double) (library.tracks().size() % 4);
        t.rating = (int) library.tracks().size() % 3;
        library.addTrack (t);
        if (announce)
            named (t.id);
        return t.id;
    }

    const ombrex::Track& at (size_t i) const { return library.tracks()[i]; }
    /// Changes the track at position i in place, announcing nothing (as replaceTrack does).
    void set (size_t i, const std::function<void (ombrex::Track&)>& change)
    {
        const auto id = library.tracks()[i].id;
        auto t = library.tracks()[i];
        change (t);
        library.replaceTrack (id, std::move (t));
    }
    void named (const juce::String& id) { library.tracksChanged (juce::StringArray (id), false); }

    // The expected order, sorted from nothing at each call. The pointers start in library order,
    // which is the order that equal tracks have to keep.
    juce::StringArray fresh (const SortOrder& order) const
    {
        std::vector<const ombrex::Track*> all;
        for (const auto& t : library.tracks())
            all.push_back (&t);
        sort (all, order);
        juce::StringArray ids;
        for (const auto* t : all)
            ids.add (t->id);
        return ids;
    }
};

// Reads the ids through the rows' track pointers, so it may be called only after an update that
// followed the last change of the library.
juce::StringArray kept (const SortedTracks& sorted)
{
    juce::StringArray ids;
    for (const auto& row : sorted.rows())
        ids.add (row.track->id);
    return ids;
}
}

// The changes run one after another on the same library, so a position such as `at (3)` means the
// list as the earlier cases left it; a case added or moved shifts those after it. After each one
// the kept rows must match a fresh sort, and the sort counter tells whether rows were moved or all
// sorted again.
TEST (SortedTracks, KeptOrderEqualsAFreshSortAfterEachChange)
{
    struct Change
    {
        const char* what;
        std::function<void (Library&, SortedTracks&)> change;
        bool sortsAgain; ///< only a whole sort can tell
    };
    const Change changes[] = {
        { "a title edited",
          [] (Library& l, SortedTracks&) {
              l.set (0, [&] (ombrex::Track& t) { t.title = "Zulu 3"; });
              l.named (l.at (0).id);
          },
          false },
        { "a title equal to another's (ties keep library order)",
          [] (Library& l, SortedTracks&) {
              l.set (5, [&] (ombrex::Track& t) { t.title = l.at (1).title; });
              l.named (l.at (5).id);
          },
          false },
        { "a tempo, a rating and an energy edited",
          [] (Library& l, SortedTracks&) {
              l.set (2, [&] (ombrex::Track& t) {
                  t.bpm = 128.0;
                  t.rating = 5;
              });
              l.set (3, [&] (ombrex::Track& t) { t.energy = 0.99; });
              l.library.tracksChanged ({ l.at (2).id, l.at (3).id }, false);
          },
          false },
        { "a genre emptied and an artist edited",
          [] (Library& l, SortedTracks&) {
              l.set (4, [&] (ombrex::Track& t) {
                  t.genre = {};
                  t.artist = "zed";
              });
              l.named (l.at (4).id);
          },
          false },
        { "a track added after the list moved in memory",
          [] (Library& l, SortedTracks&) {
              // The copy puts the tracks at new addresses, and only the one added next is
              // announced. The kept rows must find their tracks again without a whole sort.
              l.library.setTracks (std::vector<ombrex::Track> (l.library.tracks()));
              l.add ("Track 1", 124.0, "Techno", "Bob", true);
          },
          false },
        { "a track inserted in front (every other track moves)",
          [] (Library& l, SortedTracks&) {
              ombrex::Track t;
              t.id = ombrex::newIdentifier();
              t.title = "Track 10";
              t.bpm = 126.0;
              l.library.insertTrack (0, t);
              l.named (t.id);
          },
          false },
        { "a track moved in the list",
          [] (Library& l, SortedTracks&) {
              const auto id = l.at (1).id;
              l.library.moveTrack (1, l.library.tracks().size() - 1);
              l.named (id);
          },
          false },
        { "a track removed",
          [] (Library& l, SortedTracks&) {
              // Read before the removal, because the announcement names a track the library no
              // longer has. The update has to drop its row.
              const auto id = l.at (3).id;
              l.library.eraseTracks (3, 4);
              l.named (id);
          },
          false },
        { "several changes before a look",
          [] (Library& l, SortedTracks&) {
              // All of this reaches the kept rows in one update: an edited track, a removed one, a
              // new one without tempo or genre, and a second edit.
              l.set (0, [&] (ombrex::Track& t) { t.title = "  alpha"; });
              l.named (l.at (0).id);
              const auto id = l.at (2).id;
              l.library.eraseTracks (2, 3);
              l.named (id);
              l.add ("Omega 01", std::nullopt, "", "Ann", true);
              l.set (1, [&] (ombrex::Track& t) { t.bpm = 90.0; });
              l.named (l.at (1).id);
          },
          false },
        { "tracks added unannounced",
          [] (Library& l, SortedTracks&) {
              // Nothing names these two, so the update has to notice by itself that the library
              // has grown, and then sorts it all.
              l.add ("Beta", 122.0);
              l.add ("Middle 5", 140.0);
          },
          true },
        { "a change that names nothing",
          [] (Library& l, SortedTracks&) {
              l.set (5, [&] (ombrex::Track& t) { t.title = "Aardvark"; });
              l.library.sendChangeMessage();
          },
          true },
        { "an edit no announcement explains, then forgotten",
          [] (Library& l, SortedTracks& s) {
              l.set (6, [&] (ombrex::Track& t) {
                  t.bpm = 60.0;
                  t.artist = "Aaron";
              });
              // The edit above was not announced. Forgetting what is kept makes the next update
              // start over, and so the edit is picked up.
              s.forget();
          },
          true },
        { "the list replaced by copies with texts of their own",
          [] (Library& l, SortedTracks&) {
              std::vector<ombrex::Track> copies;
              for (auto t : l.library.tracks())
              {
                  // Copies of a juce::String share one text buffer. Building the title from its
                  // raw characters gives it a buffer of its own, at another address.
                  t.title = juce::String (t.title.toRawUTF8());
                  copies.push_back (t);
              }
              l.library.setTracks (std::move (copies));
              l.library.sendChangeMessage();
          },
          true },
    };

    for (const auto* text : { "title:asc", "title:desc", "artist:asc", "artist:desc", "genre:asc", "genre:desc", "bpm:asc",
                              "bpm:desc", "key:asc", "time:desc", "energy:desc", "rating:desc" })
    {
        SCOPED_TRACE (text);
        const auto order = SortOrder::parse (text);
        Library l;
        // Tempos repeat after four tracks, artists alternate and each fifth genre, from the first
        // on, is empty, so the orders meet ties: the first and the fifth track both have 120.
        // "track 2" and "Track 2" differ only in case.
        for (const auto* title : { "Track 10", "track 2", "b side", "Cosmic", "Track 2", "Alpha 1", "alpha 10", "Zed!",
                                   "Caf\xc3\xa9", "cafe", "", "007" })
            l.add (title, 120.0 + (double) (l.library.tracks().size() % 4), l.library.tracks().size() % 5 == 0 ? "" : "House",
                   l.library.tracks().size() % 2 == 0 ? "Ann" : "bob");

        SortedTracks sorted;
        sorted.update (l.library, order);
        EXPECT_EQ (kept (sorted), l.fresh (order));
        for (const auto& c : changes)
        {
            const int sortsBefore = sorted.sorts();
            c.change (l, sorted);
            sorted.update (l.library, order);
            EXPECT_EQ (kept (sorted), l.fresh (order)) << c.what;
            // Checked both ways: a needless whole sort fails here just as a missing one does.
            EXPECT_EQ (sorted.sorts() > sortsBefore, c.sortsAgain) << c.what;
        }
    }
}

TEST (SortedTracks, AnotherOrderSortsTheKeptTextsAgain)
{
    Library l;
    for (const auto* title : { "Track 10", "track 2", "b side", "Cosmic", "", "Alpha 1" })
        l.add (title, 120.0 + (double) (l.library.tracks().size() % 3), "House",
               l.library.tracks().size() % 2 == 0 ? "Ann" : "bob");
    SortedTracks sorted;
    sorted.update (l.library, SortOrder::parse ("title:asc"));
    // One set of texts per track, so 6 here. The changes of order must leave it at 6, and the one
    // edit below brings it to 7.
    const int made = sorted.textsMade();
    EXPECT_EQ (made, 6);
    for (const auto* text : { "artist:asc", "bpm:desc", "genre:asc", "title:desc", "artist:desc" })
    {
        const auto order = SortOrder::parse (text);
        sorted.update (l.library, order);
        EXPECT_EQ (kept (sorted), l.fresh (order)) << text;
    }
    // The texts are made once; a named edit makes its track's again, and nothing else's.
    EXPECT_EQ (sorted.textsMade(), made);
    l.set (2, [&] (ombrex::Track& t) { t.title = "A side"; });
    l.named (l.at (2).id);
    // The same order the loop ended with, so the edit is all that is left for this update to
    // handle.
    sorted.update (l.library, SortOrder::parse ("artist:desc"));
    EXPECT_EQ (sorted.textsMade(), made + 1);
    EXPECT_EQ (kept (sorted), l.fresh (SortOrder::parse ("artist:desc")));
    // Each row carries its track's search text.
    for (const auto& row : sorted.rows())
        EXPECT_EQ (row.searchText(), Search::foldedFields (*row.track));
}
