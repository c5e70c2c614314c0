// The shape page headless against the real studio: knob positions to stored values and
// back, the filter type rule, enabled states, undo steps, and a shape edit changing
// what the engine renders.
#include "sampler_ui/SoundPagesFixture.h"
#include "sampler_ui/ShapePage.h"
#include "studio/PadsUndo.h"
#include "../ui/TestImages.h"
#include "ui_script/UiControls.h"

namespace sm = ombrex::sampler;
using samplerui::ShapePage;

namespace
{
// Drives the shape page through its knobs' and keys' callbacks and checks the pad shape the studio
// then holds, what the page shows after a refresh, and what the engine renders. Edits go from a
// control's callback into the studio, and `refresh` brings the stored shape back to the controls,
// so tests refresh before they read a knob. Tests put a sound on pad 0 before editing, since the
// page disables its controls for a pad without one.
struct ShapePageTest : padstest::OnePage<ShapePage, 320, 300>
{
    // Fetched anew on each call, so a check made after an edit sees what that edit stored.
    const sm::PadShape& shape (int p = 0) { return pad (p).shape; }
    /// A knob of the page by the name a UI script targets.
    Knob& knob (const juce::String& name) { return uitest::named<Knob> (*page, name); }
    /// Clicks the filter type key with that caption.
    void pickFilter (const juce::String& type) { uitest::named<samplerui::Toggle> (*page, type).onClick(); }
    // Calls the callback directly instead of dragging the dial; the refresh then sets the knob
    // from the stored shape, which lets a test check both directions of the mapping.
    void turn (Knob& knob, double position)
    {
        knob.onChange (position);
        page->refresh();
    }
};

TEST_F (ShapePageTest, KnobPositionsToStoredValuesAndTexts)
{
    soundOnPad (0);
    // The Cutoff knob is enabled only with a filter on. The cutoff this pick sets is overwritten
    // by the Cutoff rows below.
    pickFilter ("Low");
    struct Case
    {
        const char* knob;
        double position;
        // A pointer to member, so that one loop can check a different shape field for each row.
        double sm::PadShape::*field;
        double stored;
        const char* tooltip;
        const char* shown; ///< the value the knob shows under its dial
    };
    // Cutoff texts follow 20 Hz × 1000^position: 0.5 gives 632 Hz and 1.0 gives 20 kHz. The
    // release row fits a squared curve from 5 ms to 4 s: 0.005 + 0.5² × 3.995 = 1.00375. Envelope
    // amounts show four octaves at full scale, so 0.6 reads 2.4, and a position as near the centre
    // as 0.02 is stored as exactly 0.
    const Case cases[] = {
        { "Attack", 0.5, &sm::PadShape::attack, 0.25, "Attack 250 ms", "250 ms" },
        { "Decay", 1.0, &sm::PadShape::decay, 4.0, "Decay 4.00 s", "4.00 s" },
        { "Sustain", 0.125, &sm::PadShape::sustain, 0.125, "Sustain 12%", "12%" },
        { "Release", 0.5, &sm::PadShape::release, 1.00375, "Release 1.00 s (gate and loop pads, when let go)", "1.00 s" },
        { "Cutoff", 0.5, &sm::PadShape::cutoff, 0.5, "Cutoff 632 Hz", "632 Hz" },
        { "Cutoff", 1.0, &sm::PadShape::cutoff, 1.0, "Cutoff 20 kHz", "20 kHz" },
        { "Resonance", 0.335, &sm::PadShape::resonance, 0.335, "Resonance 34%", "34%" },
        { "Envelope to cutoff", 0.02, &sm::PadShape::envAmount, 0.0, "Envelope to cutoff 0 octaves", "0 oct" },
        { "Envelope to cutoff", 0.6, &sm::PadShape::envAmount, 0.6, "Envelope to cutoff 2.4 octaves", "2.4 oct" },
        { "Envelope to cutoff", -1.0, &sm::PadShape::envAmount, -1.0, "Envelope to cutoff -4 octaves", "-4 oct" },
        { "Velocity to level", 0.75, &sm::PadShape::velLevel, 0.75, "How much a softer hit is quieter", "75%" },
        { "Velocity to filter", 0.5, &sm::PadShape::velFilter, 0.5, "How much a softer hit closes the filter", "50%" },
        { "Velocity to decay", 0.4, &sm::PadShape::velDecay, 0.4, "How much a softer hit is shorter", "40%" },
    };
    for (const auto& c : cases)
    {
        auto& knob = this->knob (c.knob);
        turn (knob, c.position);
        SCOPED_TRACE (c.tooltip);
        EXPECT_NEAR (shape().*(c.field), c.stored, 1e-9);
        // The 0.02 row is the exception: its position was snapped to 0 before storing, so the knob
        // comes back at 0.
        EXPECT_NEAR (knob.getValue(), c.position == 0.02 ? 0.0 : c.position, 1e-9) << "read back from the stored value";
        EXPECT_EQ (knob.getTooltip(), c.tooltip);
        // The value is painted whole between the dial and the label.
        EXPECT_EQ (knob.getValueText(), c.shown);
        const auto line = knob.valueArea().toNearestInt();
        EXPECT_LE (Theme::font (10.0f, Theme::SemiBold).getStringWidthFloat (c.shown), (float) line.getWidth());
        const auto image = test::paintComponent (knob).getClippedImage (line);
        EXPECT_FALSE (test::isBlank (image)) << "the value is painted";
        // Emptying the text and painting again shows that the pixels found above were the value
        // itself, not part of the dial or the label.
        knob.setValueText ({});
        EXPECT_TRUE (test::isBlank (test::paintComponent (knob).getClippedImage (line))) << "and nothing else is there";
        page->refresh();
    }
    EXPECT_EQ (shape (1), sm::PadShape()) << "editing never touches another pad";

    // Double-clicks restore the model's default shape.
    for (auto* k : { &knob ("Decay"), &knob ("Release") })
        k->mouseDoubleClick (padstest::mouse (*k, 5, 5));
    EXPECT_NEAR (shape().decay, 0.3, 1e-12);
    EXPECT_NEAR (shape().release, 0.01, 1e-12);

    // Stored values below the knobs' floors read as position 0.
    studio->edits().editShape (0, [] (sm::Pad& p) {
        p.shape.decay = 0.005;
        p.shape.release = 0.001;
    });
    page->refresh();
    EXPECT_EQ (knob ("Decay").getValue(), 0.0);
    EXPECT_EQ (knob ("Release").getValue(), 0.0);
}

TEST_F (ShapePageTest, FilterTypeRuleAndEnabledStates)
{
    for (auto* c : { (juce::Component*) &knob ("Attack"), (juce::Component*) &uitest::holding<samplerui::Choice> (*page, "Band"),
                     (juce::Component*) &knob ("Cutoff") })
        EXPECT_FALSE (c->isEnabled()) << "a pad without a sound";

    soundOnPad (0);
    page->refresh();
    EXPECT_TRUE (knob ("Attack").isEnabled());
    EXPECT_FALSE (knob ("Cutoff").isEnabled()) << "filter off";
    struct Case
    {
        int type;
        double cutoff;
        const char* tooltip;
    };
    const char* const types[] { "Off", "Low", "High", "Band" };
    // Picking another type also moves the cutoff to that type's own start: 0.7 for Low, 0.55 for
    // Band, 0.3 for High. The stored filter is the index into `types`.
    for (const auto& c : { Case { 1, 0.7, "Cutoff 2.5 kHz" }, Case { 3, 0.55, "Cutoff 893 Hz" },
                           Case { 3, 0.55, "Cutoff 893 Hz" }, Case { 2, 0.3, "Cutoff 159 Hz" } })
    {
        pickFilter (types[c.type]);
        page->refresh();
        EXPECT_EQ (shape().filter, c.type);
        EXPECT_DOUBLE_EQ (shape().cutoff, c.cutoff);
        EXPECT_EQ (knob ("Cutoff").getTooltip(), c.tooltip);
        EXPECT_TRUE (knob ("Cutoff").isEnabled());
    }
    // Moves the cutoff away from High's start of 0.3, so a reset on the second pick of High would
    // show.
    turn (knob ("Cutoff"), 0.9);
    pickFilter ("High");
    EXPECT_DOUBLE_EQ (shape().cutoff, 0.9) << "picking the type already set leaves the cutoff";
}

TEST_F (ShapePageTest, ADragIsOneUndoStep)
{
    soundOnPad (0);
    // Empties the undo history first, so that a step found after the turns comes from them.
    while (studio->padsUndo().canUndo())
        studio->padsUndo().undo();
    for (double p : { 0.2, 0.4, 0.6 })
        knob ("Sustain").onChange (p);
    ASSERT_TRUE (studio->padsUndo().canUndo());
    studio->padsUndo().undo();
    // 1.0 is the sustain before the first turn; had each turn made its own step, one undo would
    // give 0.4.
    EXPECT_DOUBLE_EQ (shape().sustain, 1.0);
}

TEST_F (ShapePageTest, ShapeEditsChangeWhatTheEngineRenders)
{
    soundOnPad (0, true);
    // The reference for both comparisons, rendered before any shape edit: 9600 frames are 200 ms
    // at 48 kHz.
    const auto open = hit (0, 9600);
    pickFilter ("Low");
    turn (knob ("Cutoff"), 0.2); // low-pass at about 80 Hz
    const auto filtered = hit (0, 9600);
    // Stops here if the reference is nearly silent, since the ratios below would then say nothing.
    ASSERT_GT (energy (open), 1.0);
    EXPECT_LT (highEnergy (filtered), 0.1 * highEnergy (open)) << "the low-pass takes the high band away";

    // With the filter off again, the slow attack is what sets the next hit apart from `open`.
    pickFilter ("Off");
    turn (knob ("Attack"), 0.5); // 250 ms
    const auto slow = hit (0, 9600);
    // 2400 frames are 50 ms, the first fifth of the 250 ms attack, where the level is still low.
    const std::vector<float> firstSlow (slow.begin(), slow.begin() + 2400), firstOpen (open.begin(), open.begin() + 2400);
    EXPECT_LT (energy (firstSlow), 0.1 * energy (firstOpen)) << "the first 50 ms of a slow attack are quiet";
}
}
