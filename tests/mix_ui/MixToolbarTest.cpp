/*
 * Drives the mix toolbar, its menus and the auto order preview against a real controller and
 * library, and checks the effect on the mix, the playhead and the widgets. Each test makes a mix
 * current first, then builds the toolbar or preview on the shared controller, acts through a
 * widget or a direct call, and reads the result back from the controller, the mix or the settings.
 * After the mix changes behind the toolbar, update() is called before its buttons are checked.
 * Simulated clicks take effect only once the message loop has run.
 */
#include "../mix_edit/MixEditorFixture.h"
#include "mix_ui/AutoOrderPreview.h"
#include "mix_ui/MixToolbar.h"
#include "mix_ui/Tracklist.h"
#include "../ui/TestImages.h"
#include "../ui_script/UiControls.h"

namespace
{
/** A mix of n tracks at 120 BPM (32 bars each) with its toolbar. */
class MixToolbarTest : public test::MixEditorTest
{
protected:
    // Passing 0 keeps the mix the test has already made current; any positive count makes a new
    // one first. The toolbar is built after the mix, and a second call destroys the earlier
    // toolbar, so references into that one end there.
    MixToolbar& toolbarFor (int entries)
    {
        if (entries > 0)
            mixOf (entries);
        toolbar.emplace (*controller);
        toolbar->setSize (1200, 58);
        return *toolbar;
    }

    // Separators are skipped before anything is stored, so the texts and both flag lists share the
    // same indices. The flags are appended, so a caller that reuses a list has to clear it first.
    // Submenus are not entered.
    juce::StringArray itemTexts (const juce::PopupMenu& menu, std::vector<bool>* enabled = nullptr,
                                 std::vector<bool>* ticked = nullptr)
    {
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSeparator)
                continue;
            texts.add (item.text);
            if (enabled != nullptr)
                enabled->push_back (item.isEnabled);
            if (ticked != nullptr)
                ticked->push_back (item.isTicked);
        }
        return texts;
    }

    /// Runs the action of the menu item with that text.
    void choose (const juce::PopupMenu& menu, const juce::String& text)
    {
        // Calls the item's action directly, without opening the menu, so its effect is there on
        // return. An item without an action is passed over, and the test fails if no match is
        // left.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == text && it.getItem().action)
            {
                it.getItem().action();
                return;
            }
        FAIL() << "no item " << text;
    }

    /// The preview's key that reads "Cancel", or "OK" when nothing moves.
    static ChromeButton& cancelOf (AutoOrderPreview& preview)
    {
        // Found by component ID because its title is one of the things under test and differs
        // between the two states.
        return *dynamic_cast<ChromeButton*> (preview.findChildWithID ("auto_order_cancel"));
    }

    std::optional<MixToolbar> toolbar;
};

TEST_F (MixToolbarTest, ClockTextParsesTimesAndBarsAndRejectsTheRest)
{
    mixOf (2);
    const auto tl = controller->timeline();
    // Takes a count of whole and part bars from the first bar, starting at 0, so typed bar 9 is
    // barStart (8.0).
    const auto barStart = [&] (double bar) { return tl.seconds (tl.firstBar() + bar); };
    struct Case
    {
        const char* text;
        std::optional<double> seconds;
    };
    // A colon makes the text a time: 1:02:03 is 3600 + 120 + 3 = 3723 s. Without one it is a bar,
    // with an optional beat after the point, both counted from 1. So 57.3 is 56 bars plus two of
    // four beats, 56.5, and the too-large beat in 57.9 is held to the fourth, 56.75. Bar 0 and
    // negative bars are refused.
    const Case cases[] {
        { "bar 9", barStart (8.0) }, { "57", barStart (56.0) }, { "57.3", barStart (56.5) }, { "57.9", barStart (56.75) },
        { "2:11", 131.0 },           { "1:02:03", 3723.0 },     { "2:11.5", 131.5 },         { " BAR 2 ", barStart (1.0) },
        { "0", std::nullopt },       { "bar", std::nullopt },   { "", std::nullopt },        { "1:xx", std::nullopt },
        { "-3", std::nullopt },
    };
    for (const auto& c : cases)
    {
        const auto got = MixToolbarMath::parseClock (c.text, tl);
        // Stops the test on a mismatch, so the values below are read only when both sides have
        // one.
        ASSERT_EQ (got.has_value(), c.seconds.has_value()) << c.text;
        if (got)
        {
            EXPECT_NEAR (*got, *c.seconds, 1e-9) << c.text;
        }
    }
}

TEST_F (MixToolbarTest, TypedClockSeeksButNeverPastTheEnd)
{
    auto& bar = toolbarFor (1); // one 64 s track
    const auto tl = controller->timeline();
    auto& clock = uitest::named<MixToolbar::FieldEditor> (bar, "Type a time");
    clock.setText ("0:30");
    bar.commitClock();
    EXPECT_NEAR (controller->currentSeconds(), 30.0, 1e-9);
    // 540 s is far beyond the 64 s track, so the playhead stops at the end of the last bar instead
    // of the text being refused.
    clock.setText ("9:00");
    bar.commitClock();
    EXPECT_NEAR (controller->currentSeconds(), tl.seconds (tl.totalBars()), 1e-9);
    // Text that cannot be parsed leaves the playhead where the previous entry put it, and the
    // field still closes.
    clock.setText ("nonsense");
    bar.commitClock();
    EXPECT_NEAR (controller->currentSeconds(), tl.seconds (tl.totalBars()), 1e-9);
    EXPECT_FALSE (clock.isVisible());
}

TEST_F (MixToolbarTest, TempoStaysOnItsStepsAndWithin60To200)
{
    auto& bar = toolbarFor (2);
    auto& mix = current();
    auto& stepper = uitest::named<Stepper> (bar, "Master BPM");
    auto& tempo = uitest::named<MixToolbar::FieldEditor> (bar, "Type a tempo");
    struct Case
    {
        const char* what;
        std::function<void()> act;
        double expected;
    };
    // From 124.3 the stepper moves by 0.5 and then rounds to the nearest half: 124.8 becomes
    // 125.0, and 123.8 becomes 124.0. The field's nudge adds 0.1 or 0.5 and keeps the tenths,
    // giving 124.4 or 124.8. The flag of setBPM picks the rounding: 124.37 goes to 124.4 when fine
    // and to 124.5 when coarse.
    const Case cases[] {
        { "stepper up", [&] { stepper.onStep (1); }, 125.0 },
        { "stepper down", [&] { stepper.onStep (-1); }, 124.0 },
        { "nudge up fine", [&] { tempo.onNudge (1, true); }, 124.4 },
        { "nudge up", [&] { tempo.onNudge (1, false); }, 124.8 },
        { "typed", [&] { bar.setBPM (124.37, true); }, 124.4 },
        { "typed coarse", [&] { bar.setBPM (124.37, false); }, 124.5 },
        { "typed above", [&] { bar.setBPM (260.0, true); }, 200.0 },
    };
    for (const auto& c : cases)
    {
        // Written directly so that each case starts off the half steps, whatever the one before it
        // left.
        mix.masterBPM = 124.3;
        c.act();
        EXPECT_NEAR (mix.masterBPM, c.expected, 1e-9) << c.what;
    }
    // A negative distance raises the tempo. The same -6 gives 125.0 on half steps and 124.4 on
    // tenths, and huge distances stop at 200 or 60.
    EXPECT_NEAR (MixToolbarMath::draggedBpm (124.3, -6, false), 125.0, 1e-9);
    EXPECT_NEAR (MixToolbarMath::draggedBpm (124.3, -6, true), 124.4, 1e-9);
    EXPECT_NEAR (MixToolbarMath::draggedBpm (124.3, -6000, false), 200.0, 1e-9);
    EXPECT_NEAR (MixToolbarMath::draggedBpm (124.3, 6000, true), 60.0, 1e-9);
    // draggedBpm only returns a number, so the mix still holds the 200 of the last case in the
    // table, not the 60 of the last drag.
    state.library().flush();
    EXPECT_NEAR (state.library().mixes().front().masterBPM, 200.0, 1e-9) << "the last edit is saved";
}

TEST_F (MixToolbarTest, ButtonsDriveTheController)
{
    auto& bar = toolbarFor (2);
    // Fitting keeps 24 px free, so this width leaves a round 800 px to share among the bars.
    controller->setViewWidth (824);
    struct Case
    {
        const char* what;
        juce::Button* button;
        std::function<bool()> check;
    };
    // The two zoom factors are inverses: from 14 px a bar, zooming in gives 19.6 and zooming out
    // gives 10, so one step each way returns to the start.
    const Case cases[] {
        { "zoom in", &uitest::named<juce::Button> (bar, "Zoom in"),
          [&] { return std::abs (controller->pixelsPerBar() - 14.0 * 1.4) < 1e-9; } },
        { "zoom out", &uitest::named<juce::Button> (bar, "Zoom out"),
          [&] { return std::abs (controller->pixelsPerBar() - 14.0 * 0.7142857142857143) < 1e-9; } },
        { "fit", &uitest::named<juce::Button> (bar, "Fit the whole mix"),
          [&] { return std::abs (controller->pixelsPerBar() - 800.0 / controller->timeline().totalBars()) < 1e-9; } },
        { "browser", &uitest::named<juce::Button> (bar, "Show or hide the track browser"),
          [&] { return ! controller->browserShown(); } },
        { "unit switch", &uitest::named<juce::Button> (bar, "Show the position as time"),
          [&] { return state.settings()->getBoolValue ("mix.clockBars", false); } },
    };
    for (const auto& c : cases)
    {
        // Scale, browser and clock unit are put back before each click, so a case does not depend
        // on the order of the table.
        controller->setPixelsPerBar (14.0);
        controller->setBrowserShown (true);
        state.settings()->setValue ("mix.clockBars", false);
        c.button->triggerClick();
        // triggerClick only posts a message; without running the loop the check would see the
        // state from before the click.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_TRUE (c.check()) << c.what;
    }
}

TEST_F (MixToolbarTest, BarsClockCountsFromTheFirstBar)
{
    auto& bar = toolbarFor (1);
    state.settings()->setValue ("mix.clockBars", true);
    controller->seek (0.0);
    EXPECT_EQ (bar.clockText (true), "1.1");
    const auto tl = controller->timeline();
    // Half a bar past the 56th whole bar is the third beat of bar 57. The place lies beyond this
    // 32-bar track, so the test relies on a direct seek not being held to the end the way a typed
    // time is.
    controller->seek (tl.seconds (tl.firstBar() + 56.5)); // what typing 57.3 seeks to
    EXPECT_EQ (bar.clockText (true), "57.3");
    // The total is rounded up to whole bars, so a last bar that is only partly filled still
    // counts.
    EXPECT_EQ (bar.clockText (false), juce::String ((int) std::ceil (tl.totalBars() - tl.firstBar())) + " bars");
}

TEST_F (MixToolbarTest, EnablementFollowsTheEntries)
{
    auto& bar = toolbarFor (1);
    auto& next = uitest::named<juce::Button> (bar, "Next transition");
    auto& autoOrder = uitest::named<ChromeButton> (bar, "Auto order");
    EXPECT_TRUE (uitest::named<juce::Button> (bar, "Play / pause").isEnabled());
    EXPECT_TRUE (uitest::named<juce::Button> (bar, "Previous transition").isEnabled());
    // One entry can be played but has no transition to go to and nothing to reorder. Previous
    // stays enabled all the same.
    EXPECT_FALSE (next.isEnabled());
    EXPECT_FALSE (autoOrder.isEnabled());
    // Appended straight to the library, so the toolbar is told to look again before its buttons
    // are checked.
    state.library().append (current(), addTrack ("Second"));
    bar.update();
    EXPECT_TRUE (next.isEnabled());
    EXPECT_TRUE (autoOrder.isEnabled());
}

TEST_F (MixToolbarTest, NarrowingDropsWidgetsAtTheSlackThresholds)
{
    auto& bar = toolbarFor (2);
    auto& autoOrder = uitest::named<ChromeButton> (bar, "Auto order");
    // Measured once with the full title in place, because the loop's narrow cases empty that
    // title.
    const auto base = 438 + autoOrder.idealWidth() + 24; // the width where slack is 0
    struct Case
    {
        int slack;
        bool zoom, unit, label, title, prevNext, compact, stepper;
    };
    // Each pair of rows sits on both sides of one threshold: at 340 the zoom buttons still fit, at
    // 339 they are gone. As the width shrinks, the unit switch, the BPM label, the auto order
    // title and the transition buttons follow in that order. Then the bar turns compact, and the
    // stepper goes last, at -7.
    const Case cases[] {
        { 340, true, true, true, true, true, false, true },     { 339, false, true, true, true, true, false, true },
        { 256, false, true, true, true, true, false, true },    { 255, false, false, true, true, true, false, true },
        { 218, false, false, true, true, true, false, true },   { 217, false, false, false, true, true, false, true },
        { 184, false, false, false, true, true, false, true },  { 183, false, false, false, false, true, false, true },
        { 114, false, false, false, false, true, false, true }, { 113, false, false, false, false, false, false, true },
        { 48, false, false, false, false, false, false, true }, { 47, false, false, false, false, false, true, true },
        { -6, false, false, false, false, false, true, true },  { -7, false, false, false, false, false, true, false },
    };
    for (const auto& c : cases)
    {
        // A narrow layout takes the title away, so it is restored before each case for the layout
        // to decide on again.
        autoOrder.setTitle ("Auto order");
        bar.setSize (base + c.slack, 58);
        // Called directly as well, since setSize lays out only when the size really changes, and
        // the title was just reset.
        bar.resized();
        EXPECT_EQ (uitest::named<juce::Button> (bar, "Zoom in").isVisible(), c.zoom) << c.slack;
        EXPECT_EQ (uitest::named<juce::Button> (bar, "Show the position as time").isVisible(), c.unit) << c.slack;
        EXPECT_EQ (bar.showsBpmLabel(), c.label) << c.slack;
        EXPECT_EQ (autoOrder.getTitleText().isNotEmpty(), c.title) << c.slack;
        EXPECT_EQ (uitest::named<juce::Button> (bar, "Previous transition").isVisible(), c.prevNext) << c.slack;
        EXPECT_EQ (bar.isCompact(), c.compact) << c.slack;
        EXPECT_EQ (uitest::named<Stepper> (bar, "Master BPM").isVisible(), c.stepper) << c.slack;
    }
}

TEST_F (MixToolbarTest, PlayMenuOffersStartPointsOfTheSelection)
{
    auto& bar = toolbarFor (3);
    std::vector<bool> enabled;
    auto texts = itemTexts (bar.playMenu(), &enabled);
    EXPECT_EQ (texts,
               juce::StringArray ({ "Play from the start", "Play from the selected track (click a track first)",
                                    "Play the transition (from a bar before)", "Loop the transition" }));
    EXPECT_EQ (enabled, (std::vector<bool> { true, false, true, true }));

    // With nothing selected, the first transition; its lead-in is a bar before it, never before 0.
    const auto tl = controller->timeline();
    // These are the positions behind the menu items. One that does not apply is empty, so the test
    // checks them before reading them.
    const auto points = MixToolbarMath::startPoints (*controller);
    ASSERT_TRUE (points.leadIn && points.transition);
    EXPECT_NEAR (*points.leadIn, juce::jmax (0.0, tl.seconds (tl.transitions()[0].startBar - 1.0)), 1e-9);

    // A selected track hides the transition even when one was selected before.
    controller->selectTransition (current().entries[1].id);
    controller->selectTrack (current().entries[1].id);
    // itemTexts appends, so old flags left here would shift the new ones.
    enabled.clear();
    texts = itemTexts (bar.playMenu(), &enabled);
    EXPECT_EQ (texts[1], "Play from the selected track");
    EXPECT_EQ (texts[2], "Play the transition (click one first)");
    EXPECT_EQ (enabled, (std::vector<bool> { true, true, false, false }));
}

TEST_F (MixToolbarTest, SplitPartStartsAnEighthBarBeforeItsCueIn)
{
    toolbarFor (1);
    // An empty id would mean that no split was made, and the second timeline item read below would
    // not exist.
    const auto second = controller->splitEntry (current().entries[0].id, 16.0);
    ASSERT_TRUE (second.isNotEmpty());
    controller->selectTrack (second);
    const auto tl = controller->timeline();
    const auto& item = tl.items()[1];
    const auto points = MixToolbarMath::startPoints (*controller);
    ASSERT_TRUE (points.trackStart);
    // An eighth of a bar is half a beat, 0.25 s at 120 BPM, so playback starts just ahead of the
    // cue-in.
    EXPECT_NEAR (*points.trackStart, tl.seconds (item.cueInBar - 0.125), 1e-9);
}

TEST_F (MixToolbarTest, MixMenuSwitchesMixesAndClearsTheSelection)
{
    auto& bar = toolbarFor (2);
    auto& other = state.library().newMix ("Other", {});
    // Made current explicitly, so that choosing the other mix below is a real switch and the first
    // row is the ticked one.
    state.setCurrentMix (state.library().mixes().front().id);
    controller->selectTrack (current().entries[0].id);
    // Gives the switch something to clear: the selected and expanded ids belong to entries of the
    // mix being left.
    controller->expand (current().entries[0].id);
    std::vector<bool> ticked;
    const auto menu = bar.mixMenu();
    EXPECT_EQ (itemTexts (menu, nullptr, &ticked),
               juce::StringArray ({ "Set  (2 tracks)", "Other  (0 tracks)", "Rename this mix", "New mix" }));
    EXPECT_EQ (ticked, (std::vector<bool> { true, false, false, false }));
    choose (menu, "Other  (0 tracks)");
    EXPECT_EQ (state.currentMix(), other.id);
    EXPECT_TRUE (controller->selectedEntry().isEmpty());
    EXPECT_TRUE (controller->expandedEntries().empty());
    EXPECT_EQ (mixChanges, 1);
}

TEST_F (MixToolbarTest, AutoOrderPreviewAppliesAndUndoRestores)
{
    // Keys chosen so the auto order moves the far-away key to the end.
    auto& mix = state.library().newMix ("Set", {});
    for (const auto* key : { "8A", "3B", "9A", "8B" })
        state.library().append (mix, addTrack (juce::String ("K") + key, [key] (ombrex::Track& t) { t.keyText = key; }));
    state.setCurrentMix (mix.id);
    // 0 keeps the mix built above with its chosen keys.
    auto& bar = toolbarFor (0);
    const auto before = trackOrder();

    AutoOrderPreview preview (*controller);
    ASSERT_GT (preview.movedCount(), 0);
    EXPECT_TRUE (uitest::named<ChromeButton> (preview, "Apply").isVisible());
    // The explanation is drawn whole, on up to two lines of the box as the toolbar sizes it.
    preview.setSize (360, AutoOrderPreview::heightFor (4));
    const auto text = preview.explanation();
    const float width = (float) preview.getWidth() - 28.0f;
    juce::GlyphArrangement laidOut;
    // The same box as the preview's text area: 14 px free on each side and two lines of 17 px. A
    // minimum horizontal scale of 1.0 rules out squeezing the letters, so text that is too long
    // would lose characters.
    laidOut.addFittedText (Theme::font (12.0f), text, 14.0f, 32.0f, width, 34.0f, juce::Justification::centredLeft, 2, 1.0f);
    juce::String drawn;
    for (int i = 0; i < laidOut.getNumGlyphs(); ++i)
        drawn << juce::String::charToString (laidOut.getGlyph (i).getCharacter());
    // Spaces are left out on both sides because a line break can swallow one.
    EXPECT_EQ (drawn.removeCharacters (" "), text.removeCharacters (" ")) << "nothing cut off";
    EXPECT_GT (Theme::font (12.0f).getStringWidthFloat (text), width) << "longer than the one line that cut it off";
    EXPECT_EQ (cancelOf (preview).getTitleText(), "Cancel");
    preview.apply();
    EXPECT_NE (trackOrder(), before);
    bar.update();
    auto& undo = uitest::named<juce::Button> (bar, "Put the tracks back");
    EXPECT_TRUE (undo.isVisible());

    // A new preview of the order just applied finds nothing to move, so it hides Apply and its
    // remaining key only closes the box. This also shows that applying twice would not keep
    // shuffling the tracks.
    AutoOrderPreview again (*controller);
    EXPECT_EQ (again.movedCount(), 0);
    EXPECT_FALSE (uitest::named<ChromeButton> (again, "Apply").isVisible());
    EXPECT_EQ (cancelOf (again).getTitleText(), "OK");

    undo.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (trackOrder(), before);
    bar.update();
    EXPECT_FALSE (undo.isVisible());
}

// Auto order said "Each track already leads into a compatible key and tempo." beside a
// tracklist that flagged clashing transitions: with nothing to move, it names them.
TEST_F (MixToolbarTest, AutoOrderWithNothingToMoveNamesTheClashesLeft)
{
    const juce::String fine = "Each track already leads into a compatible key and tempo.";
    const auto arrow = juce::String::fromUTF8 (" \xe2\x86\x92 ");
    struct Case
    {
        const char* what;
        const char *keyA, *keyB;
        double bpmA, bpmB;
        bool joined;
        juce::String summary;
    };
    // The summary names only what clashes: the keys, the tempos, or both joined by "at". 62 BPM
    // doubled is 124, so half time passes, and 8A and 9A are neighbours. A joined pair has no
    // transition, so its clash is not counted.
    const Case cases[] = {
        { "keys that don't mix", "8A", "3B", 124.0, 126.0, false,
          "No other order does better, but 1 transition still clashes: 8A" + arrow + "3B." },
        { "tempos too far apart", "8A", "8A", 124.0, 150.0, false,
          "No other order does better, but 1 transition still clashes: 124.0" + arrow + "150.0 BPM." },
        { "both", "8A", "3B", 124.0, 150.0, false,
          "No other order does better, but 1 transition still clashes: 8A" + arrow + "3B at 124.0" + arrow + "150.0 BPM." },
        { "half time and a neighbouring key", "8A", "9A", 124.0, 62.0, false, fine },
        { "a clash carried straight on, without a transition", "8A", "3B", 124.0, 150.0, true, fine },
    };
    for (const auto& c : cases)
    {
        auto& mix = state.library().newMix (c.what, {});
        state.library().append (mix, addTrack ("A", [&] (ombrex::Track& t) {
                                    t.keyText = c.keyA;
                                    t.bpm = c.bpmA;
                                }));
        state.library().append (mix, addTrack ("B", [&] (ombrex::Track& t) {
                                    t.keyText = c.keyB;
                                    t.bpm = c.bpmB;
                                }));
        // Set before the preview is built, because the preview works from the mix as it finds it.
        mix.entries[1].joined = c.joined;
        state.setCurrentMix (mix.id);

        AutoOrderPreview preview (*controller);
        ASSERT_EQ (preview.movedCount(), 0) << c.what;
        EXPECT_EQ (preview.explanation(), c.summary) << c.what;
        // Two tracks have a single place to clash, so the count is 0 or 1 and must agree with the
        // tracklist's own flag.
        EXPECT_EQ (preview.clashes().size(), Tracklist::Rows (*controller).clashes (0) ? 1 : 0)
            << c.what << ": as the tracklist flags it";
        EXPECT_EQ (cancelOf (preview).getTitleText(), "OK") << c.what;
    }
}

// A longer mix already in its automatic order: the summary names every transition the
// tracklist flags, in order, and the box grows until the whole sentence is drawn.
TEST_F (MixToolbarTest, AutoOrderNamesEveryFlaggedClashAndDrawsTheWholeSentence)
{
    auto& mix = state.library().newMix ("Clashing", {});
    const std::pair<const char*, double> tracks[] = { { "1B", 130.0 }, { "9B", 168.1 },  { "10A", 90.0 }, { "6B", 128.0 },
                                                      { "3A", 175.0 }, { "11B", 100.0 }, { "5A", 140.0 }, { "12B", 85.0 },
                                                      { "2A", 160.0 }, { "7B", 110.0 } };
    for (const auto& [key, bpm] : tracks)
        state.library().append (mix, addTrack (juce::String ("K") + key, [key = key, bpm = bpm] (ombrex::Track& t) {
                                    t.keyText = key;
                                    t.bpm = bpm;
                                }));
    state.setCurrentMix (mix.id);
    {
        // Puts the mix into its automatic order first. Otherwise the preview would have moves to
        // propose, and its text would not be the summary of the clashes left.
        const auto [order, tempo] = controller->autoOrdered();
        ASSERT_TRUE (controller->applyOrder (order, tempo));
    }

    Tracklist::Rows rows (*controller);
    juce::StringArray flagged;
    // Compares each entry with the next. Writing d + 1 on the left avoids subtracting from an
    // unsigned size, which would wrap round for an empty mix.
    for (size_t d = 0; d + 1 < current().entries.size(); ++d)
        if (rows.clashes (d))
            flagged.add (controller->clash (current().entries[d], current().entries[d + 1]));
    // Fewer clashes might give a sentence that fits two lines, and the growth of the box would go
    // untested.
    ASSERT_GE (flagged.size(), 3) << "a mix whose best order still clashes in several places";

    AutoOrderPreview preview (*controller);
    ASSERT_EQ (preview.movedCount(), 0);
    EXPECT_EQ (preview.clashes(), flagged);
    const auto text = preview.explanation();
    EXPECT_TRUE (
        text.startsWith ("No other order does better, but " + juce::String (flagged.size()) + " transitions still clash: "))
        << text;
    for (const auto& clash : flagged)
        EXPECT_TRUE (text.contains (clash)) << clash;

    // The summary takes the lines it needs, the box grows by them, and all of it is drawn:
    // at the width the toolbar gives it and at one that needs more than two lines.
    EXPECT_GT (preview.summaryLines (240), 2);
    for (const int width : { 360, 240 })
    {
        const int lines = preview.summaryLines (width);
        preview.setSize (width, preview.heightAt (width));
        // heightFor already includes two summary lines, and each further line adds 17 px. With ten
        // rows it gives 362, so a summary of four lines makes the box 396 px high.
        EXPECT_EQ (preview.getHeight(), AutoOrderPreview::heightFor (preview.proposedCount()) + (lines - 2) * 17) << width;
        juce::GlyphArrangement laidOut;
        laidOut.addFittedText (Theme::font (12.0f), text, 14.0f, 32.0f, (float) width - 28.0f, (float) (34 + (lines - 2) * 17),
                               juce::Justification::centredLeft, lines, 1.0f);
        juce::String drawn;
        for (int i = 0; i < laidOut.getNumGlyphs(); ++i)
            drawn << juce::String::charToString (laidOut.getGlyph (i).getCharacter());
        EXPECT_EQ (drawn.removeCharacters (" "), text.removeCharacters (" ")) << width << ": nothing cut off";
        // The width is part of the picture's name, so the second pass does not replace the first.
        EXPECT_TRUE (test::writeShot (test::paintComponent (preview), "boxes", "auto-order-clashes-left-" + juce::String (width),
                                      Theme::background));
    }
}

TEST_F (MixToolbarTest, AutoOrderPreviewApplyRefusesAnOrderMadeStaleByAnEdit)
{
    auto& mix = state.library().newMix ("Set", {});
    for (const auto* key : { "8A", "3B", "9A" })
        state.library().append (mix, addTrack (juce::String ("K") + key, [key] (ombrex::Track& t) { t.keyText = key; }));
    state.setCurrentMix (mix.id);
    AutoOrderPreview preview (*controller);
    state.library().append (current(), addTrack ("Late")); // an edit while the box is open
    // Read after the late track went in, so an unchanged order means that apply did nothing,
    // neither moving the old tracks nor dropping the new one.
    const auto before = trackOrder();
    preview.apply();
    EXPECT_EQ (trackOrder(), before);
}

TEST_F (MixToolbarTest, AutoOrderPreviewHeightFitsTwelveRowsThenACount)
{
    // Each row takes 24 px on top of a fixed 122: 3 rows give 194 and 12 give 410. Beyond twelve
    // the box grows once, by 18 px for the count line, so 20 tracks give 428.
    EXPECT_EQ (AutoOrderPreview::heightFor (3), 194);
    EXPECT_EQ (AutoOrderPreview::heightFor (12), 410);
    EXPECT_EQ (AutoOrderPreview::heightFor (20), 428);
}
}
