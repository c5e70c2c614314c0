// The step detail lanes against the real studio: what a click at a height stores in each
// lane, drags that leave the steps, the fill cycle, double-click resets, the automation
// lane, the cell texts and one undo step per drag.
#include "sampler_ui/PadsTestSupport.h"
#include "sampler_ui/PanelParts.h"
#include "sampler_ui/StepDetailRow.h"
#include "studio/AutomationRecording.h"
#include "studio/PadEdits.h"
#include "studio/PadSelection.h"
#include "studio/PadsUndo.h"

using padstest::mouse;
using Row = samplerui::StepDetailRow;
using ombrex::sampler::StepLock;

namespace
{
/// A row 16 steps wide whose pixel heights give the value v = (H - 2 - y) / (H - 4).
struct DetailFixture : padstest::AppFixture
{
    std::unique_ptr<Row> row;

    void SetUp() override
    {
        AppFixture::SetUp();
        const auto id = storeSine();
        studio->edits().editPad (0, [&] (ombrex::sampler::Pad& p) { p.sample = id; });
        for (int s : { 0, 3, 8, 12 })
            studio->edits().toggleStep (0, s);
        row = std::make_unique<Row> (padstest::partsOf<Row> (*studio));
        row->setSize (16 * 20 + 3 * 12 + 6 * 3, 104); // cells of 20 pixels, value area 100 high
    }
    void TearDown() override
    {
        row.reset();
        AppFixture::TearDown();
    }

    float centreOf (int step) const { return Row::cell (step, 16, (float) row->getWidth(), 104).getCentreX(); }
    /// The pointer height that gives value v.
    static float yFor (double v) { return (float) (102 - v * 100); }
    const StepLock& lock (int step) const { return studio->selection().bank().locks[0][(size_t) step]; }
    int velocity (int step) const { return studio->selection().bank().steps[0][(size_t) step]; }
};
}

using SamplerStepDetail = DetailFixture;

TEST_F (SamplerStepDetail, ClickStoresTheValueUnderThePointer)
{
    struct Case
    {
        int lane;
        double v;
        std::function<int (const DetailFixture&)> read;
        int expected;
        const char* text;
    };
    auto field = [] (int StepLock::*member) { return [member] (const DetailFixture& f) { return f.lock (3).*member; }; };
    const Case cases[] = {
        { Row::velocity, 0.0, [] (const DetailFixture& f) { return f.velocity (3); }, 1, "1" }, // never 0 (off)
        { Row::velocity, 1.0, [] (const DetailFixture& f) { return f.velocity (3); }, 127, "127" },
        { Row::length, 0.5, field (&StepLock::len), 96, "4" }, // 1 + 96 = 97 snaps to four steps
        { Row::length, 0.3, field (&StepLock::len), 35, "1.5" },
        { Row::nudge, 1.0, field (&StepLock::nudge), 11, "+11" },
        { Row::pitch, 0.25, field (&StepLock::pitch), -6, "-6" },
        { Row::filter, 0.51, field (&StepLock::filter), 0, "-" }, // the dead zone round the centre
        { Row::filter, 0.2, field (&StepLock::filter), -60, "LP" },
        { Row::pan, 0.485, field (&StepLock::pan), 0, "C" },
        { Row::pan, 0.9, field (&StepLock::pan), 80, "80R" },
        { Row::fx, 0.42, field (&StepLock::fx), 42, "42" },
        { Row::chance, 0.5, field (&StepLock::chance), 50, "50%" },
        { Row::ratchet, 1.0, field (&StepLock::ratchet), 4, "x4" },
    };
    for (const auto& c : cases)
    {
        row->setLane (c.lane);
        row->mouseDown (mouse (*row, centreOf (3), yFor (c.v)));
        EXPECT_EQ (c.read (*this), c.expected) << "lane " << c.lane << " v " << c.v;
        EXPECT_EQ (row->cellText (3), c.text) << "lane " << c.lane << " v " << c.v;
    }
}

TEST_F (SamplerStepDetail, DragsKeepTheLastStepAndAutomationReachesEveryStep)
{
    row->setLane (Row::pitch);
    row->mouseDown (mouse (*row, centreOf (3), yFor (1.0)));
    // Steps 4 to 7 are off: the drag keeps writing step 3.
    row->mouseDrag (mouse (*row, { centreOf (6), yFor (0.0) }, { centreOf (3), yFor (1.0) }));
    EXPECT_EQ (lock (3).pitch, -12);
    EXPECT_EQ (lock (6).pitch, 0);
    // Reaching an on step moves the drag there.
    row->mouseDrag (mouse (*row, { centreOf (8), yFor (1.0) }, { centreOf (3), yFor (1.0) }));
    EXPECT_EQ (lock (8).pitch, 12);
    // A press on a step that is off edits nothing, and neither does the drag after it.
    row->mouseDown (mouse (*row, centreOf (5), yFor (1.0)));
    row->mouseDrag (mouse (*row, { centreOf (8), yFor (0.0) }, { centreOf (5), yFor (1.0) }));
    EXPECT_EQ (lock (8).pitch, 12);

    // Without automation lanes the Auto lane takes nothing.
    row->setLane (Row::automation);
    row->mouseDown (mouse (*row, centreOf (5), yFor (0.5)));
    EXPECT_TRUE (studio->selection().bank().automation.empty());

    arrangeKit ([] (ombrex::sampler::Kit& kit) {
        ombrex::sampler::AutomationLane lane;
        lane.target = { ombrex::sampler::ModTargetKind::padLevel, 0 };
        kit.banks[0].automation.push_back (lane);
    });
    studio->automation().setLane (0);
    row->mouseDown (mouse (*row, centreOf (5), yFor (0.75)));
    row->mouseDrag (mouse (*row, { centreOf (6), yFor (0.25) }, { centreOf (5), yFor (0.75) }));
    const auto& values = studio->selection().bank().automation[0].values;
    EXPECT_FLOAT_EQ (values[5], 0.75f) << "steps that are off are reached too";
    EXPECT_FLOAT_EQ (values[6], 0.25f);
    EXPECT_EQ (row->cellText (6), "25");
}

TEST_F (SamplerStepDetail, FillCyclesAndDoubleClickResets)
{
    row->setLane (Row::fill);
    for (int expected : { 1, 2, 0 })
    {
        row->mouseDown (mouse (*row, centreOf (8), 50));
        EXPECT_EQ (lock (8).when, expected);
    }
    row->mouseDrag (mouse (*row, { centreOf (12), 50 }, { centreOf (8), 50 }));
    EXPECT_EQ (lock (12).when, 0) << "a drag in the Fill lane changes nothing";

    // The double-click's own press set a value first; the reset follows.
    row->setLane (Row::velocity);
    row->mouseDown (mouse (*row, centreOf (0), yFor (0.2)));
    row->mouseDoubleClick (mouse (*row, centreOf (0), yFor (0.2)));
    EXPECT_EQ (velocity (0), 110);
    row->setLane (Row::chance);
    row->mouseDown (mouse (*row, centreOf (0), yFor (0.2)));
    EXPECT_EQ (lock (0).chance, 20);
    row->mouseDoubleClick (mouse (*row, centreOf (0), yFor (0.2)));
    EXPECT_EQ (lock (0).chance, 100);
    row->setLane (Row::knobs);
    row->setKnob (2);
    row->mouseDown (mouse (*row, centreOf (0), yFor (0.5)));
    EXPECT_EQ (studio->selection().bank().knobs[0][0].values[2], 127);
    EXPECT_EQ (row->cellText (0), "50");
    row->mouseDoubleClick (mouse (*row, centreOf (0), yFor (0.5)));
    EXPECT_EQ (studio->selection().bank().knobs[0][0].values[2], ombrex::sampler::KnobLock::noLock);
    EXPECT_EQ (row->cellText (0), "-");
}

TEST_F (SamplerStepDetail, OneDragIsOneUndoStep)
{
    row->setLane (Row::pan);
    row->mouseDown (mouse (*row, centreOf (12), yFor (0.9)));
    for (double v : { 0.8, 0.7, 0.1 })
        row->mouseDrag (mouse (*row, { centreOf (12), yFor (v) }, { centreOf (12), yFor (0.9) }));
    EXPECT_EQ (lock (12).pan, -80);
    studio->padsUndo().undo();
    EXPECT_EQ (lock (12).pan, 0) << "the whole drag goes back at once";
}

TEST (SamplerStepGeometry, CellsLineUpInGroupsOfFour)
{
    // 16 steps on 374 pixels: cells of 20, 3 apart inside a group and 6 between groups.
    EXPECT_EQ (Row::cell (0, 16, 374, 10).getX(), 0);
    EXPECT_EQ (Row::cell (3, 16, 374, 10).getX(), 69);
    EXPECT_EQ (Row::cell (4, 16, 374, 10).getX(), 95);
    EXPECT_FLOAT_EQ (Row::cell (15, 16, 374, 10).getRight(), 374);
    EXPECT_FLOAT_EQ (Row::cell (5, 64, 1000, 10).getWidth(), (1000.0f - 48 * 3 - 15 * 6) / 64);
}
