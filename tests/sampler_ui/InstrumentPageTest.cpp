// The instrument page headless against the real studio: which engine each key puts on
// the pad, what the page shows of it, knob and preset edits reaching what the engine
// plays, undo steps, and the drum kit question.
#include "sampler_ui/SoundPagesFixture.h"
#include "sampler_ui/ChoiceKeys.h"
#include "sampler_ui/InstrumentPage.h"
#include "studio/PadsUndo.h"
#include "ui_script/UiControls.h"

using ombrex::inst::Engine;

namespace
{
// Reaches the page through the controls a user would touch, each looked up in the component tree
// at the moment of the call. Nothing is kept between calls, so a test may refresh the page or
// switch the engine and ask again without holding a control that has been replaced.
struct InstrumentPageTest : padstest::OnePage<samplerui::InstrumentPage, 420, 360>
{
    /// The engine's knobs, in their order.
    std::vector<Knob*> knobs() const { return uitest::all<Knob> (*page); }
    // `at` throws on an index past the last knob, so a wrong index fails the test instead of
    // reading stray memory.
    Knob& knob (size_t i) const { return *knobs().at (i); }
    /// The preset keys: the keys on the page itself, not in the engine and drum rows.
    std::vector<samplerui::Toggle*> presetKeys() const
    {
        std::vector<samplerui::Toggle*> keys;
        // Looks at direct children alone: the keys inside the engine and drum rows are Toggles
        // too, and a deep search would mix them in. The order of the children is the order of the
        // presets, which the tests rely on when they index the result.
        for (auto* child : page->getChildren())
            if (auto* key = dynamic_cast<samplerui::Toggle*> (child))
                keys.push_back (key);
        return keys;
    }
    // A row is identified by one key it holds, so "Bass" and "Kick" must each stay in their own
    // row.
    samplerui::Choice& engines() const { return uitest::holding<samplerui::Choice> (*page, "Bass"); }
    samplerui::Choice& drums() const { return uitest::holding<samplerui::Choice> (*page, "Kick"); }
    ChromeButton& printButton() const { return uitest::named<ChromeButton> (*page, "Print to sample"); }
    juce::Label& label (const juce::String& title) const { return uitest::named<juce::Label> (*page, title); }

    juce::StringArray visibleKnobs() const
    {
        // Knobs an engine has no use for are hidden, not removed, so visibility tells which
        // parameters the page shows.
        juce::StringArray names;
        for (auto* k : knobs())
            if (k->isVisible())
                names.add (k->getLabel());
        return names;
    }
    juce::StringArray presetNames() const
    {
        juce::StringArray names;
        // A lit key gets a star after its title: "Bright*" is on, "Bright" is off. One list
        // comparison then checks names, order and lights together.
        for (auto* k : presetKeys())
            names.add (k->getTitleText() + (k->isOn() ? "*" : ""));
        return names;
    }
};

TEST_F (InstrumentPageTest, AnEmptyPadOffersTheEnginesOnly)
{
    // -1 means no key in the row is lit.
    EXPECT_EQ (engines().selected(), -1);
    EXPECT_EQ (drums().selected(), -1);
    EXPECT_TRUE (visibleKnobs().isEmpty());
    EXPECT_TRUE (presetKeys().empty());
    EXPECT_FALSE (label ("Presets caption").isVisible());
    EXPECT_FALSE (printButton().isVisible());
    EXPECT_TRUE (label ("Instrument hint").getText().startsWith ("Pick an engine"));

    // Knob and preset edits on a pad without an instrument change nothing.
    knob (0).onChange (0.9);
    // The hidden knob still has its callback, so the edit does reach the page. It must be dropped
    // without leaving an empty undo step behind.
    EXPECT_FALSE (pad (0).instrument);
    EXPECT_FALSE (studio->padsUndo().canUndo());
}

TEST_F (InstrumentPageTest, EachKeyPutsItsEngineOnThePadAndLightsOnlyItself)
{
    struct Case
    {
        // Says which row holds the key; `key` counts from 0 within that row, and `bus` is the
        // 0-based bus the pad should end up on.
        bool drumRow;
        int key;
        Engine engine;
        juce::StringArray knobs;
        int bus;
    };
    const Case cases[] = {
        { false, 0, Engine::bass, { "Wave", "Cutoff", "Reso", "Env", "Decay", "Drive", "Glide" }, 1 },
        { false, 2, Engine::fm, { "Ratio", "Index", "Index decay", "Feedback", "Attack", "Release" }, 2 },
        { false, 5, Engine::perc, { "Tone", "Noise", "Decay", "Pitch drop" }, 0 },
        { false, 6, Engine::bell, { "Pitch", "Decay", "Brightness" }, 2 },
        { true, 0, Engine::kick, { "Pitch", "Punch", "Decay", "Click", "Drive" }, 0 },
        { true, 3, Engine::hats, { "Decay", "Tone", "Open" }, 0 },
        { true, 5, Engine::tom, { "Pitch", "Decay", "Sweep" }, 0 },
    };
    for (const auto& c : cases)
    {
        // Spreads the cases over the first 16 pads, since the bus expectation below is for a pad
        // that was empty before the click. The remainder keeps the index in 0 to 15: an engine
        // numbered 18 would go to pad 2.
        const int p = (int) c.engine % 16;
        studio->selection().select (p);
        auto& row = c.drumRow ? drums() : engines();
        padstest::keyOf (row, c.key).onClick();
        SCOPED_TRACE (ombrex::inst::engineName (c.engine));
        EXPECT_TRUE (pad (p).instrument);
        EXPECT_EQ (pad (p).engine, c.engine);
        EXPECT_EQ (pad (p).bus, c.bus) << "an empty pad goes to the engine's bus";
        // A pad has one engine, so a key lit in one row means the other row must show none, even
        // if the pad selected before had lit it.
        EXPECT_EQ ((c.drumRow ? drums() : engines()).selected(), c.key);
        EXPECT_EQ ((c.drumRow ? engines() : drums()).selected(), -1);
        EXPECT_EQ (visibleKnobs(), c.knobs);
        EXPECT_TRUE (printButton().isVisible());
        EXPECT_TRUE (label ("Instrument hint").getText().startsWith ("Plays from C3"));
    }
}

TEST_F (InstrumentPageTest, PresetsLightWhileEveryKnobMatches)
{
    // Key 6 is the bell engine, as in the table of the test above.
    padstest::keyOf (engines(), 6).onClick();
    EXPECT_EQ (visibleKnobs(), (juce::StringArray { "Pitch", "Decay", "Brightness" }));
    // The parameter is a float widened to double, about 0.60000002, so the expected value has to
    // take the same route; a plain 0.6 would differ by more than this comparison allows.
    EXPECT_DOUBLE_EQ (knob (1).getValue(), (double) 0.6f);
    // No star yet: the engine's default values equal neither preset.
    EXPECT_EQ (presetNames(), (juce::StringArray { "Bright", "Soft" }));

    presetKeys()[0]->onClick();
    EXPECT_EQ (pad (0).params[0], 0.6f);
    EXPECT_EQ (pad (0).params[2], 0.8f);
    EXPECT_EQ (presetNames(), (juce::StringArray { "Bright*", "Soft" }));
    EXPECT_EQ (knob (2).getTooltip(), "Brightness 80% (double-click: default)");

    auto* keyBefore = presetKeys()[0];
    // Moves one of the three knobs off the preset's 0.8, which is enough to put its key out once
    // the page is refreshed.
    knob (2).onChange (0.5);
    page->refresh();
    EXPECT_EQ (presetNames(), (juce::StringArray { "Bright", "Soft" }));
    // Passing 0.8f rather than 0.8 keeps the exact float through the double argument, so the match
    // with the preset doesn't hang on rounding.
    knob (2).onChange (0.8f);
    page->refresh();
    EXPECT_EQ (presetNames(), (juce::StringArray { "Bright*", "Soft" }));
    EXPECT_EQ (presetKeys()[0], keyBefore) << "the keys are rebuilt only when the engine changes";

    knob (1).onChange (7.0);
    EXPECT_EQ (pad (0).params[1], 1.0f) << "clamped";
    // Sent as a mouse event, not through onChange, because the reset belongs to the double-click
    // itself.
    knob (1).mouseDoubleClick (padstest::mouse (knob (1), 5, 5));
    EXPECT_EQ (pad (0).params[1], 0.6f) << "double-click: the parameter's default";
}

TEST_F (InstrumentPageTest, KnobDragsAreOneUndoStepEachAndPresetsTheirOwn)
{
    padstest::keyOf (engines(), 0).onClick();
    // A copy, taken after the engine key has set its values; a reference would follow the edits
    // below and compare equal to anything.
    const auto defaults = pad (0).params;
    // Five changes make two steps: three on knob 1, then two on knob 2. The first undo takes back
    // 0.1 and 0.2 together and leaves knob 1 at 0.7, the second takes back 0.5, 0.6 and 0.7.
    for (double v : { 0.5, 0.6, 0.7 })
        knob (1).onChange (v);
    for (double v : { 0.1, 0.2 })
        knob (2).onChange (v);
    studio->padsUndo().undo();
    EXPECT_EQ (pad (0).params[2], defaults[2]);
    EXPECT_EQ (pad (0).params[1], 0.7f) << "the other knob's drag is a step of its own";
    studio->padsUndo().undo();
    EXPECT_EQ (pad (0).params, defaults) << "one drag, one step";

    // The undo changed the pad underneath the page, so the page is brought up to date before its
    // keys are used again.
    page->refresh();
    // Two presses in a row must not merge as knob changes do: undoing the second has to land on
    // preset 1, not on the defaults.
    presetKeys()[1]->onClick();
    presetKeys()[2]->onClick();
    studio->padsUndo().undo();
    EXPECT_EQ (pad (0).params, ombrex::inst::presets (Engine::bass)[1].patch.knobs);
}

TEST_F (InstrumentPageTest, AKnobChangesWhatTheEngineRenders)
{
    padstest::keyOf (engines(), 0).onClick(); // Bass
    studio->finishBackgroundWork();
    knob (1).onChange (1.0); // Cutoff wide open
    const auto open = hit (0);
    knob (1).onChange (0.0); // Cutoff closed
    const auto closed = hit (0);
    // Both hits must be audible before their ratios mean anything; the floor for the closed filter
    // is lower because it lets less through.
    ASSERT_GT (energy (open), 1e-3);
    ASSERT_GT (energy (closed), 1e-6);
    // Compares the high band's share of each hit, not its raw energy, so a hit that merely got
    // quieter would not pass. If the open sound has 40% up there, the closed one must stay under
    // 20%.
    EXPECT_LT (highEnergy (closed) / energy (closed), 0.5 * highEnergy (open) / energy (open))
        << "closing the cutoff takes the high band away";
}

TEST_F (InstrumentPageTest, KitQuestionCountsTheSoundsItReplaces)
{
    struct Case
    {
        int sounds, bank, pads;
        const char* text;
    };
    // The bank is 0-based, so 2 reads as bank C, and the last pad named equals the kit's pad
    // count. One sound takes "pad", two take "pads".
    for (const auto& c : { Case { 1, 0, 12,
                                  "1 pad of bank A have a sound now. The kit replaces pads 1 to 12 (the pattern "
                                  "stays; Undo brings them back)." },
                           Case { 2, 2, 13,
                                  "2 pads of bank C have a sound now. The kit replaces pads 1 to 13 (the pattern "
                                  "stays; Undo brings them back)." } })
        EXPECT_EQ (samplerui::InstrumentPage::kitQuestion (c.sounds, c.bank, c.pads), c.text);
}
}
