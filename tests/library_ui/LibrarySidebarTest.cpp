/*
 * Exercises the library sidebar without a window: each test fills the application state with
 * tracks, crates and mixes, builds a sidebar over it and compares rows, counts, texts and
 * callbacks with exact values. Row positions depend on what stands above them, so the pixel
 * figures follow from the crates a test adds and the height it gives the sidebar. Split status and
 * crate counts are read after refresh() or tracksChanged() has told the sidebar of a library
 * change, so a test that edits tracks must make that call first. Clicks, hovers and drops are
 * passed straight to the component's handlers.
 */
#include "library_ui/LibrarySidebar.h"
#include "library_ui/TrackDrag.h"
#include "LibraryUiFixture.h"
#include "../ui/TestImages.h"

namespace
{
// Shared setup for the tests below. The state belongs to the base fixture, so it outlives a
// sidebar held in a test's local variable, and each test starts with a state of its own.
class LibrarySidebarTest : public test::LibraryUiTest
{
protected:
    // The two callbacks carry crate selection and deletion back into the state, which is why the
    // click test can read its result from state.currentCrate(). The width of 240 gives rows of 212
    // px, 14 px in from each side; the height decides how many mixes fit above the status lines.
    std::unique_ptr<LibrarySidebar> makeSidebar (int height = 700)
    {
        auto s = std::make_unique<LibrarySidebar> (state.library(), state.stems(), state.smartCrates(), state.currentCrate(),
                                                   state.findMusicShown());
        s->onSelectCrate = [this] (const juce::String& id) { state.selectCrate (id); };
        s->onDeleteCrate = [this] (const juce::String& id) { state.deleteSmartCrate (id); };
        s->setSize (240, height);
        return s;
    }

    // Adds a crate and returns a reference into the state's own list, taken from its end. Copy the
    // crate or its id if more crates are added or deleted while it is still needed. A tempo range
    // of 0 to 0 sets no tempo rule.
    const ombrex::SmartCrate& addCrate (const juce::String& name, double from, double to,
                                        const std::function<void (ombrex::SmartCrate&)>& shape = {})
    {
        ombrex::SmartCrate c;
        c.id = ombrex::newIdentifier();
        c.name = name;
        c.bpmMin = from;
        c.bpmMax = to;
        // Runs last, so a shape may also override the name and range. Calling an empty
        // std::function would throw, hence the test.
        if (shape)
            shape (c);
        state.addSmartCrate (c);
        return state.smartCrates().back();
    }

    // Joins the numeric kinds of the rows into one string, so a single comparison checks both
    // their order and their number. It reads clearly only while each kind is a single digit.
    static juce::String kinds (const std::vector<LibrarySidebar::Row>& rows)
    {
        juce::String out;
        for (const auto& r : rows)
            out << r.kind;
        return out;
    }

    // Builds a single click that was not dragged: the pointer and mouse-down positions are the
    // same point. Without the right flag the event carries no button at all, which the handlers
    // under test take as a plain click.
    static juce::MouseEvent at (juce::Component& c, juce::Point<int> p, bool right = false)
    {
        const auto now = juce::Time::getCurrentTime();
        const auto mods = right ? juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier) : juce::ModifierKeys();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), mods, 0, 0, 0, 0, 0, &c, &c, now,
                                 p.toFloat(), now, 1, false);
    }
};
}

TEST_F (LibrarySidebarTest, SectionsRowsAndCounts)
{
    addTrack ("Slow", [] (auto& t) {
        t.bpm = 90.0;
        t.license = "CC BY 4.0";
    });
    addTrack ("Fast", [] (auto& t) { t.bpm = 126.0; });
    addTrack ("Faster", [] (auto& t) {
        t.bpm = 128.0;
        t.license = "CC0";
    });
    // Copied, because the next addCrate changes the list that the returned reference points into.
    const auto house = addCrate ("House", 120, 130);
    addCrate ("Hip hop", 85, 95);
    state.library().newMix ("Warm-up", { state.library().tracks()[0].id, state.library().tracks()[1].id });
    auto sidebar = makeSidebar();

    const auto rows = sidebar->rows();
    // All tracks, Find music, the two crates, the new-crate row, then the one mix.
    EXPECT_EQ (kinds (rows), "013342");
    EXPECT_EQ (rows[0].bounds, juce::Rectangle<int> (14, 36, 212, 32));
    EXPECT_EQ (rows[1].bounds, juce::Rectangle<int> (14, 78, 212, 32));
    EXPECT_EQ (rows[2].bounds.getY(), 114);
    EXPECT_EQ (rows[3].bounds.getY(), 150);
    EXPECT_EQ (rows[4].bounds, juce::Rectangle<int> (14, 186, 212, 24));
    // The new-crate row ends at 186 + 24 = 210; the "Mixes" heading takes the next 43 px, so the
    // first mix starts at 253.
    EXPECT_EQ (rows[5].bounds.getY(), 186 + 67);
    EXPECT_EQ (rows[2].id, house.id);

    // Tracks, Find music's results (none listed here: its count follows the page, not the
    // library's licensed tracks), crates, new-crate row, mix entries.
    const int expected[] = { 3, 0, 2, 1, 0, 2 };
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ (sidebar->countFor (rows[i]), expected[i]) << "row " << i;
    sidebar->setFindMusicCount (3);
    EXPECT_EQ (sidebar->countFor (rows[1]), 3);

    // Counts follow the library after a refresh.
    state.library().edit (state.library().tracks()[0].id, [&] (ombrex::Track& t) { t.bpm = 124.0; });
    // The edited track went from 90 to 124 BPM: it leaves Hip hop (85 to 95), which falls from 1
    // to 0, and joins House (120 to 130), which rises from 2 to 3.
    sidebar->refresh();
    EXPECT_EQ (sidebar->countFor (rows[2]), 3);
    EXPECT_EQ (sidebar->countFor (rows[3]), 0);

    // The New mix button sits right of the "Mixes" heading, below the library section.
    sidebar->resized();
    // Its right edge, 206 + 20 = 226, lines up with that of the rows, 14 + 212.
    EXPECT_EQ (sidebar->newMixButton().getBounds(), juce::Rectangle<int> (206, 210 + 17, 20, 20));
    EXPECT_FALSE (test::isBlank (test::paintComponent (*sidebar)));
}

// Counts moved by the tracks named changes touched equal a whole count made afresh,
// with crates that follow single tracks and with an age rule, which counts whole.
TEST_F (LibrarySidebarTest, CountsFollowingNamedChangesEqualAWholeCount)
{
    for (const bool ageRule : { false, true })
    {
        state.library().setTracks ({});
        // Both passes share one state, so the crates of the first must go. Deleting from the front
        // until none is left avoids stepping through a list that shrinks.
        while (! state.smartCrates().empty())
            state.deleteSmartCrate (state.smartCrates().front().id);
        for (int i = 0; i < 6; ++i)
            addTrack ("T" + juce::String (i), [i] (auto& t) {
                // Tempos run 118, 122, 126, 130, 134, 138, so the House range has tracks on both
                // sides of it.
                t.bpm = 118.0 + 4.0 * i;
                t.keyText = i % 2 == 0 ? "8A" : "3B";
                t.license = i < 2 ? "CC0" : "";
                // Ages are 0, 2, 4, 6, 8 and 10 days, so the seven-day rule takes the first four
                // and leaves two out.
                t.addedAt = juce::Time::getCurrentTime() - juce::RelativeTime::days (2.0 * i);
            });
        addCrate ("House", 120, 130);
        addCrate ("Eight A", 0, 0, [] (auto& c) { c.key = "8A"; });
        if (ageRule)
            addCrate ("Recent", 0, 0, [] (auto& c) { c.addedDays = 7; });
        auto sidebar = makeSidebar();
        const auto& tracks = state.library().tracks();
        // Looks the track up afresh on each call, since removing a track shifts the indexes after
        // it. Within this test the name hides the fixture's mouse-event helper.
        const auto at = [&] (int i) -> const ombrex::Track& { return state.library().tracks()[(size_t) i]; };
        const auto edit = [&] (int i, const std::function<void (ombrex::Track&)>& change) {
            state.library().edit (at (i).id, change);
        };
        // Puts every row's count into one list, plus 1 or 0 for whether a split is reported, so
        // the comparison also catches a split tally that has drifted.
        const auto counted = [] (LibrarySidebar& s) {
            std::vector<int> out;
            for (const auto& row : s.rows())
                out.push_back (s.countFor (row));
            out.push_back (s.splitLine().isNotEmpty() ? 1 : 0);
            return out;
        };
        counted (*sidebar); // the whole count the changes below move

        // One library change; the function makes it and returns the ids to name to the sidebar.
        // The cases run in order on the same library and sidebar, so each starts from what the
        // earlier ones left, and reordering them changes which tracks the indexes mean.
        struct Case
        {
            const char* what;
            std::function<juce::StringArray()> change;
        };
        const Case cases[] = {
            { "a tempo into a crate",
              [&] {
                  // From 118 to 124 BPM, into House.
                  edit (0, [] (ombrex::Track& t) { t.bpm = 124.0; });
                  return juce::StringArray (at (0).id);
              } },
            { "a tempo out of a crate",
              [&] {
                  edit (3, [] (ombrex::Track& t) { t.bpm = 140.0; });
                  return juce::StringArray (at (3).id);
              } },
            { "a key changed",
              [&] {
                  edit (1, [] (ombrex::Track& t) { t.keyText = "8A"; });
                  return juce::StringArray (at (1).id);
              } },
            { "a licence added and one taken away",
              [&] {
                  edit (4, [] (ombrex::Track& t) { t.license = "CC BY 4.0"; });
                  edit (0, [] (ombrex::Track& t) { t.license = {}; });
                  return juce::StringArray { at (4).id, at (0).id };
              } },
            { "a split queued",
              [&] {
                  edit (2, [] (ombrex::Track& t) { t.stemStatus = ombrex::StemStatus::splitting; });
                  return juce::StringArray (at (2).id);
              } },
            { "a track added", [&] { return juce::StringArray (addTrack ("New", [] (auto& t) { t.bpm = 125.0; })); } },
            { "a track removed",
              [&] {
                  // Taken before the removal; afterwards index 1 holds a different track.
                  const auto id = at (1).id;
                  state.library().eraseTracks (1, 2);
                  return juce::StringArray (id);
              } },
            { "a track named twice and one that is gone",
              [&] {
                  // Nothing is edited here: a repeated id must not be counted twice, and an id the
                  // library does not hold must change nothing.
                  return juce::StringArray { at (2).id, at (2).id, juce::String ("gone") };
              } },
            { "the split done",
              [&] {
                  // This is the track queued for splitting at index 2; the removal moved it down
                  // to 1.
                  edit (1, [] (ombrex::Track& t) { t.stemStatus = ombrex::StemStatus::ready; });
                  return juce::StringArray (at (1).id);
              } },
        };
        for (const auto& c : cases)
        {
            sidebar->tracksChanged (c.change());
            // The long-lived sidebar has only moved its counts, while the new one counts the
            // library from nothing, so a difference means a named change was applied wrongly.
            EXPECT_EQ (counted (*sidebar), counted (*makeSidebar())) << c.what << (ageRule ? ", age rule" : "");
        }
        EXPECT_EQ (sidebar->countFor (sidebar->rows()[0]), (int) tracks.size());
    }
}

TEST_F (LibrarySidebarTest, MixesThatReachTheStatusLinesAreLeftOut)
{
    for (int i = 0; i < 12; ++i)
        state.library().newMix ("Mix " + juce::String (i + 1), {});
    auto sidebar = makeSidebar (500);
    // New-crate row at 114, mixes from 181 every 36 px while y + 31 < 460.
    const auto rows = sidebar->rows();
    int mixes = 0;
    for (const auto& r : rows)
        if (r.kind == LibrarySidebar::Row::mix)
        {
            ++mixes;
            EXPECT_LT (r.bounds.getY() + 31, 460);
        }
    // The seventh mix starts at 181 + 6 * 36 = 397 and 428 is below 460; an eighth at 433 would
    // reach 464.
    EXPECT_EQ (mixes, 7);
    // A crate moves the mixes down by a row: one fewer fits.
    addCrate ("More", 1, 2);
    // Four rows stand before the mixes: all tracks, Find music, the crate and the new-crate row.
    // Mixes now start at 217, and the sixth, at 397, is the last to fit.
    EXPECT_EQ ((int) sidebar->rows().size(), 4 + 6);
}

TEST_F (LibrarySidebarTest, StatusLines)
{
    auto sidebar = makeSidebar();
    EXPECT_EQ (sidebar->analysisLine(), "Idle");
    state.library().setPendingAnalyses (1);
    // The escapes are the UTF-8 bytes of an ellipsis; CharPointer_UTF8 is needed because a plain
    // char literal given to juce::String is expected to be ASCII.
    EXPECT_EQ (sidebar->analysisLine(), juce::String (juce::CharPointer_UTF8 ("Analysing 1 track\xe2\x80\xa6")));
    state.library().setPendingAnalyses (2);
    EXPECT_EQ (sidebar->analysisLine(), juce::String (juce::CharPointer_UTF8 ("Analysing 2 tracks\xe2\x80\xa6")));
    state.library().setPendingAnalyses (0);

    EXPECT_EQ (sidebar->splitLine(), "");
    addTrack ("One", [] (auto& t) { t.stemStatus = ombrex::StemStatus::splitting; });
    sidebar->refresh();
    // A lone split is shown without a track count, unlike a lone analysis; from two tracks on the
    // number appears in brackets.
    EXPECT_EQ (sidebar->splitLine(), juce::String (juce::CharPointer_UTF8 ("Splitting stems\xe2\x80\xa6 0%")));
    addTrack ("Two", [] (auto& t) { t.stemStatus = ombrex::StemStatus::splitting; });
    addTrack ("Three", [] (auto& t) { t.stemStatus = ombrex::StemStatus::splitting; });
    sidebar->refresh();
    EXPECT_EQ (sidebar->splitLine(), juce::String (juce::CharPointer_UTF8 ("Splitting stems (3 tracks)\xe2\x80\xa6 0%")));
}

TEST_F (LibrarySidebarTest, ShowsOneStatusNeverIdleBesideWork)
{
    auto sidebar = makeSidebar();
    const auto idle = juce::StringArray ("Idle");
    EXPECT_EQ (sidebar->statusLines(), idle);

    addTrack ("One", [] (auto& t) { t.stemStatus = ombrex::StemStatus::splitting; });
    sidebar->refresh();
    const auto splitting = sidebar->splitLine();
    EXPECT_EQ (sidebar->statusLines(), juce::StringArray (splitting)) << "the split, and no \"Idle\" beside it";

    state.library().setPendingAnalyses (2);
    // Analysis comes before the split when both are under way.
    EXPECT_EQ (sidebar->statusLines(), juce::StringArray (sidebar->analysisLine(), splitting));
    state.library().setTracks ({});
    sidebar->refresh();
    EXPECT_EQ (sidebar->statusLines(), juce::StringArray (sidebar->analysisLine()));
    state.library().setPendingAnalyses (0);
    EXPECT_EQ (sidebar->statusLines(), idle);
}

TEST_F (LibrarySidebarTest, ClicksChooseWhatThePageShows)
{
    addTrack ("One");
    auto& crate = addCrate ("House", 120, 130);
    const auto crateId = crate.id;
    const auto mixId = state.library().newMix ("Warm-up", {}).id;
    auto sidebar = makeSidebar();
    juce::StringArray calls;
    sidebar->onFindMusic = [&] (bool shown) { calls.add (shown ? "find" : "list"); };
    sidebar->onOpenMix = [&] (const juce::String& id) { calls.add ("mix " + id); };
    sidebar->onEditCrate = [&] (const juce::String& id) { calls.add ("edit " + id); };
    const auto rows = sidebar->rows();
    // Centre of the first row of that kind. With no such row it gives the origin, which lies
    // outside the rows, so the click would do nothing and the list of calls would differ.
    const auto centreOf = [&] (int kind) {
        for (const auto& r : rows)
            if (r.kind == kind)
                return r.bounds.getCentre();
        return juce::Point<int>();
    };

    sidebar->mouseUp (at (*sidebar, centreOf (LibrarySidebar::Row::crate)));
    EXPECT_EQ (state.currentCrate(), crateId);
    sidebar->mouseUp (at (*sidebar, centreOf (LibrarySidebar::Row::findMusic), true)); // a right click acts as a click
    EXPECT_TRUE (state.currentCrate().isEmpty());
    sidebar->mouseUp (at (*sidebar, centreOf (LibrarySidebar::Row::allTracks)));
    sidebar->mouseUp (at (*sidebar, centreOf (LibrarySidebar::Row::mix)));
    sidebar->mouseUp (at (*sidebar, centreOf (LibrarySidebar::Row::newCrate)));
    sidebar->mouseUp (at (*sidebar, { 120, 5 })); // outside the rows: nothing
    // The first "list" comes from the crate click, which also leaves Find music. The new-crate row
    // asks for the editor with an empty id, hence "edit " with nothing after it.
    EXPECT_EQ (calls, juce::StringArray ("list", "find", "list", "mix " + mixId, "edit "));

    // Hovering a crate says its rules.
    sidebar->mouseMove (at (*sidebar, centreOf (LibrarySidebar::Row::crate)));
    EXPECT_EQ (sidebar->getTooltip(), juce::String (juce::CharPointer_UTF8 ("120-130 BPM \xc2\xb7 right-click to edit")));
}

TEST_F (LibrarySidebarTest, RulesTextNamesEverySetRule)
{
    // One crate's rules and the text expected for them. Zero or an empty string leaves a rule
    // unset; for stems 1 means ready and 2 not split, for vocals 1 means vocals and 2
    // instrumental.
    struct Case
    {
        double from, to;
        const char* key;
        const char* genre;
        const char* text;
        int days, stems, vocals;
        const char* expected;
    };
    const Case cases[] = {
        { 0, 0, "", "", "", 0, 0, 0, "every track" },
        { 124, 128, "", "", "", 0, 0, 0, "124-128 BPM" },
        { 122.5, 0, "", "", "", 0, 0, 0, "122.5+ BPM" },
        { 0, 128, "", "", "", 0, 0, 0, "up to 128 BPM" },
        { 0, 0, "8a", "", "", 0, 0, 0, "fits 8A" },
        { 0, 0, "", "Deep House", "", 0, 0, 0, "Deep House" },
        { 0, 0, "", "", "night drive", 0, 0, 0, "\"night drive\"" },
        { 0, 0, "", "", "", 7, 0, 0, "last 7 days" },
        { 0, 0, "", "", "", 0, 1, 0, "stems ready" },
        { 0, 0, "", "", "", 0, 2, 2, "not split, instrumental" },
        { 120, 130, "8A", "House", "love", 30, 1, 1, "120-130 BPM, fits 8A, House, \"love\", last 30 days, stems ready, vocals" },
    };
    for (const auto& c : cases)
    {
        ombrex::SmartCrate crate;
        crate.bpmMin = c.from;
        crate.bpmMax = c.to;
        crate.key = c.key;
        crate.genre = c.genre;
        crate.text = c.text;
        crate.addedDays = c.days;
        crate.stems = c.stems;
        crate.vocals = c.vocals;
        EXPECT_EQ (LibrarySidebar::rulesText (crate), c.expected);
    }
}

TEST_F (LibrarySidebarTest, TrackDropsAppendToAMixOrMakeANewOne)
{
    const auto a = addTrack ("A");
    const auto b = addTrack ("B");
    const auto mixId = state.library().newMix ("Warm-up", {}).id;
    auto sidebar = makeSidebar();
    juce::StringArray made;
    sidebar->onNewMixFrom = [&] (const juce::StringArray& ids) { made.addArray (ids); };
    const auto rows = sidebar->rows();
    const auto mixRow = rows.back().bounds;
    ASSERT_EQ (rows.back().kind, LibrarySidebar::Row::mix);

    // A point 1 px above or below a mix row still targets it; the space around is the new-mix area.
    EXPECT_EQ (sidebar->dropTarget ({ 50, mixRow.getY() - 1 }), (int) rows.size() - 1);
    EXPECT_EQ (sidebar->dropTarget ({ 50, mixRow.getBottom() }), (int) rows.size() - 1);
    EXPECT_EQ (sidebar->dropTarget ({ 50, mixRow.getBottom() + 3 }), -2);
    EXPECT_EQ (sidebar->dropTarget ({ 50, 119 }), -1);
    EXPECT_EQ (sidebar->dropTarget ({ 50, 130 }), -2); // rows below y 120 that are no mix belong to the area too
    EXPECT_EQ (sidebar->dropTarget ({ 50, 700 - 40 }), -1);

    const auto drag = TrackDrag::describe ({ a, b });
    const juce::DragAndDropTarget::SourceDetails onMix (drag, nullptr, mixRow.getCentre());
    EXPECT_TRUE (sidebar->isInterestedInDragSource (onMix));
    // A description that does not come from TrackDrag is refused, even over a mix row.
    EXPECT_FALSE (sidebar->isInterestedInDragSource ({ juce::var ("phrase:X"), nullptr, mixRow.getCentre() }));
    sidebar->itemDragEnter (onMix);
    EXPECT_EQ (sidebar->currentDropTarget(), (int) rows.size() - 1);
    sidebar->itemDropped (onMix);
    EXPECT_EQ (sidebar->currentDropTarget(), -1);
    ASSERT_EQ (state.library().mix (mixId)->entries.size(), 2u);
    EXPECT_TRUE (made.isEmpty());

    // Dropped without itemDragEnter first, so the target must come from the drop position itself.
    // The ids reach onNewMixFrom in drag order and the existing mix keeps its two entries.
    sidebar->itemDropped ({ drag, nullptr, { 50, 400 } });
    EXPECT_EQ (made, juce::StringArray (a, b));
    EXPECT_EQ (state.library().mix (mixId)->entries.size(), 2u);
}
