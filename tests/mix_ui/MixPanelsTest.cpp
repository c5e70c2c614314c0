// The mix editor's tracklist panel and library browser.
#include "../mix_edit/MixEditorFixture.h"
#include "mix_ui/MixLibraryBrowser.h"
#include "mix_ui/Tracklist.h"
#include "ui/TextFit.h"
#include "ui/Theme.h"
#include "../ui/TestImages.h"
#include "../ui_script/UiControls.h"

namespace
{
// The click count is fixed at 1 here, since these panels are tested with single clicks and drags.
juce::MouseEvent eventAt (juce::Component& c, juce::Point<float> at, juce::Point<float> down, juce::ModifierKeys mods = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure,
                             0, 0, 0, 0, &c, &c, now, down, now, 1, false);
}

// Passed explicitly, because eventAt marks no button as held by default.
const auto leftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

// Holds a tracklist panel on the fixture's controller, 230 pixels wide as in the full screen. The
// helpers send events straight to the rows, so y counts from the top of the first row, not of the
// panel.
class TracklistTest : public test::MixEditorTest
{
protected:
    TracklistTest()
    {
        panel.setSize (230, 600);
        panel.update();
    }
    Tracklist::Rows& rows() { return panel.rows(); }

    // Sends press and release at one point. x 100 lies in the text column, clear of the controls
    // beside it.
    void click (float y)
    {
        const juce::Point<float> p (100.0f, y);
        rows().mouseDown (eventAt (rows(), p, p, leftButton));
        rows().mouseUp (eventAt (rows(), p, p, leftButton));
    }
    // One move between press and release is enough. How far it went from the press decides whether
    // the rows take it as a drag or as a click.
    void drag (float fromY, float toY)
    {
        const juce::Point<float> from (100.0f, fromY), to (100.0f, toY);
        rows().mouseDown (eventAt (rows(), from, from, leftButton));
        rows().mouseDrag (eventAt (rows(), to, from, leftButton));
        rows().mouseUp (eventAt (rows(), to, from, leftButton));
    }

    Tracklist panel { *controller };
};

TEST_F (TracklistTest, ClicksSelectTracksAndTransitions)
{
    mixOf (3);
    const auto id = [this] (int i) { return current().entries[(size_t) i].id; };
    struct Step
    {
        float y;
        juce::String entry, transition;
    };
    // The steps run on one controller and build on each other: the second click at y 20 gives the
    // transition only because the first selected the track. Rows are 72 apart, so 72 + 60 = 132 is
    // the lower part of the second row and 144 + 55 = 199 that of the third.
    const Step steps[] {
        { 20.0f, id (0), {} },          // the track part selects the track
        { 20.0f, {}, id (0) },          // again: its transition
        { 72.0f + 60.0f, {}, id (1) },  // the lower part selects the transition directly
        { 144.0f + 55.0f, id (2), {} }, // the last entry has no transition: its track
        { 144.0f + 55.0f, {}, {} },     // and clicking it again clears the selection
    };
    for (const auto& s : steps)
    {
        click (s.y);
        EXPECT_EQ (controller->selectedEntry(), s.entry) << s.y;
        EXPECT_EQ (controller->selectedTransition(), s.transition) << s.y;
    }
}

// Shortened titles must fit the width and still be told apart. For each pair of different titles
// the shown texts must differ, and where two titles match up to their last word, that word must
// survive the cut.
TEST (TracklistTitles, TitlesThatShareABeginningStayApart)
{
    const auto font = Theme::font (14.0f, Theme::SemiBold);
    const auto dots = juce::String::fromUTF8 ("\xe2\x80\xa6");
    struct Case
    {
        juce::StringArray titles;
        float width;
    };
    juce::StringArray generated;
    for (int i = 1; i <= 24; ++i)
        generated.add ("Generated track " + juce::String (i).paddedLeft ('0', 2));
    const Case cases[] = {
        { { "Night Drive 01", "Night Drive 02", "Morning" }, 80.0f },
        { { "Night Drive (Extended Club Mix) 01", "Night Drive (Extended Club Mix) 02" }, 108.0f },
        { { "Deep Blue Something Long Part One", "Deep Blue Something Long Part Two", "Other Long Title Here" }, 120.0f },
        { { "Night Drive 01", "Night Drive 01" }, 60.0f }, // the same title twice is the same track: shown alike
        { generated, 80.0f },                              // a long run: the last keeps its number too
    };
    // Drops the last word: "Night Drive 01" and "Night Drive 02" both give "Night Drive", which
    // marks them as look-alikes.
    const auto startOf = [] (const juce::String& t) { return t.upToLastOccurrenceOf (" ", false, false); };
    for (const auto& c : cases)
    {
        const auto shown = TextFit::apart (c.titles, font, c.width);
        // One result per title, in the same order; the loop below relies on this when it uses i
        // for both lists.
        ASSERT_EQ (shown.size(), c.titles.size());
        for (int i = 0; i < shown.size(); ++i)
        {
            // Half a pixel of slack allows for rounding in the measured width.
            EXPECT_LE (font.getStringWidthFloat (shown[i]), c.width + 0.5f) << shown[i];
            bool twin = false; // another title differs from this one only in its last word
            for (int j = 0; j < shown.size(); ++j)
                if (j != i && c.titles[i] != c.titles[j])
                {
                    // Compared only when the full titles differ, so two copies of the same title
                    // may be shown alike.
                    EXPECT_NE (shown[i], shown[j]) << c.titles[i] << " / " << c.titles[j];
                    twin = twin || startOf (c.titles[i]) == startOf (c.titles[j]);
                }
            if (twin)
            {
                EXPECT_TRUE (shown[i].endsWith (c.titles[i].fromLastOccurrenceOf (" ", false, false)))
                    << shown[i] << " for " << c.titles[i];
            }
            // A changed title must show that it was cut, so the reader does not take the short
            // form for the whole.
            if (shown[i] != c.titles[i])
            {
                EXPECT_TRUE (shown[i].contains (dots)) << shown[i];
            }
        }
    }
    // Titles that fit stay whole, and a title cut without a look-alike is cut at its end.
    const auto roomy = TextFit::apart ({ "Night Drive 01", "Night Drive 02" }, font, 400.0f);
    EXPECT_EQ (roomy, juce::StringArray ("Night Drive 01", "Night Drive 02"));
    const auto alone = TextFit::apart ({ "Night Drive 01", "Morning" }, font, 60.0f);
    // "Morning" shares no beginning with it, so no ending has to be saved and the ellipsis comes
    // last.
    EXPECT_TRUE (alone[0].startsWith ("Night") && alone[0].endsWith (dots)) << alone[0];
}

TEST_F (TracklistTest, ShortenedTitlesPaintApartAndShowWholeInTheTooltip)
{
    mixOf (2);
    state.library().edit (current().entries[0].track, [&] (ombrex::Track& t) { t.title = "Night Drive (Extended Club Mix) 01"; });
    state.library().edit (current().entries[1].track, [&] (ombrex::Track& t) { t.title = "Night Drive (Extended Club Mix) 02"; });
    panel.update();
    const auto all = rows().titles();
    // Uses the font and width the rows are expected to draw with: 122 pixels of a row are not
    // title. If the row layout changes, this figure and the title rectangle below must change with
    // it.
    const auto shown = TextFit::apart (all, Theme::font (14.0f, Theme::SemiBold), (float) rows().getWidth() - 122.0f);
    // A precondition of the test: were the title to fit, the checks on shortening would prove
    // nothing.
    ASSERT_NE (shown[0], all[0]) << "too long for the panel";
    EXPECT_NE (shown[0], shown[1]);

    // The two title lines paint differently.
    const auto image = test::paintComponent (rows());
    // Cuts out the title line of row d: 74 pixels from the left, 6 below the row's top and 18
    // high. The second row's therefore starts at y 78.
    const auto titleArea = [&] (int d) { return image.getClippedImage ({ 74, 72 * d + 6, rows().getWidth() - 122, 18 }); };
    const auto a = titleArea (0), b = titleArea (1);
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += test::colourDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > 60 ? 1 : 0;
    EXPECT_GT (differing, 10);

    // Over a shortened title the tooltip is the whole title.
    EXPECT_EQ (rows().tooltipAt ({ 100, 72 + 14 }), all[1]);
    EXPECT_TRUE (rows().tooltipAt ({ 100, 72 + 60 }).startsWith ("Click the transition")) << "below the titles: the help";
}

TEST_F (TracklistTest, DragsReorderAndShortDragsAreClicks)
{
    mixOf (3);
    panel.update();
    // Each row takes 72 pixels including a 12 pixel gap below it, and the last has no gap: 216 -
    // 12 = 204.
    EXPECT_EQ (rows().getHeight(), 72 * 3 - 12);
    drag (20.0f, 23.0f); // under 5 px: a click
    EXPECT_EQ (trackOrder(), (std::vector<juce::String> { "T0", "T1", "T2" }));
    EXPECT_EQ (controller->selectedEntry(), current().entries[0].id);
    // 216 is below the last row's end at 204, so T0 goes behind T2.
    drag (20.0f, 72.0f * 3); // to the end
    EXPECT_EQ (trackOrder(), (std::vector<juce::String> { "T1", "T2", "T0" }));
    // y 150 is in the third row, which now holds T0. A target above the list is clamped to the
    // first place, which restores the starting order.
    drag (150.0f, -200.0f); // far above: the front
    EXPECT_EQ (trackOrder(), (std::vector<juce::String> { "T0", "T1", "T2" }));
    // The release must end the drag state, or the rows would go on as if an entry were still being
    // carried.
    EXPECT_FALSE (rows().isDragging());
}

TEST_F (TracklistTest, RemoveFromMixClearsTheSelectionAndSaves)
{
    mixOf (3);
    // A copy of the id, since the entry it comes from is about to be removed.
    const auto removed = current().entries[1].id;
    controller->selectTrack (removed);
    // Selected and expanded as well, so that the removal has two places in the controller to clean
    // up; a stale id in either would point at no entry.
    controller->expand (removed);
    rows().removeEntry (removed);
    EXPECT_EQ (trackOrder(), (std::vector<juce::String> { "T0", "T2" }));
    EXPECT_TRUE (controller->selectedEntry().isEmpty());
    EXPECT_EQ (controller->expandedEntries().count (removed), 0u);
    state.library().flush();
    EXPECT_EQ (state.library().mixes().front().entries.size(), 2u);
}

// Two neighbours clash when their tempos are too far apart or their keys do not mix. From 124 to
// 150 is about 21 %, over the limit, while 62 doubled is exactly 124, so half time counts as
// equal. From 124 to 126 is under 2 %, which leaves the key to decide.
TEST_F (TracklistTest, ClashesByTempoRangeOrKey)
{
    struct Case
    {
        double a, b;
        const char* ka;
        const char* kb;
        bool clash;
    };
    const Case cases[] {
        { 124.0, 150.0, "8A", "8A", true }, // more than 16 % apart
        { 124.0, 62.0, "8A", "8A", false }, // half time
        { 124.0, 126.0, "8A", "3B", true }, // keys that do not mix
        { 124.0, 126.0, "8A", "", false },  // a missing key never clashes on its own
    };
    for (const auto& c : cases)
    {
        // A new mix for each case, made current below, so the pair under test is always entries 0
        // and 1.
        auto& m = state.library().newMix ("Pair", {});
        state.library().append (m, addTrack ("A", [&] (ombrex::Track& t) {
                                    t.bpm = c.a;
                                    t.keyText = c.ka;
                                }));
        state.library().append (m, addTrack ("B", [&] (ombrex::Track& t) {
                                    t.bpm = c.b;
                                    t.keyText = c.kb;
                                }));
        state.setCurrentMix (m.id);
        // Index 0 asks about the first entry and the one after it. No update() comes before, so
        // the answer has to come from the current mix itself.
        EXPECT_EQ (rows().clashes (0), c.clash) << c.a << " " << c.b << " " << c.ka << " " << c.kb;
    }
}

//==============================================================================
class MixLibraryBrowserTest : public test::MixEditorTest
{
protected:
    MixLibraryBrowserTest() { browser.setSize (900, 300); }

    // The titles in the order the browser lists them, so that one comparison checks both filter
    // and sorting.
    juce::StringArray listed()
    {
        juce::StringArray titles;
        for (const auto* t : browser.filtered())
            titles.add (t->title);
        return titles;
    }

    /// Types into the browser's search field.
    void searchFor (const juce::String& text) { uitest::first<SearchField> (browser).onChange (text); }

    MixLibraryBrowser browser { *controller };
};

TEST_F (MixLibraryBrowserTest, FiltersByTextOrExactKeyInNaturalOrder)
{
    addTrack ("Track 10");
    addTrack ("Track 2");
    addTrack ("b side", [] (ombrex::Track& t) { t.keyText = "3B"; });
    addTrack ("Cosmic", [] (ombrex::Track& t) {
        t.artist = "Night 8A Club";
        t.keyText = "5A";
    });
    // Sorting ignores case, which puts "b side" before "Cosmic", and compares numbers by value,
    // which puts 2 before 10.
    EXPECT_EQ (listed(), juce::StringArray ({ "b side", "Cosmic", "Track 2", "Track 10" }));
    searchFor ("  8a ");
    EXPECT_EQ (browser.searchFilter(), "8a");
    // The text is trimmed and case is ignored. "Cosmic" is found by its artist although its key is
    // 5A; the two numbered tracks match by key, as their titles do not contain the text. "b side"
    // has key 3B and drops out.
    EXPECT_EQ (listed(), juce::StringArray ({ "Cosmic", "Track 2", "Track 10" }));
    searchFor ("SIDE");
    EXPECT_EQ (listed(), juce::StringArray ({ "b side" }));
}

// The kept list against a fresh filter and natural sort after each change: changes
// that name their tracks move rows, anything else makes the list again.
TEST_F (MixLibraryBrowserTest, KeptListEqualsAFreshFilterAfterEachChange)
{
    // Chosen to strain the order: two tracks share the title "Track 2", and "Alpha 1" and "alpha
    // 10" differ in case and in number.
    for (const auto* title : { "Track 10", "Track 2", "b side", "Cosmic", "Track 2", "Alpha 1", "alpha 10", "Zed" })
        addTrack (title);
    auto& library = state.library();
    // Rebuilds the expected list from nothing. The stable sort keeps library order among equal
    // titles, so the browser must break ties the same way. Ids are compared rather than titles,
    // because with repeated titles a swapped pair would go unnoticed.
    const auto fresh = [&] {
        std::vector<const ombrex::Track*> all;
        // A key matches only as a whole, in upper case, while title and artist match on any part.
        const auto upper = browser.searchFilter().toUpperCase();
        for (const auto& t : library.tracks())
            if (browser.searchFilter().isEmpty() || t.title.containsIgnoreCase (browser.searchFilter())
                || t.artist.containsIgnoreCase (browser.searchFilter()) || t.keyText == upper)
                all.push_back (&t);
        std::stable_sort (all.begin(), all.end(), [] (auto* a, auto* b) { return a->title.compareNatural (b->title) < 0; });
        juce::StringArray ids;
        for (const auto* t : all)
            ids.add (t->id);
        return ids;
    };
    // Turns the browser's own list into ids. A null entry becomes "(gone)", so a lost track fails
    // the comparison instead of crashing the test.
    const auto kept = [&] {
        juce::StringArray ids;
        for (const auto* t : browser.filtered())
            ids.add (t != nullptr ? t->id : "(gone)");
        return ids;
    };
    // Announces a change to one track by its id, which lets the browser move that row alone.
    const auto named = [&] (const juce::String& id) { library.tracksChanged (juce::StringArray (id), false); };
    const auto at = [&] (int i) -> const ombrex::Track& { return library.tracks()[(size_t) i]; };
    // Changes a track in place, announcing nothing (as replaceTrack does): each case
    // announces, or not, as it needs.
    const auto set = [&] (int i, const std::function<void (ombrex::Track&)>& change) {
        // Changes a copy and hands it back under the old id, so the library does the replacing and
        // the track's place in it stays the same.
        const auto id = at (i).id;
        auto t = at (i);
        change (t);
        library.replaceTrack (id, std::move (t));
    };

    struct Case
    {
        const char* what;
        std::function<void()> change;
    };
    // The cases run in order on one library and one browser, so the indices refer to the positions
    // left by earlier cases. Inserting or moving a case shifts what the later ones touch.
    const Case cases[] = {
        { "a search typed", [&] { searchFor ("track"); } },
        { "a title edited to leave the search",
          [&] {
              // Track 0 is "Track 10" and matches the search "track" until it is renamed; its row
              // must then go.
              set (0, [&] (ombrex::Track& t) { t.title = "Elsewhere"; });
              named (at (0).id);
          } },
        { "a title edited to join the search",
          [&] {
              // The opposite move: "b side" was filtered out, so a new row has to be put in at its
              // sorted place.
              set (2, [&] (ombrex::Track& t) { t.title = "Track 3"; });
              named (at (2).id);
          } },
        { "the search cleared", [&] { searchFor (""); } },
        { "a title edited, its row moved",
          [&] {
              set (7, [&] (ombrex::Track& t) { t.title = "Aaa"; });
              named (at (7).id);
          } },
        { "a title equal to another's",
          [&] {
              // "Cosmic" becomes a third "Track 2", standing in the library between the two
              // others, so its row belongs between theirs.
              set (3, [&] (ombrex::Track& t) { t.title = "Track 2"; });
              named (at (3).id);
          } },
        { "a track added (the list may move in memory)",
          [&] {
              // Copying the vector and handing it over puts the tracks at new addresses. Pointers
              // the browser kept from the old storage would dangle, so it must look its tracks up
              // again even though no title changed.
              library.setTracks (std::vector<ombrex::Track> (library.tracks())); // a fresh buffer
              named (addTrack ("Track 1"));
          } },
        { "tracks added unannounced",
          [&] {
              // Neither id is passed to named(), so the browser has to notice by other means that
              // its list is out of date.
              addTrack ("Beta");
              addTrack ("Middle 5");
          } },
        { "a track removed",
          [&] {
              // Taken before the erase, as the id is then announced for a track the library no
              // longer has. The browser must read that as a removal.
              const auto id = at (1).id;
              library.eraseTracks (1, 2);
              named (id);
          } },
        { "a key searched", [&] { searchFor ("8a"); } },
        { "a key edited under a key search",
          [&] {
              // Changes only the key: the track matched "8a" by key and not by title, so it leaves
              // the list although its title is the same.
              set (4, [&] (ombrex::Track& t) { t.keyText = "3B"; });
              named (at (4).id);
          } },
        { "a change that names nothing",
          [&] {
              // The title changes under the key search, so the track stays listed and only its
              // place moves.
              set (5, [&] (ombrex::Track& t) { t.title = "Zulu"; });
              library.sendChangeMessage();
          } },
        { "several changes before a look",
          [&] {
              // Clearing the search, an edit, a removal and an addition pile up before the list is
              // read once. Handling just the last of them would leave the list wrong.
              searchFor ("");
              set (0, [&] (ombrex::Track& t) { t.title = "Track 0"; });
              named (at (0).id);
              const auto id = at (2).id;
              library.eraseTracks (2, 3);
              named (id);
              named (addTrack ("Omega"));
          } },
    };
    // Compares the untouched list first, so that a failure below can be put down to a change.
    EXPECT_EQ (kept(), fresh());
    for (const auto& c : cases)
    {
        c.change();
        EXPECT_EQ (kept(), fresh()) << c.what;
        // The count is asked for separately and must agree with the list.
        EXPECT_EQ (browser.listedCount(), fresh().size()) << c.what;
    }
}

TEST_F (MixLibraryBrowserTest, AddKeyAppendsAndShortDragsStillAdd)
{
    mixOf (1); // "T0"
    // Brings the rows up to date with the library, so that row 0 exists and its columns can be
    // asked for.
    browser.update();
    const auto& rows = browser.rows();
    const auto add = rows.columns (0).add.getCentre().toFloat();
    auto& r = browser.rows();
    r.mouseDown (eventAt (r, add, add, leftButton));
    // Moves 3 pixels, as an unsteady hand would; that must still count as pressing the add key,
    // not as dragging the track out.
    r.mouseDrag (eventAt (r, add + juce::Point<float> (3.0f, 0.0f), add, leftButton));
    r.mouseUp (eventAt (r, add + juce::Point<float> (3.0f, 0.0f), add, leftButton));
    // The mix already held T0, and adding it again makes a second entry: a track may occur more
    // than once.
    EXPECT_EQ (trackOrder(), (std::vector<juce::String> { "T0", "T0" }));

    // A click beside the add and preview keys does nothing.
    const auto title = rows.columns (0).title.getCentre().toFloat();
    r.mouseDown (eventAt (r, title, title, leftButton));
    r.mouseUp (eventAt (r, title, title, leftButton));
    EXPECT_EQ (current().entries.size(), 2u);
}

// With no mix in the library, the add key has to create one first and then append the track to it,
// all within one click.
TEST_F (MixLibraryBrowserTest, AddWithoutAMixMakesOne)
{
    addTrack ("Only");
    browser.update();
    auto& r = browser.rows();
    const auto add = r.columns (0).add.getCentre().toFloat();
    r.mouseDown (eventAt (r, add, add, leftButton));
    r.mouseUp (eventAt (r, add, add, leftButton));
    // Exactly one mix: press and release together must not create two.
    ASSERT_EQ (state.library().mixes().size(), 1u);
    EXPECT_EQ (trackOrder(), (std::vector<juce::String> { "Only" }));
}
}
