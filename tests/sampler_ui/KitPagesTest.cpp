// The modulators, perform and song pages headless against the real studio: their
// controls to the kit edits they make, Learn, drawn steps, scenes and the crossfade,
// song entries and their moves, and what the engine plays after each: a modulator moves
// its target over a bar, a scene recall restores its values, a song plays its entries in
// order.
#include "sampler_ui/SoundPagesFixture.h"
#include "sampler_ui/ChoiceKeys.h"
#include "sampler_ui/ModPage.h"
#include "sampler_ui/PerformPage.h"
#include "sampler_ui/ShapePage.h"
#include "sampler_ui/SongPage.h"
#include "sampler_engine/PadEngine.h"
#include "studio/KitEdits.h"
#include "studio/PadsUndo.h"
#include "studio/StudioScenes.h"
#include "studio/StudioTempo.h"
#include "sampler_ui/SamplerWidgets.h"
#include "ui_script/UiControls.h"
#include <limits>

namespace sm = ombrex::sampler;
using padstest::mouse;

namespace
{
// Works the page's controls and reads the result from the studio's kit. Edits land in the kit at
// once, while titles, lights and enabled states are checked after refresh(), so most tests go
// gesture, refresh, expectation.
struct ModPageTest : padstest::OnePage<samplerui::ModPage, 900, 260>
{
    // Refers to the live kit, so it shows later edits; a test that needs the earlier state has to
    // copy it.
    const sm::Modulator& mod (int m) { return studio->kit().mods[(size_t) m]; }
    /// Modulator m's key.
    samplerui::ModPage::ModKey& key (int m) { return *uitest::all<samplerui::ModPage::ModKey> (*page).at ((size_t) m); }
    /// The row of keys holding the key named `k`.
    samplerui::Choice& row (const juce::String& k) { return uitest::holding<samplerui::Choice> (*page, k); }
    /// The control of kind T that the UI script's name finds.
    template <class T>
    T& named (const juce::String& name)
    {
        return uitest::named<T> (*page, name);
    }
};

TEST_F (ModPageTest, ControlsEditTheSelectedModulatorWithoutUndo)
{
    // A copy of modulator 1 as it was, compared as a whole at the end so that a stray edit to any
    // compared field shows up.
    const auto first = mod (0);
    // Everything below goes to the selected modulator, so the selection has to come first.
    key (2).mouseDown (mouse (key (2), 5, 5));
    EXPECT_EQ (page->selectedModulator(), 2);
    struct Case
    {
        // Looks its control up when run, not when the table is built, so each gesture meets the
        // page as the previous one and its refresh left it.
        std::function<void()> gesture;
        std::function<bool (const sm::Modulator&)> holds;
        const char* what;
    };
    // The cases run in order on one modulator and build on each other: Sync is switched off before
    // the Hz box is used, and a driver is chosen before the cross amount is turned.
    const Case cases[] = {
        { [&] { padstest::keyOf (row ("Sine"), 2).onClick(); }, [] (auto& m) { return m.shape == sm::Modulator::Shape::square; },
          "square" },
        { [&] { named<samplerui::Toggle> ("Sync").onClick(); }, [] (auto& m) { return ! m.sync; }, "free rate" },
        { [&] { named<samplerui::ValueBox> ("Hz").onChange (2.5); }, [] (auto& m) { return m.hz == 2.5; }, "hz" },
        { [&] { padstest::keyOf (row ("Free"), 2).onClick(); },
          [] (auto& m) { return m.retrigger == sm::Modulator::Retrigger::bar; }, "bar" },
        { [&] { named<Knob> ("Depth").onChange (0.25); }, [] (auto& m) { return m.depth == 0.25; }, "depth" },
        { [&] { padstest::keyOf (row ("Off"), 1).onClick(); }, [] (auto& m) { return m.crossFrom == 0; }, "driven by 1" },
        { [&] { padstest::keyOf (row ("Rate"), 0).onClick(); }, [] (auto& m) { return m.crossRate; }, "moves the rate" },
        { [&] { named<Knob> ("Amount").onChange (0.9); }, [] (auto& m) { return m.crossAmount == 0.9; }, "cross amount" },
    };
    for (const auto& c : cases)
    {
        c.gesture();
        page->refresh();
        EXPECT_TRUE (c.holds (mod (2))) << c.what;
    }
    EXPECT_EQ (mod (0), first) << "only the selected one";
    EXPECT_FALSE (studio->padsUndo().canUndo());
    // With Sync off the rate is in Hz, so the Beats box gives way to the Hz box.
    EXPECT_TRUE (named<samplerui::ValueBox> ("Hz").isVisible());
    EXPECT_FALSE (named<samplerui::ValueBox> ("Beats").isVisible());
    EXPECT_EQ (named<Knob> ("Depth").getTooltip(), "Depth 25%");
    // Key 0 of this row is Off, so key n stands for modulator n - 1: key 1 set crossFrom to 0
    // above, and key 3 is modulator 2, the one selected.
    EXPECT_FALSE (padstest::keyOf (row ("Off"), 3).isEnabled()) << "never its own driver";
    EXPECT_TRUE (named<Knob> ("Amount").isEnabled());
}

TEST_F (ModPageTest, LearnTakesTheNextKnobAndClearFreesIt)
{
    // A second page on the same studio. Learning is state of the studio, not of one page, so a
    // knob here can answer the Learn pressed on the modulators page.
    samplerui::ShapePage shape (padstest::partsOf<samplerui::ShapePage> (*studio));
    soundOnPad (0);
    const auto before = pad (0).shape;
    EXPECT_FALSE (named<ChromeButton> ("Clear").isEnabled());
    // The name used for the lookup stays "Learn: press" while the title changes between "Learn"
    // and "Waiting", so one lookup serves both states.
    named<ChromeButton> ("Learn: press").onClick();
    page->refresh();
    EXPECT_EQ (named<ChromeButton> ("Learn: press").getTitleText(), "Waiting");
    EXPECT_TRUE (named<juce::Label> ("Modulator target").getText().startsWith ("Turn the knob"));
    EXPECT_TRUE (key (0).targetLine().startsWith ("Touch a knob"));
    named<ChromeButton> ("Learn: press").onClick();
    page->refresh();
    EXPECT_EQ (named<ChromeButton> ("Learn: press").getTitleText(), "Learn") << "pressed again: learning ends";

    named<ChromeButton> ("Learn: press").onClick();
    // While a modulator is learning, this turn names the target and its value 0.2 is dropped;
    // otherwise choosing a target would also change the sound. Modulator 0 receives it, as no
    // other key has been pressed.
    uitest::named<Knob> (shape, "Cutoff").onChange (0.2);
    page->refresh();
    EXPECT_EQ (pad (0).shape, before) << "the learning turn leaves the sound alone";
    EXPECT_EQ (mod (0).target, (sm::ModTarget { sm::ModTargetKind::padCutoff, 0 }));
    EXPECT_TRUE (named<juce::Label> ("Modulator target").getText().startsWith ("Moves "));
    EXPECT_TRUE (named<ChromeButton> ("Clear").isEnabled());
    // The target stays assigned at depth 0, and Clear is still what removes it.
    named<Knob> ("Depth").onChange (0.0);
    EXPECT_EQ (key (0).targetLine(), "Off") << "no depth, no movement";
    named<ChromeButton> ("Clear").onClick();
    page->refresh();
    EXPECT_EQ (mod (0).target.kind, sm::ModTargetKind::none);
    EXPECT_EQ (named<juce::Label> ("Modulator target").getText(), "No target: press Learn, then turn a knob");
}

TEST_F (ModPageTest, AnOutOfRangeTargetSaysItMovesNothing)
{
    // As a hand-edited kit leaves it: pad 1000's level, which no kit has.
    arrangeKit ([] (sm::Kit& kit) {
        kit.mods[1].target = { sm::ModTargetKind::padLevel, 999 };
        // A modulator without depth can read "Off", as the Learn test shows, which would hide the
        // text checked here.
        kit.mods[1].depth = 1;
    });
    key (1).mouseDown (mouse (key (1), 5, 5));
    page->refresh();
    EXPECT_EQ (key (1).targetLine(), "Target out of range");
    EXPECT_EQ (named<juce::Label> ("Modulator target").getText(), "Moves nothing: its target is out of range");
    // A target that moves nothing still counts as one, so Clear has to stay available to get rid
    // of it.
    EXPECT_TRUE (named<ChromeButton> ("Clear").isEnabled());
    named<ChromeButton> ("Clear").onClick();
    page->refresh();
    EXPECT_EQ (mod (1).target, sm::ModTarget());
    EXPECT_EQ (named<juce::Label> ("Modulator target").getText(), "No target: press Learn, then turn a knob");

    // The same text wherever the screens name a target; in range, the kit's name for it.
    sm::Kit kit;
    struct Case
    {
        sm::ModTarget target;
        const char* text;
    };
    // Pairs the last valid index with the first invalid one. Pads run to 415 = 25 * 16 + 15, bank
    // Z pad 16. Instrument knobs are packed eight to a pad: 999 = 124 * 8 + 7 is knob 8 of pad
    // 124, and 124 = 7 * 16 + 12 is H13; 3328 = 416 * 8 is the first past the end. Negative
    // indices and the largest int must be caught as well, while kind none reads "No target"
    // whatever its index.
    const Case cases[] = {
        { { sm::ModTargetKind::none, -1 }, "No target" },
        { { sm::ModTargetKind::padLevel, 415 }, "Z16 level" },
        { { sm::ModTargetKind::padLevel, 416 }, "Target out of range" },
        { { sm::ModTargetKind::busMid, -7 }, "Target out of range" },
        { { sm::ModTargetKind::busMid, 3 }, "Vox mid" },
        { { sm::ModTargetKind::effectAmount, 12 }, "Target out of range" },
        { { sm::ModTargetKind::instParam, 999 }, "H13 knob 8" },
        { { sm::ModTargetKind::instParam, 3328 }, "Target out of range" },
        { { sm::ModTargetKind::rackLevel, std::numeric_limits<int>::max() }, "Target out of range" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (samplerui::targetText (kit, c.target), c.text) << c.text;
}

TEST_F (ModPageTest, DrawnStepsAndTheShapes)
{
    // Lays the page out first, since the view's size, read next, turns mouse positions into steps
    // and values.
    page->resized();
    auto& view = uitest::first<samplerui::ModPage::ModView> (*page);
    const auto b = view.getLocalBounds().toFloat();
    const auto stepsBefore = mod (0).steps;
    // Near the top edge in the middle of the view, a place where drawing would visibly change step
    // 8.
    view.mouseDown (mouse (view, b.getCentreX(), 1));
    EXPECT_EQ (mod (0).steps, stepsBefore) << "only the Steps shape takes drawing";
    // Key 4 of the shape row is Steps, which makes the same view accept drawing.
    padstest::keyOf (row ("Sine"), 4).onClick();
    struct Case
    {
        float x, y;
        int step;
        double value;
    };
    const float mid = b.getHeight() / 2;
    // Positions outside the view are held to its edges: far left and above gives step 0 at 1, far
    // right and below gives step 15 at -1. The centre is step 16 / 2 = 8, and one pixel under the
    // middle still gives exactly 0, so values near the middle settle on it.
    for (const auto& c : { Case { -20, -50, 0, 1.0 }, Case { b.getWidth() + 30, b.getHeight() + 40, 15, -1.0 },
                           Case { b.getCentreX(), mid + 1, 8, 0.0 } })
    {
        view.mouseDrag (mouse (view, c.x, c.y));
        EXPECT_EQ (mod (0).steps[(size_t) c.step], c.value) << c.x << ", " << c.y;
    }
    using Shape = sm::Modulator::Shape;
    // Sine peaks a quarter of the way through the cycle; the tolerance is there because pi / 2 has
    // no exact double. Triangle crosses zero at the half, and square is down in its second half,
    // so 0.6 gives -1.
    EXPECT_NEAR (samplerui::ModPage::ModView::shapeValue (Shape::sine, 0.25, 0), 1.0, 1e-12);
    EXPECT_DOUBLE_EQ (samplerui::ModPage::ModView::shapeValue (Shape::triangle, 0.5, 0), 0.0);
    EXPECT_DOUBLE_EQ (samplerui::ModPage::ModView::shapeValue (Shape::square, 0.6, 0), -1.0);
    // Phases 0.2 and 0.9 lie in the same cycle, number 3. The level itself is not fixed by the
    // test, just that it holds through the cycle and stays within -1 to 1.
    const double r = samplerui::ModPage::ModView::shapeValue (Shape::random, 0.2, 3);
    EXPECT_EQ (r, samplerui::ModPage::ModView::shapeValue (Shape::random, 0.9, 3)) << "one level a cycle";
    EXPECT_TRUE (r >= -1 && r <= 1);
}

TEST_F (ModPageTest, AModulatorMovesItsTargetOverABar)
{
    soundOnPad (0);
    // Assigns the target straight through the kit edits, in the order Learn uses: first name the
    // modulator that is learning, then hand over the target it takes.
    studio->kitEdits().setLearningModulator (0);
    studio->kitEdits().learn ({ sm::ModTargetKind::padLevel, 0 });
    page->refresh();
    padstest::keyOf (row ("Sine"), 2).onClick(); // square: full, then silent
    named<Knob> ("Depth").onChange (1.0);
    // Four beats make one cycle as long as the bar rendered below, so the render holds one full
    // and one silent half.
    named<samplerui::ValueBox> ("Beats").onChange (4.0);
    studio->edits().editPad (0, [] (sm::Pad& p) { p.mode = 2; }); // loop: the pad sounds all bar long
    studio->finishBackgroundWork();
    studio->playing().playPattern();
    studio->playing().padDown (0, 1.0f);
    // Four beats at 120 BPM last 2 seconds, which is 96000 samples at 48 kHz.
    const auto bar = block (96000); // one bar at 120 BPM
    studio->playing().padUp (0);
    // A square at full depth doubles the level for half the bar and silences the other
    // half: whatever the phase, some eighth of the bar is silent and another loud.
    std::vector<double> eighths (8);
    // Multiplying before dividing gives the slice number in whole numbers: sample 11999 falls in
    // slice 0, 12000 in slice 1 and 95999 in slice 7. A silent half covers at least three whole
    // slices wherever it starts.
    for (size_t i = 0; i < bar.size(); ++i)
        eighths[i * 8 / bar.size()] += (double) bar[i] * bar[i];
    const auto [quiet, loud] = std::minmax_element (eighths.begin(), eighths.end());
    // Requires real sound first, then compares: the quietest slice may hold at most a hundredth of
    // the loudest one's energy.
    EXPECT_GT (*loud, 1.0);
    EXPECT_LT (*quiet, 0.01 * *loud);
}

// Reaches the effect pad, the scene keys and the crossfader. Scene keys are indexed in the order
// the page holds them, so scene (0) is the first slot.
struct PerformPageTest : padstest::OnePage<samplerui::PerformPage, 1000, 200>
{
    /// The row of bus keys, the crossfader and scene key n.
    samplerui::Choice& busRow() { return uitest::holding<samplerui::Choice> (*page, "All"); }
    Crossfader& fader() { return uitest::first<Crossfader> (*page); }
    samplerui::PerformPage::SceneKey& scene (int n)
    {
        return *uitest::all<samplerui::PerformPage::SceneKey> (*page).at ((size_t) n);
    }
};

TEST_F (PerformPageTest, XYPadHoldsTheEffectOnlyWhileHeld)
{
    auto& engine = studio->padEngine();
    auto& xy = uitest::first<samplerui::PerformPage::XYPad> (*page);
    // Screen y grows downwards while the effect's y grows upwards, so the top edge has to arrive
    // as 1.
    xy.mouseDown (mouse (xy, 0, 0));
    EXPECT_TRUE (engine.isXYOn());
    EXPECT_FLOAT_EQ (engine.xyPosition().x, 0.0f);
    EXPECT_FLOAT_EQ (engine.xyPosition().y, 1.0f) << "the top left: x 0, y 1";
    xy.mouseDrag (mouse (xy, { (float) xy.getWidth() * 0.75f, (float) xy.getHeight() }, { 0, 0 }));
    // The release event itself sits at the top left. The position checked afterwards is still that
    // of the drag, so letting go must switch the effect off without moving it.
    xy.mouseUp (mouse (xy, 0, 0));
    EXPECT_FALSE (engine.isXYOn());
    EXPECT_FLOAT_EQ (engine.xyPosition().x, 0.75f) << "off at the last place";
    EXPECT_FLOAT_EQ (engine.xyPosition().y, 0.0f);

    // Key 3 selects bus 2, as "All" comes before the buses. The choice must reach both the stored
    // setting and the engine, and must not start the effect.
    padstest::keyOf (busRow(), 3).onClick();
    EXPECT_EQ (state->settings()->getIntValue ("pads.xyBus"), 2);
    EXPECT_EQ (engine.xyBus(), 2);
    EXPECT_FALSE (engine.isXYOn());
    // Renames the chosen bus: its key has to take the new name from the kit and stay selected.
    studio->kitEdits().editBus (2, [] (sm::Bus& b) { b.name = "Keys"; });
    page->refresh();
    EXPECT_EQ (busRow().selected(), 3);
    EXPECT_EQ (padstest::keyOf (busRow(), 3).getTitleText(), "Keys");
}

TEST_F (PerformPageTest, ScenesSaveRecallAndCrossfade)
{
    // A reference on purpose: the checks below read the levels after each recall and fade through
    // it.
    const auto& kit = studio->kit();
    EXPECT_FALSE (fader().isEnabled());
    EXPECT_EQ (uitest::named<juce::Label> (*page, "Crossfade caption").getText(), "Crossfade: save two scenes first");
    // Nothing is saved yet, so every entry that needs a saved scene carries the "!" mark and "Save
    // here" does not.
    EXPECT_EQ (padstest::menuItems (page->sceneMenu (0)),
               (juce::StringArray { "Save here", "Recall!", "Crossfade from it (A)!", "Crossfade to it (B)!", "Clear!" }));

    page->sceneClicked (0, false); // saves: level 1
    // Changes the level between the two saves, as recalling or fading between equal scenes would
    // prove nothing.
    studio->kitEdits().editBus (0, [] (sm::Bus& b) { b.level = 0.2; });
    page->sceneClicked (1, false); // saves: level 0.2
    page->refresh();
    EXPECT_TRUE (scene (0).isOn());
    EXPECT_EQ (scene (0).badge(), "A");
    EXPECT_EQ (scene (1).badge(), "B");
    EXPECT_TRUE (fader().isEnabled());

    // The same plain click that saved into an empty slot recalls once the slot is used.
    page->sceneClicked (0, false); // recalls
    EXPECT_DOUBLE_EQ (kit.buses[0].level, 1.0);
    // The fader runs from -1 at A to 1 at B, so 0 is the middle: (1.0 + 0.2) / 2 = 0.6.
    fader().onChange (0.0);
    EXPECT_NEAR (kit.buses[0].level, 0.6, 1e-9) << "halfway between the scenes";
    page->sceneClicked (1, false);
    page->refresh();
    EXPECT_DOUBLE_EQ (kit.buses[0].level, 0.2);
    EXPECT_DOUBLE_EQ (fader().getValue(), 1.0) << "recalling B puts the fader hard right";

    studio->kitEdits().editBus (0, [] (sm::Bus& b) { b.level = 0.5; });
    // Without Shift this click would recall the scene and put the level back to 0.2, losing the
    // 0.5 just set.
    page->sceneClicked (1, true); // Shift saves over it
    EXPECT_DOUBLE_EQ (kit.scenes[1].buses[0].level, 0.5);

    // `true` means side A. It now points at slot 1, which B already uses, so there is nothing to
    // fade between.
    page->sceneChosen (true, 1);
    EXPECT_FALSE (fader().isEnabled()) << "A and B on the same slot";
    EXPECT_DOUBLE_EQ (kit.buses[0].level, 0.5) << "picking a slot changes nothing yet";
    EXPECT_TRUE (padstest::menuItems (page->sceneChoiceMenu (true)).contains ("Scene 3 (empty)!"));
    // Item 5 is "Clear", the fifth entry of the scene menu; the ids start at 1.
    page->sceneMenuChosen (1, 5);
    EXPECT_FALSE (kit.scenes[1].used);
}

TEST_F (PerformPageTest, ASceneRecallRestoresWhatTheKitPlays)
{
    soundOnPad (0);
    page->sceneClicked (0, false);
    const auto saved = hit (0);
    studio->kitEdits().editBus (0, [] (sm::Bus& b) { b.level = 0.1; });
    const auto quiet = hit (0);
    // Energy goes with the square of the level: a tenth of the level leaves about 0.01 of the
    // energy, well under the 0.05 allowed.
    EXPECT_LT (energy (quiet), 0.05 * energy (saved));
    page->sceneClicked (0, false);
    // The recall is judged by what is heard, with 2% of slack, so it also covers the way from the
    // kit to the engine.
    EXPECT_NEAR (energy (hit (0)) / energy (saved), 1.0, 0.02);
}

// Presses the entry cards by position, because their parts are rectangles on the page and not
// components of their own.
struct SongPageTest : padstest::OnePage<samplerui::SongPage, 900, 200>
{
    const std::vector<sm::SongEntry>& song() { return studio->kit().song; }
    ChromeButton& playButton() { return uitest::named<ChromeButton> (*page, "Play the song"); }
    ChromeButton& addButton() { return uitest::named<ChromeButton> (*page, "Add the selected bank"); }
    void press (int entry, juce::Rectangle<int> (samplerui::SongPage::Card::*part))
    {
        // Uses the page's own layout function at its current width, so the click follows the
        // layout if that changes. `part` picks which rectangle of the card to hit, such as
        // &Card::more.
        const auto r = samplerui::SongPage::cardFor (entry, page->getWidth()).*part;
        page->mouseDown (mouse (*page, (float) r.getCentreX(), (float) r.getCentreY()));
    }
};

TEST_F (SongPageTest, EntriesAreAddedMovedAndRemoved)
{
    // With no entries the press must report an error and leave the engine stopped.
    playButton().onClick();
    EXPECT_TRUE (errors.contains ("Add a bank to the song first."));
    EXPECT_FALSE (studio->padEngine().isPlaying());

    // Banks 1 and 2 have to exist before they can be selected and added.
    arrangeKit ([] (sm::Kit& kit) { kit.banks.resize (3); });
    for (int b : { 0, 1, 2 })
    {
        studio->selection().selectBank (b, true);
        addButton().onClick();
    }
    EXPECT_EQ (addButton().getTitleText(), "Add bank C");
    using Card = samplerui::SongPage::Card;
    struct Case
    {
        int entry;
        juce::Rectangle<int> Card::*part;
        std::vector<int> banks, repeats;
    };
    // Each row starts from the song the previous one left. Repeats stop at 1, the first entry
    // can't move earlier and the last can't move later. A move takes the repeats along: bank 0
    // with its 2 repeats goes from first to second, and later to last.
    const Case cases[] = {
        { 0, &Card::fewer, { 0, 1, 2 }, { 1, 1, 1 } },   { 0, &Card::more, { 0, 1, 2 }, { 2, 1, 1 } },
        { 0, &Card::earlier, { 0, 1, 2 }, { 2, 1, 1 } }, { 0, &Card::later, { 1, 0, 2 }, { 1, 2, 1 } },
        { 2, &Card::later, { 1, 0, 2 }, { 1, 2, 1 } },   { 2, &Card::earlier, { 1, 2, 0 }, { 1, 1, 2 } },
        { 1, &Card::remove, { 1, 0 }, { 1, 2 } },
    };
    for (const auto& c : cases)
    {
        press (c.entry, c.part);
        std::vector<int> banks, repeats;
        for (const auto& e : song())
        {
            banks.push_back (e.bank);
            repeats.push_back (e.repeats);
        }
        EXPECT_EQ (banks, c.banks);
        EXPECT_EQ (repeats, c.repeats);
    }
    // The entry starts at 1 repeat, so 20 presses would reach 21 without the limit of 16.
    for (int i = 0; i < 20; ++i)
        press (0, &Card::more);
    EXPECT_EQ (song()[0].repeats, 16);
    // Menu ids start at 1, so 3 means bank index 2. The kit has three banks, so 9 names none and
    // the entry keeps its bank.
    page->bankChosen (1, 3);
    EXPECT_EQ (song()[1].bank, 2);
    page->bankChosen (1, 9);
    EXPECT_EQ (song()[1].bank, 2) << "no such bank";
    EXPECT_TRUE (padstest::menuItems (page->bankMenu (1)).contains ("Bank C*"));

    // Starts one entry short of the limit: the first press fills entry 64 and the second must add
    // nothing.
    studio->kitEdits().editSong ([] (std::vector<sm::SongEntry>& song, bool&) { song.assign (63, { 0, 1 }); });
    addButton().onClick();
    addButton().onClick();
    EXPECT_EQ (song().size(), 64u);
    EXPECT_FALSE (studio->padsUndo().canUndo()) << "song edits take no undo step";
}

TEST_F (SongPageTest, SummaryAndCards)
{
    arrangeKit ([] (sm::Kit& kit) {
        kit.banks.resize (2);
        // A bar is 16 steps, so this bank lasts two bars each time it plays.
        kit.banks[1].length = 32;
    });
    studio->tempo().setTempo (120);
    struct Case
    {
        std::vector<sm::SongEntry> song;
        const char* text;
    };
    // At 120 BPM a bar takes 2 seconds, so 8 bars give 0:16. In the last case bank 1 counts 16 * 2
    // = 32 bars and bank 0 counts 16. Bank 5 does not exist, yet counts one bar a repeat, another
    // 16: 64 bars, 128 seconds, 2:08.
    const Case cases[] = {
        { {}, "Add banks to play them in order. Each plays its pattern as many times as its repeats." },
        { { { 0, 1 } }, "1 entry, 1 bars, 0:02 at 120 BPM" },
        { { { 0, 4 }, { 0, 2 }, { 0, 2 } }, "3 entries, 8 bars, 0:16 at 120 BPM" },
        { { { 1, 16 }, { 5, 16 }, { 0, 16 } }, "3 entries, 64 bars, 2:08 at 120 BPM" },
    };
    for (const auto& c : cases)
    {
        // Works on a copy, so the studio's own song is left as it was.
        auto kit = studio->kit();
        kit.song = c.song;
        EXPECT_EQ (samplerui::SongPage::summary (kit), c.text);
    }
    // The two sides of the width at which the layout changes: one more pixel moves the second
    // card's left edge from 186 to 326.
    for (auto [width, x1] : { std::pair { 457, 186 }, std::pair { 458, 326 } })
        EXPECT_EQ (samplerui::SongPage::cardFor (1, width).card.getX(), x1) << width;
}

TEST_F (SongPageTest, ASongPlaysItsEntriesInOrder)
{
    arrangeKit ([] (sm::Kit& kit) { kit.banks.resize (2); });
    for (int b : { 0, 1 })
    {
        // The pad numbers that follow count within the selected bank, so the selection comes
        // first. Bank A gets a sound and a step on its first pad, bank B on its second, which lets
        // the voices tell the banks apart.
        studio->selection().selectBank (b, true);
        soundOnPad (b == 0 ? 0 : 1);
        studio->edits().toggleStep (b == 0 ? 0 : 1, 0);
        addButton().onClick();
    }
    studio->playing().playSong();
    page->refresh();
    EXPECT_EQ (playButton().getTitleText(), "Stop");
    // Bank B was selected last, so this shows that starting the song moves the selection to its
    // first entry.
    EXPECT_EQ (studio->selection().currentBank(), 0);
    std::vector<int> entries, pads;
    // Four bars of 96000 samples in 750 blocks of 512. Each entry lasts one bar, so the song gets
    // through both and starts again.
    for (int i = 0; i < 4 * 96000 / 512; ++i)
    {
        block (512);
        const int entry = studio->padEngine().songIndex();
        // Notes changes, not blocks, so a bar spent in entry 0 adds a single 0. A negative index
        // is no entry and is skipped.
        if (entry >= 0 && (entries.empty() || entries.back() != entry))
            entries.push_back (entry);
        for (int v = 0; v < ombrex::sampler::PadEngine::voiceCount; ++v)
        {
            const int p = studio->padEngine().voicePad (v);
            // Voices of both pads may sound at once, and the list can then alternate between them.
            // The checks therefore look at its first two values, the order in which the pads were
            // first heard.
            if (p >= 0 && (pads.empty() || pads.back() != p))
                pads.push_back (p);
        }
    }
    // Stops the test here if too little was recorded, since the lines below would index past the
    // end.
    ASSERT_GE (entries.size(), 3u);
    EXPECT_EQ (entries[0], 0);
    EXPECT_EQ (entries[1], 1);
    EXPECT_EQ (entries[2], 0) << "it loops";
    ASSERT_GE (pads.size(), 2u);
    EXPECT_EQ (pads[0], 0) << "bank A's pad 1 first";
    EXPECT_EQ (pads[1], 16 + 1) << "then bank B's pad 2";
    // While the song plays the same button reads "Stop", and pressing it has to halt the engine.
    playButton().onClick();
    EXPECT_FALSE (studio->padEngine().isPlaying());
}
}
