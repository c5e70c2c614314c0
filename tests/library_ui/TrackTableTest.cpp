/*
 * Exercises the library's track table through its public methods: it builds context menus and
 * chooses items from them, sends clicks and keys, paints cells into images and asks for tooltips.
 * Each test adds what tracks it needs to the fixture's shared state, builds a table on that state,
 * then checks the library, the preview player, the stem service's notices or the table's own
 * results. Callbacks and prompts are lambdas that write into local variables of the test, so calls
 * and questions can be compared in order. Rows are addressed by number, which makes the sort order
 * matter wherever more than one track is present.
 */
#include "library_ui/TrackTable.h"
#include "library_ui/LibraryDrawing.h"
#include "LibraryUiFixture.h"
#include "../ui/TestImages.h"

namespace
{
class TrackTableTest : public test::LibraryUiTest
{
protected:
    // Builds a table on the fixture's shared services, so a change made through the table shows up
    // in `state` and the other way round. Prompts passed in usually capture test locals by
    // reference; declare those locals before the table so that they outlive it. The fixed size
    // gives the header real column positions for columnLeft().
    std::unique_ptr<TrackTable> makeTable (TrackTable::Prompts prompts = {})
    {
        auto table = std::make_unique<TrackTable> (state.library(), state.preview(), state.stems(), state.artwork(),
                                                   state.smartCrates(), state.currentCrate(), std::move (prompts));
        table->setSize (1300, 600);
        return table;
    }

    // The point is in table coordinates, not cell coordinates, so a click in a column further
    // right has to add columnLeft(). The row isn't taken from y: tests pass it to cellClicked() or
    // cellDoubleClicked() as an argument of its own.
    static juce::MouseEvent click (TrackTable& table, int x, int clicks = 1)
    {
        return test::mouseAt (table, { (float) x, 20.0f }, { (float) x, 20.0f }, clicks);
    }

    // Looks the position up by column id among the visible columns, so the click tests hold when
    // columns are resized or reordered.
    int columnLeft (TrackTable& table, int id)
    {
        auto& header = table.list().getHeader();
        return header.getColumnPosition (header.getIndexOfColumnId (id, true)).getX();
    }
};

// Given as UTF-8 through CharPointer_UTF8 because a juce::String made from a plain char literal
// expects ASCII.
const juce::String ellipsis = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
}

TEST_F (TrackTableTest, MenuForOneTrackAndItsActions)
{
    const auto a = addTrack ("Alpha");
    juce::StringArray calls;
    TrackTable::Prompts prompts;
    prompts.reveal = [&] (const juce::File& f) { calls.add ("reveal " + f.getFileName()); };
    auto table = makeTable (prompts);
    auto menu = table->buildMenu ({ a });
    // In these texts "---" is a separator, a leading "> " marks an entry of a submenu and " (off)"
    // a disabled item. Both load items are off here because onLoad isn't set yet.
    const juce::StringArray expected { "Preview",
                                       "Get info" + ellipsis,
                                       "---",
                                       "Load to deck A (off)",
                                       "Load to deck B (off)",
                                       "---",
                                       "Add to mix",
                                       "> New mix" + ellipsis,
                                       "New mix from selection",
                                       "---",
                                       "Split stems",
                                       "Export stems for CDJ" + ellipsis,
                                       "Export for Denon player" + ellipsis,
                                       "Export stems for SP sampler" + ellipsis,
                                       "Re-analyse",
                                       "Show in folder",
                                       "---",
                                       "Remove from library" };
    EXPECT_EQ (test::menuTexts (menu), expected);

    table->onShowInfo = [&] (const juce::String& id) { calls.add ("info " + id); };
    table->onLoad = [&] (const juce::String& id, int deck) { calls.add ("load " + id + " " + juce::String (deck)); };
    table->onNewMix = [&] (const juce::StringArray& ids) { calls.add ("mix " + ids.joinIntoString (",")); };
    table->onExport = [&] (TrackTable::HardwareExport kind, const juce::StringArray& ids) {
        calls.add ("export " + juce::String ((int) kind) + " " + ids.joinIntoString (","));
    };

    menu = table->buildMenu ({ a }); // the load items are enabled once a load callback is set
    EXPECT_TRUE (test::menuTexts (menu).contains ("Load to deck B"));
    // The six choices run on one menu, and the calls they cause land in `calls` in this order,
    // which the comparison below relies on.
    for (const auto& item :
         { "Get info" + ellipsis, juce::String ("Load to deck B"), "New mix" + ellipsis, juce::String ("New mix from selection"),
           "Export for Denon player" + ellipsis, juce::String ("Show in folder") })
        EXPECT_TRUE (test::choose (menu, item)) << item;
    // Deck B arrives as index 1 and the Denon export as kind 1. Both "New mix" entries lead to the
    // same onNewMix call with the selected ids.
    EXPECT_EQ (calls,
               juce::StringArray ("info " + a, "load " + a + " 1", "mix " + a, "mix " + a, "export 1 " + a, "reveal tone.wav"));

    test::choose (menu, "Re-analyse");
    EXPECT_NE (state.library().track (a)->analysis, ombrex::AnalysisState::done); // queued or already running

    EXPECT_TRUE (test::choose (menu, "Preview"));
    EXPECT_EQ (state.preview().previewedId(), a);
    EXPECT_TRUE (state.preview().isPlaying());
    // The menu is built anew for this check since the label is chosen from the playback state at
    // the time of building: "Pause preview" while this track plays, "Preview" once it is paused.
    EXPECT_EQ (test::menuTexts (table->buildMenu ({ a }))[0], "Pause preview");
    state.preview().toggle (a, juce::File (state.library().track (a)->path)); // paused: "Preview" again
    EXPECT_EQ (test::menuTexts (table->buildMenu ({ a }))[0], "Preview");
}

TEST_F (TrackTableTest, MenuForSeveralTracksCountsThemAndSortsTheirStems)
{
    // Two tracks with four stems, two with six and one without stems let the calls below mix
    // selections, so that each split label can be checked with and without a count.
    const auto ready4a = addTrack ("Ready four", [] (auto& t) {
        t.stemStatus = ombrex::StemStatus::ready;
        t.stemCount = 4;
    });
    const auto ready4b = addTrack ("Ready four too", [] (auto& t) {
        t.stemStatus = ombrex::StemStatus::ready;
        t.stemCount = 4;
    });
    const auto unsplit = addTrack ("Unsplit");
    const auto ready6a = addTrack ("Ready six", [] (auto& t) {
        t.stemStatus = ombrex::StemStatus::ready;
        t.stemCount = 6;
    });
    const auto ready6b = addTrack ("Ready six too", [] (auto& t) {
        t.stemStatus = ombrex::StemStatus::ready;
        t.stemCount = 6;
    });
    state.library().newMix ("Warm-up", {});
    state.library().newMix ("Peak", {});
    auto table = makeTable();

    // Of these three tracks one is unsplit and two have four stems. "Split stems" therefore stands
    // without a number, the offer to split again with 6 counts two tracks, and none is made for 4
    // because no selected track has six stems.
    const auto texts = test::menuTexts (table->buildMenu ({ ready4a, ready4b, unsplit }));
    EXPECT_TRUE (texts.contains ("New mix from 3 tracks"));
    EXPECT_TRUE (texts.contains ("Remove 3 tracks from library"));
    const int split = texts.indexOf ("Split stems");
    // Stops the test when the item is missing: indexOf() would give -1, and `split + 1` would then
    // compare the menu's first item instead.
    ASSERT_GE (split, 0) << texts.joinIntoString ("|");
    EXPECT_EQ (texts[split + 1], "Split again with 6 stems (2 tracks)");
    EXPECT_FALSE (texts.contains ("Split again with 4 stems"));
    // The submenu lists the mixes in library order, then a separator and "New mix…".
    const int add = texts.indexOf ("Add to mix");
    EXPECT_EQ (texts[add + 1], "> Warm-up");
    EXPECT_EQ (texts[add + 2], "> Peak");
    EXPECT_EQ (texts[add + 3], "> ---");
    EXPECT_EQ (texts[add + 4], "> New mix" + ellipsis);

    const auto sixes = test::menuTexts (table->buildMenu ({ ready6a, ready6b }));
    EXPECT_TRUE (sixes.contains ("Split stems (off)")); // every track ready: shown, disabled
    EXPECT_TRUE (sixes.contains ("Split again with 4 stems (2 tracks)"));
    EXPECT_TRUE (sixes.contains ("New mix from 2 tracks"));
    // With one track on each side of the ready/unsplit divide, neither label carries a count; a
    // number appears from two tracks up.
    const auto two = test::menuTexts (table->buildMenu ({ unsplit, ready4a }));
    EXPECT_TRUE (two.contains ("Split stems"));
    EXPECT_TRUE (two.contains ("Split again with 6 stems"));
    const auto unsplitTwo = test::menuTexts (table->buildMenu ({ unsplit, addTrack ("Another") }));
    EXPECT_TRUE (unsplitTwo.contains ("Split stems for 2 tracks"));

    // Adding to a mix appends every selected track in row order.
    ASSERT_TRUE (test::choose (table->buildMenu ({ ready4a, unsplit }), "Peak"));
    // "Peak" was created second, so it is at index 1. The ids were passed as ready4a, unsplit, and
    // the entries must keep that order.
    const auto& entries = state.library().mixes()[1].entries;
    ASSERT_EQ (entries.size(), 2u);
    EXPECT_EQ (entries[0].track, ready4a);
    EXPECT_EQ (entries[1].track, unsplit);
}

TEST_F (TrackTableTest, RemovingTracksUsedInAMixAsksFirst)
{
    const auto used = addTrack ("Used");
    const auto free = addTrack ("Free");
    state.library().newMix ("Warm-up", { used });
    juce::StringArray questions;
    // Keeps the prompt's callback instead of running it, so the test can look at the library while
    // the question is still open and answer later. Never calling it stands for "no".
    std::function<void()> yes;
    TrackTable::Prompts prompts;
    prompts.confirm = [&] (const juce::String& question, std::function<void()> onYes) {
        questions.add (question);
        yes = std::move (onYes);
    };
    auto table = makeTable (prompts);

    // A track in no mix goes at once; the previewed one stops first.
    state.preview().play (free, juce::File (state.library().track (free)->path), 0.0);
    ASSERT_TRUE (test::choose (table->buildMenu ({ free }), "Remove from library"));
    EXPECT_TRUE (questions.isEmpty());
    EXPECT_EQ (state.library().track (free), nullptr);
    EXPECT_TRUE (state.preview().previewedId().isEmpty());

    // A track in a mix waits for the answer; "no" keeps it and its entry.
    ASSERT_TRUE (test::choose (table->buildMenu ({ used }), "Remove from library"));
    // Exactly one question means the removal of the free track added none. The text must name the
    // mix that would lose an entry.
    ASSERT_EQ (questions.size(), 1);
    EXPECT_TRUE (questions[0].contains ("Warm-up")) << questions[0];
    EXPECT_NE (state.library().track (used), nullptr);
    EXPECT_EQ (state.library().mixes()[0].entries.size(), 1u);
    // Only now are the track and its mix entry removed. The mix itself stays, with no entries
    // left.
    yes();
    EXPECT_EQ (state.library().track (used), nullptr);
    EXPECT_TRUE (state.library().mixes()[0].entries.empty());
}

TEST_F (TrackTableTest, SplittingAgainWithAnotherStemCountAsksFirst)
{
    const auto six = addTrack ("Six", [] (auto& t) {
        t.stemStatus = ombrex::StemStatus::ready;
        t.stemCount = 6;
    });
    const auto four = addTrack ("Four", [] (auto& t) {
        t.stemStatus = ombrex::StemStatus::ready;
        t.stemCount = 4;
    });
    juce::StringArray questions;
    std::function<void()> yes;
    TrackTable::Prompts prompts;
    // Splitting again has a prompt of its own, separate from the `confirm` used for removals.
    prompts.confirmSplitAgain = [&] (const juce::String& question, std::function<void()> onYes) {
        questions.add (question);
        yes = std::move (onYes);
    };
    auto table = makeTable (prompts);

    ASSERT_TRUE (test::choose (table->buildMenu ({ six }), "Split again with 4 stems"));
    ASSERT_EQ (questions.size(), 1);
    // Going from six stems to four folds guitar and piano into the others, so this question spells
    // out the loss. The opposite direction, checked below, only says that the stems are replaced.
    EXPECT_EQ (questions[0],
               "This track already has 6 stems. Splitting it again with 4 stems replaces them, so the guitar and "
               "piano stems are gone (mixed into the others).");
    EXPECT_TRUE (notices.isEmpty()) << "nothing asked of the stem service before the answer";
    EXPECT_EQ (state.library().track (six)->stemStatus, ombrex::StemStatus::ready);

    ASSERT_TRUE (test::choose (table->buildMenu ({ four }), "Split again with 6 stems"));
    ASSERT_EQ (questions.size(), 2);
    EXPECT_EQ (questions[1], "This track already has 4 stems. Splitting it again with 6 stems replaces them.");

    // Yes hands the split to the stem service (which, with no model here, says so).
    yes();
    ASSERT_EQ (notices.size(), 1);
    EXPECT_TRUE (notices[0].startsWith ("stems: The stem separation model isn't installed.")) << notices[0];
}

TEST_F (TrackTableTest, ClickZonesPreviewSplitAndOpenTheSheet)
{
    // The two times fix the row order: 3000 is later than 2000, so "Alpha" is row 0 and
    // "Analysing" is row 1 in the clicks below.
    const auto a = addTrack ("Alpha", [] (auto& t) { t.addedAt = juce::Time (3000); });
    const auto analysing = addTrack ("Analysing", [] (auto& t) {
        t.analysis = ombrex::AnalysisState::analysing;
        t.addedAt = juce::Time (2000);
    });
    auto table = makeTable();
    table->refresh();
    ASSERT_EQ (table->rowIds(), juce::StringArray (a, analysing)); // newest first
    juce::StringArray infos;
    table->onShowInfo = [&] (const juce::String& id) { infos.add (id); };

    // Title: the preview button covers offsets 6 to 34.
    table->cellClicked (0, TrackRows::title, click (*table, 5));
    EXPECT_TRUE (state.preview().previewedId().isEmpty());
    table->cellClicked (0, TrackRows::title, click (*table, 34));
    EXPECT_EQ (state.preview().previewedId(), a);
    EXPECT_TRUE (state.preview().isPlaying());
    table->cellClicked (0, TrackRows::title, click (*table, 6));
    EXPECT_FALSE (state.preview().isPlaying()); // the same track pauses

    // Overview: the click's place is where the preview starts.
    const int left = columnLeft (*table, TrackRows::overview);
    const int width = table->list().getHeader().getColumnWidth (TrackRows::overview);
    // The overview box is inset by 6 on both sides, so this x is the middle of the box. Half of
    // the track is expected at 1.0 second; the tolerance takes up pixel rounding and the playback
    // that has already begun. Row 1 also shows that a track can be previewed while its analysis is
    // unfinished.
    table->cellClicked (1, TrackRows::overview, click (*table, left + 6 + (width - 12) / 2));
    EXPECT_EQ (state.preview().previewedId(), analysing);
    EXPECT_NEAR (state.preview().positionSeconds(), 1.0, 0.05);
    EXPECT_TRUE (state.preview().isPlaying());

    // Stems: the "Split" chip asks for a split only when the analysis is done.
    const int stems = columnLeft (*table, TrackRows::stems);
    // Offset 20 lies inside the chip, so it is the unfinished analysis of row 1 that blocks the
    // request. On row 0 offset 91 is just past the chip and 90 is its last position.
    table->cellClicked (1, TrackRows::stems, click (*table, stems + 20));
    EXPECT_TRUE (notices.isEmpty());
    table->cellClicked (0, TrackRows::stems, click (*table, stems + 91));
    EXPECT_TRUE (notices.isEmpty());
    table->cellClicked (0, TrackRows::stems, click (*table, stems + 90));
    EXPECT_EQ (notices.size(), 1) << "no separation model here: the stem service says so";

    // A double click opens the sheet, except on the preview button and the overview.
    table->cellDoubleClicked (0, TrackRows::title, click (*table, 34, 2));
    table->cellDoubleClicked (0, TrackRows::overview, click (*table, left + 20, 2));
    EXPECT_TRUE (infos.isEmpty());
    // 35 is the first offset to the right of the preview button, so the double click counts as one
    // on the row. The Return key opens the sheet for the row it is given, here row 1, which
    // explains the second "analysing" in the list.
    table->cellDoubleClicked (0, TrackRows::title, click (*table, 35, 2));
    table->cellDoubleClicked (1, TrackRows::bpm, click (*table, columnLeft (*table, TrackRows::bpm) + 5, 2));
    table->returnKeyPressed (1);
    EXPECT_EQ (infos, juce::StringArray (a, analysing, analysing));
}

TEST_F (TrackTableTest, SelectionSurvivesRefreshesAndDragsCarryTheSelectedIds)
{
    const auto a = addTrack ("Alpha");
    const auto b = addTrack ("Beta");
    const auto c = addTrack ("Gamma");
    auto table = makeTable();
    // Ascending titles put Alpha, Beta and Gamma in rows 0, 1 and 2, which the row numbers below
    // depend on.
    table->sortOrderChanged (TrackRows::title, true);
    int reports = 0;
    table->onSelectionChanged = [&] { ++reports; };

    table->list().selectRangeOfRows (0, 2, true);
    EXPECT_EQ (table->selectedIDs(), juce::StringArray (a, b, c));
    EXPECT_EQ (reports, 1);
    EXPECT_EQ (table->getDragSourceDescription (table->list().getSelectedRows()).toString(), "track:" + a + "," + b + "," + c);
    // JUCE ranges leave out their end: the first holds just row 1, the second rows 7 and 8. The
    // table has three rows, so those two are skipped and only Beta is described.
    juce::SparseSet<int> withStray;
    withStray.addRange ({ 1, 2 });
    withStray.addRange ({ 7, 9 });
    EXPECT_EQ (table->getDragSourceDescription (withStray).toString(), "track:" + b);
    // An empty set gives a void description, which tells JUCE's list box not to start a drag.
    EXPECT_TRUE (table->getDragSourceDescription ({}).isVoid());

    // A refresh that keeps every selected track reports nothing, even in another order.
    table->sortOrderChanged (TrackRows::title, false);
    EXPECT_EQ (table->selectedIDs(), juce::StringArray (c, b, a));
    EXPECT_EQ (reports, 1);

    // A search that hides a selected track drops it and reports once.
    table->setSearchText ("a");
    table->refresh();
    EXPECT_EQ (table->selectedIDs(), juce::StringArray (c, b, a));
    table->setSearchText ("ta");
    table->refresh();
    EXPECT_EQ (table->selectedIDs(), juce::StringArray (b));
    EXPECT_EQ (reports, 2);

    // Space previews the first selected track; Shift+Space and an empty selection pass it on.
    EXPECT_FALSE (table->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, ' ')));
    EXPECT_TRUE (state.preview().previewedId().isEmpty());
    EXPECT_TRUE (table->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_EQ (state.preview().previewedId(), b);
    table->list().deselectAllRows();
    EXPECT_FALSE (table->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
}

TEST_F (TrackTableTest, CellsPaintTheirTrack)
{
    const auto a = addTrack ("Alpha", [] (auto& t) {
        t.energy = 0.5;
        t.stemStatus = ombrex::StemStatus::ready;
        t.stemCount = 6;
    });
    // 100 points at 50 per second make two seconds: the first is at full level in the low band,
    // the second is silent.
    ombrex::Waveform w;
    w.pointsPerSecond = 50.0;
    for (int i = 0; i < 100; ++i)
    {
        w.low.push_back (i < 50 ? 1.0f : 0.0f);
        w.mid.push_back (0.0f);
        w.high.push_back (0.0f);
    }
    state.library().setWaveform (a, w);
    auto table = makeTable();

    // Paints a cell of row 0, unselected, into a transparent image, so that a pixel's alpha tells
    // whether something was drawn there.
    const auto paintCell = [&] (int column, int width) {
        juce::Image image (juce::Image::ARGB, width, 46, true);
        juce::Graphics g (image);
        table->paintCell (g, 0, column, width, 46, false);
        return image;
    };

    // Overview: the loud first second fills the left half of the box (6, 10, width - 12, 26).
    const auto overview = paintCell (TrackRows::overview, 212);
    const auto loudColumn = [&] (int x) {
        int lit = 0;
        for (int y = 0; y < 46; ++y)
            lit += overview.getPixelAt (x, y).getAlpha() > 40 ? 1 : 0;
        return lit;
    };
    // 0.95 of the half height around y 23: 10.65 to 35.35, the edge rows partly covered.
    EXPECT_EQ (test::litRows (overview), std::make_pair (10, 35));
    EXPECT_GT (loudColumn (10), 20);
    EXPECT_GT (loudColumn (104), 20);
    EXPECT_EQ (loudColumn (108), 0);
    EXPECT_EQ (test::litColumns (overview).first, 6);

    // Energy 0.5 lights three of the five bars; six stems show six dots.
    const auto energy = paintCell (TrackRows::energy, 90);
    // Bars repeat every 9 pixels, so the samples fall at x 11, 20, 29, 38 and 47, at mid-height.
    // Unlit bars may still be painted faintly; they just have to stay at or below alpha 200.
    for (int j = 0; j < 5; ++j)
        EXPECT_EQ (energy.getPixelAt (8 + 9 * j + 3, 23).getAlpha() > 200, j < 3) << "bar " << j;
    const auto stems = paintCell (TrackRows::stems, 140);
    for (int j = 0; j < 6; ++j)
        EXPECT_GT (stems.getPixelAt (8 + 10 * j + 3, 23).getAlpha(), 200) << "dot " << j;
    // The place a seventh dot would take, at x 71, has to be fully transparent.
    EXPECT_EQ (stems.getPixelAt (8 + 10 * 6 + 3, 23).getAlpha(), 0);

    // A row whose track left the library paints nothing.
    state.library().setTracks ({});
    EXPECT_TRUE (test::isBlank (paintCell (TrackRows::title, 300)));
}

TEST_F (TrackTableTest, StemsTooltipNamesSixStemsOnlyWhenTheyCanBeMade)
{
    auto table = makeTable();
    // Each case below deletes and refills this folder, so whatever dataFolder() points to during
    // the tests must be disposable.
    const auto models = ombrex::Library::dataFolder().getChildFile ("Models");
    const juce::String four = "Split: separate vocals, drums, bass and other";
    const juce::String six = "Split: separate vocals, drums, bass, guitar, piano and other";
    // Six stems asked for while only the 4-stem model is there: the split falls back and says so.
    const juce::String fallback = four
        + ". The 6-stem model isn't installed, so splits use the 4-stem model: vocals, drums, "
          "bass and other (the guitar and piano are in other).";
    // `count` is the number of stems asked for; `has6` and `has4` say which model files are put in
    // the folder.
    struct Case
    {
        int count;
        bool has6, has4;
        juce::String tip;
    };
    // The fallback needs six stems asked for, no 6-stem model and a 4-stem model present. With
    // neither model there is nothing to fall back to, so the last case keeps the six-stem text.
    for (const auto& c : { Case { 4, true, true, four }, Case { 6, true, true, six }, Case { 6, false, true, fallback },
                           Case { 4, false, true, four }, Case { 6, false, false, six } })
    {
        // Clears the previous case's model files first; a leftover would change which model is
        // found.
        models.deleteRecursively();
        models.createDirectory();
        if (c.has6)
            models.getChildFile ("htdemucs_6s.onnx").replaceWithText ("x");
        if (c.has4)
            models.getChildFile ("htdemucs.onnx").replaceWithText ("x");
        state.stems().setStemCount (c.count);
        // No track was added in this test, so the tooltip has to come from the column and the stem
        // settings without needing a track in row 0.
        EXPECT_EQ (table->getCellTooltip (0, TrackRows::stems), c.tip) << c.count << c.has6 << c.has4;
        // For example, 6 asked with only the 4-stem model gives 4, while 6 asked with no model
        // stays 6.
        EXPECT_EQ (table->effectiveStemCount(), c.count == 6 && ! c.has6 && c.has4 ? 4 : c.count);
    }
    EXPECT_EQ (table->getCellTooltip (0, TrackRows::title), "Preview track (Space)");
    EXPECT_EQ (table->getCellTooltip (0, TrackRows::overview), "Click to preview from here");
    EXPECT_EQ (table->getCellTooltip (0, TrackRows::bpm), "");
}
