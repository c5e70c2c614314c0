// The arpeggiator page headless against the real studio: each control to the setting it
// writes, the menus, the root's enabled rule, undo merging and usage events, and
// printing the arpeggio into the pattern at the chosen rate.
#include "sampler_ui/SoundPagesFixture.h"
#include "sampler_ui/ChoiceKeys.h"
#include "sampler_ui/ArpPage.h"
#include "studio/PadsUndo.h"
#include "ui_script/UiControls.h"

namespace arp = ombrex::sampler::arp;

namespace
{
// Finds the arpeggiator page's controls the way a UI script would and reads pad 0's settings back
// from the studio, so a test can compare what a click stored with what the page shows. The lookups
// run afresh on each call and keep no pointers between calls.
struct ArpPageTest : padstest::OnePage<samplerui::ArpPage, 320, 330>
{
    const arp::Settings& settings() { return pad (0).arp; }
    /// A control of the page by the name a UI script targets (title, tooltip or text).
    template <class T = ChromeButton>
    T& control (const juce::String& name)
    {
        return uitest::named<T> (*page, name);
    }
    samplerui::Toggle& key (const juce::String& name) { return control<samplerui::Toggle> (name); }
    samplerui::Choice& rate() { return uitest::holding<samplerui::Choice> (*page, "1/16T"); }
    samplerui::Choice& octaves() { return uitest::holding<samplerui::Choice> (*page, "3 oct"); }
    samplerui::ValueBox& gate() { return control<samplerui::ValueBox> ("Gate"); }
    /// The pattern and scale buttons, titled by what they show: the page's first two buttons.
    ChromeButton& patternButton() { return *uitest::all<ChromeButton> (*page).at (0); }
    // Looked up by position because its title changes with the chosen scale; a new button placed
    // ahead of it would shift the index.
    ChromeButton& scaleButton() { return *uitest::all<ChromeButton> (*page).at (1); }
    ChromeButton& rootButton() { return control ("Root"); }
};

TEST_F (ArpPageTest, ControlsWriteTheirSettings)
{
    EXPECT_FALSE (page->isEnabled()) << "a pad without a sound";
    soundOnPad (0);
    page->refresh();
    EXPECT_TRUE (page->isEnabled());

    struct Case
    {
        std::function<void()> gesture;
        std::function<bool (const arp::Settings&)> holds;
        const char* what;
    };
    // The cases run in order on one pad and build on each other: the last expects the root set by
    // the one before it. Root ids count from 1, so id 3 stores 2. A dismissed JUCE menu returns 0,
    // which must leave scale and root as they were.
    const Case cases[] = {
        { [&] { padstest::keyOf (rate(), 5).onClick(); }, [] (auto& a) { return a.rate == arp::Rate::eighthTriplet; },
          "rate 1/8T" },
        { [&] { padstest::keyOf (octaves(), 2).onClick(); }, [] (auto& a) { return a.octaves == 3; }, "3 oct" },
        { [&] { gate().onChange (0.4); }, [] (auto& a) { return a.gate == 1; }, "gate at its floor" },
        { [&] { gate().onChange (100.0); }, [] (auto& a) { return a.gate == 100; }, "gate at its top" },
        { [&] { gate().onChange (62.5); }, [] (auto& a) { return a.gate == 62; }, "gate rounds half to even" },
        { [&] { key ("Hold").onClick(); }, [] (auto& a) { return a.hold; }, "hold" },
        { [&] { page->patternChosen (11); }, [] (auto& a) { return a.pattern == arp::Pattern::updown_ends; }, "pattern" },
        { [&] { page->rootChosen (3); }, [] (auto& a) { return a.root == 2; }, "root D" },
        { [&] { page->scaleChosen (0); }, [] (auto& a) { return a.scale == 0 && a.root == 2; }, "dismissed" },
    };
    for (const auto& c : cases)
    {
        c.gesture();
        EXPECT_TRUE (c.holds (settings())) << c.what;
    }
    // The loop checked only the stored settings; after this refresh the titles and selected keys
    // must agree with them too.
    page->refresh();
    EXPECT_EQ (patternButton().getTitleText(), "Up-down with ends");
    EXPECT_EQ (rootButton().getTitleText(), "Root D");
    EXPECT_EQ (rate().selected(), 5);
    EXPECT_EQ (octaves().selected(), 2);
    EXPECT_TRUE (key ("Hold").isOn());
}

TEST_F (ArpPageTest, RootFollowsTheScaleAndMenusTickTheValue)
{
    soundOnPad (0);
    page->refresh();
    EXPECT_FALSE (rootButton().isEnabled()) << "chromatic";
    page->rootChosen (5);
    // No refresh follows, so the choice itself has to enable the root button and retitle the scale
    // button.
    page->scaleChosen (4); // Dorian
    EXPECT_TRUE (rootButton().isEnabled());
    EXPECT_EQ (scaleButton().getTitleText(), "Dorian");
    EXPECT_EQ (settings().root, 4) << "the root stays";
    // Comparing tick and id on each item catches a stray second tick as well as a missing one.
    for (juce::PopupMenu::MenuItemIterator it (page->scaleMenu()); it.next();)
        EXPECT_EQ (it.getItem().isTicked, it.getItem().itemID == 4) << it.getItem().text;
}

TEST_F (ArpPageTest, OnTwiceIsOneUndoStepAndOneEvent)
{
    soundOnPad (0);
    // Putting the sound on the pad may leave undo steps of its own. They are used up here, so that
    // an empty history after one undo proves the two clicks were merged.
    while (studio->padsUndo().canUndo())
        studio->padsUndo().undo();
    events.clear();
    key ("Arp on").onClick();
    EXPECT_TRUE (key ("Arp on").isOn());
    key ("Arp on").onClick();
    EXPECT_FALSE (key ("Arp on").isOn());
    EXPECT_EQ (std::count (events.begin(), events.end(), "pads_arp"), 1) << "only the switch to on is reported";
    studio->padsUndo().undo();
    EXPECT_FALSE (studio->padsUndo().canUndo()) << "both clicks are one step";
}

TEST_F (ArpPageTest, PrintWritesTheArpeggioAtItsRate)
{
    soundOnPad (0);
    // Before any note is set and with the arpeggio off, printing must report one error and leave
    // the switch off.
    control ("Print to pattern").onClick();
    EXPECT_EQ (errors.size(), 1);
    EXPECT_FALSE (settings().on);

    struct Case
    {
        int rateKey, hits;
    };
    // Over 16 steps a hit every step gives 16, every second step 8 and every fourth step 4.
    for (const auto& c : { Case { 2, 16 }, Case { 1, 8 }, Case { 0, 4 } })
    {
        studio->edits().setNote (0, 0, 0);
        studio->edits().setNote (0, 4, 7);
        // This click toggles, so it relies on the arpeggio being off at the start of each round.
        // Printing switches it off, which the checks at the end of the round confirm.
        key ("Arp on").onClick();
        padstest::keyOf (rate(), c.rateKey).onClick();
        control ("Print to pattern").onClick();
        int hits = 0;
        for (int s = 0; s < 16; ++s)
            hits += studio->selection().bank().steps[0][(size_t) s] != 0 ? 1 : 0;
        EXPECT_EQ (hits, c.hits) << "rate key " << c.rateKey;
        EXPECT_FALSE (settings().on);
        EXPECT_FALSE (key ("Arp on").isOn());
    }
}
}
