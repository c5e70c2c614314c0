/*
 * Drives a whole LibraryScreen from the outside and checks what its parts then show. A test fills
 * state.library() with tracks, builds the screen on that state, then acts through the callbacks,
 * mouse events, menus and dialogs a user would reach. Changes travel back from the state to the
 * screen through the message loop, so many checks come after a pumpMessages call; checks made
 * without one assert that the effect is immediate. The screen refers to the shared state, so it
 * has to be destroyed first, and several tests reset it early to see what it leaves behind.
 */
#include "ui_script/UiControls.h"
#include "library_ui/LibraryScreen.h"
#include "core/UsageEvents.h"
#include "LibraryUiFixture.h"
#include "../app_state/FakeHosts.h"
#include "../ui/TestImages.h"
#include <tuple>

namespace
{
// Adds screen building and mouse events to the base fixture. The tests' state, addTrack and
// notices are not declared here but come with the base, and they outlive a screen held as a local
// in a test body.
class LibraryScreenTest : public test::LibraryUiTest
{
protected:
    // Shows the screen before pumping, because a hidden screen puts off library changes until it
    // is shown. Pumping here delivers what addTrack and the construction left queued, so counters
    // and heights read straight afterwards are a settled baseline. The caller owns the result and
    // can reset it mid-test.
    std::unique_ptr<LibraryScreen> makeScreen (int w = 1200, int h = 800)
    {
        auto screen = std::make_unique<LibraryScreen> (state);
        screen->setVisible (true);
        screen->setSize (w, h);
        test::pumpMessages (20);
        return screen;
    }

    // Builds a single-click event at p, in c's own coordinates, for a press that began at down.
    // The drag flag is derived from the two points: equal points make a plain click, different
    // ones a drag. No button or modifier key is set, and both times are the same moment.
    static juce::MouseEvent at (juce::Component& c, juce::Point<int> p, juce::Point<int> down)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), {}, 0, 0, 0, 0, 0, &c, &c, now,
                                 down.toFloat(), now, 1, p != down);
    }
};
}

TEST_F (LibraryScreenTest, EmptyStateGivesWayToTheTableOnTheFirstImport)
{
    auto screen = makeScreen();
    auto& panel = screen->libraryPanel();
    EXPECT_FALSE (uitest::first<TrackTable> (panel).isVisible());
    EXPECT_TRUE (panel.emptyState().isVisible());
    EXPECT_FALSE (test::isBlank (test::paintComponent (panel.emptyState())));

    addTrack ("First");
    // A change message is delivered on a later turn of the message loop, so the table is still
    // hidden until the pump below.
    state.library().sendChangeMessage();
    test::pumpMessages (30);
    EXPECT_TRUE (uitest::first<TrackTable> (panel).isVisible());
    EXPECT_FALSE (panel.emptyState().isVisible());
    EXPECT_EQ (uitest::first<TrackTable> (panel).getNumRows(), 1);

    // No change message is sent by hand here: remove has to announce itself for the empty state to
    // come back.
    state.library().remove ({ state.library().tracks()[0].id });
    test::pumpMessages (30);
    EXPECT_TRUE (panel.emptyState().isVisible());
}

TEST_F (LibraryScreenTest, SidebarBesideThePanelWhateverTheWidth)
{
    auto screen = makeScreen (1200, 800);
    // At 1200 wide the sidebar takes 240, a gap of 10 follows, and the panel gets the remaining
    // 1200 - 250 = 950. Find music shares the panel's bounds, so switching between the two is a
    // matter of visibility, not layout.
    EXPECT_EQ (screen->sidebarPanel().getBounds(), juce::Rectangle<int> (0, 0, 240, 800));
    EXPECT_EQ (screen->libraryPanel().getBounds(), juce::Rectangle<int> (250, 0, 950, 800));
    EXPECT_EQ (screen->findMusicView().getBounds(), screen->libraryPanel().getBounds());
    // Narrower than the sidebar's 240: the sidebar shrinks to the 200 there is and the panel ends
    // at width 0 rather than a negative one.
    screen->setSize (200, 800);
    EXPECT_EQ (screen->sidebarPanel().getWidth(), 200);
    EXPECT_EQ (screen->libraryPanel().getWidth(), 0);

    // Find music takes the panel's place, and the state remembers it.
    screen->setSize (1200, 800);
    screen->sidebarPanel().onFindMusic (true);
    EXPECT_TRUE (state.findMusicShown());
    EXPECT_FALSE (screen->libraryPanel().isVisible());
    EXPECT_TRUE (screen->findMusicView().isVisible());
    screen->sidebarPanel().onFindMusic (false);
    EXPECT_TRUE (screen->libraryPanel().isVisible());
    EXPECT_FALSE (screen->findMusicView().isVisible());

    // A smart crate saved while Find music shows opens the crate in the library panel.
    screen->sidebarPanel().onFindMusic (true);
    ombrex::SmartCrateForm form;
    form.name = "Deep";
    // An empty id stores a new crate and returns the id it was given. Nothing tells the screen
    // directly; it has to follow the state's change once messages are pumped.
    const auto crate = state.storeSmartCrate ({}, form);
    test::pumpMessages (30);
    EXPECT_EQ (state.currentCrate(), crate);
    EXPECT_FALSE (state.findMusicShown());
    EXPECT_TRUE (screen->libraryPanel().isVisible());
    EXPECT_FALSE (screen->findMusicView().isVisible());
}

TEST_F (LibraryScreenTest, TheSidebarsCrateDialogSavesNewAndEditedCratesAndCancelKeepsThem)
{
    test::ensureAScreen(); // the dialog lays itself out on one
    auto screen = makeScreen();
    auto& dialog = screen->crateDialog();

    // An empty id opens a new crate; Save stores what the fields hold.
    screen->sidebarPanel().onEditCrate ({});
    auto* window = dialog.window();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "New smart crate");
    window->getTextEditor ("name")->setText ("Deep", false);
    window->getTextEditor ("bpmMin")->setText ("122.5", false);
    // The modal result decides the outcome: 1 saves, 0 cancels. It is handed over through the
    // message loop, so the crate exists only after the pump.
    window->exitModalState (1);
    test::pumpMessages (30);
    ASSERT_EQ (state.smartCrates().size(), 1u);
    // The id is kept to reopen this crate below and to show that saving also selected it.
    const auto id = state.smartCrates()[0].id;
    EXPECT_EQ (state.smartCrates()[0].name, "Deep");
    EXPECT_EQ (state.currentCrate(), id);
    EXPECT_EQ (dialog.window(), nullptr);

    // Editing shows the crate's rules; Cancel changes nothing, Save updates it in place.
    screen->sidebarPanel().onEditCrate (id);
    // Fetched again because closing the first dialog set window() to null; the earlier pointer
    // must not be used after that.
    window = dialog.window();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Edit smart crate");
    // The limit typed as 122.5 comes back with its fraction, so the trip from text to stored
    // number and back loses nothing.
    EXPECT_EQ (window->getTextEditorContents ("bpmMin"), "122.5");
    window->getTextEditor ("name")->setText ("Gone", false);
    window->exitModalState (0);
    test::pumpMessages (30);
    EXPECT_EQ (state.smartCrates()[0].name, "Deep");

    screen->sidebarPanel().onEditCrate (id);
    dialog.window()->getTextEditor ("name")->setText ("Deeper", false);
    dialog.window()->exitModalState (1);
    test::pumpMessages (30);
    // Still one crate: saving under an existing id replaces its contents instead of adding a
    // second.
    ASSERT_EQ (state.smartCrates().size(), 1u);
    EXPECT_EQ (state.smartCrates()[0].name, "Deeper");

    // A dialog open when the screen goes is dropped unsaved.
    screen->sidebarPanel().onEditCrate ({});
    ASSERT_NE (dialog.window(), nullptr);
    screen.reset();
    test::pumpMessages (30);
    EXPECT_EQ (state.smartCrates().size(), 1u);
}

TEST_F (LibraryScreenTest, LibraryChangesRebuildThePageOncePerTurnAndOnlyWhileShown)
{
    addTrack ("One");
    auto screen = makeScreen();
    // The checks count from this baseline, since building and showing the screen may already have
    // refreshed it.
    const int before = screen->refreshes();
    // Five edits, ratings 0 to 4, all fall within one turn because nothing is pumped inside the
    // loop. They must merge into a single refresh, giving before + 1.
    for (int i = 0; i < 5; ++i)
    {
        state.library().edit (state.library().tracks()[0].id, [&] (ombrex::Track& t) { t.rating = i; });
        state.library().changed();
    }
    test::pumpMessages (50);
    EXPECT_EQ (screen->refreshes(), before + 1);

    // Hidden (another screen is shown): nothing until it is shown again, then once.
    screen->setVisible (false);
    addTrack ("Two");
    state.library().sendChangeMessage();
    test::pumpMessages (30);
    state.library().sendChangeMessage();
    test::pumpMessages (30);
    // Two separate turns passed while hidden, yet the count stands still and the table keeps its
    // one old row although the library holds two tracks.
    EXPECT_EQ (screen->refreshes(), before + 1);
    EXPECT_EQ (uitest::first<TrackTable> (screen->libraryPanel()).getNumRows(), 1);
    screen->setVisible (true);
    // No pump comes between showing the screen and this check, so the waiting refresh must run
    // inside setVisible itself. Both hidden broadcasts cost one refresh together.
    EXPECT_EQ (screen->refreshes(), before + 2);
    EXPECT_EQ (uitest::first<TrackTable> (screen->libraryPanel()).getNumRows(), 2);
}

TEST_F (LibraryScreenTest, ChangesNamingTheirTracksKeepRowsSelectionAndSortAsARebuild)
{
    // Added out of title order, so a table that ignored the sort would give different rows. By
    // title they stand Alpha, Bravo, Charlie, which puts Bravo in row 1.
    const auto b = addTrack ("Bravo");
    const auto a = addTrack ("Alpha");
    const auto c = addTrack ("Charlie");
    auto screen = makeScreen();
    auto& table = uitest::first<TrackTable> (screen->libraryPanel());
    table.sortOrderChanged (TrackRows::title, true);
    table.list().selectRow (1); // Bravo
    ASSERT_EQ (table.selectedIDs(), juce::StringArray (b));

    // An edit that moves the selected row, a new track and a removed one in one turn:
    // the rows are those a rebuild gives, and the selection stays on its track.
    state.library().edit (b, [&] (ombrex::Track& t) { t.title = "Zulu"; });
    // Names the changed track, which lets the table update that row alone. The result must still
    // equal a full rebuild, whichever way it is reached.
    state.library().tracksChanged (juce::StringArray (b));
    const auto d = addTrack ("Delta");
    state.library().tracksChanged (juce::StringArray (d));
    state.library().remove (juce::StringArray (a));
    test::pumpMessages (30);
    // Without Alpha the titles sort as Charlie, Delta, Zulu, that is c, d, b. The selected track
    // was renamed from Bravo to Zulu, so its row goes from 1 to 2 while the selected id stays b.
    EXPECT_EQ (table.rowIds(), juce::StringArray (c, d, b));
    EXPECT_EQ (table.selectedIDs(), juce::StringArray (b));
    EXPECT_EQ (table.list().getSelectedRow(), 2);

    // A plain broadcast may have changed anything: the rows are built again.
    state.library().edit (c, [&] (ombrex::Track& t) { t.title = "Yankee"; });
    state.library().sendChangeMessage();
    test::pumpMessages (30);
    // Charlie is now Yankee, which sorts between Delta and Zulu: d, c, b.
    EXPECT_EQ (table.rowIds(), juce::StringArray (d, c, b));

    // Changes made while hidden are taken in when shown, named or not.
    screen->setVisible (false);
    state.library().edit (c, [&] (ombrex::Track& t) { t.title = "Able"; });
    state.library().tracksChanged (juce::StringArray (c));
    test::pumpMessages (30);
    // The rename to Able would put c first, but the hidden screen keeps the old order until it is
    // shown below.
    EXPECT_EQ (table.rowIds(), juce::StringArray (d, c, b));
    screen->setVisible (true);
    EXPECT_EQ (table.rowIds(), juce::StringArray (c, d, b));
}

TEST_F (LibraryScreenTest, InfoSheetOpensReplacesAndClosesWithEscapeAfterSaving)
{
    const auto a = addTrack ("Alpha");
    const auto b = addTrack ("Beta");
    auto screen = makeScreen();
    // An unknown id is ignored and opens no sheet.
    screen->showInfo ("no such track");
    EXPECT_EQ (screen->openSheet(), nullptr);

    screen->showInfo (a);
    ASSERT_NE (screen->openSheet(), nullptr);
    ASSERT_NE (screen->sheetOverlay(), nullptr);
    EXPECT_EQ (screen->sheetOverlay()->getBounds(), screen->getLocalBounds());
    EXPECT_EQ (screen->openSheet()->getWidth(), 720);
    screen->showInfo (b); // replaces the open one
    // Read after the second showInfo, because the sheet opened for the first track has been
    // replaced and a pointer to it would be stale.
    auto* sheet = screen->openSheet();
    ASSERT_NE (sheet, nullptr);
    EXPECT_EQ (screen->getNumChildComponents(), 4); // sidebar, panel, Find music, one overlay

    // A window lower than the sheet shows it whole, scaled down, laid out at its own
    // size; a taller one shows it at full size again.
    auto& overlay = *screen->sheetOverlay();
    // The sheet is 780 high and keeps 24 px of the window free. At 634 that leaves 610, so it is
    // scaled by about 0.78; at 900 there is room for the full 780. The short window comes first,
    // so the second pass also proves that the scale is undone.
    for (const auto& [w, h, shownHeight] : { std::tuple { 1244, 634, 610 }, std::tuple { 1244, 900, 780 } })
    {
        screen->setSize (w, h);
        // getBounds leaves the component's transform out and so gives the layout size, while
        // getBoundsInParent below includes it and gives what is seen on screen.
        EXPECT_EQ (sheet->getBounds().getHeight(), 780);
        const auto shown = sheet->getBoundsInParent();
        EXPECT_TRUE (overlay.getLocalBounds().contains (shown)) << shown.toString();
        EXPECT_NEAR (shown.getHeight(), shownHeight, 1) << shown.toString();
        EXPECT_NEAR (shown.getCentreY(), h / 2, 1);
        // Measured in the sheet's own unscaled coordinates: 24 px above its bottom edge, 780 - 24
        // = 756, in either window.
        EXPECT_EQ (uitest::named<juce::TextButton> (*sheet, "Done").getBottom(), 756);
    }

    // The true asks the editor to notify its listeners, as typing would. That notice is
    // asynchronous, hence the pump before Escape closes the sheet.
    uitest::named<juce::TextEditor> (*sheet, "Title").setText ("Beta Max", true);
    test::pumpMessages (20);
    // Closing is deferred, so the overlay still exists when its own keyPressed returns.
    EXPECT_TRUE (screen->sheetOverlay()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_NE (screen->sheetOverlay(), nullptr) << "closed on the next turn of the message loop";
    test::pumpMessages (30);
    EXPECT_EQ (screen->sheetOverlay(), nullptr);
    EXPECT_EQ (screen->openSheet(), nullptr);
    EXPECT_EQ (state.library().track (b)->title, "Beta Max");

    // Every other key stops at the overlay, Shift+Escape included, without closing it.
    screen->showInfo (a);
    EXPECT_TRUE (
        screen->sheetOverlay()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (screen->sheetOverlay()->keyPressed (juce::KeyPress ('x')));
    test::pumpMessages (30);
    EXPECT_NE (screen->openSheet(), nullptr);

    // The screen goes first: the overlay and its sheet go with it.
    juce::Component::SafePointer<juce::Component> open (screen->openSheet());
    screen.reset();
    // A SafePointer turns null when its component is deleted, so this shows the sheet was
    // destroyed and not merely hidden or detached.
    EXPECT_EQ (open.getComponent(), nullptr);
}

TEST_F (LibraryScreenTest, PreviewBarFollowsThePreviewAndSeeksWithoutChangingPlayOrPause)
{
    const auto a = addTrack ("Alpha");
    int earlierCalls = 0;
    // Set before the screen is built, because the screen puts its own callback in this slot,
    // passes calls on to the one it found, and puts that one back when destroyed.
    state.preview().onChange = [&] { ++earlierCalls; };
    auto screen = makeScreen();
    auto& panel = screen->libraryPanel();
    // Taken while the bar is hidden; the 48 px bar is later subtracted from this height and given
    // back on stop.
    const int fullHeight = uitest::first<TrackTable> (panel).getHeight();

    state.preview().play (a, juce::File (state.library().track (a)->path), 0.0);
    EXPECT_EQ (earlierCalls, 1) << "the earlier callback still runs first";
    EXPECT_TRUE (panel.previewBar().isVisible());
    EXPECT_EQ (panel.previewBar().getHeight(), 48);
    EXPECT_EQ (uitest::first<TrackTable> (panel).getHeight(), fullHeight - 48);
    EXPECT_FALSE (test::isBlank (test::paintComponent (panel.previewBar())));

    // Pause, then seek: still paused, at the new place.
    state.preview().toggle (a, juce::File (state.library().track (a)->path));
    EXPECT_FALSE (state.preview().isPlaying());
    auto& bar = panel.previewBar();
    const auto seek = bar.seekArea();
    // A press halfway along the seek area lands at 1.0 s, half of the two-second track.
    bar.mouseDown (at (bar, { seek.getX() + seek.getWidth() / 2, seek.getCentreY() },
                       { seek.getX() + seek.getWidth() / 2, seek.getCentreY() }));
    EXPECT_FALSE (state.preview().isPlaying());
    EXPECT_NEAR (state.preview().positionSeconds(), 1.0, 0.05);
    bar.mouseDrag (
        at (bar, { seek.getRight() + 200, seek.getCentreY() }, { seek.getX() + seek.getWidth() / 2, seek.getCentreY() }));
    // The drag goes 200 px past the right end, and the position is held at the track's end, 2.0 s.
    EXPECT_NEAR (state.preview().positionSeconds(), 2.0, 0.05);
    bar.mouseUp (at (bar, { seek.getRight() + 200, seek.getCentreY() }, { seek.getX(), seek.getCentreY() }));
    EXPECT_TRUE (bar.isVisible()) << "a pause keeps the bar";

    // The bar's button resumes; stopping hides the bar at once.
    bar.mouseDown (at (bar, { 20, bar.getHeight() / 2 }, { 20, bar.getHeight() / 2 }));
    EXPECT_TRUE (state.preview().isPlaying());
    state.preview().stop();
    EXPECT_FALSE (bar.isVisible());
    EXPECT_EQ (uitest::first<TrackTable> (panel).getHeight(), fullHeight);

    screen.reset();
    state.preview().play (a, juce::File (state.library().track (a)->path), 0.0);
    // The five calls are play, pause, resume, stop and this last play with the screen gone.
    // Neither the press nor the drag that seeks adds one.
    EXPECT_EQ (earlierCalls, 5) << "the earlier callback is back";
    // The callback refers to the local earlierCalls, while the preview belongs to the fixture and
    // outlives it.
    state.preview().onChange = nullptr;
}

TEST_F (LibraryScreenTest, APlayingPreviewRepaintsOnlyItsMarkersAndTimeAFewTimesASecond)
{
    // A two-second track with a waveform: the bar and the row both show the marker.
    const auto a = addTrack ("Alpha");
    ombrex::Waveform wave;
    wave.pointsPerSecond = 50.0;
    // 100 points at 50 per second make 2 s, the same as the track's length.
    for (int i = 0; i < 100; ++i)
        for (auto* band : { &wave.low, &wave.mid, &wave.high })
            band->push_back (0.5f);
    state.library().setWaveform (a, wave);
    auto screen = makeScreen();
    auto& panel = screen->libraryPanel();
    auto& bar = panel.previewBar();
    auto& table = uitest::first<TrackTable> (panel);

    state.preview().play (a, juce::File (state.library().track (a)->path), 0.0);
    EXPECT_EQ (screen->tickMilliseconds(), LibraryScreen::previewStepMilliseconds);
    ASSERT_FALSE (table.previewMarker().isEmpty());

    // Each look (the timer's) repaints where the markers were and are, and the elapsed
    // time, nothing else, until the preview has played more than a second.
    auto* repaints = new test::RepaintRecorder (panel);
    panel.setCachedComponentImage (repaints); // the panel owns it
    juce::RectangleList<int> moved;
    juce::AudioBuffer<float> block (2, 512);
    // Refers to block without copying it and covers all 512 samples, so block has to live as long
    // as the loop uses it.
    const juce::AudioSourceChannelInfo info (block);
    // This first look takes in whatever starting the preview left to repaint. Clearing the record
    // afterwards leaves the areas caused by the loop.
    panel.followPreview();
    repaints->areas.clear();
    // Running to 1.2 s carries the elapsed time past a whole second, so a change of its text is
    // among the recorded repaints.
    while (state.preview().positionSeconds() < 1.2)
    {
        // Both old places are read before the position moves: a moving marker must be erased where
        // it was as well as drawn where it is.
        const auto was = bar.position();
        const auto rowWas = table.previewMarker();
        // Pulling a block moves the position on directly, so the test does not wait for real
        // playback.
        state.preview().source()->getNextAudioBlock (info);
        panel.followPreview();
        ASSERT_TRUE (was.has_value() && bar.position().has_value());
        // Bar and list areas are converted to the panel's coordinates, the ones the recorder sees,
        // before they are compared.
        for (const auto& area : { bar.markerArea (was->marker), bar.markerArea (bar.position()->marker), bar.elapsedArea() })
            moved.add (panel.getLocalArea (&bar, area));
        for (const auto& area : { rowWas, table.previewMarker() })
            moved.add (panel.getLocalArea (&table.list(), area));
    }
    EXPECT_FALSE (repaints->areas.isEmpty()) << "the markers moved";
    for (const auto& area : repaints->areas)
        EXPECT_TRUE (moved.containsRectangle (area)) << area.toString() << " is more than what moved";
    // This deletes the recorder, so repaints must not be used from here on.
    panel.setCachedComponentImage (nullptr);

    // Find music in the panel's place: the library's timer rests while its preview plays on.
    screen->sidebarPanel().onFindMusic (true);
    EXPECT_TRUE (state.preview().isPlaying());
    EXPECT_FALSE (screen->isTicking());
    screen->sidebarPanel().onFindMusic (false);
    EXPECT_EQ (screen->tickMilliseconds(), LibraryScreen::previewStepMilliseconds);
    state.preview().stop();
    EXPECT_FALSE (screen->isTicking());
}

TEST_F (LibraryScreenTest, ToolbarButtonsFollowTheSelection)
{
    const auto split = addTrack ("Split", [] (auto& t) {
        t.stemStatus = ombrex::StemStatus::ready;
        t.stemCount = 4;
    });
    const auto unsplit = addTrack ("Unsplit");
    auto screen = makeScreen();
    auto& panel = screen->libraryPanel();
    auto& table = uitest::first<TrackTable> (panel);
    table.sortOrderChanged (TrackRows::title, true); // Split, Unsplit
    EXPECT_FALSE (panel.newMixButton().isVisible());
    EXPECT_FALSE (panel.splitButton().isVisible());
    // With both buttons hidden the search field has the whole row, less 28 px of margin.
    EXPECT_EQ (panel.searchField().getWidth(), panel.getWidth() - 28);

    table.list().selectRow (0);
    EXPECT_TRUE (panel.newMixButton().isVisible());
    EXPECT_EQ (panel.newMixButton().getTitleText(), "New mix from 1");
    EXPECT_FALSE (panel.splitButton().isVisible());

    // One selected track without stems is enough to bring the split button in, even though the
    // other is already split.
    table.list().selectRangeOfRows (0, 1);
    EXPECT_EQ (panel.newMixButton().getTitleText(), "New mix from 2");
    EXPECT_TRUE (panel.splitButton().isVisible());
    EXPECT_LT (panel.splitButton().getRight(), panel.newMixButton().getX());
    EXPECT_LT (panel.searchField().getRight(), panel.splitButton().getX());
    // The ids are not needed, as rows are picked by their sorted place: Split is row 0, Unsplit
    // row 1.
    juce::ignoreUnused (split, unsplit);
}

TEST_F (LibraryScreenTest, NewMixOpensTheMixEditorWithoutAScreenEvent)
{
    const auto a = addTrack ("Alpha");
    state.library().newMix ("One", {});
    state.library().newMix ("Two", {});
    auto screen = makeScreen();
    juce::StringArray events;
    // The observer holds a reference to the local events, so it is removed before the ASSERT
    // below, which could leave the test early.
    Analytics::setObserver ([&events] (const juce::String& name, const juce::NamedValueSet&) { events.add (name); });
    state.preview().play (a, juce::File (state.library().track (a)->path), 0.0);

    screen->libraryPanel().newMix ({ a });
    Analytics::setObserver (nullptr);
    ASSERT_EQ (state.library().mixes().size(), 3u);
    // The number follows the count of mixes and not their names: One and Two exist, so this is Mix
    // 3 and the next Mix 4.
    EXPECT_EQ (state.library().mixes()[2].name, "Mix 3");
    EXPECT_EQ (state.library().mixes()[2].entries.size(), 1u);
    EXPECT_EQ (state.currentMix(), state.library().mixes()[2].id);
    EXPECT_EQ (state.screen(), Screen::mixEditor);
    // Opening the editor also ends the preview that was playing.
    EXPECT_TRUE (state.preview().previewedId().isEmpty());
    EXPECT_FALSE (events.contains ("screen_view"));

    // The sidebar's empty New mix makes one without entries.
    screen->sidebarPanel().onNewMix();
    EXPECT_EQ (state.library().mixes().back().name, "Mix 4");
    EXPECT_TRUE (state.library().mixes().back().entries.empty());
}

TEST_F (LibraryScreenTest, LoadAsksTheDecksAndExportsSayWhatTheyNeed)
{
    const auto a = addTrack ("Alpha");
    auto screen = makeScreen();
    auto& table = uitest::first<TrackTable> (screen->libraryPanel());

    // Without live decks, loading shows the live decks screen.
    ASSERT_TRUE (test::choose (table.buildMenu ({ a }), "Load to deck A"));
    EXPECT_EQ (state.screen(), Screen::liveDecks);

    // Returns to the library, so that the check after the next load can tell staying there from
    // having been sent to the decks.
    state.setScreen (Screen::library);
    juce::StringArray loads;
    {
        // These stand in for live decks until the block ends. Loading then reaches onLoad, with
        // decks counted from 0, so deck B arrives as 1, and the screen does not change.
        test::FakeDecks decks (state);
        decks.onLoad = [&] (const juce::String& id, int deck) { loads.add (id + " " + juce::String (deck)); };
        ASSERT_TRUE (test::choose (table.buildMenu ({ a }), "Load to deck B"));
        EXPECT_EQ (loads, juce::StringArray ({ a + " 1" }));
        EXPECT_EQ (state.screen(), Screen::library);
    }

    ASSERT_TRUE (test::choose (table.buildMenu ({ a }),
                               juce::String (juce::CharPointer_UTF8 ("Export stems for SP sampler\xe2\x80\xa6"))));
    // An ASSERT, since notices[0] is read next. The track has no stems, so the export answers with
    // a notice.
    ASSERT_EQ (notices.size(), 1);
    EXPECT_TRUE (notices[0].contains ("stems")) << notices[0];
}

// A search that matched no track showed an empty striped table and no sentence.
TEST_F (LibraryScreenTest, ASearchThatMatchesNothingSaysSoAndHowToClearIt)
{
    addTrack ("Alpha");
    addTrack ("Beta");
    auto screen = makeScreen();
    auto& panel = screen->libraryPanel();
    auto& table = uitest::first<TrackTable> (panel);
    auto& query = uitest::first<juce::TextEditor> (panel.searchField());
    // Puts the text in curly quotes, built from their UTF-8 bytes, to match the sentence exactly.
    const auto quoted = [] (const juce::String& q) {
        return juce::String::fromUTF8 ("\xe2\x80\x9c") + q + juce::String::fromUTF8 ("\xe2\x80\x9d");
    };
    // Counts the pixels in a band brighter than 0.4, enough to tell light text from a dark empty
    // table without depending on the font's exact shapes.
    const auto inkIn = [] (const juce::Image& image, juce::Rectangle<int> band) {
        int light = 0;
        for (int y = band.getY(); y < band.getBottom(); ++y)
            for (int x = band.getX(); x < band.getRight(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.4f)
                    ++light;
        return light;
    };
    // Where the sentence goes: below the header, at most 120 px down.
    const juce::Rectangle<int> sentenceBand (0, 34 + 120 - 24, table.getWidth(), 48);

    query.setText ("alp", true);
    test::pumpMessages (30);
    EXPECT_EQ (table.getNumRows(), 1);
    EXPECT_TRUE (table.noMatchText().isEmpty()) << "rows to show: no sentence";

    query.setText ("zzz", true);
    test::pumpMessages (30);
    ASSERT_EQ (table.getNumRows(), 0);
    EXPECT_EQ (table.noMatchText(),
               juce::StringArray ("No track matches " + quoted ("zzz"),
                                  juce::String ("Clear the search (Esc in the search field) to see all your tracks.")));
    const auto shot = test::paintComponent (table);
    EXPECT_GT (inkIn (shot, sentenceBand), 100) << "the sentence is painted where the rows would be";
    EXPECT_TRUE (test::writeShot (shot, "boxes", "library-search-matches-nothing", Theme::background));

    // In a crate, the sentence names the crate.
    ombrex::SmartCrate crate;
    crate.name = "Warm-up";
    crate.bpmMin = 100;
    state.addSmartCrate (crate);
    state.selectCrate (state.smartCrates().back().id);
    // Rebuilds the rows directly instead of waiting for messages. The search still holds zzz, so
    // the wording changes because of the crate alone.
    table.refresh();
    EXPECT_EQ (table.noMatchText(),
               juce::StringArray ("No track in Warm-up matches " + quoted ("zzz"),
                                  juce::String ("Clear the search (Esc in the search field) to see the crate's tracks.")));

    // Escape clears the search, and the rows come back.
    state.selectCrate ({});
    // Called directly, as the editor would on Escape. With the crate already deselected, clearing
    // the text brings back both tracks.
    query.onEscapeKey();
    test::pumpMessages (30);
    EXPECT_EQ (table.getNumRows(), 2);
    EXPECT_TRUE (table.noMatchText().isEmpty());
}
