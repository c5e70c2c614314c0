// The mixer page and the pad equaliser box headless against the real studio: strip
// geometry, mutes and solos reaching the engine, level, pan and bus gestures, the meter
// falling and repainting only what moved, the equaliser's knob mappings and undo steps,
// and a level or equaliser edit changing what the engine renders without a new sound.
#include "sampler_ui/SoundPagesFixture.h"
#include "sampler_ui/MixerPage.h"
#include "sampler_ui/PadEqBox.h"
#include "studio/PadsUndo.h"
#include "ui_script/UiControls.h"

namespace sm = ombrex::sampler;
using padstest::mouse;
using samplerui::MixerPage;
using samplerui::PadEqBox;

namespace
{
// Gestures go straight to the page's own mouse handlers, and the results are read back from the
// studio's kit and engine. A check here therefore shows that an edit reached the model, not merely
// that the page drew it.
struct MixerPageTest : padstest::OnePage<MixerPage, 1280, 300>
{
    const sm::Bank& bank() { return studio->selection().bank(); }
    // Sends a press with no drag or release, so what the tests check after a click has to happen
    // on the press itself.
    void click (juce::Rectangle<float> r) { page->mouseDown (mouse (*page, r.getCentreX(), r.getCentreY())); }
};

TEST_F (MixerPageTest, StripGeometry)
{
    // The figures fit sixteen equal columns: 1280 / 16 = 80, so column 3 starts at 240, and 2 off
    // each side gives 242 and 76. A further 3 on each side gives the 245 and 70 that the rows
    // share.
    const auto p = MixerPage::partsFor (3, 1280, 300);
    EXPECT_EQ (p.strip, juce::Rectangle<float> (242, 0, 76, 300));
    EXPECT_EQ (p.name, juce::Rectangle<float> (245, 3, 70, 13));
    EXPECT_EQ (p.eq, juce::Rectangle<float> (245, 283, 70, 14));
    // The rows stack up from the bottom with gaps: the equaliser key covers 283 to 297, the bus
    // key 267 to 281, mute and solo 250 to 265, pan 239 to 247. The fader and meter take what is
    // left, 18 to 236.
    EXPECT_EQ (p.bus, juce::Rectangle<float> (245, 267, 70, 14));
    EXPECT_EQ (p.mute, juce::Rectangle<float> (245, 250, 34, 15));
    EXPECT_EQ (p.solo, juce::Rectangle<float> (281, 250, 34, 15));
    EXPECT_EQ (p.pan, juce::Rectangle<float> (245, 239, 70, 8));
    EXPECT_EQ (p.meter, juce::Rectangle<float> (310, 18, 5, 218));
    EXPECT_EQ (p.fader, juce::Rectangle<float> (245, 18, 62, 218));
    // A page too narrow for strips keeps them in order without negative sizes.
    const auto tiny = MixerPage::partsFor (15, 100, 40);
    // At 100 wide a column is 6.25, less than the 10 that the margins of a wide strip use up, so
    // plain subtraction would give a negative width here.
    EXPECT_GE (tiny.fader.getWidth(), 0.0f);
    EXPECT_GE (tiny.strip.getX(), MixerPage::partsFor (14, 100, 40).strip.getX());
}

TEST_F (MixerPageTest, StripNamesKeepTheNumbersThatTellChoppedPadsApart)
{
    // Fifteen chops of one track, as chopping names them, and a pad without a sound.
    arrangeKit ([] (sm::Kit& kit) {
        // Index 15 is left out and stays without a sound. The others hold a number twice in their
        // label: index 1 reads "2" for the pad and ends in the "2" of "Night Drive 2".
        for (int p = 0; p < 15; ++p)
        {
            kit.banks[0].pads[(size_t) p].sample = "chop.wav";
            kit.banks[0].pads[(size_t) p].name = p == 0 ? juce::String ("Kick") : "Night Drive " + juce::String (p + 1);
        }
    });
    // The pattern panel's page at the default window, a smaller one and the smallest.
    for (int width : { 1384, 1248, 924, 700 })
    {
        // The names are shortened to the room a strip has, so the width is set before they are
        // asked for.
        page->setSize (width, 300);
        const auto names = page->stripNames();
        ASSERT_EQ (names.size(), 16);
        const auto font = MixerPage::nameFont();
        for (int i = 0; i < 16; ++i)
        {
            SCOPED_TRACE (names[i] + " at " + juce::String (width));
            const auto& pad = bank().pads[(size_t) i];
            EXPECT_TRUE (names[i].startsWith (juce::String (i + 1) + " "));
            if (i == 15)
            {
                EXPECT_EQ (names[i], "16 -");
            }
            else
            {
                // For "Night Drive 12" this is "12", the part that tells the chops apart. "Kick"
                // has no space, and then the whole name comes back, so it has to survive uncut at
                // each width.
                EXPECT_TRUE (names[i].endsWith (pad.name.fromLastOccurrenceOf (" ", false, false)));
            }
            // Drawn in the name row, squeezed at most as far as the painting allows, it is
            // shown whole: nothing further is cut.
            EXPECT_LE (font.getStringWidthFloat (names[i]) * MixerPage::nameSqueeze,
                       (float) page->parts (i).name.toNearestInt().getWidth());
        }
        EXPECT_EQ (names[0], "1 Kick") << "a name that fits stays whole";
    }
}

TEST_F (MixerPageTest, MuteAndSoloReachTheEngineAndAreUndoStepsEach)
{
    auto& engine = studio->padEngine();
    click (page->parts (2).mute);
    // The masks hold one bit per pad of the bank, bit 2 for the third strip. The kit and the
    // engine are checked separately because the press has to change both.
    EXPECT_EQ (bank().mixMute, 1 << 2);
    EXPECT_EQ (engine.mixMuteMask (0), 1 << 2);
    EXPECT_EQ (studio->selection().selectedPad(), 2);
    click (page->parts (5).solo);
    click (page->parts (6).solo);
    // A second solo joins the first instead of replacing it, so both bits stand.
    EXPECT_EQ (bank().solo, (1 << 5) | (1 << 6));
    EXPECT_EQ (engine.soloMask (0), (1 << 5) | (1 << 6));
    EXPECT_EQ (std::count (events.begin(), events.end(), "pads_mixer"), 1) << "the first solo only";
    // The two solos were pressed one after the other, yet they don't merge: the first undo takes
    // back pad 6 alone and the second takes back pad 5. The earlier mute stays for the next press
    // to switch off.
    studio->padsUndo().undo();
    EXPECT_EQ (bank().solo, 1 << 5);
    studio->padsUndo().undo();
    EXPECT_EQ (bank().solo, 0);
    click (page->parts (2).mute);
    EXPECT_EQ (bank().mixMute, 0);
    EXPECT_EQ (engine.mixMuteMask (0), 0);

    // A pad without a sound takes M and S but nothing else.
    click (page->parts (9).bus);
    click (page->parts (9).fader);
    // These are the values an untouched pad starts with. Had the fader press been taken, its
    // centre would have set the level to 0.5.
    EXPECT_EQ (bank().pads[9].bus, 0);
    EXPECT_DOUBLE_EQ (bank().pads[9].gain, 0.8);
}

TEST_F (MixerPageTest, LevelPanAndBusGestures)
{
    soundOnPad (4);
    // Bus 3 is the last one, so the next step has to wrap to 0 instead of counting on to 4.
    studio->edits().editShape (4, [] (sm::Pad& p) { p.bus = 3; });
    const auto& p = page->parts (4);
    click (p.bus);
    EXPECT_EQ (bank().pads[4].bus, 0) << "Vox steps round to Drums";

    // Level 0 is the fader's bottom and 1 its top. With a fader from 18 to 236 a quarter lies at
    // 236 - 54.5 = 181.5.
    const float quarter = p.fader.getBottom() - 0.25f * p.fader.getHeight();
    page->mouseDown (mouse (*page, p.fader.getCentreX(), quarter));
    EXPECT_NEAR (bank().pads[4].gain, 0.25, 1e-6) << "a press jumps to the height";
    // The second point is where the drag began. Thirty above the top works out at 248 / 218, about
    // 1.14, which has to stop at 1.
    page->mouseDrag (mouse (*page, { p.fader.getCentreX(), p.fader.getY() - 30 }, { p.fader.getCentreX(), quarter }));
    EXPECT_DOUBLE_EQ (bank().pads[4].gain, 1.0) << "clamped";
    page->mouseDoubleClick (mouse (*page, p.meter.getCentreX(), p.meter.getCentreY()));
    EXPECT_DOUBLE_EQ (bank().pads[4].gain, 1.0) << "the meter does not reset";
    page->mouseDoubleClick (mouse (*page, p.fader.getCentreX(), p.fader.getCentreY()));
    EXPECT_DOUBLE_EQ (bank().pads[4].gain, 0.8);

    struct Case
    {
        float dx;
        double pan;
    };
    const auto start = juce::Point<float> (p.pan.getCentreX(), p.pan.getCentreY());
    // Full pan is half the 70 wide control, 35 pixels: 14 / 35 = 0.4. One pixel is about 0.029 and
    // falls to the centre, and 200 is held at 1.
    for (const auto& c : { Case { 14.0f, 0.4 }, Case { -1.0f, 0.0 }, Case { 200.0f, 1.0 }, Case { -35.0f, -1.0 } })
    {
        page->mouseDown (mouse (*page, start.x, start.y));
        page->mouseDrag (mouse (*page, start.translated (c.dx, 0), start));
        EXPECT_NEAR (bank().pads[4].pan, c.pan, 1e-9) << c.dx;
        // Puts the pan back in the middle, so no case starts from the value the one before it
        // left.
        studio->edits().editShape (4, [] (sm::Pad& x) { x.pan = 0; });
    }
}

TEST_F (MixerPageTest, MetersFallAndRepaintOnlyWhatMoved)
{
    page->resized();
    auto& engine = studio->audioSide().pads;
    // The peak is handed to the engine directly, which gives an exact level without rendering a
    // sound.
    engine.raisePadPeak (3, 1.0f);
    EXPECT_EQ (page->feedMeters(), 1);
    EXPECT_FLOAT_EQ (page->meterLevel (3), 1.0f);
    // The first feed used the peak up. With no new one the meter falls to 0.82 of its level, and
    // that one strip needs painting again.
    EXPECT_EQ (page->feedMeters(), 1);
    EXPECT_FLOAT_EQ (page->meterLevel (3), 0.82f);
    int ticks = 1;
    while (page->meterLevel (3) >= 0.01f)
    {
        page->feedMeters();
        ++ticks;
    }
    // One fall has been counted before the loop. 0.82 to the power 23 is about 0.0104 and to the
    // power 24 about 0.0085, so the 24th is the first below 0.01.
    EXPECT_EQ (ticks, 24);
    for (int i = 0; i < 40; ++i)
        page->feedMeters();
    EXPECT_EQ (page->feedMeters(), 0) << "silent meters ask for no repaint";

    // Painting an area of one strip draws that strip only.
    juce::Image image (juce::Image::ARGB, 1280, 300, true);
    juce::Graphics g (image);
    g.reduceClipRegion (page->parts (3).meter.toNearestInt());
    page->paint (g);
    EXPECT_EQ (page->stripsPainted(), 1);

    struct Case
    {
        float level;
        bool red;
    };
    // Red begins between these two levels. They rise because a peak shows when it beats the fallen
    // level: 0.95 falls to about 0.78, which 0.96 exceeds.
    for (const auto& c : { Case { 0.95f, false }, Case { 0.96f, true } })
    {
        engine.raisePadPeak (0, c.level); // higher than the last level less its fall
        page->feedMeters();
        ASSERT_FLOAT_EQ (page->meterLevel (0), c.level);
        juce::Image strip (juce::Image::ARGB, 1280, 300, true);
        juce::Graphics sg (strip);
        page->paint (sg);
        const auto m = page->parts (0).meter;
        const auto colour = strip.getPixelAt ((int) m.getCentreX(), (int) m.getBottom() - 2);
        EXPECT_EQ (colour.getRed() > 200, c.red) << c.level;
        // The bar's height follows the square root of the level: 0.95 gives 0.975 of 218, so its
        // top is near 23.5. Rounding up and going one further lands on 25, inside the bar and past
        // its blended edge.
        const int top = (int) std::ceil (m.getBottom() - std::sqrt (c.level) * m.getHeight()) + 1;
        EXPECT_EQ (strip.getPixelAt ((int) m.getCentreX(), top), colour) << "the bar reaches the square root";
    }
}

TEST_F (MixerPageTest, LevelDragChangesWhatThePadPlays)
{
    soundOnPad (0);
    const auto full = hit (0);
    studio->padsUndo().checkpoint ({}); // the drag below is an undo step of its own
    const auto& p = page->parts (0);
    page->mouseDown (mouse (*page, p.fader.getCentreX(), p.fader.getBottom() - 0.5f * p.fader.getHeight()));
    const auto half = hit (0);
    // Energy grows with the square of the level, so half the level leaves a quarter of the energy,
    // and the root of the ratio is 0.5 again.
    EXPECT_NEAR (std::sqrt (energy (half) / energy (full)), 0.5, 0.02) << "1.0 to 0.5";
    studio->padsUndo().undo();
    EXPECT_NEAR (std::sqrt (energy (hit (0)) / energy (full)), 1.0, 0.02) << "undo brings the level back";
}

using PadEqBoxTest = MixerPageTest;

TEST_F (PadEqBoxTest, KnobMappingsTooltipsAndUndo)
{
    soundOnPad (4);
    PadEqBox box (padstest::partsOf<PadEqBox> (*studio), 4);
    EXPECT_EQ (box.getWidth(), 330);
    auto knob = [] (PadEqBox& of, const juce::String& name) -> Knob& { return uitest::named<Knob> (of, name); };
    EXPECT_EQ (knob (box, "Low").getWidth(), 62);
    EXPECT_EQ (knob (box, "Low").getHeight(), 76);
    EXPECT_EQ (uitest::named<juce::Label> (box, "Heading").getText(), "Pad 5 EQ");
    const auto& eq = bank().pads[4].eq;
    struct Case
    {
        const char* knob;
        double position;
        // A function and not a value, so that the equaliser is read after the knob has turned.
        std::function<double()> stored;
        double value;
        const char* tooltip;
    };
    // Gains near zero settle on it: 0.2 becomes 0, while 0.3 stays. The middle frequency fits a
    // geometric scale from 100 to 10000, where halfway is 100 x 10 = 1000.
    const Case cases[] = {
        { "Low", 0.2, [&] { return eq.low; }, 0.0, "0.0 dB at 120 Hz" },
        { "Low", 0.3, [&] { return eq.low; }, 0.3, "0.3 dB at 120 Hz" },
        { "High", -6.0, [&] { return eq.high; }, -6.0, "-6.0 dB at 8 kHz" },
        { "Mid Hz", 0.5, [&] { return eq.midHz; }, 1000.0, "1000 Hz" },
        { "Mid Hz", 1.0, [&] { return eq.midHz; }, 10000.0, "10000 Hz" },
        { "Q", 0.0, [&] { return eq.midQ; }, 0.3, "Q 0.30" },
        { "Q", 1.0, [&] { return eq.midQ; }, 10.0, "Q 10.00" },
    };
    for (const auto& c : cases)
    {
        auto& turned = knob (box, c.knob);
        turned.onChange (c.position);
        EXPECT_NEAR (c.stored(), c.value, 1e-9) << c.tooltip;
        EXPECT_EQ (turned.getTooltip(), c.tooltip);
    }
    knob (box, "Q").mouseDoubleClick (mouse (knob (box, "Q"), 5, 5));
    EXPECT_NEAR (eq.midQ, 0.7, 1e-12);

    // Empties the history, so that the steps counted below are the ones made from here on.
    while (studio->padsUndo().canUndo())
        studio->padsUndo().undo();
    knob (box, "Mid").onChange (3.0);
    knob (box, "Mid").onChange (4.0);
    // The change on pad 7 comes between the steps of pad 5's history. The first undo has to take
    // back pad 7 alone, and the second has to go from 4.0 straight to 0, without stopping at 3.0.
    PadEqBox other (padstest::partsOf<PadEqBox> (*studio), 6);
    knob (other, "Mid").onChange (2.0);
    studio->padsUndo().undo();
    EXPECT_EQ (bank().pads[6].eq.mid, 0.0);
    EXPECT_EQ (bank().pads[4].eq.mid, 4.0);
    studio->padsUndo().undo();
    EXPECT_EQ (bank().pads[4].eq.mid, 0.0) << "one drag, one step";
}

TEST_F (PadEqBoxTest, AnEqCutChangesWhatThePadPlays)
{
    soundOnPad (0, true);
    const auto flat = hit (0);
    PadEqBox box (padstest::partsOf<PadEqBox> (*studio), 0);
    uitest::named<Knob> (box, "High").onChange (-15.0);
    const auto cut = hit (0);
    // A cut of 15 dB leaves about 0.03 of the energy at full depth. The bound of one half leaves
    // room for sound the cut reaches less deeply, and the check after it rules out plain silence.
    EXPECT_LT (highEnergy (cut), 0.5 * highEnergy (flat));
    EXPECT_GT (energy (cut), 0.05 * energy (flat)) << "the low end stays";
}
}
