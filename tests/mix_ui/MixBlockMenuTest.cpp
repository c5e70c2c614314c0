/*
 * Checks the menu the timeline canvas builds for a mix block: the rows it lists, how their labels
 * follow the pointer, and what choosing a row does to the mix. Each test asks for a menu at a
 * track bar of an item, then reads its texts or chooses a row by its label. After changing the
 * mix, a test calls view.update() before it asks for the next menu.
 */
#include "../mix_edit/MixEditorFixture.h"
#include "mix_ui/ExportDialog.h"
#include "mix_ui/MixTimelineView.h"
#include "../library_ui/LibraryUiFixture.h"

namespace
{
/** A two-entry mix (64 s tracks at 120 BPM, 32 bars each) in a timeline view. */
class MixBlockMenuTest : public test::MixEditorTest
{
protected:
    MixBlockMenuTest()
    {
        // The view is constructed before this mix exists, so update() has to come after mixOf.
        mixOf (2);
        view.setSize (1440, 600);
        view.update();
    }

    MixTimelineView::Canvas& canvas() { return view.canvas(); }
    /// The canvas x of a track bar of item i.
    float xAt (int i, double trackBar)
    {
        // gridBar is the mix bar where the track's bar 0 falls, so track bar 3.4 sits at mix bar
        // gridBar + 3.4.
        const auto& tl = canvas().timelineCopy();
        return canvas().xOf (tl.items()[(size_t) i].gridBar + trackBar);
    }
    juce::StringArray texts (int i, double trackBar) { return test::menuTexts (canvas().blockMenu (i, xAt (i, trackBar))); }

    ExportSheets exportSheets { *controller };
    // Declared after exportSheets because members are built in declaration order and the view's
    // constructor takes it.
    MixTimelineView view { state, *controller, exportSheets };
};

TEST_F (MixBlockMenuTest, LabelsFollowThePointerAndTheEntry)
{
    const auto second = texts (1, 3.4);
    // Labels count bars from 1, so track bar 3.4 lies in bar 4. A repeat row covers the block of
    // its own length, aligned to the track's start, that holds this bar: for 2 bars, index 3
    // rounds down to 2, giving bars 3-4; for 4 bars it rounds down to 0, giving 1-4.
    const std::vector<const char*> expected {
        "Edit beat grid\xe2\x80\xa6",
        "Reset beat grid to the detected beat (off)",
        "---",
        "Split here (bar 4)",
        "Play twice",
        "> 1 bar (bars 4-4)",
        "> 2 bars (bars 3-4)",
        "> 4 bars (bars 1-4)",
        "> 8 bars (bars 1-8)",
        "> 16 bars (bars 1-16)",
        "Mix in so the drop lands at the end of the transition",
    };
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ (second[(int) k], juce::String::fromUTF8 (expected[k])) << k;
    EXPECT_TRUE (second.contains (juce::String::fromUTF8 ("Export stems for CDJ\xe2\x80\xa6")));
    EXPECT_TRUE (second.contains (juce::String::fromUTF8 ("Export for Denon player\xe2\x80\xa6")));
    EXPECT_TRUE (second.contains (juce::String::fromUTF8 ("Export stems for SP sampler\xe2\x80\xa6")));
    EXPECT_TRUE (second.contains ("Play the whole track (undo split / cue in / out) (off)"));
    EXPECT_FALSE (second.joinIntoString ("|").contains ("for CDJ with these edits"))
        << "an unedited entry offers no bounce exports";
    EXPECT_TRUE (second.contains ("> Volume") && second.contains ("> Pan") && second.contains ("> Filter"));

    EXPECT_FALSE (texts (0, 3.4).contains ("Mix in so the drop lands at the end of the transition")) << "not on the first block";
}

TEST_F (MixBlockMenuTest, AnEditedEntryOffersTheBounceExportsAndLockedLanes)
{
    auto& entry = current().entries[1];
    entry.automation[ombrex::AutoParam::volume] = ombrex::StemAutomation ({ { 4.0, 0.5 } });
    view.update();
    const auto items = texts (1, 2.0);
    const auto all = items.joinIntoString ("|");
    EXPECT_TRUE (all.contains ("Export stems for CDJ with these edits"));
    EXPECT_TRUE (all.contains ("Export for Denon player with these edits"));
    EXPECT_TRUE (all.contains ("Export stems for SP sampler with these edits"));
    EXPECT_TRUE (items.contains ("> Volume (has dots) (off)"));
}

TEST_F (MixBlockMenuTest, ActionsEditTheEntry)
{
    const auto id = current().entries[1].id;
    // The split falls on a whole bar: 8.2 gives a cut at 8.0, which the label counts as bar 9.
    auto menu = canvas().blockMenu (1, xAt (1, 8.2));
    ASSERT_TRUE (test::choose (menu, "Split here (bar 9)"));
    ASSERT_EQ (current().entries.size(), 3u);
    EXPECT_NEAR (current().entries[1].cueOut.value_or (0.0), 8.0, 1e-9);
    EXPECT_TRUE (current().entries[2].joined);

    view.update();
    const auto second = current().entries[2].id;
    const auto index = controller->entryIndex (second);
    menu = canvas().blockMenu (index, xAt (index, 10.0));
    ASSERT_TRUE (test::choose (menu, "Play the whole track (undo split / cue in / out)"));
    EXPECT_FALSE (current().entries[2].cueIn.has_value());
    EXPECT_FALSE (current().entries[2].joined);
    EXPECT_NEAR (current().entries[1].cueOut.value_or (0.0), 8.0, 1e-9) << "the other part keeps its cue-out";
    EXPECT_EQ (current().entries[1].id, id);

    view.update();
    menu = canvas().blockMenu (0, xAt (0, 1.0));
    ASSERT_TRUE (test::choose (menu, "Filter"));
    EXPECT_EQ (controller->paramsShown (current().entries[0].id).count (ombrex::AutoParam::filter), 1u);
}
}
