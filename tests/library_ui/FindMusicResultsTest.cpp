// The Find music result list headless: its rows and rectangles, the label of each row
// state, tooltips and what a click at each place does.
#include "FindMusicFixture.h"
#include "../ui/TestImages.h"

namespace
{
using test::FindMusicTest;
using Source = ombrex::OnlineTrack::Source;
using Row = FindMusicResults::Row;

// Builds a result with preview, download and page addresses and no price, which a store row shows
// as free. The set function runs last, so it can override any field: blanking downloadURL gives a
// row that can't be imported, and isItem makes it an item that opens into files.
ombrex::OnlineTrack result (const juce::String& id, Source source, std::function<void (ombrex::OnlineTrack&)> set = {})
{
    ombrex::OnlineTrack t;
    t.id = id;
    t.source = source;
    t.title = "Title " + id;
    t.artist = "Artist";
    t.licence = "CC BY 4.0";
    t.previewURL = "http://127.0.0.1:9/" + id + ".mp3";
    t.downloadURL = "http://127.0.0.1:9/" + id + ".wav";
    t.pageURL = "https://page.test/" + id;
    if (source == Source::store)
    {
        // The store id is the whole id here, so the row "ombrex:s" is asked about as
        // waitingForPayment ("ombrex:s"). A track from a real listing has the prefix in its id but
        // not in its store id.
        t.storeId = id;
        t.licence = "DJ licence";
    }
    if (set)
        set (t);
    return t;
}

// Puts results straight into what the page shows, so the list is tested without a search or a
// reply. The usual order is stage, rebuild at a known width, then read shownRows(), layout() or
// actionLabel(). Look a row up again after anything that may rebuild the list, because a reference
// to a row belongs to the rows of the last rebuild.
class FindMusicResultsTest : public FindMusicTest
{
protected:
    FindMusicResultsTest() { makePage(); }

    /// Lists these results on the page (as an answer would) and lays the list out at width.
    FindMusicResults& list (std::vector<ombrex::OnlineTrack> results, int width = 1000)
    {
        // Staged first and rebuilt after, so the rows are laid out at the width asked for and not
        // at the page's own. The list returned is the same object on each call while the page
        // lives.
        page->stage ([&] (FindMusicView::Shown& s) { s.tracks = std::move (results); });
        resultsOf (*page).rebuild (width);
        return resultsOf (*page);
    }

    const Row& rowOf (const juce::String& id)
    {
        // "Load more" has no track, and the note under an empty item could match by the item's id;
        // both are passed over so that the item's own row is found.
        for (auto& r : resultsOf (*page).shownRows())
            if (r.track != nullptr && r.track->id == id && r.kind != Row::Kind::emptyItem)
                return r;
        // There is no row to return a reference to, so a wrong id ends the test here rather than
        // reading past the rows.
        throw std::runtime_error ("no row");
    }
};
}

TEST_F (FindMusicResultsTest, RowsFollowResultsOpenedItemsAndLoadMore)
{
    auto item = result ("item", Source::internetArchive, [] (auto& t) { t.isItem = true; });
    auto& results = list ({ item, result ("bbc:1", Source::bbcSoundEffects), result ("ombrex:1", Source::store) });
    // Staged after list() has laid the rows out, hence the second rebuild before the rows are
    // read.
    page->stage ([] (FindMusicView::Shown& s) { s.hasMore = true; });
    results.rebuild (1000);
    std::vector<std::tuple<Row::Kind, int, int>> shape;
    for (auto& r : results.shownRows())
        shape.emplace_back (r.kind, r.y, r.height);
    // Each row starts where the one above ends: 0 + 56 = 56, + 48 = 104, + 54 = 158, and the last
    // 48 make the list 206 tall. A change of one height moves the rows below it.
    const std::vector<std::tuple<Row::Kind, int, int>> expected {
        { Row::Kind::item, 0, 56 }, { Row::Kind::track, 56, 48 }, { Row::Kind::track, 104, 54 }, { Row::Kind::loadMore, 158, 48 }
    };
    EXPECT_EQ (shape, expected);
    EXPECT_EQ (results.getHeight(), 206);

    // An opened item lists its files under it; an empty one its note; a closed one nothing.
    std::vector<ombrex::OnlineTrack> files;
    for (int i = 0; i < 4; ++i)
        files.push_back (result ("item/f" + juce::String (i), Source::internetArchive));
    // The key is the item's id: an entry in expanded is what makes the item open.
    page->stage ([&] (FindMusicView::Shown& s) { s.expanded["item"] = files; });
    results.rebuild (1000);
    // The item, its four files, the two other results and "Load more" make eight.
    ASSERT_EQ (results.shownRows().size(), 8u);
    for (int i = 1; i <= 4; ++i)
    {
        EXPECT_TRUE (results.shownRows()[(size_t) i].child);
        EXPECT_EQ (results.shownRows()[(size_t) i].height, 46);
        const auto l = results.layout (results.shownRows()[(size_t) i]);
        EXPECT_EQ (l.play.getX(), 52.0f);
        EXPECT_EQ (l.text.getX(), 86.0f) << "in line with the item's title";
        EXPECT_TRUE (l.art.isEmpty());
        EXPECT_TRUE (l.chip.isEmpty());
    }
    // An entry with no files is still an open item, which shows its note; only a missing entry
    // means closed.
    page->stage ([] (FindMusicView::Shown& s) { s.expanded["item"] = {}; });
    results.rebuild (1000);
    EXPECT_EQ (results.shownRows()[1].kind, Row::Kind::emptyItem);
    EXPECT_EQ (results.shownRows()[1].height, 30);
    page->stage ([] (FindMusicView::Shown& s) { s.expanded.clear(); });
    results.mouseMove (test::mouseAt (results, 20.0f, (float) results.shownRows()[2].y + 2.0f));
    // Hovered before the rebuild, so that the -1 below shows the rebuild dropping it. An index
    // kept across a rebuild could light up another row.
    ASSERT_EQ (results.hoveredRow(), 2);
    results.rebuild (1000);
    EXPECT_EQ (results.shownRows().size(), 4u);
    EXPECT_EQ (results.hoveredRow(), -1);

    // No results: no rows, not even "Load more", and a list 10 px tall.
    list ({});
    EXPECT_TRUE (resultsOf (*page).shownRows().empty());
    EXPECT_EQ (resultsOf (*page).getHeight(), 10);
}

TEST_F (FindMusicResultsTest, RectanglesAtWideAndNarrowWidths)
{
    // The order sets the tops used below: the archive track is 46 tall and the store row 54, so
    // the Apple row starts at 100 and the BBC row at 146.
    auto& results = list ({ result ("a", Source::internetArchive), result ("ombrex:s", Source::store),
                            result ("apple:1", Source::appleMusic), result ("bbc:1", Source::bbcSoundEffects) });
    const auto archive = results.layout (rowOf ("a"));
    // Centred in the 46 px row: (46 - 24) / 2 = 11. The art follows 10 px after the button's right
    // edge at 38, and the text 10 px after the art's at 78.
    EXPECT_EQ (archive.play, juce::Rectangle<float> (14, 11, 24, 24));
    EXPECT_EQ (archive.art, juce::Rectangle<float> (48, 8, 30, 30));
    // The action ends at 896 + 90 = 986, which leaves a 14 px margin on the right, the same as on
    // the left.
    EXPECT_EQ (archive.action, juce::Rectangle<float> (896, 12, 90, 22));
    EXPECT_EQ (archive.text.getX(), 88.0f);
    // The slots are packed leftwards from the action with 10 px between them, so a wider chip
    // moves the format slot and not the button.
    EXPECT_EQ (archive.format.getRight() + 10.0f + archive.chip.getWidth() + 10.0f, archive.action.getX());

    const auto store = results.layout (rowOf ("ombrex:s"));
    EXPECT_EQ (store.play, juce::Rectangle<float> (14, 46 + 15, 24, 24));
    // Wider than an import button but with the same right edge, 836 + 150 = 986, and centred in 54
    // px: (54 - 24) / 2 = 15.
    EXPECT_EQ (store.action, juce::Rectangle<float> (836, 46 + 15, 150, 24));
    EXPECT_EQ (store.text.getX(), 94.0f);
    // A store row has a second slot only while a checkout waits; the next test covers that.
    EXPECT_TRUE (store.second.isEmpty());
    EXPECT_EQ (store.bpm.getWidth(), 60.0f);
    EXPECT_EQ (store.key.getWidth(), 40.0f);

    const auto apple = results.layout (rowOf ("apple:1"));
    EXPECT_EQ (apple.action.getWidth(), 96.0f);
    // The preview button ends at 880, 10 px before the 96 px action that ends at 986.
    EXPECT_EQ (apple.second, juce::Rectangle<float> (784, 100 + 12, 96, 22));
    EXPECT_TRUE (apple.chip.isEmpty());
    EXPECT_TRUE (apple.format.isEmpty());

    const auto bbc = results.layout (rowOf ("bbc:1"));
    // The pad button ends at 886, 10 px before the import button at 896.
    EXPECT_EQ (bbc.pad, juce::Rectangle<float> (868, 146 + 15, 18, 18));

    // Narrow: slots shrink to nothing from the right before the text, boxes keep their size.
    list ({ result ("a", Source::internetArchive) }, 150);
    const auto narrow = resultsOf (*page).layout (rowOf ("a"));
    // At 150 px the two margins of 14, the 90 px action and the 24 px play button leave 8 px
    // between the buttons, too little for any text. The checks make sure that the width stops at
    // zero and that the text doesn't slide into the left margin.
    EXPECT_EQ (narrow.action.getWidth(), 90.0f);
    EXPECT_EQ (narrow.text.getWidth(), 0.0f);
    EXPECT_GE (narrow.text.getX(), 14.0f);
}

TEST_F (FindMusicResultsTest, WaitingStoreRowMakesRoomForReopenLink)
{
    auto& results = list ({ result ("ombrex:s", Source::store, [] (auto& t) {
        t.priceCents = 199;
        t.price = "$1.99";
    }) });
    signIn();
    // Measured when already signed in, so the checkout is the one thing that differs between the
    // two layouts.
    const auto before = results.layout (results.shownRows()[0]);
    // A checkout of the row's track, waiting for payment.
    store.answer ("POST", "/tracks/*", R"({"url":"https://pay.test/1"})");
    // The callback ignores its message: a checkout that fails shows as the wait below running out.
    state.store()->checkout (results.shownRows()[0].track[0], [] (juce::String) {});
    ASSERT_TRUE (test::waitFor ([&] { return state.store()->waitingForPayment ("ombrex:s"); }));
    opened.clear();         // the checkout opened its page; the click below opens it again
    results.rebuild (1000); // the page laid the list out again at its own width meanwhile
    const auto after = results.layout (results.shownRows()[0]);
    EXPECT_EQ (after.second.getWidth(), 104.0f);
    EXPECT_EQ (after.second.getHeight(), 20.0f);
    // The chip gives way by the link's 104 px and 6 px more.
    EXPECT_EQ (before.chip.getX() - after.chip.getX(), 110.0f);
    EXPECT_EQ (results.actionLabel (results.shownRows()[0]), juce::String::fromUTF8 ("WAITING FOR PAYMENT\xe2\x80\xa6"));
    EXPECT_EQ (results.tooltipAt (results.shownRows()[0], after.second.getCentre()), "Open the checkout page again");
    results.click (results.shownRows()[0], after.second.getCentre());
    EXPECT_EQ (opened, juce::StringArray ("https://pay.test/1"));
}

TEST_F (FindMusicResultsTest, ActionLabelOfEachRowState)
{
    // One row state: set shapes the result before it is listed, state then changes the page or the
    // account with the row in place, and label is what the button must read.
    struct Case
    {
        const char* name;
        Source source;
        std::function<void (ombrex::OnlineTrack&)> set;
        std::function<void (FindMusicView&, const ombrex::OnlineTrack&)> state;
        juce::String label;
    };
    const auto none = [] (auto&, auto&) {};
    // The cases also pin which state wins. At 250 cents a store row reads "BUY $2.50", but once
    // owned, by its flag or by the account, it reads "ADD TO LIBRARY" at the same price. An Apple
    // song without a price offers its page, and without a page nothing.
    const Case cases[] = {
        { "importable", Source::jamendo, {}, none, "Import" },
        { "no download", Source::jamendo, [] (auto& t) { t.downloadURL = {}; }, none, "No download" },
        { "importing",
          Source::internetArchive,
          {},
          [] (auto& p, auto& t) { p.stage ([&] (FindMusicView::Shown& s) { s.importing.insert (t.id); }); },
          "(busy)" },
        { "imported",
          Source::bbcSoundEffects,
          {},
          [] (auto& p, auto& t) { p.stage ([&] (FindMusicView::Shown& s) { s.imported.insert (t.id); }); },
          "In library" },
        { "deezer", Source::deezer, {}, none, "Deezer" },
        { "apple priced", Source::appleMusic, [] (auto& t) { t.price = "$0.99"; }, none, "Buy $0.99" },
        { "apple album only", Source::appleMusic, {}, none, "View" },
        { "apple without page", Source::appleMusic, [] (auto& t) { t.pageURL = {}; }, none, "" },
        { "store free", Source::store, {}, none, "GET FREE" },
        { "store paid", Source::store,
          [] (auto& t) {
              t.priceCents = 250;
              t.price = "$2.50";
          },
          none, "BUY $2.50" },
        { "store owned flag", Source::store,
          [] (auto& t) {
              t.priceCents = 250;
              t.owned = true;
          },
          none, "ADD TO LIBRARY" },
        { "store owned by account", Source::store, [] (auto& t) { t.priceCents = 250; },
          [this] (auto&, auto& t) {
              // The account learns what it owns from the owned list it loads when signing in.
              store.answer ("GET", "/me/library", "{\"items\": [{\"track\": {\"id\": \"" + t.storeId + "\"}}]}");
              signIn();
              EXPECT_TRUE (test::waitFor ([&] { return state.store()->owns (t.storeId); }));
          },
          "ADD TO LIBRARY" },
        { "store importing",
          Source::store,
          {},
          [] (auto& p, auto& t) { p.stage ([&] (FindMusicView::Shown& s) { s.importing.insert (t.id); }); },
          "(busy)" },
        { "store imported",
          Source::store,
          {},
          [] (auto& p, auto& t) { p.stage ([&] (FindMusicView::Shown& s) { s.imported.insert (t.id); }); },
          "IN LIBRARY" },
    };
    for (const auto& c : cases)
    {
        // The cases share one page and the id "x", so an import state or an owned track left by
        // one case would decide the label of the next.
        page->stage ([] (FindMusicView::Shown& s) { s.importing.clear(); });
        page->stage ([] (FindMusicView::Shown& s) { s.imported.clear(); });
        state.store()->signOut();
        auto& results = list ({ result ("x", c.source, c.set) });
        // The state functions only insert ids or sign in, so the reference into the listed tracks
        // stays good while they run.
        c.state (*page, page->shown().tracks[0]);
        // Asked for after the state has changed and without a rebuild here, so the label must
        // follow the page and the account as they are now.
        EXPECT_EQ (results.actionLabel (results.shownRows()[0]), c.label) << c.name;
    }

    // A store track whose file is in the library reads "IN LIBRARY" without being imported here.
    page->stage ([] (FindMusicView::Shown& s) { s.imported.clear(); });
    // Matched by store id: the library track has "x", the same as the result listed next. The
    // imported set was emptied first, so it can't be what gives the label.
    const auto id = addTrack ("Bought", [] (ombrex::Track& t) { t.storeId = "x"; });
    auto& results = list ({ result ("x", Source::store) });
    EXPECT_EQ (results.actionLabel (results.shownRows()[0]), "IN LIBRARY");
    EXPECT_EQ (results.tooltipAt (results.shownRows()[0], results.layout (results.shownRows()[0]).action.getCentre()),
               "Already in your library");
    // Only the file goes; the library keeps its entry. The label must therefore depend on the file
    // being there, so that a lost purchase can be fetched again.
    juce::File (state.library().track (id)->path).deleteFile();
    EXPECT_EQ (results.actionLabel (results.shownRows()[0]), "GET FREE") << "the library's copy lost its file";
}

TEST_F (FindMusicResultsTest, LicenceChipsAndTheirExplanations)
{
    // The flag is whether the licence counts as restricted. The non-commercial, no-derivatives and
    // RemArc licences do; "Promo only" does not, although its tooltip names a limit. A licence
    // with several terms gets one sentence: "CC BY-NC-SA 4.0" is explained by its non-commercial
    // part.
    const std::tuple<const char*, bool, const char*> cases[] = {
        { "CC BY-NC-SA 4.0", true, "Non-commercial: personal mixes only, no selling or monetising" },
        { "CC BY-ND 4.0", true, "No derivatives: check before publishing a mix with it" },
        { "RemArc", true, "BBC RemArc licence: personal, educational or research use only" },
        { "CC BY 4.0", false, "Free to use with attribution" },
        { "CC0", false, "Free to use with attribution" },
        { "Public domain", false, "Free to use with attribution" },
        { "DJ licence", false, "Ombrex DJ licence: play it in your sets and mixes, including paid gigs and published mixes" },
        { "Promo only", false, "Promo copy from the artist: for DJ sets, not for resale or release" },
    };
    for (const auto& [licence, amber, tooltip] : cases)
    {
        EXPECT_EQ (FindMusicResults::restrictedLicence (licence), amber) << licence;
        EXPECT_EQ (FindMusicResults::licenceTooltip (licence), tooltip) << licence;
    }
    // Part seconds are cut off, not rounded: 65.9 gives 1:05. There is no hours field, so an hour
    // reads 60:00.
    EXPECT_EQ (FindMusicResults::minutesSeconds (65.9), "1:05");
    EXPECT_EQ (FindMusicResults::minutesSeconds (3600), "60:00");
}

TEST_F (FindMusicResultsTest, TooltipsAndClicksByPlace)
{
    // At exactly 30 seconds the sound may still go on a pad; the 45-second one below may not, and
    // its pad slot has no tooltip.
    auto bbcShort = result ("bbc:1", Source::bbcSoundEffects, [] (auto& t) {
        t.duration = 30.0;
        t.licence = "RemArc";
        t.licenceURL = "https://licence.test";
    });
    auto bbcLong = result ("bbc:2", Source::bbcSoundEffects, [] (auto& t) { t.duration = 45.0; });
    auto noDownload = result ("77", Source::jamendo, [] (auto& t) { t.downloadURL = {}; });
    auto deezer = result ("deezer:9", Source::deezer);
    auto item = result ("item", Source::internetArchive, [] (auto& t) { t.isItem = true; });
    auto& results = list ({ bbcShort, bbcLong, noDownload, deezer, item });

    using Part = juce::Rectangle<float> FindMusicResults::Layout::*;
    // The part is a pointer to one of the layout's rectangles, so a case names a place and the
    // loop takes its centre from the row's own layout. The cases then hold no coordinates and
    // survive a change of sizes.
    struct Case
    {
        juce::String id;
        Part part;
        juce::String tooltip;
    };
    const Case cases[] = {
        { "bbc:1", &FindMusicResults::Layout::pad, "Put this sound on a sound pad" },
        { "bbc:2", &FindMusicResults::Layout::pad, "" },
        { "bbc:1", &FindMusicResults::Layout::chip, "BBC RemArc licence: personal, educational or research use only" },
        { "bbc:1", &FindMusicResults::Layout::play, "Preview (streams)" },
        { "bbc:1", &FindMusicResults::Layout::action,
          "Download into " + FindMusicView::downloadsRoot().getChildFile ("BBC Sound Effects").getFullPathName()
              + " and add it to the library" },
        { "77", &FindMusicResults::Layout::action, "The artist doesn't allow downloads of this track" },
        { "deezer:9", &FindMusicResults::Layout::play, "Play a 30-second preview" },
        { "deezer:9", &FindMusicResults::Layout::second, "Add this song's 30-second preview to your library" },
        { "deezer:9", &FindMusicResults::Layout::action, "Open this song on Deezer's web site" },
        { "item", &FindMusicResults::Layout::open, "Open this item on the Internet Archive's web site" },
    };
    for (const auto& c : cases)
    {
        const auto& row = rowOf (c.id);
        EXPECT_EQ (results.tooltipAt (row, (results.layout (row).*(c.part)).getCentre()), c.tooltip) << c.id;
    }
    // The preview tooltip uses the exact button; the click takes 4 px around it.
    const auto& first = rowOf ("bbc:1");
    const auto play = results.layout (first).play;
    // 3 px right of the button: outside its rectangle but inside the margin that clicks accept.
    const juce::Point<float> justOutside (play.getRight() + 3.0f, play.getCentreY());
    EXPECT_EQ (results.tooltipAt (first, justOutside), "");

    // Clicks: the licence opens its page, the button outside the box toggles the preview,
    // a long sound's pad slot and a row without download do nothing.
    results.click (first, results.layout (first).chip.getCentre());
    EXPECT_EQ (openedNow(), juce::StringArray ("https://licence.test"));
    results.click (first, justOutside);
    EXPECT_EQ (page->shown().streamLoadingId, "bbc:1");
    // The row is looked up again because the first click changed what the page shows. A second
    // click while the preview is still loading cancels it.
    results.click (rowOf ("bbc:1"), justOutside);
    EXPECT_EQ (page->shown().streamLoadingId, "");
    results.click (rowOf ("bbc:2"), results.layout (rowOf ("bbc:2")).pad.getCentre());
    results.click (rowOf ("77"), results.layout (rowOf ("77")).action.getCentre());
    // Covers both clicks above: neither the long sound's pad slot nor the row without a download
    // started an import.
    EXPECT_TRUE (page->shown().importing.empty());
    results.click (rowOf ("deezer:9"), results.layout (rowOf ("deezer:9")).action.getCentre());
    // The licence page and this one: the clicks in between opened nothing.
    EXPECT_EQ (openedNow().size(), 2);
    EXPECT_EQ (openedNow()[1], "https://page.test/deezer:9");

    // Items: the open button opens the page only; anywhere else opens and closes the item.
    results.click (rowOf ("item"), results.layout (rowOf ("item")).open.getCentre());
    EXPECT_EQ (openedNow()[2], "https://page.test/item");
    EXPECT_TRUE (page->shown().expandingId.isEmpty());
    results.click (rowOf ("item"), results.layout (rowOf ("item")).text.getCentre());
    // The click only asks for the item's files; the item counts as opening until they come.
    EXPECT_EQ (page->shown().expandingId, "item");
    // Staged in place of the catalogue's answer, so the next click meets an open item without
    // waiting for a reply.
    page->stage ([] (FindMusicView::Shown& s) { s.expanded["item"] = {}; });
    resultsOf (*page).rebuild (1000);
    results.click (rowOf ("item"), results.layout (rowOf ("item")).text.getCentre());
    // Closing must remove the entry itself: an empty one left behind would still show as open,
    // with the note under it.
    EXPECT_EQ (page->shown().expanded.count ("item"), 0u) << "a click on an open item closes it";
}
