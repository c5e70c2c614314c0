// The ducking editor headless against the real studio: the source texts and menu, the
// boxes' edits and the usage event, the graph's mapping and its idle repaints, and the
// engine turning the ducked bus down while its source plays.
#include "sampler_ui/SoundPagesFixture.h"
#include "sampler_ui/BusPage.h"
#include "sampler_ui/DuckBox.h"
#include "studio/KitEdits.h"
#include "ui_script/UiControls.h"

namespace sm = ombrex::sampler;
using samplerui::DuckBox;
using samplerui::DuckGraph;

namespace
{
// Each test arranges pads and banks first and then calls open() for the bus it wants, so the box
// is built on a kit that is already in place.
struct DuckBoxTest : padstest::PageFixture
{
    std::unique_ptr<DuckBox> box;
    void open (int bus) { box = std::make_unique<DuckBox> (padstest::partsOf<DuckBox> (*studio), bus); }
    // The box is built from parts of the studio, so it has to go before the base class takes its
    // own state down.
    void TearDown() override
    {
        box.reset();
        PageFixture::TearDown();
    }
    const sm::Duck& duck (int bus) { return studio->kit().buses[(size_t) bus].duck; }
    samplerui::ValueBox& valueBox (const juce::String& name) { return uitest::named<samplerui::ValueBox> (*box, name); }
    /// The source button, the box's only button; its title is the source it shows.
    ChromeButton& from() { return uitest::first<ChromeButton> (*box); }
};

TEST_F (DuckBoxTest, SourceTextsAndMenu)
{
    soundOnPad (2);
    arrangeKit ([] (sm::Kit& kit) { kit.banks.resize (2); });
    struct Case
    {
        int kind, index;
        const char* text;
    };
    // A pad source counts pads across banks, sixteen to a bank: 16 + 4 is bank B's fifth pad, and
    // 16 * 7 + 15 = 127 is the last pad of bank H. The kit holds two banks here, so H16 checks
    // that a pad beyond them still gets a text, without a name.
    for (const auto& c : { Case { sm::Duck::noSource, 0, "None" }, Case { sm::Duck::fromBus, 1, "Bass bus" },
                           Case { sm::Duck::fromPad, 2, "Pad A3 Pad 3" }, Case { sm::Duck::fromPad, 16 + 4, "Pad B5" },
                           Case { sm::Duck::fromPad, 16 * 7 + 15, "Pad H16" } })
    {
        sm::Duck d;
        d.fromKind = c.kind;
        d.fromIndex = c.index;
        EXPECT_EQ (DuckBox::sourceText (studio->kit(), d), c.text);
    }

    open (1);
    EXPECT_EQ (box->getWidth(), 420);
    EXPECT_EQ (uitest::first<DuckGraph> (*box).getWidth(), 400);
    EXPECT_EQ (uitest::first<DuckGraph> (*box).getHeight(), 102);
    EXPECT_EQ (uitest::named<juce::Label> (*box, "Heading").getText(), "Bass: duck from");
    const auto items = padstest::menuItems (box->fromMenu());
    EXPECT_FALSE (items.contains ("Bass bus")) << "never itself";
    EXPECT_TRUE (items.contains ("Drums bus"));
    EXPECT_TRUE (items.contains ("A3 Pad 3"));
    EXPECT_TRUE (items.contains ("A4!"));

    // The menu's ids carry the source: 0 is a dismissed menu, 10 plus an index is a bus and 100
    // plus an index is a pad. So 102 is pad index 2, and 12 further down is bus index 2, the music
    // bus.
    box->fromChosen (100 + 2);
    EXPECT_EQ (duck (1).fromKind, sm::Duck::fromPad);
    EXPECT_EQ (duck (1).fromIndex, 2);
    studio->selection().selectBank (1, true);
    box->update();
    EXPECT_EQ (from().getTitleText(), "Pad A3 Pad 3") << "the pad keeps its bank";
    box->fromChosen (0);
    EXPECT_EQ (duck (1).fromIndex, 2) << "a dismissed menu changes nothing";
    box->fromChosen (12);
    EXPECT_EQ (duck (1).fromKind, sm::Duck::fromBus);
    EXPECT_EQ (from().getTitleText(), "Music bus");
}

TEST_F (DuckBoxTest, BoxesEditAndTheEventGoesOutOncePerStart)
{
    open (0);
    box->fromChosen (11);
    // Choosing the source may report events of its own, so the list is emptied before the amount
    // is edited.
    events.clear();
    // Starting from zero makes the step to 6 a start. Going from 6 to 9 and back to 0 sends
    // nothing, and the step from 0 to 3 sends the second event.
    valueBox ("Amount").onChange (0.0);
    valueBox ("Amount").onChange (6.0);
    valueBox ("Amount").onChange (9.0);
    EXPECT_EQ (events.size(), 1);
    EXPECT_EQ (events[0], "pads_sidechain");
    valueBox ("Amount").onChange (0.0);
    valueBox ("Amount").onChange (3.0);
    EXPECT_EQ (events.size(), 2);

    valueBox ("Threshold").onChange (-30.0);
    valueBox ("Release").onChange (400.0);
    EXPECT_DOUBLE_EQ (duck (0).threshold, -30.0);
    EXPECT_DOUBLE_EQ (duck (0).release, 400.0);

    // A stored source of the bus itself goes at the next edit.
    arrangeKit ([] (sm::Kit& kit) {
        // This writes the kit directly, because the box's menu does not offer a bus as its own
        // source. The edit below touches the ratio alone, yet the source is cleared with it.
        kit.buses[2].duck.fromKind = sm::Duck::fromBus;
        kit.buses[2].duck.fromIndex = 2;
    });
    studio->kitEdits().editDuck (2, [] (sm::Duck& d) { d.ratio = 6; });
    EXPECT_EQ (duck (2).fromKind, sm::Duck::noSource);

    // The bus page's button says whether the bus ducks.
    samplerui::BusPage page (padstest::partsOf<samplerui::BusPage> (*studio));
    page.setSize (900, 220);
    auto& duckButton = uitest::named<ChromeButton> (page, "Sidechain");
    EXPECT_EQ (duckButton.getTitleText(), "Ducking");
    uitest::named<samplerui::Toggle> (page, "Show bus 3").onClick();
    EXPECT_EQ (duckButton.getTitleText(), "Duck");
}

TEST_F (DuckBoxTest, GraphMappingAndIdleRepaints)
{
    struct Case
    {
        float db, levelY, reduction;
    };
    // Levels run over 48 dB from the top down, so -40 lands at 40 / 48 * 96 = 80. Reductions fill
    // the height at 24 dB, so -12 gives 48. Values past either end stay within 0 and 96.
    for (const auto& c :
         { Case { 0, 0, 0 }, Case { -40, 40.0f / 48 * 96, 96 }, Case { -12, 24, 48 }, Case { -60, 96, 96 }, Case { 6, 0, 0 } })
    {
        EXPECT_FLOAT_EQ (DuckGraph::levelY (c.db, 96), c.levelY) << c.db;
        EXPECT_FLOAT_EQ (DuckGraph::reductionHeight (c.db, 96), c.reduction) << c.db;
    }

    DuckGraph graph (studio->kit(), studio->padEngine(), 0);
    EXPECT_FALSE (graph.take (0, 0)) << "silence from the start: nothing to draw anew";
    EXPECT_TRUE (graph.take (-12, -3));
    // One reading of -12 and -3 is already in, so length - 1 more fill the width. The loop runs
    // three widths to show that the repaints then stop.
    int drawn = 0;
    for (int i = 0; i < 3 * DuckGraph::length; ++i)
        drawn += graph.take (-12, -3) ? 1 : 0;
    EXPECT_EQ (drawn, DuckGraph::length - 1) << "repaints until the steady reading fills the width";
    EXPECT_EQ (graph.newestLevel(), -12.0f);
}

TEST_F (DuckBoxTest, DuckingLowersTheBusWhileItsSourcePlays)
{
    soundOnPad (0);       // a 220 Hz sine on the drums bus: the source
    soundOnPad (1, true); // noise on the bass bus
    studio->edits().editShape (1, [] (sm::Pad& p) { p.bus = 1; });
    studio->finishBackgroundWork();
    // Plays both pads the same way each time, so two runs can be compared. The first 4800 samples
    // let the ducking settle and are dropped, the next 9600 are measured, and the last 48000 let
    // the sound and the ducking die away before another run.
    auto both = [this] {
        studio->playing().padDown (1, 1.0f);
        studio->playing().padDown (0, 1.0f);
        block (4800);
        auto out = block (9600);
        studio->playing().padUp (0);
        studio->playing().padUp (1);
        block (48000);
        return out;
    };
    // Measured before the bass bus has a source, so this is the level without ducking.
    const auto plain = both();
    open (1);
    box->fromChosen (10);
    valueBox ("Threshold").onChange (-40.0);
    valueBox ("Amount").onChange (24.0);
    valueBox ("Attack").onChange (1.0);
    const auto ducked = both();
    // The sine adds almost nothing to the first difference: it measures the noise.
    EXPECT_LT (highEnergy (ducked), 0.25 * highEnergy (plain));
}
}
