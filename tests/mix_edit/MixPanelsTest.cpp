// The mix editor's tracklist panel and library browser.
#include "MixEditorFixture.h"
#include "mix_ui/MixLibraryBrowser.h"
#include "mix_ui/Tracklist.h"

namespace
{
// Builds a left-over-free mouse event for calling a component's handlers directly, with both
// points relative to that component. The final argument says the mouse was not dragged, even for
// drags, so a handler can tell a drag from a click only by the distance between the two points.
juce::MouseEvent eventAt (juce::Component& c, juce::Point<float> at, juce::Point<float> down, juce::ModifierKeys mods = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure,
                             0, 0, 0, 0, &c, &c, now, down, now, 1, false);
}

const auto leftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

// Drives the tracklist's rows through their mouse handlers. The base fixture is built first, so
// the controller exists before the panel takes a reference to it.
class TracklistTest : public test::MixEditorTest
{
protected:
    TracklistTest()
    {
        panel.setSize (230, 600);
        panel.update();
    }
    Tracklist::Rows& rows() { return panel.rows(); }

    // Pressing and releasing at the same point makes the drag distance zero. The x of 100 lies
    // well inside the 230 px wide panel.
    void click (float y)
    {
        const juce::Point<float> p (100.0f, y);
        rows().mouseDown (eventAt (rows(), p, p, leftButton));
        rows().mouseUp (eventAt (rows(), p, p, leftButton));
    }
    // Jumps to the end in a single move. The press point stays the same in all three events, since
    // the drag distance is measured from it.
    void drag (float fromY, float toY)
    {
        const juce::Point<float> from (100.0f, fromY), to (100.0f, toY);
        rows().mouseDown (eventAt (rows(), from, from, leftButton));
        rows().mouseDrag (eventAt (rows(), to, from, leftButton));
        rows().mouseUp (eventAt (rows(), to, from, leftButton));
    }

    // Members of a derived class are destroyed before the base class destructor runs, so the panel
    // is gone when the fixture resets the controller.
    Tracklist panel { *controller };
};

TEST_F (TracklistTest, ClicksSelectTracksAndTransitions)
{
    mixOf (3);
    // Looks the id up in the current mix by position; the clicks below do not change the order.
    const auto id = [this] (int i) { return current().entries[(size_t) i].id; };
    struct Step
    {
        float y;
        juce::String entry, transition;
    };
    // Each step starts from the selection the previous one left, so their order matters. Rows are
    // 72 px apart: 72 + 60 is 60 px into the second entry, and 144 + 55 is 55 px into the third.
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
        EXPECT_EQ (controller->selectedEntry, s.entry) << s.y;
        EXPECT_EQ (controller->selectedTransition, s.transition) << s.y;
    }
}

TEST_F (TracklistTest, DragsReorderAndShortDragsAreClicks)
{
    mixOf (3);
    // The mix was made after the constructor's update, so the panel is updated again before its
    // height is read.
    panel.update();
    // Each entry takes 72 px except the last, which is 12 px shorter: 216 - 12 = 204.
    EXPECT_EQ (rows().getHeight(), 72 * 3 - 12);
    drag (20.0f, 23.0f); // under 5 px: a click
    EXPECT_EQ (trackOrder(), (std::vector<juce::String> { "T0", "T1", "T2" }));
    EXPECT_EQ (controller->selectedEntry, current().entries[0].id);
    // 216 lies below the 204 px of rows, which counts as the gap after the last entry.
    drag (20.0f, 72.0f * 3); // to the end
    EXPECT_EQ (trackOrder(), (std::vector<juce::String> { "T1", "T2", "T0" }));
    // 150 is in the third row, where the previous drag left T0, so this move brings the first
    // order back.
    drag (150.0f, -200.0f); // far above: the front
    EXPECT_EQ (trackOrder(), (std::vector<juce::String> { "T0", "T1", "T2" }));
    EXPECT_FALSE (rows().dragging);
}

TEST_F (TracklistTest, RemoveFromMixClearsTheSelectionAndSaves)
{
    mixOf (3);
    const auto removed = current().entries[1].id;
    controller->selectTrack (removed);
    // Expanded as well as selected, to show that removing the entry leaves its id in neither
    // place.
    controller->expandedEntries.insert (removed);
    rows().removeEntry (removed);
    EXPECT_EQ (trackOrder(), (std::vector<juce::String> { "T0", "T2" }));
    EXPECT_TRUE (controller->selectedEntry.isEmpty());
    EXPECT_EQ (controller->expandedEntries.count (removed), 0u);
    state.library.flush();
    EXPECT_EQ (state.library.mixes.front().entries.size(), 2u);
}

TEST_F (TracklistTest, ClashesByTempoRangeOrKey)
{
    struct Case
    {
        double a, b;
        const char* ka;
        const char* kb;
        bool clash;
    };
    // 150 / 124 is about 1.21, so the first pair is some 21 % apart, while 62 is exactly half of
    // 124 and counts as matching. 124 and 126 differ by under 2 %, which leaves the decision to
    // the keys in the last two cases.
    const Case cases[] {
        { 124.0, 150.0, "8A", "8A", true }, // more than 16 % apart
        { 124.0, 62.0, "8A", "8A", false }, // half time
        { 124.0, 126.0, "8A", "3B", true }, // keys that do not mix
        { 124.0, 126.0, "8A", "", false },  // a missing key never clashes on its own
    };
    for (const auto& c : cases)
    {
        auto& m = state.library.newMix ("Pair", {});
        state.library.append (m, addTrack ("A", [&] (ombrex::Track& t) {
                                  t.bpm = c.a;
                                  t.keyText = c.ka;
                              }));
        state.library.append (m, addTrack ("B", [&] (ombrex::Track& t) {
                                  t.bpm = c.b;
                                  t.keyText = c.kb;
                              }));
        // Each case gets its own mix, made current so that the rows show this pair; index 0 asks
        // about the first entry and the one after it.
        state.currentMix = m.id;
        EXPECT_EQ (rows().clashes (0), c.clash) << c.a << " " << c.b << " " << c.ka << " " << c.kb;
    }
}

//==============================================================================
class MixLibraryBrowserTest : public test::MixEditorTest
{
protected:
    MixLibraryBrowserTest() { browser.setSize (900, 300); }

    // Reads the titles in the order the browser would list them, so one comparison checks both the
    // filter and the sorting.
    juce::StringArray listed()
    {
        juce::StringArray titles;
        for (const auto* t : browser.filtered())
            titles.add (t->title);
        return titles;
    }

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
    // Plain character order would put Cosmic before b side and Track 10 before Track 2; natural
    // order ignores case and compares the numbers as numbers.
    EXPECT_EQ (listed(), juce::StringArray ({ "b side", "Cosmic", "Track 2", "Track 10" }));
    // The text is trimmed and matched without regard to case. Cosmic is found through its artist,
    // since its key is 5A, and the two others through the fixture's default key 8A.
    browser.search.onChange ("  8a ");
    EXPECT_EQ (browser.searchText, "8a");
    EXPECT_EQ (listed(), juce::StringArray ({ "Cosmic", "Track 2", "Track 10" }));
    browser.search.onChange ("SIDE");
    EXPECT_EQ (listed(), juce::StringArray ({ "b side" }));
}

TEST_F (MixLibraryBrowserTest, AddKeyAppendsAndShortDragsStillAdd)
{
    mixOf (1); // "T0"
    browser.update();
    const auto& rows = browser.rows();
    // The press point comes from the row's own layout, so the test does not depend on where the
    // add key is drawn.
    const auto add = rows.columns (0).add.getCentre().toFloat();
    auto& r = browser.rows();
    r.mouseDown (eventAt (r, add, add, leftButton));
    r.mouseDrag (eventAt (r, add + juce::Point<float> (3.0f, 0.0f), add, leftButton));
    r.mouseUp (eventAt (r, add + juce::Point<float> (3.0f, 0.0f), add, leftButton));
    // The library's only track is already in the mix, and adding it again gives a second entry.
    EXPECT_EQ (trackOrder(), (std::vector<juce::String> { "T0", "T0" }));

    // A click beside the add and preview keys does nothing.
    const auto title = rows.columns (0).title.getCentre().toFloat();
    r.mouseDown (eventAt (r, title, title, leftButton));
    r.mouseUp (eventAt (r, title, title, leftButton));
    EXPECT_EQ (current().entries.size(), 2u);
}

TEST_F (MixLibraryBrowserTest, AddWithoutAMixMakesOne)
{
    addTrack ("Only");
    browser.update();
    auto& r = browser.rows();
    const auto add = r.columns (0).add.getCentre().toFloat();
    r.mouseDown (eventAt (r, add, add, leftButton));
    r.mouseUp (eventAt (r, add, add, leftButton));
    // Asserted before the order is read, because trackOrder() dereferences the current mix.
    ASSERT_EQ (state.library.mixes.size(), 1u);
    EXPECT_EQ (trackOrder(), (std::vector<juce::String> { "Only" }));
}
}
