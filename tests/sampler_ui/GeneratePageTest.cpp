// The Generate page and the Rebound view headless against the real studio: what each
// control writes into the generator settings, which controls each mode shows, the paired
// rows, the menus, runs with fixed and new seeds, undo, renders in the background, and the
// Rebound view's ticks, throws, sounding pads and captures.
#include "sampler_ui/PadsTestSupport.h"
#include "sampler_ui/ChoiceKeys.h"
#include "sampler_ui/PanelParts.h"
#include "ui_script/UiControls.h"
#include "generator/GenModel.h"
#include "generator/Rebound.h"
#include "sampler_ui/GeneratePage.h"
#include "studio/BankRenders.h"
#include "studio/GeneratorResults.h"
#include "studio/PadEdits.h"
#include "studio/PadSelection.h"
#include "studio/PadsUndo.h"

namespace gen = ombrex::gen;
using samplerui::GeneratePage;

namespace
{
// A step with a velocity other than zero counts as struck, so the text compares where the hits
// fall and not how loud they are. A velocity of 100 and one of 1 both give "x".
juce::String rowText (const ombrex::sampler::Bank& bank, int pad, int length)
{
    juce::String row;
    for (int s = 0; s < length; ++s)
        row << (bank.steps[(size_t) pad][(size_t) s] != 0 ? "x" : ".");
    return row;
}

/// The one lit key of a row, or -1 when none is.
int litKey (samplerui::Choice& row)
{
    // A second lit key turns the result into -2, and it stays there for further ones. That matches
    // neither a key's index nor -1, so a row with two lit keys fails whichever value a test
    // expects.
    int lit = -1;
    for (int k = 0; k < row.keyCount(); ++k)
        if (padstest::keyOf (row, k).isOn())
            lit = lit == -1 ? k : -2;
    return lit;
}

// Puts an item's tick and its disabled state into its text, so one string comparison checks them
// together. Separators keep a place as "-", so an index into the list counts them too: in the lock
// menu the sixteen pads are 0 to 15, the separator is 16 and "Unlock all" is 17.
juce::StringArray menuItems (const juce::PopupMenu& menu)
{
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            items.add ("-");
        else
            items.add (item.text + (item.isTicked ? " [x]" : "") + (item.isEnabled ? "" : " (off)"));
    }
    return items;
}

// The page is built by open() and not by the fixture's set-up, so a test can store a mode or put
// sounds on pads before the page reads them.
struct PageFixture : padstest::AppFixture
{
    std::unique_ptr<GeneratePage> page;

    void open (int w = 900, int h = 200)
    {
        // When a test opens a second page, the new one is constructed before the old one is
        // destroyed, so for a moment both exist on the same studio.
        page = std::make_unique<GeneratePage> (*state, padstest::partsOf<GeneratePage> (*studio));
        page->setSize (w, h);
    }
    void TearDown() override
    {
        // The page works on the state and studio it was built from, so it goes before the base
        // class takes those down.
        page.reset();
        AppFixture::TearDown();
    }
    const gen::Settings& settings() const { return studio->generator().settings(); }
    void soundOnPad (int pad, const juce::String& name)
    {
        const auto id = storeSine (0.1);
        studio->edits().editPad (pad, [&] (ombrex::sampler::Pad& p) {
            p.sample = id;
            p.name = name;
            p.gain = 1.0;
        });
        // Waits for the studio's background work, so a test that goes on to play or render the pad
        // does not race with it.
        studio->finishBackgroundWork();
    }
    // Calls the key's handler directly, with no mouse event, so it works on a row that the current
    // mode hides as well. An index past the row's end throws in keyOf.
    static void click (samplerui::Choice& row, int key) { padstest::keyOf (row, key).onClick(); }
    /// The page's row of keys holding the key named `key`.
    samplerui::Choice& keys (const juce::String& key) { return uitest::holding<samplerui::Choice> (*page, key); }
    /// A control of the page by the name a UI script targets (title or tooltip).
    template <class T = ChromeButton>
    T& control (const juce::String& name)
    {
        return uitest::named<T> (*page, name);
    }
    samplerui::ValueBox& box (const juce::String& name) { return control<samplerui::ValueBox> (name); }
    /// The progression button, whose title is all it shows: the button after the key button.
    ChromeButton& progressionButton()
    {
        // The search compares addresses, so it finds the key button itself whatever title it shows
        // at the time. The throw turns a changed order of buttons into a plain failure instead of
        // a read past the end.
        const auto buttons = uitest::all<ChromeButton> (*page);
        const auto key = std::find (buttons.begin(), buttons.end(), &control ("The key the selected pad"));
        if (key == buttons.end() || key + 1 == buttons.end())
            throw std::runtime_error ("no button after the key button");
        return **(key + 1);
    }
    /// The progress of a running render over the page, or null.
    samplerui::RenderProgress* progress()
    {
        const auto shown = uitest::all<samplerui::RenderProgress> (*page);
        return shown.empty() ? nullptr : shown.front();
    }
    /// Pumps the message loop until `done` holds, for at most a minute.
    static bool waitFor (const std::function<bool()>& done)
    {
        // The time is counted in pumped slices of 5 ms, 12000 of them at most. The condition is
        // asked once more after the loop, so a result that arrives in the last slice still counts.
        for (int waited = 0; waited < 60000 && ! done(); waited += 5)
            test::pumpMessages (5);
        return done();
    }
};

using GeneratePageControls = PageFixture;
using GeneratePageRuns = PageFixture;
using ReboundViewTest = PageFixture;

TEST_F (GeneratePageControls, EachControlWritesItsSetting)
{
    open();
    struct Case
    {
        const char* name;
        std::function<void()> act;
        std::function<bool (const gen::Settings&)> holds;
    };
    // The cases run in order on one page and their settings add up. The checks after the loop rest
    // on the last write to each setting: chords as the mode, minor pentatonic as the scale and the
    // bassline switched on.
    const Case cases[] {
        { "mode row 2, key 1", [&] { click (keys ("Vocal chops"), 1); }, [] (auto& g) { return g.mode == gen::Mode::vox; } },
        { "mode row 1, key 3", [&] { click (keys ("Drums"), 3); }, [] (auto& g) { return g.mode == gen::Mode::chords; } },
        { "style row 2, key 3", [&] { click (keys ("Lo-fi"), 3); },
          [] (auto& g) { return g.style == gen::DrumStyle::afrobeats; } },
        { "scale row 2, key 0 resets the progression",
          [&] {
              // A progression is set first, so the click has something to reset. Without it, -1
              // could simply be the value that was there before.
              studio->generator().editSettings ([] (gen::Settings& g) { g.progression = 2; });
              click (keys ("Blues"), 0);
          },
          [] (auto& g) { return g.scale == gen::Scale::minorPentatonic && g.progression == -1; } },
        { "range row", [&] { click (keys ("1 octave"), 1); }, [] (auto& g) { return g.octaves == 2; } },
        { "bassline flips", [&] { control<samplerui::Toggle> ("Bassline").onClick(); }, [] (auto& g) { return g.bassline; } },
        { "rhythm row 2, key 0", [&] { click (keys ("Arp down"), 0); }, [] (auto& g) { return g.rhythm == gen::Rhythm::arpUp; } },
        { "density", [&] { box ("Density").onChange (30); }, [] (auto& g) { return std::abs (g.density - 0.3) < 1e-12; } },
        { "complexity", [&] { box ("Complexity").onChange (80); },
          [] (auto& g) { return std::abs (g.complexity - 0.8) < 1e-12; } },
        { "pulse pads", [&] { box ("Pulse pads").onChange (5); }, [] (auto& g) { return g.pulsePads == 5; } },
        { "chop pads", [&] { box ("Chop pads").onChange (12); }, [] (auto& g) { return g.chopPads == 12; } },
        { "voices", [&] { box ("Voices").onChange (4); }, [] (auto& g) { return g.voices == 4; } },
        { "variations", [&] { box ("Variations").onChange (3); }, [] (auto& g) { return g.variations == 3; } },
        { "amount", [&] { box ("Amount").onChange (75); }, [] (auto& g) { return std::abs (g.amount - 0.75) < 1e-12; } },
    };
    for (const auto& c : cases)
    {
        // The setting is read straight after the handler, with no message loop between, so a
        // control has to write at once. Boxes in percent arrive as fractions: 30 becomes a density
        // of 0.3, compared within 1e-12 because the division need not be exact.
        c.act();
        EXPECT_TRUE (c.holds (settings())) << c.name;
    }
    EXPECT_EQ (state->settings()->getValue ("pads.genMode"), "chords") << "the mode is remembered";
    EXPECT_EQ (keys ("Dorian").selected(), -1);
    EXPECT_EQ (keys ("Blues").selected(), 0);
    EXPECT_EQ (progressionButton().getTitleText(), "Any progression");
    EXPECT_TRUE (control<samplerui::Toggle> ("Bassline").isOn());
}

TEST_F (GeneratePageControls, EachModeShowsItsOwnControls)
{
    open (900, 200);
    auto& p = *page;
    // Row 1 is the row of modes that holds "Drums" and row 2 the one that holds "Vocal chops". The
    // list names what the mode shows; any other control the page reports as a mode control must be
    // hidden.
    struct Case
    {
        int row;
        int key;
        std::vector<juce::Component*> shown;
    };
    const Case cases[] {
        { 1,
          0,
          { &keys ("Boom bap"), &keys ("Lo-fi"), &box ("Density"), &box ("Complexity"), &control ("Set the pads' tempo") } },
        { 1, 1, { &box ("Pulse pads"), &box ("Density") } },
        { 1,
          2,
          { &keys ("Dorian"), &keys ("Blues"), &control ("The key the selected pad"), &keys ("1 octave"),
            &control<samplerui::Toggle> ("Bassline"), &box ("Density") } },
        { 1,
          3,
          { &keys ("Dorian"), &keys ("Blues"), &keys ("Stabs"), &keys ("Arp down"), &control ("The key the selected pad"),
            &progressionButton(), &box ("Voices"), &box ("Density") } },
        { 2, 0, { &box ("Variations"), &box ("Amount") } },
        { 2, 1, { &box ("Chop pads"), &box ("Density"), &box ("Complexity") } },
        { 2, 2, { &control ("Open Rebound") } },
        { 2,
          3,
          { &box ("Grain ms"), &box ("Grains/s"), &box ("Position"), &box ("Spray"), &box ("Pitch +-"), &box ("Length s"),
            &control ("Make texture") } },
    };
    for (const auto& c : cases)
    {
        // The row is looked up afresh for each case, and the click changes the mode before
        // visibility is read.
        click (c.row == 1 ? keys ("Drums") : keys ("Vocal chops"), c.key);
        for (auto* control : p.modeControls())
        {
            // Matched by address and not by name, so two controls with the same title could not
            // stand in for each other.
            const bool wanted = std::find (c.shown.begin(), c.shown.end(), control) != c.shown.end();
            EXPECT_EQ (control->isVisible(), wanted) << "mode " << (int) settings().mode << " control " << control->getTitle()
                                                     << " " << control->getBounds().toString();
        }
        // These belong to no single mode and have to stay visible through each switch.
        for (juce::Component* always : { (juce::Component*) &control ("Generate"), (juce::Component*) &control ("Render chords"),
                                         (juce::Component*) &control<juce::Label> ("Mode name"), (juce::Component*) &keys ("8") })
            EXPECT_TRUE (always->isVisible());
        EXPECT_EQ (control<juce::Label> ("Mode name").getText(), gen::modeName (settings().mode).toUpperCase());
    }
    // The last case left the page in texture mode, and the layout checks below rely on that for
    // the "Make texture" button.
    EXPECT_EQ (control<juce::Label> ("Mode name").getText(), "TEXTURE");

    // The layout at 600 wide: columns, dividers and the settings area between them.
    page->setSize (600, 200);
    // The settings area lies 12 pixels inside the two dividers: 212 + 12 = 224 on the left and 463
    // - 12 = 451 on the right, which leaves a width of 227.
    EXPECT_EQ (p.columnDividers(), (std::vector<int> { 212, 463 }));
    EXPECT_EQ (control<juce::Label> ("Mode name").getX(), 224);
    EXPECT_EQ (control<juce::Label> ("Mode name").getRight(), 451);
    // The button is 130 wide and sits against the right edge of the settings area, so its x is 224
    // + 227 - 130 = 321. The heights stacked above it put its y at 76.
    EXPECT_EQ (control ("Make texture").getBounds(), juce::Rectangle<int> (224 + 227 - 130, 16 + 28 + 30 + 2, 130, 30));
    EXPECT_EQ (control ("Render pattern").getHeight(), 28);
}

TEST_F (GeneratePageControls, PairedRowsShowOneSelection)
{
    open();
    auto& p = *page;
    // One setting is spread over two rows, and the second row counts on from where the first ends.
    // With four scales in the first row, scale 3 is its key 3 and scale 6 is key 6 - 4 = 2 of the
    // second. The first rhythm row has three keys, so rhythm 3 is key 0 of the second. Scale 9 has
    // no key in either row, so both must go dark.
    struct Case
    {
        samplerui::Choice* first;
        samplerui::Choice* second;
        std::function<void (gen::Settings&, int)> set;
        int value, inFirst, inSecond;
    };
    auto scale = [] (gen::Settings& g, int v) { g.scale = (gen::Scale) v; };
    auto rhythm = [] (gen::Settings& g, int v) { g.rhythm = (gen::Rhythm) v; };
    auto style = [] (gen::Settings& g, int v) { g.style = (gen::DrumStyle) v; };
    const Case cases[] {
        { &keys ("Dorian"), &keys ("Blues"), scale, 3, 3, -1 },    { &keys ("Dorian"), &keys ("Blues"), scale, 6, -1, 2 },
        { &keys ("Dorian"), &keys ("Blues"), scale, 9, -1, -1 },   { &keys ("Stabs"), &keys ("Arp down"), rhythm, 3, -1, 0 },
        { &keys ("Stabs"), &keys ("Arp down"), rhythm, 2, 2, -1 }, { &keys ("Boom bap"), &keys ("Lo-fi"), style, 4, -1, 0 },
    };
    for (const auto& c : cases)
    {
        // The value goes in through the generator and not through a click, so the page has to be
        // told to read it again with refresh().
        studio->generator().editSettings ([&] (gen::Settings& g) { c.set (g, c.value); });
        p.refresh();
        EXPECT_EQ (litKey (*c.first), c.inFirst) << c.value;
        EXPECT_EQ (litKey (*c.second), c.inSecond) << c.value;
    }
    studio->generator().editSettings ([] (gen::Settings& g) {
        g.style = gen::DrumStyle::boombap;
        g.scale = gen::Scale::minor;
        g.progression = 7;
        // Bits 0, 2 and 15 lock pads 1, 3 and 16. The button shows the number of set bits, three,
        // and not the value of the mask.
        g.locked = (uint16_t) (1 | 4 | 0x8000);
    });
    p.refresh();
    EXPECT_EQ (progressionButton().getTitleText(), "Any progression");
    EXPECT_EQ (control ("Pads whose").getTitleText(), "Locked: 3");
    EXPECT_EQ (control ("Set the pads' tempo").getTitleText(), "Tempo 90");
    EXPECT_EQ (control<juce::Label> ("Mode and seed").getText(), "Drums  .  seed 1");
}

TEST_F (GeneratePageControls, MenusListTheirItemsAndWriteTheChoice)
{
    soundOnPad (2, "Snare");
    open();
    auto& p = *page;
    // Sixteen pads, a separator and "Unlock all" make eighteen entries. Entry i is pad i + 1,
    // while the ids passed to lockChosen start at 1 because 0 stands for a dismissed menu.
    auto lock = menuItems (p.lockMenu());
    ASSERT_EQ (lock.size(), 18);
    EXPECT_EQ (lock[2], "3  Snare");
    EXPECT_EQ (lock[3], "4  (empty)");
    EXPECT_EQ (lock[17], "Unlock all (off)");
    // Id 5 is the fifth pad, held in bit 4. Choosing it again clears the bit, so the same entry
    // locks and unlocks; id 100 clears the whole mask.
    p.lockChosen (5);
    EXPECT_EQ (settings().locked, 1 << 4);
    EXPECT_EQ (menuItems (p.lockMenu())[4], "5  (empty) [x]");
    EXPECT_EQ (menuItems (p.lockMenu())[17], "Unlock all");
    p.lockChosen (5);
    EXPECT_EQ (settings().locked, 0);
    p.lockChosen (3);
    p.lockChosen (0);
    EXPECT_EQ (settings().locked, 1 << 2) << "dismissed: no change";
    p.lockChosen (100);
    EXPECT_EQ (settings().locked, 0);

    // The twelve A keys come first and the twelve B keys after them, so index 7 is 8A and index 23
    // is 12B. Ids are one higher than the index: id 23 is index 22, which is 11B.
    const auto keys = menuItems (p.keyMenu());
    ASSERT_EQ (keys.size(), 24);
    EXPECT_EQ (keys[7], "8A [x]");
    EXPECT_EQ (keys[23], "12B");
    p.keyChosenFromMenu (23);
    EXPECT_EQ (settings().key, "11B");
    EXPECT_EQ (control ("The key the selected pad").getTitleText(), "Key 11B");
    p.keyChosenFromMenu (0);
    EXPECT_EQ (settings().key, "11B");

    // "Random" takes the first entry, so a progression sits one place later in the menu than in
    // its list. With ids starting at 1, the stored value is the id less 2: id 3 gives 1, and id 1
    // gives -1 for any progression.
    const auto progressions = menuItems (p.progressionMenu());
    const auto& list = gen::progressions (settings().scale);
    ASSERT_EQ (progressions.size(), (int) list.size() + 1);
    EXPECT_EQ (progressions[0], "Random [x]");
    EXPECT_EQ (progressions[2], juce::String (list[1].label));
    p.progressionChosen (3);
    EXPECT_EQ (settings().progression, 1);
    EXPECT_EQ (progressionButton().getTitleText(), juce::String (list[1].label));
    p.progressionChosen (1);
    EXPECT_EQ (settings().progression, -1);
}

TEST_F (GeneratePageControls, StartsFromTheRememberedModeAndFollowsThePadsKey)
{
    struct Case
    {
        const char* stored;
        gen::Mode mode;
        const char* written;
    };
    // The order matters. The generator belongs to the studio and outlives each page, so a stored
    // text that names no mode leaves the vox mode of the case before it in place. In each case
    // opening the page also writes the mode in force back to the settings.
    const Case cases[] { { nullptr, gen::Mode::drums, "drums" },
                         { "vox", gen::Mode::vox, "vox" },
                         { "nonsense", gen::Mode::vox, "vox" } };
    for (const auto& c : cases)
    {
        if (c.stored == nullptr)
            state->settings()->removeValue ("pads.genMode");
        else
            state->settings()->setValue ("pads.genMode", c.stored);
        open();
        EXPECT_EQ (settings().mode, c.mode) << (c.stored ? c.stored : "absent");
        EXPECT_EQ (state->settings()->getValue ("pads.genMode"), c.written);
    }

    soundOnPad (1, "Keys");
    studio->edits().editPad (1, [] (ombrex::sampler::Pad& pad) { pad.sourceKey = "11B"; });
    studio->selection().select (1);
    // The page takes up a new selection through the message loop, so the title is read after a
    // short pump.
    test::pumpMessages (20);
    EXPECT_EQ (control ("The key the selected pad").getTitleText(), "Key 11B");
    page->keyChosenFromMenu (3);
    // Selecting the pad again offers its own key, 11B, once more; the key chosen from the menu has
    // to win over it.
    studio->selection().select (1);
    test::pumpMessages (20);
    EXPECT_EQ (control ("The key the selected pad").getTitleText(), "Key 3A") << "a chosen key stays";
}

//==============================================================================

TEST_F (GeneratePageRuns, GenerateAgainAndUndoOnTheStudio)
{
    soundOnPad (0, "Keys");
    studio->selection().select (0);
    open();
    // Cuts the kit to one bank before the snapshot, so the text taken here is what undoing the
    // runs must give back exactly.
    arrangeKit ([] (ombrex::sampler::Kit& kit) { kit.banks.resize (1); });
    const auto start = juce::JSON::toString (studio->kit().toVar(), true);
    click (keys ("Drums"), 3); // chords, stabs, three voices
    // A fixed seed makes the run repeatable, which is what lets the test state the pattern below
    // step by step.
    studio->generator().editSettings ([] (gen::Settings& g) { g.seed = 5; });
    control ("Generate").onClick();
    EXPECT_EQ (settings().seed, 5u) << "Generate keeps the seed it finds";
    // The three voices of a chord sit on three pads and strike together, so the pads share one
    // pattern: hits on steps 0, 6 and 10, counted from 0.
    for (int pad = 0; pad < 3; ++pad)
        EXPECT_EQ (rowText (studio->selection().bank(), pad, 16), "x.....x...x.....") << pad;
    EXPECT_TRUE (control ("Undo").isEnabled());
    EXPECT_TRUE (control<juce::Label> ("Mode and seed").getText().endsWith ("seed 5"));

    // Seeds are drawn at random between 1 and 2^30, so two draws may coincide. A set with more
    // than one entry is enough to show that the seed changes, without asking for six different
    // ones.
    std::set<uint32_t> seeds;
    for (int i = 0; i < 6; ++i)
    {
        control ("Again").onClick();
        seeds.insert (settings().seed);
        EXPECT_GE (settings().seed, 1u);
        EXPECT_LE (settings().seed, 1u << 30);
        EXPECT_EQ (control<juce::Label> ("Mode and seed").getText(), "Chords  .  seed " + juce::String (settings().seed));
    }
    EXPECT_GT (seeds.size(), 1u) << "Again draws new seeds";

    // Undoing every run restores the bank; variations add banks, and their undo removes them.
    while (! studio->generator().undoStack().empty())
        control ("Undo").onClick();
    test::pumpMessages (20);
    EXPECT_FALSE (control ("Undo").isEnabled());
    EXPECT_EQ (juce::JSON::toString (studio->kit().toVar(), true), start);
    // Variations start from a pattern, so the bank gets one step with a velocity of 100. The same
    // value is read back at the end to show that undo returns to this bank with its content
    // intact.
    studio->edits().toggleStep (0, 0);
    studio->edits().setStepVelocity (0, 0, 100);
    // Counted before the run, because a run with two variations must add two banks and its undo
    // must take both away.
    const size_t banks = studio->kit().banks.size();
    click (keys ("Vocal chops"), 0);
    box ("Variations").onChange (2);
    control ("Generate").onClick();
    EXPECT_EQ (studio->kit().banks.size(), banks + 2);
    control ("Undo").onClick();
    EXPECT_EQ (studio->kit().banks.size(), banks);
    EXPECT_EQ (studio->selection().bank().steps[0][0], 100);
}

TEST_F (GeneratePageRuns, RenderPatternPutsALoopOfThePatternsLengthOnAPad)
{
    soundOnPad (0, "Keys");
    studio->edits().toggleStep (0, 0);
    open();
    struct Case
    {
        int barsKey, bars;
        const char* name;
    };
    // The number of bars goes into the pad's name, with the singular for one bar and the plural
    // for eight.
    const Case cases[] { { 0, 1, "Pattern A 1 bar" }, { 3, 8, "Pattern A 8 bars" } };
    // The loop is expected on the next pad without a sound. Pad index 0 holds the source, so the
    // first render lands on index 1 and the second on index 2; the message counts from 1 and names
    // pads 2 and 3.
    int pad = 1;
    for (const auto& c : cases)
    {
        infos.clear();
        click (keys ("8"), c.barsKey);
        control ("Render pattern").onClick();
        ASSERT_NE (progress(), nullptr) << "the render runs behind its progress";
        EXPECT_TRUE (progress()->isVisible());
        // The progress leaves the page when the render ends, so its absence is the sign that the
        // pad can be read. Stopping the test on a timeout keeps the lines below from judging a
        // half-finished render.
        ASSERT_TRUE (waitFor ([&] { return progress() == nullptr; }));
        const auto& made = studio->selection().bank().pads[(size_t) pad];
        EXPECT_EQ (made.name, c.name);
        const auto* audio = studio->samples().cachedSample (made.sample);
        ASSERT_NE (audio, nullptr);
        // A bar is four beats of 60 / bpm seconds at 48000 samples a second. At 90 bpm that is
        // 128000 samples for one bar and 1024000 for eight.
        EXPECT_EQ (audio->buffer.getNumSamples(), std::llround (c.bars * 4 * 60.0 / studio->kit().bpm * 48000));
        EXPECT_EQ (infos.joinIntoString ("|"), "Rendered: The pattern is a loop on pad " + juce::String (pad + 1) + ".");
        ++pad;
    }

    // Stopped: the progress goes, and the pads stay as they were.
    const auto before = juce::JSON::toString (studio->kit().toVar(), true);
    infos.clear();
    control ("Render pattern").onClick();
    ASSERT_NE (progress(), nullptr);
    // The stop is a request and the render ends in its own time, so the test waits for the
    // progress to go before it compares the kit.
    uitest::named<ChromeButton> (*progress(), "Stop").onClick();
    ASSERT_TRUE (waitFor ([&] { return progress() == nullptr; }));
    EXPECT_EQ (juce::JSON::toString (studio->kit().toVar(), true), before);
    EXPECT_EQ (infos.joinIntoString ("|"), "");
}

//==============================================================================

struct Recorded
{
    std::vector<ombrex::sampler::Event> events;
    int presses() const
    {
        return (int) std::count_if (events.begin(), events.end(),
                                    [] (auto& e) { return e.type == ombrex::sampler::Event::press; });
    }
};

TEST_F (ReboundViewTest, TicksStepTheBallsAndSoundStruckPadsUntilEightTicksPass)
{
    soundOnPad (0, "Kick");
    soundOnPad (3, "Hat");
    // Declared before the view, so it is destroyed after it: a view that goes while pads are held
    // still sends their releases to this sink.
    Recorded sink;
    GeneratePage::ReboundView view (padstest::partsOf<GeneratePage::ReboundView> (*studio),
                                    [&] (const ombrex::sampler::Event& e) { sink.events.push_back (e); });
    view.setSize (720, 700);
    // The timer runs about sixty times a second. Stopping it next leaves each tick to the test, so
    // tick counts are exact and do not depend on the machine's speed.
    EXPECT_EQ (view.getTimerInterval(), 16);
    view.stopTimer(); // the test ticks it

    // A new view holds three balls of throw 1; a tick is four simulation steps.
    ASSERT_EQ (view.simulation().balls.size(), 3u);
    // A copy is stepped by hand beside the view. Both start from the same state and do the same
    // arithmetic, so the positions can be compared exactly and not within a tolerance.
    auto expected = view.simulation();
    std::vector<gen::ReboundHit> hits;
    for (int i = 0; i < 4; ++i)
        expected.step (hits);
    view.timerCallback();
    for (size_t b = 0; b < 3; ++b)
    {
        EXPECT_EQ (view.simulation().balls[b].x, expected.balls[b].x);
        EXPECT_EQ (view.simulation().balls[b].vy, expected.balls[b].vy);
    }

    // Until a strike: every press is of a pad with a sound, released eight ticks after its last strike.
    for (int tick = 0; tick < 2000 && sink.presses() == 0; ++tick)
        view.timerCallback();
    // The search for a strike gives up after 2000 ticks, so a simulation that strikes nothing
    // fails here instead of hanging, and front() below is not reached with an empty list.
    ASSERT_GT (sink.presses(), 0);
    const auto first = sink.events.front();
    EXPECT_EQ (first.type, ombrex::sampler::Event::press);
    EXPECT_TRUE (first.pad == 0 || first.pad == 3) << first.pad;
    EXPECT_GE (first.velocity, 0.35f);
    EXPECT_LE (first.velocity, 1.0f);
    // The count is read in the tick of the strike, so it is still at its full eight. Each later
    // tick takes one off, and a new strike on the pad would set it back to eight. That is why Hear
    // goes off before the eight ticks are run.
    EXPECT_EQ (view.heldPads().at (first.pad), 8);
    EXPECT_FALSE (view.flashingZones().empty());
    uitest::named<samplerui::Toggle> (view, "Hear").onClick(); // hear off: nothing more is pressed
    for (int tick = 0; tick < 8; ++tick)
        view.timerCallback();
    EXPECT_TRUE (view.heldPads().empty());
    EXPECT_TRUE (std::any_of (sink.events.begin(), sink.events.end(),
                              [&] (auto& e) { return e.type == ombrex::sampler::Event::release && e.pad == first.pad; }));

    // With Hear off strikes only flash.
    uitest::named<ChromeButton> (view, "New throw").onClick();
    // Taken after the throw, so the comparison covers just the 300 ticks in which balls fly and
    // strike with Hear off.
    const size_t told = sink.events.size();
    for (int tick = 0; tick < 300; ++tick)
        view.timerCallback();
    EXPECT_EQ (sink.events.size(), told);

    // Held pads are released when the view goes.
    {
        Recorded closing;
        auto doomed =
            std::make_unique<GeneratePage::ReboundView> (padstest::partsOf<GeneratePage::ReboundView> (*studio),
                                                         [&] (const ombrex::sampler::Event& e) { closing.events.push_back (e); });
        doomed->stopTimer();
        for (int tick = 0; tick < 2000 && doomed->heldPads().empty(); ++tick)
            doomed->timerCallback();
        // A copy, because the view that owns the map is destroyed before the pads are compared.
        const auto held = doomed->heldPads();
        ASSERT_FALSE (held.empty());
        const size_t before = closing.events.size();
        doomed.reset();
        // One release for each held pad and no other event. The assertion also guards the loop
        // below, which goes through the events added by the destruction.
        ASSERT_EQ (closing.events.size(), before + held.size());
        for (size_t i = before; i < closing.events.size(); ++i)
        {
            EXPECT_EQ (closing.events[i].type, ombrex::sampler::Event::release);
            EXPECT_EQ (held.count (closing.events[i].pad), 1u) << closing.events[i].pad;
        }
    }
}

TEST_F (ReboundViewTest, ThrowsAddBallsAndCaptureWritesTheStrongestHits)
{
    soundOnPad (0, "Kick");
    soundOnPad (1, "Snare");
    GeneratePage::ReboundView view (padstest::partsOf<GeneratePage::ReboundView> (*studio),
                                    [] (const ombrex::sampler::Event&) {});
    view.setSize (720, 700);
    view.stopTimer();

    // A drag from inside the box throws a ball in the drag's direction.
    const auto box = view.boxArea();
    // Halfway across the box and a quarter of the way down, so a ball thrown from here starts at x
    // = 0.5 in the simulation's units, where the box is one wide.
    const juce::Point<float> from { box.getX() + box.getWidth() / 2, box.getY() + box.getHeight() / 4 };
    view.mouseDown (padstest::mouse (view, from.x, from.y));
    // The drag goes a third of the box's width to the right, which gives a speed of 1: the speed
    // is three times the drag as a share of the width. The last argument is the point where the
    // press began.
    view.mouseUp (padstest::mouse (view, { from.x + box.getWidth() / 3, from.y }, from));
    ASSERT_EQ (view.simulation().balls.size(), 4u);
    EXPECT_NEAR (view.simulation().balls.back().x, 0.5, 1e-6);
    EXPECT_NEAR (view.simulation().balls.back().vx, 1.0, 1e-5);
    EXPECT_EQ (uitest::named<samplerui::ValueBox> (view, "Balls").value(), 4);
    // From outside the box nothing is thrown; a ninth ball is refused.
    view.mouseDown (padstest::mouse (view, 2.0f, 2.0f));
    view.mouseUp (padstest::mouse (view, 50.0f, 50.0f));
    EXPECT_EQ (view.simulation().balls.size(), 4u);
    // Four balls are in the box already, so the first four of these six throws fill it to eight
    // and the last two are turned away.
    for (int i = 0; i < 6; ++i)
    {
        view.mouseDown (padstest::mouse (view, from.x, from.y));
        view.mouseUp (padstest::mouse (view, { from.x, from.y + 10 }, from));
    }
    EXPECT_EQ (view.simulation().balls.size(), 8u);

    // Capture of "4 bars" on a 16-step bank: exactly what the generator's capture makes.
    padstest::keyOf (uitest::holding<samplerui::Choice> (view, "4 bars"), 2).onClick();
    // Four bars would be 64 steps, but the capture is held to the 16 steps the bank has.
    EXPECT_EQ (view.captureSteps(), 16);
    // A copy with the mode and pad the view uses for a capture. The expected result is then worked
    // out without touching the generator's own settings or the kit.
    auto settingsUsed = studio->generator().settings();
    settingsUsed.mode = gen::Mode::rebound;
    settingsUsed.pad = studio->selection().selectedPad();
    // The step length is a quarter of a beat, 60 / 4 = 15 divided by the tempo: a sixth of a
    // second at 90 bpm. The box shows percent and the capture takes a fraction, hence the division
    // by 100. This is computed before the click, while the simulation and the kit are as the view
    // will find them.
    const auto expected = gen::captureRebound (view.simulation(), studio->kit(), 0, settingsUsed, 16, 15.0 / studio->kit().bpm,
                                               uitest::named<samplerui::ValueBox> (view, "Thin out").value() / 100);
    ASSERT_TRUE (expected.applicable());
    // Copied before the click, to show afterwards that the capture ran ahead on a simulation of
    // its own.
    const auto balls = view.simulation().balls;
    uitest::named<ChromeButton> (view, "Capture").onClick();
    for (int pad = 0; pad < 16; ++pad)
        EXPECT_EQ (rowText (studio->selection().bank(), pad, 16), rowText (expected.bank, pad, 16)) << pad;
    EXPECT_EQ (view.simulation().balls[0].x, balls[0].x) << "the live balls are not disturbed";
    EXPECT_FALSE (studio->generator().undoStack().empty());
}
}
