// The sampler's small widgets and number texts, headless: the formats and their rounding,
// the number box's drag, wheel and typing, the key rows, hold keys and linked rows, and
// the learnable knob's two paths.
#include "sampler_ui/PadsTestSupport.h"
#include "sampler_ui/ChoiceKeys.h"
#include "sampler_ui/SamplerWidgets.h"
#include "studio/AutomationRecording.h"
#include "studio/KitEdits.h"
#include "studio/PadPlaying.h"

using padstest::mouse;

TEST (SamplerNumberTexts, FormatsAndRounding)
{
    struct Case
    {
        juce::String text, expected;
    };
    const Case cases[] = {
        { samplerui::dB (3), "+3.0 dB" },
        { samplerui::dB (0), "0.0 dB" },
        { samplerui::dB (-2.5), "-2.5 dB" },
        { samplerui::dB (-0.04), "-0.0 dB" },
        { samplerui::dB (0.04), "+0.0 dB" },
        { samplerui::percent (0.5), "50%" },
        { samplerui::percent (0.125), "12%" }, // 12.5 goes to the even neighbour
        { samplerui::percent (0.135), "14%" },
        { samplerui::percent (-0.001), "0%" },
        { samplerui::seconds (0.25), "250 ms" },
        { samplerui::seconds (0.9996), "1000 ms" },
        { samplerui::seconds (1), "1.00 s" },
        { samplerui::seconds (1.5), "1.50 s" },
        { samplerui::hzText (440), "440 Hz" },
        { samplerui::hzText (999.6), "1000 Hz" },
        { samplerui::hzText (2500), "2.5 kHz" },
        { samplerui::hzText (9999), "10.0 kHz" },
        { samplerui::hzText (10000), "10 kHz" },
        { samplerui::hzText (12000), "12 kHz" },
        { samplerui::hzText (12500), "12.5 kHz" },
        { samplerui::numberText (0.125, 2), "0.12" },
        { samplerui::numberText (-0.04, 1), "-0.0" },
        { samplerui::numberText (120, 0), "120" },
        { samplerui::numberText (0.25, 0), "0.25" },
        { samplerui::numberText (1500000, 0), "1.5e+06" },
        { samplerui::numberText (0.00001, 0), "1e-05" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.text, c.expected);
}

TEST (SamplerValueBox, DragWheelAndSetValue)
{
    samplerui::ValueBox box ("BPM", 0, 100, 1, 0);
    box.setSize (80, 40);
    int calls = 0;
    double last = -1;
    box.onChange = [&] (double v) {
        ++calls;
        last = v;
    };

    // Ten pixels up at one step per four pixels: 2.5 rounds away from zero.
    box.mouseDown (mouse (box, 40, 20));
    box.mouseDrag (mouse (box, { 40, 10 }, { 40, 20 }));
    EXPECT_EQ (box.value(), 3);
    EXPECT_EQ (calls, 1);
    // Moving back computes from the start value again.
    box.mouseDrag (mouse (box, { 40, 20 }, { 40, 20 }));
    EXPECT_EQ (box.value(), 0);
    EXPECT_EQ (calls, 2);

    // With Shift the same drag is a quarter step, which rounds to nothing: no callback.
    box.mouseDown (mouse (box, 40, 20));
    box.mouseDrag (mouse (box, { 40, 10 }, { 40, 20 }, juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (box.value(), 0);
    EXPECT_EQ (calls, 2);

    // A drag far down clamps at the minimum; far up at the maximum.
    box.mouseDown (mouse (box, 40, 20));
    box.mouseDrag (mouse (box, { 40, -2000 }, { 40, 20 }));
    EXPECT_EQ (last, 100);

    // One wheel event is one step, whatever its size; a delta that is not positive lowers.
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 5.0f;
    box.setValue (50);
    box.mouseWheelMove (mouse (box, 40, 20), wheel);
    EXPECT_EQ (box.value(), 51);
    wheel.deltaY = 0;
    box.mouseWheelMove (mouse (box, 40, 20), wheel);
    EXPECT_EQ (box.value(), 50);

    // setValue rounds to the step and clamps without calling back.
    calls = 0;
    box.setValue (33.5);
    EXPECT_EQ (box.value(), 34);
    box.setValue (-7);
    EXPECT_EQ (box.value(), 0);
    box.setValue (1000);
    EXPECT_EQ (box.value(), 100);
    EXPECT_EQ (calls, 0);

    samplerui::ValueBox fine ("BPM", 40, 250, 0.1, 1);
    fine.setValue (120.04);
    EXPECT_NEAR (fine.value(), 120.0, 1e-9);
    fine.setValue (120.05);
    EXPECT_NEAR (fine.value(), 120.1, 1e-9);
}

TEST (SamplerValueBox, TypedTexts)
{
    struct Case
    {
        const char* typed;
        std::optional<double> read;
        double applied; ///< on a box of -10..20 with step 1 holding 7
    };
    const Case cases[] = {
        { "12", 12.0, 12 }, { "12 dB", 12.0, 12 },      { "  -3.5", -3.5, -4 }, // halves away from zero
        { "x5", 0.0, 0 },   { "abc", std::nullopt, 7 }, { "", std::nullopt, 7 }, { "1e1", 10.0, 10 },
        { "2e", 2.0, 2 },   { "500", 500.0, 20 },       { ".5", 0.5, 1 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (samplerui::ValueBox::typedValue (c.typed), c.read) << c.typed;
        samplerui::ValueBox box ("Level", -10, 20, 1, 0);
        box.setSize (80, 40);
        box.setValue (7);
        int calls = 0;
        box.onChange = [&] (double) { ++calls; };
        box.mouseDoubleClick (mouse (box, 40, 20));
        auto* editor = box.editorForTests();
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getText(), "7");
        editor->setText (c.typed, false);
        editor->onReturnKey();
        // The focus loss of the closing editor comes after Return: it applies nothing more.
        editor->onFocusLost();
        EXPECT_EQ (box.value(), c.applied) << c.typed;
        EXPECT_EQ (calls, c.applied == 7 ? 0 : 1) << c.typed;
        EXPECT_EQ (box.editorForTests(), nullptr);
        test::pumpMessages (5);
    }

    // Escape cancels whatever was typed.
    samplerui::ValueBox box ("Level", -10, 20, 1, 0);
    box.setSize (80, 40);
    box.mouseDoubleClick (mouse (box, 40, 20));
    box.editorForTests()->setText ("15", false);
    box.editorForTests()->onEscapeKey();
    EXPECT_EQ (box.value(), 0);
    test::pumpMessages (5);
}

TEST (SamplerChoice, SelectionClicksLayoutAndLinkedRows)
{
    samplerui::Choice row ({ "A", "B", "C" }, Theme::actionRed);
    EXPECT_EQ (row.selected(), 0);
    EXPECT_TRUE (padstest::keyOf (row, 0).isOn());
    row.setSelected (-1);
    for (auto* k : uitest::all<samplerui::Toggle> (row))
        EXPECT_FALSE (k->isOn());
    std::vector<int> picked;
    row.onChange = [&] (int i) { picked.push_back (i); };
    padstest::keyOf (row, 2).onClick();
    padstest::keyOf (row, 2).onClick();
    EXPECT_EQ (picked, (std::vector<int> { 2, 2 })) << "a click on the selected key calls again";
    EXPECT_TRUE (padstest::keyOf (row, 2).isOn());
    EXPECT_FALSE (padstest::keyOf (row, 1).isOn());

    row.setSize (100, 20);
    EXPECT_EQ (padstest::keyOf (row, 0).getWidth(), 33);
    EXPECT_EQ (padstest::keyOf (row, 1).getWidth(), 33);
    EXPECT_EQ (padstest::keyOf (row, 2).getWidth(), 34);
    EXPECT_EQ (padstest::keyOf (row, 2).getX(), 66);

    samplerui::Choice first ({ "1", "2", "3", "4" }, Theme::fx), second ({ "5", "6", "7" }, Theme::fx);
    std::vector<int> list;
    samplerui::link (first, second, [&] (int i) { list.push_back (i); });
    padstest::keyOf (second, 1).onClick();
    EXPECT_EQ (first.selected(), -1);
    EXPECT_FALSE (padstest::keyOf (first, 0).isOn());
    EXPECT_TRUE (padstest::keyOf (second, 1).isOn());
    padstest::keyOf (first, 3).onClick();
    EXPECT_EQ (second.selected(), -1);
    padstest::keyOf (second, 2).onClick();
    padstest::keyOf (first, 0).onClick();
    EXPECT_EQ (list, (std::vector<int> { 5, 3, 6, 0 }));
}

TEST (SamplerHoldKey, ReportsEachTransitionOnce)
{
    samplerui::HoldKey key ("Fill", Theme::deckB);
    std::vector<bool> seen;
    key.onChange = [&] (bool held) { seen.push_back (held); };
    key.setState (juce::Button::buttonOver);
    key.setState (juce::Button::buttonDown);
    key.setState (juce::Button::buttonDown);
    key.setState (juce::Button::buttonOver);
    key.setState (juce::Button::buttonNormal);
    EXPECT_EQ (seen, (std::vector<bool> { true, false }));
    EXPECT_FALSE (key.held());
}

using SamplerLearnable = padstest::AppFixture;

TEST_F (SamplerLearnable, LearnTakesTheTargetAndLeavesTheSoundAlone)
{
    Knob knob ("Level", { 0.0, 1.0 });
    int applied = 0;
    const ombrex::sampler::ModTarget aim { ombrex::sampler::ModTargetKind::padLevel, 3 };
    samplerui::learnable (
        knob, { studio->kitEdits(), studio->automation(), studio->padEngine() }, [&] { return aim; },
        [&] (double) { ++applied; });

    studio->kitEdits().setLearningModulator (1);
    knob.onChange (0.3);
    EXPECT_EQ (applied, 0) << "the teaching turn changes nothing";
    EXPECT_EQ (studio->kit().mods[1].target, aim);
    EXPECT_EQ (studio->kitEdits().learningModulator(), -1);
    EXPECT_TRUE (events.contains ("pads_mod"));

    // Learn is over: turns apply again, and with the pattern stopped nothing is recorded.
    studio->automation().arm (true);
    knob.onChange (0.4);
    EXPECT_EQ (applied, 1);
    EXPECT_FALSE (studio->automation().touch().touched);

    // While the pattern plays with automation armed, the turn is the touched control.
    studio->playing().playPattern();
    knob.onChange (0.5);
    EXPECT_EQ (applied, 2);
    EXPECT_TRUE (studio->automation().touch().touched);
    EXPECT_EQ (studio->automation().touch().target, aim);
    studio->playing().stopPattern();
}
