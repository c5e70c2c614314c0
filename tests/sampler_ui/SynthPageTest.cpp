// The synth page headless against the real studio: presets into the controls, each box
// to the patch field it writes, the note's name, and "Make sound" putting the rendered
// note on the selected pad under the last preset's name.
#include "sampler_ui/SoundPagesFixture.h"
#include "sampler_ui/SynthPage.h"

using samplerui::SynthPage;

namespace
{
struct SynthPageTest : padstest::OnePage<SynthPage, 320, 520>
{
};

TEST_F (SynthPageTest, PresetsFillTheControls)
{
    EXPECT_EQ (page->rowA.selected, 0);
    EXPECT_EQ (page->rowB.selected, -1);
    EXPECT_EQ (page->wave1.selected, 2);
    EXPECT_EQ (page->wave2.selected, 3);
    EXPECT_EQ (page->note.value, 36);
    EXPECT_EQ (page->note.suffix, " C2");

    page->rowB.keys[1]->onClick(); // Keys
    EXPECT_EQ (page->rowA.selected, -1);
    EXPECT_EQ (page->rowB.selected, 1);
    EXPECT_EQ (page->note.value, 60);
    EXPECT_EQ (page->note.suffix, " C4");
    EXPECT_DOUBLE_EQ (page->length.value, 1.5);
    EXPECT_DOUBLE_EQ (page->ampD.value, 1200.0);
    EXPECT_DOUBLE_EQ (page->osc2Level.value, 50.0);

    page->ampD.onChange (10.0);
    page->rowB.keys[1]->onClick();
    EXPECT_DOUBLE_EQ (page->patch.amp.decay, 1.2) << "the lit preset again discards the edits";
}

TEST_F (SynthPageTest, BoxesWriteThePatch)
{
    struct Case
    {
        samplerui::ValueBox SynthPage::*box;
        double value;
        std::function<double (const ombrex::synth::Patch&)> field;
        double stored;
    };
    const Case cases[] = {
        { &SynthPage::osc2Level, 80, [] (auto& p) { return p.osc2Level; }, 0.8 },
        { &SynthPage::detune, -7, [] (auto& p) { return p.detune; }, -7 },
        { &SynthPage::cutoff, 1200, [] (auto& p) { return p.cutoff; }, 1200 },
        { &SynthPage::env, -50, [] (auto& p) { return p.envAmount; }, -0.5 },
        { &SynthPage::ampR, 2500, [] (auto& p) { return p.amp.release; }, 2.5 },
        { &SynthPage::filterS, 40, [] (auto& p) { return p.filterEnv.sustain; }, 0.4 },
        { &SynthPage::filterA, 30, [] (auto& p) { return p.filterEnv.attack; }, 0.03 },
        { &SynthPage::length, 2.3, [] (auto& p) { return p.length; }, 2.3 },
    };
    for (const auto& c : cases)
    {
        ((*page).*(c.box)).onChange (c.value);
        EXPECT_NEAR (c.field (page->patch), c.stored, 1e-12) << ((*page).*(c.box)).label;
    }
    for (auto [n, suffix] : { std::pair { 61, " C#4" }, std::pair { 24, " C1" }, std::pair { 96, " C7" } })
    {
        page->note.onChange (n);
        EXPECT_EQ (page->patch.note, n);
        EXPECT_EQ (page->note.suffix, suffix);
    }
}

TEST_F (SynthPageTest, MakeSoundPutsTheNoteOnThePad)
{
    studio->selection().select (3);
    page->rowB.keys[3]->onClick(); // Noise hit
    page->note.onChange (72);
    page->length.onChange (0.5);
    page->makeButton.onClick();
    studio->finishBackgroundWork();
    EXPECT_EQ (pad (3).name, "Synth Noise hit");
    EXPECT_TRUE (pad (3).sample.isNotEmpty());
    EXPECT_EQ (pad (0).sample, juce::String()) << "only the selected pad";
    EXPECT_GT (energy (hit (3, 9600)), 1.0) << "the made sound plays";

    page->rowA.keys[1]->onClick(); // Sub bass, a low sine
    page->makeButton.onClick();
    studio->finishBackgroundWork();
    const auto sub = hit (3, 9600);
    page->rowB.keys[3]->onClick();
    page->makeButton.onClick();
    studio->finishBackgroundWork();
    const auto noise = hit (3, 9600);
    EXPECT_GT (highEnergy (noise) / energy (noise), 10 * highEnergy (sub) / energy (sub));
}
}
