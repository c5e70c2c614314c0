// The synth page headless against the real studio: presets into the controls, each box
// to the patch field it writes, the note's name, and "Make sound" putting the rendered
// note on the selected pad under the last preset's name.
#include "sampler_ui/SoundPagesFixture.h"
#include "sampler_ui/ChoiceKeys.h"
#include "sampler_ui/SynthPage.h"
#include "ui_script/UiControls.h"

using samplerui::SynthPage;

namespace
{
// The helpers search the page afresh on each call, by a box's title or a key's text, so renaming a
// control on the page breaks these lookups too.
struct SynthPageTest : padstest::OnePage<SynthPage, 320, 520>
{
    /// The box the UI script's name finds.
    samplerui::ValueBox& box (const juce::String& name) { return uitest::named<samplerui::ValueBox> (*page, name); }
    /// The preset rows, by one of their keys.
    samplerui::Choice& row (const juce::String& key) { return uitest::holding<samplerui::Choice> (*page, key); }
    /// Oscillator n's wave row (1 or 2).
    samplerui::Choice& wave (int n)
    {
        // A wave row has no title of its own to search for, so the rows whose first key reads Sine
        // are gathered in the order the search gives them. The keyCount test comes first because
        // an empty row has no key 0 to ask.
        std::vector<samplerui::Choice*> waves;
        for (auto* choice : uitest::all<samplerui::Choice> (*page))
            if (choice->keyCount() > 0 && padstest::keyOf (*choice, 0).getTitleText() == "Sine")
                waves.push_back (choice);
        // n counts from 1, so wave (2) reads index 1; at() throws when fewer rows were found.
        return *waves.at ((size_t) n - 1);
    }
    ChromeButton& makeButton() { return uitest::named<ChromeButton> (*page, "Make sound"); }
};

TEST_F (SynthPageTest, PresetsFillTheControls)
{
    // Nothing has been clicked yet: the page opens with the first key of the Bass row lit. The two
    // preset rows act as one choice, so the row without the lit preset reports -1.
    EXPECT_EQ (row ("Bass").selected(), 0);
    EXPECT_EQ (row ("Pad").selected(), -1);
    EXPECT_EQ (wave (1).selected(), 2);
    EXPECT_EQ (wave (2).selected(), 3);
    EXPECT_EQ (box ("Note").value(), 36);
    EXPECT_EQ (box ("Note").suffix(), " C2");

    padstest::keyOf (row ("Pad"), 1).onClick(); // Keys
    EXPECT_EQ (row ("Bass").selected(), -1);
    EXPECT_EQ (row ("Pad").selected(), 1);
    EXPECT_EQ (box ("Note").value(), 60);
    EXPECT_EQ (box ("Note").suffix(), " C4");
    EXPECT_DOUBLE_EQ (box ("Length s").value(), 1.5);
    EXPECT_DOUBLE_EQ (box ("Amp D ms").value(), 1200.0);
    EXPECT_DOUBLE_EQ (box ("Osc 2").value(), 50.0);

    // This would leave a decay of 0.01 s in the patch; clicking the key that is already lit must
    // still load the preset's 1200 ms, stored as 1.2.
    box ("Amp D ms").onChange (10.0);
    padstest::keyOf (row ("Pad"), 1).onClick();
    EXPECT_DOUBLE_EQ (page->currentPatch().amp.decay, 1.2) << "the lit preset again discards the edits";
}

TEST_F (SynthPageTest, BoxesWriteThePatch)
{
    struct Case
    {
        const char* box; ///< its title
        double value;
        std::function<double (const ombrex::synth::Patch&)> field;
        double stored;
    };
    // Percent values are stored divided by 100 and milliseconds as seconds, so -50 gives -0.5 and
    // 2500 gives 2.5. Detune, cutoff and length are stored as entered.
    const Case cases[] = {
        { "Osc 2", 80, [] (auto& p) { return p.osc2Level; }, 0.8 },
        { "Detune", -7, [] (auto& p) { return p.detune; }, -7 },
        { "Cutoff Hz", 1200, [] (auto& p) { return p.cutoff; }, 1200 },
        { "Env", -50, [] (auto& p) { return p.envAmount; }, -0.5 },
        { "Amp R ms", 2500, [] (auto& p) { return p.amp.release; }, 2.5 },
        { "Filter S", 40, [] (auto& p) { return p.filterEnv.sustain; }, 0.4 },
        { "Filter A ms", 30, [] (auto& p) { return p.filterEnv.attack; }, 0.03 },
        { "Length s", 2.3, [] (auto& p) { return p.length; }, 2.3 },
    };
    for (const auto& c : cases)
    {
        box (c.box).onChange (c.value);
        EXPECT_NEAR (c.field (page->currentPatch()), c.stored, 1e-12) << box (c.box).getTitle();
    }
    // The octave is note / 12 - 1 and the remainder picks the name: 61 is 5 * 12 + 1, so C# in
    // octave 4.
    for (auto [n, suffix] : { std::pair { 61, " C#4" }, std::pair { 24, " C1" }, std::pair { 96, " C7" } })
    {
        box ("Note").onChange (n);
        EXPECT_EQ (page->currentPatch().note, n);
        EXPECT_EQ (box ("Note").suffix(), suffix);
    }
}

TEST_F (SynthPageTest, MakeSoundPutsTheNoteOnThePad)
{
    studio->selection().select (3);
    padstest::keyOf (row ("Pad"), 3).onClick(); // Noise hit
    box ("Note").onChange (72);
    box ("Length s").onChange (0.5);
    makeButton().onClick();
    studio->finishBackgroundWork();
    // The name still comes from the preset although its note and length were edited.
    EXPECT_EQ (pad (3).name, "Synth Noise hit");
    EXPECT_TRUE (pad (3).sample.isNotEmpty());
    EXPECT_EQ (pad (0).sample, juce::String()) << "only the selected pad";
    EXPECT_GT (energy (hit (3, 9600)), 1.0) << "the made sound plays";

    // Picking a preset loads its own values, so the edits above do not reach the sounds compared
    // here.
    padstest::keyOf (row ("Bass"), 1).onClick(); // Sub bass, a low sine
    makeButton().onClick();
    studio->finishBackgroundWork();
    const auto sub = hit (3, 9600);
    padstest::keyOf (row ("Pad"), 3).onClick();
    makeButton().onClick();
    studio->finishBackgroundWork();
    const auto noise = hit (3, 9600);
    // Dividing by the energy cancels loudness, since a gain of g scales both sums by g * g. A
    // silent block would give 0 / 0, and a comparison with NaN fails the test.
    EXPECT_GT (highEnergy (noise) / energy (noise), 10 * highEnergy (sub) / energy (sub));
}
}
