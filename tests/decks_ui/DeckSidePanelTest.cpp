// The deck side panel headless over the real controller: the track list's rows and
// load keys for a library, the mix list of a stored mix, the source column's counts,
// the filters, what fits next after a loaded deck, the wide and narrow layouts and the
// placements, and the current mix left alone by library changes.
#include "../decks/DecksHarness.h"
#include "decks_ui/DeckSidePanel.h"
#include "decks_ui/LiveDecksScreen.h"
#include "ui/TestImages.h"
#include "ui_script/UiControls.h"

using test::DecksHarness;
using View = DeckSidePanel::View;

namespace
{
// The panel's parts as the UI script reaches them: by title or tooltip, else by kind.
DeckSidePanel::LibraryList& trackList (DeckSidePanel& p)
{
    return uitest::first<DeckSidePanel::LibraryList> (p);
}
DeckSidePanel::LibraryHeader& header (DeckSidePanel& p)
{
    return uitest::first<DeckSidePanel::LibraryHeader> (p);
}
DeckSidePanel::MixList& mixList (DeckSidePanel& p)
{
    return uitest::first<DeckSidePanel::MixList> (p);
}
DeckSidePanel::SourceList& sources (DeckSidePanel& p)
{
    return uitest::first<DeckSidePanel::SourceList> (p);
}
DeckSidePanel::TabBar& tabBar (DeckSidePanel& p)
{
    return uitest::first<DeckSidePanel::TabBar> (p);
}
SearchField& searchField (DeckSidePanel& p)
{
    return uitest::first<SearchField> (p);
}
/// The viewport a list scrolls in.
juce::Viewport& viewportOf (juce::Component& list)
{
    return *list.findParentComponentOfClass<juce::Viewport>();
}
/// Filter key i: 0 tempo, 1 key, 2 genre, 3 length.
KeyButton& filterKey (DeckSidePanel& p, int i)
{
    const char* tips[] = { "Show tracks in a tempo range", "Show tracks in a key", "Show one genre", "Show tracks of a length" };
    return uitest::named<KeyButton> (p, tips[i]);
}
Segmented& modeSwitch (DeckSidePanel& p)
{
    return uitest::named<Segmented> (p, "Panel view");
}
Segmented& vocalsSwitch (DeckSidePanel& p)
{
    return uitest::named<Segmented> (p, "Vocal choice");
}
RoundButton& autoMixButton (DeckSidePanel& p)
{
    return uitest::named<RoundButton> (p, "Auto-mix");
}
juce::ComboBox& mixChooser (DeckSidePanel& p)
{
    return uitest::named<juce::ComboBox> (p, "Shown mix");
}
juce::Component& placeButton (DeckSidePanel& p)
{
    return uitest::named (p, "Move this panel");
}
IconButton& listButton (DeckSidePanel& p)
{
    return uitest::named<IconButton> (p, "Show the tracks as a list");
}

struct PanelFixture
{
    PanelFixture() = default;

    DeckSidePanel& make (int w = 1200, int h = 500)
    {
        auto& decks = *h_.decks;
        panel = std::make_unique<DeckSidePanel> (
            DeckSidePanel::Parts { decks.model(), decks.tempo(), decks.mixer(), decks.autoMix(), decks.loader(),
                                   decks.controllers(), decks.library(), *h_.state->settings(), h_.state->artwork() });
        panel->setSize (w, h);
        return *panel;
    }

    /// A library track without audio, for lists and filters.
    juce::String add (const juce::String& title, std::optional<double> bpm, const juce::String& key, double energy = 0.5,
                      int rating = 0)
    {
        ombrex::Track t;
        t.id = juce::Uuid().toDashedString().toUpperCase();
        t.title = title;
        t.artist = "Artist";
        t.bpm = bpm;
        t.keyText = key;
        t.energy = energy;
        t.rating = rating;
        t.duration = 200.0;
        t.analysis = ombrex::AnalysisState::done;
        h_.state->library().addTrack (t);
        return t.id;
    }

    juce::String addMix (const juce::String& name, const juce::StringArray& ids)
    {
        ombrex::Mix m;
        m.id = juce::Uuid().toDashedString().toUpperCase();
        m.name = name;
        m.masterBPM = 124.0;
        for (const auto& id : ids)
        {
            ombrex::MixEntry e;
            e.id = juce::Uuid().toDashedString();
            e.track = id;
            e.transition = ombrex::TransitionSpec (ombrex::TransitionPreset::blend, 16, ombrex::TempoMatcher::RampMode::ramp);
            m.entries.push_back (e);
        }
        h_.state->library().addMix (m);
        return m.id;
    }

    juce::StringArray titles()
    {
        juce::StringArray out;
        for (const auto& id : trackList (*panel).shownIds())
            out.add (h_.state->library().track (id)->title);
        return out;
    }

    juce::PropertiesFile& settings() { return *h_.state->settings(); }

    DecksHarness h_;
    std::unique_ptr<DeckSidePanel> panel;
};
}

TEST (DeckSidePanel, FirstStartShowsTheMixesAndStoresTheView)
{
    {
        PanelFixture f;
        f.addMix ("Warm-up", {});
        EXPECT_EQ (f.make().shownView(), View::mix);
        EXPECT_EQ (f.settings().getValue ("decks.panelTab"), "mix");
        EXPECT_EQ (f.settings().getValue ("decks.panelSource"), "all");
    }
    // The Mixes tab chosen while the library has no mix.
    PanelFixture f;
    f.settings().setValue ("decks.panelTab", "mix");
    auto& p = f.make();
    EXPECT_EQ (p.shownView(), View::mix);
    EXPECT_TRUE (viewportOf (mixList (p)).isVisible());
    EXPECT_FALSE (autoMixButton (p).isVisible()) << "no mix to play";
    EXPECT_EQ (mixList (p).getHeight(), 4);
}

TEST (DeckSidePanel, FirstStartWithoutMixesShowsTheTracks)
{
    PanelFixture f;
    f.add ("One", 124.0, "8A");
    auto& p = f.make();
    EXPECT_EQ (p.shownView(), View::library) << "not an empty Mixes tab";
    EXPECT_EQ (f.settings().getValue ("decks.panelTab"), "library");
    EXPECT_EQ (f.titles(), juce::StringArray ("One"));

    // A tab the user chose stays chosen, mixes or none.
    p.setView (View::mix);
    f.panel.reset();
    EXPECT_EQ (f.make().shownView(), View::mix);
}

TEST (DeckSidePanel, StoredValuesAreReadBackAndClamped)
{
    PanelFixture f;
    f.settings().setValue ("decks.panelTab", "artists");
    f.settings().setValue ("decks.panelSource", "artist:Gone");
    f.settings().setValue ("decks.nextVocals", 7);
    f.settings().setValue ("decks.filter.bpm", 99);
    f.settings().setValue ("decks.filter.length", -3);
    f.settings().setValue ("decks.librarySort", "rating:desc");
    auto& p = f.make();
    EXPECT_EQ (p.shownView(), View::artists);
    EXPECT_EQ (p.shownSource(), "all");
    EXPECT_EQ (vocalsSwitch (p).getSelected(), 2);
    EXPECT_EQ (p.bpmRangeRow(), 6);
    EXPECT_EQ (p.lengthRangeRow(), 0);
    EXPECT_EQ (trackList (p).sortOrder().text(), "rating:desc");
    EXPECT_EQ (filterKey (p, 0).label(), "150 and up");
}

TEST (DeckSidePanel, TrackListRowsLoadKeysAndRatings)
{
    PanelFixture f;
    const auto alpha = f.h_.addTrack ("Alpha");
    const auto two = f.h_.addTrack ("Track 2");
    f.h_.addTrack ("track 10");
    auto& p = f.make (1200, 500);
    p.setView (View::library);
    auto& list = trackList (p);
    EXPECT_EQ (f.titles(), juce::StringArray ({ "Alpha", "Track 2", "track 10" }));
    EXPECT_EQ (f.h_.decks->controllers().browseList(), list.shownIds());
    EXPECT_TRUE (header (p).isVisible());
    EXPECT_EQ (list.getHeight(), 3 * 36);
    EXPECT_EQ (list.getWidth(), header (p).getWidth());

    // The load key B of the second row.
    const auto keys = ombrex::Browse::columnsFor (list.cell (1))[ombrex::Browse::loadKeys];
    const juce::Point<float> keyB (keys.getX() + 38.0f + 15.0f, list.cell (1).getY() + 18.0f);
    EXPECT_EQ (list.partAt (keyB), 2);
    list.mouseMove (test::mouseAt (list, keyB.x, keyB.y));
    EXPECT_EQ (list.getTooltip(), "Load to deck B");
    list.mouseUp (test::mouseAt (list, keyB.x, keyB.y));
    EXPECT_EQ (f.h_.deckState (1).trackId, two);
    EXPECT_EQ (f.h_.decks->controllers().browseSelection(), two);

    // A release after the pointer moved does not click.
    const auto keyA = keyB.translated (-38.0f, -36.0f);
    auto dragged = test::mouseAt (list, keyA, keyA);
    list.mouseUp (juce::MouseEvent (dragged.source, dragged.position, {}, 0, 0, 0, 0, 0, &list, &list, dragged.eventTime, keyA,
                                    dragged.mouseDownTime, 1, true));
    EXPECT_TRUE (f.h_.deckState (0).trackId.isEmpty());

    // Star 3 of the first row rates 3; again clears it.
    const auto stars = ombrex::Browse::columnsFor (list.cell (0))[ombrex::Browse::rating];
    const juce::Point<float> star3 (stars.getX() + 32.0f + 6.0f, list.cell (0).getCentreY());
    EXPECT_EQ (list.partAt (star3), 12);
    list.mouseUp (test::mouseAt (list, star3.x, star3.y));
    EXPECT_EQ (f.h_.state->library().track (alpha)->rating, 3);
    list.mouseUp (test::mouseAt (list, star3.x, star3.y));
    EXPECT_EQ (f.h_.state->library().track (alpha)->rating, 0);

    // Narrow: compact rows; the preview button is everything left of x 34.
    p.setSize (500, 500);
    EXPECT_EQ (list.getHeight(), 3 * 40);
    EXPECT_EQ (list.partAt ({ 20.0f, 50.0f }), 0);
    EXPECT_FALSE (header (p).isVisible());

    // The header sorts; energy and rating start descending and are stored.
    p.setSize (1200, 500);
    auto& titles = header (p);
    const auto ratingBox = ombrex::Browse::columnsFor (titles.getLocalBounds().toFloat())[ombrex::Browse::rating];
    titles.mouseUp (test::mouseAt (titles, ratingBox.getX() + 5.0f, 15.0f));
    EXPECT_EQ (f.settings().getValue ("decks.librarySort"), "rating:desc");
    titles.mouseUp (test::mouseAt (titles, ratingBox.getX() + 5.0f, 15.0f));
    EXPECT_EQ (f.settings().getValue ("decks.librarySort"), "rating:asc");
}

TEST (DeckSidePanel, SearchAndFiltersNarrowTheListOnlyWhenWide)
{
    PanelFixture f;
    f.add ("House 125", 125.0, "8A");
    f.add ("Fast one", 140.0, "8B");
    f.add ("Slow one", 98.0, "3A");
    auto& p = f.make (1200, 500);
    p.setView (View::library);
    p.applyFilter (0, 4, {}); // 125-135
    EXPECT_EQ (f.titles(), juce::StringArray ({ "House 125" }));
    EXPECT_EQ (f.settings().getIntValue ("decks.filter.bpm"), 4);
    EXPECT_EQ (filterKey (p, 0).label(), "125-135");
    EXPECT_TRUE (filterKey (p, 0).isLit());

    p.applyFilter (0, 0, {});
    p.applyFilter (1, 0, "3A");
    EXPECT_EQ (f.titles(), juce::StringArray ({ "Slow one" }));
    p.applyFilter (2, 0, "Polka");
    EXPECT_TRUE (trackList (p).shownIds().isEmpty());
    EXPECT_EQ (filterKey (p, 2).label(), "Polka");

    // Narrow panels list everything the search matches.
    p.setSize (599, 500);
    trackList (p).update ({});
    EXPECT_EQ (trackList (p).shownIds().size(), 3);
    trackList (p).update ("8b");
    EXPECT_EQ (f.titles(), juce::StringArray ({ "Fast one" }));

    p.setSize (1200, 500);
    p.applyFilter (2, 0, {});
    EXPECT_EQ (f.settings().getValue ("decks.filter.genre"), "");
    EXPECT_EQ (filterKey (p, 2).label(), "Genre");
    EXPECT_FALSE (filterKey (p, 2).isLit());
}

// The list follows the library's change messages: a change that names its tracks moves
// them, a message no announced change explains sorts everything again; either way the
// list is what a fresh filter, search and sort would show.
TEST (DeckSidePanel, TrackListFollowsLibraryChangesInItsOrder)
{
    PanelFixture f;
    for (const auto* title : { "Track 10", "Track 2", "b side", "Cosmic", "Alpha" })
        f.add (title, 120.0 + (double) f.h_.state->library().tracks().size(), "8A");
    auto& p = f.make (1200, 500);
    p.setView (View::library);
    trackList (p).setSortOrder (ombrex::Browse::SortOrder::parse ("bpm:desc"));
    searchField (p).setText ("t", false);
    trackList (p).update ("t");
    auto& library = f.h_.state->library();
    const auto fresh = [&] {
        const ombrex::Browse::Search search (searchField (p).text());
        std::vector<const ombrex::Track*> all;
        for (const auto& t : library.tracks())
            if (search.keeps (t) && p.keeps (t))
                all.push_back (&t);
        ombrex::Browse::sort (all, trackList (p).sortOrder());
        juce::StringArray ids;
        for (const auto* t : all)
            ids.add (t->id);
        return ids;
    };
    const auto at = [&] (int i) -> const ombrex::Track& { return library.tracks()[(size_t) i]; };
    // Changes a track in place, announcing nothing (as replaceTrack does): each case
    // announces, or not, as it needs.
    const auto set = [&] (int i, const std::function<void (ombrex::Track&)>& change) {
        const auto id = at (i).id;
        auto t = at (i);
        change (t);
        library.replaceTrack (id, std::move (t));
    };
    EXPECT_EQ (trackList (p).shownIds(), fresh());

    struct Case
    {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        { "a tempo edited, named",
          [&] {
              set (0, [&] (ombrex::Track& t) { t.bpm = 150.0; });
              library.tracksChanged ({ at (0).id }, false);
              library.dispatchPendingMessages();
          } },
        { "a title edited into the search, named",
          [&] {
              set (3, [&] (ombrex::Track& t) { t.title = "Cosmic Track"; });
              library.tracksChanged ({ at (3).id }, false);
              library.dispatchPendingMessages();
          } },
        { "a tempo edited, the message naming nothing",
          [&] {
              set (1, [&] (ombrex::Track& t) { t.bpm = 200.0; });
              library.sendSynchronousChangeMessage();
          } },
        { "a tempo filter chosen, then a named edit into its range",
          [&] {
              p.applyFilter (0, 4, {}); // 125-135
              set (4, [&] (ombrex::Track& t) { t.bpm = 130.0; });
              library.tracksChanged ({ at (4).id }, false);
              library.dispatchPendingMessages();
          } },
    };
    for (const auto& c : cases)
    {
        c.change();
        EXPECT_EQ (trackList (p).shownIds(), fresh()) << c.what;
        EXPECT_EQ (f.h_.decks->controllers().browseList(), trackList (p).shownIds()) << c.what;
    }
}

TEST (DeckSidePanel, SourceColumnCountsAndPicks)
{
    PanelFixture f;
    const auto a = f.add ("A", 120.0, "8A", 0.5, 5);
    const auto b = f.add ("B", 124.0, "9A", 0.5, 2);
    f.add ("C", 126.0, "9A");
    const auto mixId = f.addMix ("Friday", { a, b });
    ombrex::SmartCrate crate;
    crate.id = "K";
    crate.name = "Nine A";
    crate.key = "9A";
    f.h_.state->addSmartCrate (crate);
    auto& p = f.make (1200, 500);
    p.setView (View::library);

    juce::StringArray rows;
    for (const auto& item : sources (p).rows())
        rows.add (item.label + " " + juce::String (item.count));
    EXPECT_EQ (rows, juce::StringArray ({ "All Tracks 3", "Smart crates -1", "Nine A 3", "Mixes -1", "Friday 2" }));
    EXPECT_EQ (sources (p).selectedId(), "all");

    // A click on the mix row (row 4) narrows the list to its entries.
    sources (p).mouseUp (test::mouseAt (sources (p), 20.0f, 2.0f + 30.0f * 4 + 10.0f));
    EXPECT_EQ (p.shownSource(), "mix:" + mixId);
    EXPECT_EQ (f.titles(), juce::StringArray ({ "A", "B" }));
    // Headings cannot be picked.
    sources (p).mouseUp (test::mouseAt (sources (p), 20.0f, 2.0f + 30.0f * 3 + 10.0f));
    EXPECT_EQ (p.shownSource(), "mix:" + mixId);

    // The source is stored at the next view change only; a library view starts from "all".
    EXPECT_EQ (f.settings().getValue ("decks.panelSource"), "all");
    p.setView (View::favorites);
    EXPECT_EQ (p.shownSource(), "all");
    EXPECT_EQ (f.titles(), juce::StringArray ({ "A" }));
    EXPECT_EQ (sources (p).rows().front().count, 1);

    // The Next view offers the vocal choice and follows the switch.
    p.setView (View::next);
    p.pickSource ("vocals:2");
    EXPECT_EQ (vocalsSwitch (p).getSelected(), 2);
    EXPECT_EQ (f.settings().getIntValue ("decks.nextVocals"), 2);
    EXPECT_EQ (sources (p).selectedId(), "vocals:2");
}

TEST (DeckSidePanel, MixListOfAStoredMix)
{
    PanelFixture f;
    const auto a = f.h_.addTrack ("A"), b = f.h_.addTrack ("B"), c = f.h_.addTrack ("C");
    f.addMix ("Empty", {});
    const auto id = f.addMix ("Three", { a, b, c });
    auto& p = f.make (1200, 500);
    // The first mix with entries is shown, and becomes the current mix once.
    EXPECT_EQ (p.shownMix(), id);
    EXPECT_EQ (f.h_.state->currentMix(), id);
    auto& list = mixList (p);
    ASSERT_EQ (list.entries().size(), 3u);
    EXPECT_TRUE (list.entries()[0].transition.has_value());
    EXPECT_FALSE (list.entries()[2].transition.has_value());
    EXPECT_EQ (list.getHeight(), 58 + 58 + 42 + 4);
    EXPECT_TRUE (autoMixButton (p).isVisible());

    const std::pair<int, const char*> styles[] = {
        { 0, "Blend" },    { 1, "Bass swap" }, { 2, "Vocal out" }, { 3, "Drum swap" },
        { 4, "Echo out" }, { 5, "Cut" },       { 9, "Bass swap" }, { -1, "Bass swap" }
    };
    for (const auto& [preset, name] : styles)
        EXPECT_EQ (DeckSidePanel::MixList::styleName (preset), name) << preset;

    // A click below the last row does nothing; a click on row 1 starts the mix there.
    list.mouseUp (test::mouseAt (list, 50.0f, 170.0f));
    EXPECT_FALSE (f.h_.decks->autoMix().run().has_value());
    list.mouseUp (test::mouseAt (list, 50.0f, 70.0f));
    ASSERT_TRUE (f.h_.decks->autoMix().run().has_value());
    EXPECT_EQ (f.h_.decks->autoMix().run()->mixId, id);
    list.update();
    EXPECT_TRUE (list.isLive());
    EXPECT_EQ (list.getHeight(), 58 + 58 + 42 + 30);
    p.tick (1);
    EXPECT_EQ (autoMixButton (p).getIcon(), Icons::Stop);
    EXPECT_EQ (autoMixButton (p).getTooltip(), "Stop auto-mix");
    autoMixButton (p).onClick();
    EXPECT_FALSE (f.h_.decks->autoMix().run().has_value());
}

TEST (DeckSidePanel, LibraryChangesLeaveTheCurrentMixAlone)
{
    PanelFixture f;
    const auto a = f.add ("A", 120.0, "8A");
    const auto shown = f.addMix ("Shown", { a });
    const auto other = f.addMix ("Other", { a });
    auto& p = f.make (1200, 500);
    ASSERT_EQ (p.shownMix(), shown);

    // The library screen opens another mix in the mix editor; the analysis of a track
    // or the editor's own save then changes the library.
    f.h_.state->setCurrentMix (other);
    f.h_.state->library().edit (f.h_.state->library().tracks().front().id, [&] (ombrex::Track& t) { t.energy = 0.7; });
    f.h_.state->library().sendSynchronousChangeMessage();
    EXPECT_EQ (p.shownMix(), shown);
    EXPECT_EQ (f.h_.state->currentMix(), other);

    // A user's choice in the chooser does make it the current mix.
    f.h_.state->setCurrentMix ({});
    mixChooser (p).setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (p.shownMix(), other);
    EXPECT_EQ (f.h_.state->currentMix(), other);

    // The shown mix deleted: the fallback really changes what is shown, so it is written.
    f.h_.state->setCurrentMix ({});
    f.h_.state->library().setMixes ({ f.h_.state->library().mixes().begin(), f.h_.state->library().mixes().end() - 1 });
    f.h_.state->library().sendSynchronousChangeMessage();
    EXPECT_EQ (p.shownMix(), shown);
    EXPECT_EQ (f.h_.state->currentMix(), shown);
}

TEST (DeckSidePanel, ACostlyRebuildWaitsForTheTickButAlwaysComes)
{
    PanelFixture f;
    f.add ("A", 120.0, "8A");
    auto& p = f.make (1200, 500);
    p.setView (View::library);
    // Every refill of the list costs 10 ms on the decks' clock (a rebuild may refill more than once).
    auto& clock = f.h_.time.highResolution;
    trackList (p).onRefilled = [&clock, own = trackList (p).onRefilled] {
        if (own)
            own();
        clock += 10.0;
    };
    const auto change = [&f] (const juce::String& title) {
        f.add (title, 120.0, "8A");
        f.h_.state->library().sendSynchronousChangeMessage();
    };

    const auto before = clock;
    change ("B"); // the first costly rebuild runs at once
    EXPECT_EQ (f.titles(), juce::StringArray ({ "A", "B" }));
    const auto cost = clock - before;
    ASSERT_GE (cost, 10.0);

    // Within ten times the last rebuild's cost a change waits; the tick shows it once
    // that time has passed, whether or not more changes come.
    change ("C");
    EXPECT_EQ (f.titles(), juce::StringArray ({ "A", "B" }));
    clock += 10.0 * cost - 1.0;
    p.tick (1);
    EXPECT_EQ (f.titles(), juce::StringArray ({ "A", "B" }));
    clock += 1.0;
    p.tick (2);
    EXPECT_EQ (f.titles(), juce::StringArray ({ "A", "B", "C" }));

    // Once shown, a quiet library is not rebuilt again by the ticks.
    const auto shownAt = clock;
    clock += 100.0 * cost;
    p.tick (3);
    EXPECT_EQ (clock, shownAt + 100.0 * cost);
}

TEST (DeckSidePanel, WhatFitsNextFollowsTheLoadedDeck)
{
    PanelFixture f;
    const auto ref = f.h_.addTrack ("Night Drive", { 124.0 });
    f.h_.state->library().edit (ref, [&] (ombrex::Track& t) { t.keyText = "8A"; });
    const auto fits = f.add ("Fits", 124.0, "8A");
    f.add ("Wrong key", 124.0, "2B");
    f.add ("Near", 126.0, "9A");
    auto& p = f.make (1200, 500);
    p.setView (View::next);
    EXPECT_EQ (p.nextMessageText(), "Load a track on a deck to see what fits next");
    EXPECT_TRUE (trackList (p).showsSuggestions());

    f.h_.decks->loader().load (ref, 0, false);
    p.updateNext();
    EXPECT_EQ (f.titles(), juce::StringArray ({ "Fits", "Near" }));
    EXPECT_EQ (f.h_.decks->controllers().browseList(), trackList (p).shownIds());
    EXPECT_TRUE (p.nextMessageText().startsWith (juce::String::fromUTF8 ("Fits deck A: Night Drive \xc2\xb7 ")))
        << p.nextMessageText();
    EXPECT_TRUE (p.nextMessageText().endsWith ("8A")) << p.nextMessageText();

    // Unchanged inputs change nothing; a library change recomputes.
    int refills = 0;
    trackList (p).onRefilled = [&refills, own = trackList (p).onRefilled] {
        if (own)
            own();
        ++refills;
    };
    p.updateNext();
    EXPECT_EQ (refills, 0);
    f.h_.state->library().sendSynchronousChangeMessage();
    EXPECT_EQ (trackList (p).shownIds().size(), 2);
    EXPECT_EQ (trackList (p).shownIds()[0], fits);

    // With vocals only and nothing measured, the list explains itself.
    p.pickSource ("vocals:1");
    EXPECT_TRUE (trackList (p).shownIds().isEmpty());
    EXPECT_EQ (p.nextMessageText(), "Nothing fits yet (vocals are measured once a track's stems are split)");
}

TEST (DeckSidePanel, WideAndNarrowLayouts)
{
    PanelFixture f;
    f.add ("A", 120.0, "8A");
    f.addMix ("M", {});
    auto& p = f.make (900, 400);
    p.setView (View::library);
    // 900 - 28 - 28 - 8 - 80 - 10 leaves 746, too little for the full tabs beside 580.
    EXPECT_TRUE (tabBar (p).isCompact());
    EXPECT_EQ (tabBar (p).getWidth(), 6 * 44 + 8);
    EXPECT_EQ (placeButton (p).getBounds(), juce::Rectangle<int> (900 - 14 - 28, 17, 28, 28));
    EXPECT_EQ (listButton (p).getBounds(), juce::Rectangle<int> (900 - 14 - 28 - 8 - 80 + 2, 14, 36, 34));
    EXPECT_EQ (viewportOf (sources (p)).getBounds(), juce::Rectangle<int> (14, 62, 180, 400 - 12 - 62));
    EXPECT_TRUE (searchField (p).isVisible());
    EXPECT_FALSE (modeSwitch (p).isVisible());

    // The source column: 180 up to 1079 px, width/6 to 250 above.
    const std::pair<int, int> columns[] = { { 1079, 180 }, { 1080, 180 }, { 1200, 200 }, { 1500, 250 }, { 1800, 250 } };
    for (const auto& [w, sw] : columns)
    {
        p.setSize (w, 400);
        EXPECT_EQ (viewportOf (sources (p)).getWidth(), sw) << w;
    }

    // In the Mix view the full tabs fit.
    p.setSize (900, 400);
    p.setView (View::mix);
    EXPECT_FALSE (tabBar (p).isCompact());
    EXPECT_FALSE (listButton (p).isVisible());

    struct Case
    {
        int width;
        View view;
        bool tabs, mode, search, vocals, chooser, list;
    };
    const Case cases[] = {
        { 600, View::favorites, true, false, true, false, false, true },
        { 599, View::favorites, false, true, true, false, false, true },
        { 599, View::next, false, true, false, true, false, true },
        { 599, View::mix, false, true, false, false, true, false },
        { 1400, View::next, true, false, false, false, false, true },
    };
    for (const auto& c : cases)
    {
        p.setSize (c.width, 400);
        p.setView (c.view);
        const auto name = juce::String (c.width) + " " + DeckSidePanel::viewName (c.view);
        EXPECT_EQ (tabBar (p).isVisible(), c.tabs) << name;
        EXPECT_EQ (viewportOf (sources (p)).isVisible(), c.tabs) << name;
        EXPECT_EQ (modeSwitch (p).isVisible(), c.mode) << name;
        EXPECT_EQ (searchField (p).isVisible(), c.search) << name;
        EXPECT_EQ (vocalsSwitch (p).isVisible(), c.vocals) << name;
        EXPECT_EQ (mixChooser (p).isVisible(), c.chooser) << name;
        EXPECT_EQ (viewportOf (trackList (p)).isVisible(), c.list) << name;
    }
    // Narrow Favorites shows as "Library" on the switch; the switch reaches three views.
    p.setView (View::favorites);
    EXPECT_EQ (modeSwitch (p).getSelected(), 1);
    modeSwitch (p).onChange (2);
    EXPECT_EQ (p.shownView(), View::next);
}

TEST (DeckSidePanel, PlacementsMoveThePanelOnTheScreen)
{
    DecksHarness h { 48000.0, 4, 2, false };
    h.state->settings()->setValue ("decks.panelPlace", "bottom");
    LiveDecks decks (*h.state);
    auto screen = std::make_unique<LiveDecksScreen> (*h.state, decks, test::DecksHarness::scanNoPlugins);
    auto& panel = screen->sidePanel();
    struct Case
    {
        const char* place;
        int w, h;
        juce::Rectangle<int> bounds;
        bool wide;
    };
    const Case cases[] = {
        { "right", 1700, 900, { 1430, 0, 270, 900 }, false },
        { "left", 1626, 900, { 0, 0, 270, 900 }, false },
        { "bottom", 1440, 900, { 0, 657, 1440, 243 }, true },
    };
    for (const auto& c : cases)
    {
        screen->setSize (c.w, c.h);
        panel.choosePlacement (c.place);
        EXPECT_EQ (h.state->settings()->getValue ("decks.panelPlace"), c.place);
        EXPECT_EQ (panel.getBounds(), c.bounds) << c.place;
        EXPECT_EQ (tabBar (panel).isVisible(), c.wide) << c.place;
        EXPECT_EQ (modeSwitch (panel).isVisible(), ! c.wide) << c.place;
        EXPECT_FALSE (test::isBlank (test::paintComponent (panel))) << c.place;
    }
    screen.reset();
}
