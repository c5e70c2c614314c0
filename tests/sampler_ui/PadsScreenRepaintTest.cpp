// The pads screen's tick repaints only what looks different from its last paint: a table
// of changes (a pad sounding, a selection, a step, a mute, a mode, the playhead moving a
// step) and the parts each repaints, with nothing repainted anywhere while nothing
// changes, read from every repaint request that reaches the screen.
#include "sampler_ui/PadsTestSupport.h"
#include "sampler_ui/ChoiceKeys.h"
#include "sampler_ui/PadsScreen.h"
#include "sampler_ui/PadsScreenControls.h"
#include "studio/PadPlaying.h"
#include "studio/PadSelection.h"
#include "studio/PadEdits.h"
#include "../ui/TestImages.h"

namespace sm = ombrex::sampler;
using Area = PadsScreen::Area;

namespace
{
struct RepaintFixture : padstest::AppFixture
{
    std::unique_ptr<PadsScreen> screen;
    test::RepaintRecorder* recorder = nullptr;

    void open()
    {
        state->settings()->setValue ("pads.follow", false);
        screen = std::make_unique<PadsScreen> (*state);
        screen->setSize (1440, 900);
        screen->setVisible (true);
        recorder = new test::RepaintRecorder (*screen);
        screen->setCachedComponentImage (recorder); // the screen owns it
    }
    void TearDown() override
    {
        screen.reset();
        AppFixture::TearDown();
    }
    const sm::Bank& bank() { return studio->selection().bank(); }
    void soundOnPad (int pad)
    {
        const auto id = storeSine (0.25);
        studio->edits().editPad (pad, [&] (sm::Pad& p) {
            p.sample = id;
            p.name = "Sine " + juce::String (pad + 1);
        });
        studio->finishBackgroundWork();
    }
    /// Puts a step of the current bank on at a velocity, as the step detail does.
    void setStep (int pad, int step, int velocity)
    {
        if (bank().steps[(size_t) pad][(size_t) step] == 0)
            studio->edits().toggleStep (pad, step);
        studio->edits().setStepVelocity (pad, step, velocity);
    }
    /// A press or release of a pad of the current bank as the pattern or a controller
    /// sends it: no selection, no change message.
    void strike (int pad, bool press)
    {
        sm::Event e;
        e.type = press ? sm::Event::press : sm::Event::release;
        e.pad = studio->selection().currentBank() * sm::padsPerBank + pad;
        e.velocity = press ? 1.0f : 0.0f;
        studio->playing().send (e);
    }

    /// A part of the screen by name: "pad N", "step N", "grid" or "row".
    juce::Rectangle<int> part (const juce::String& name)
    {
        auto& grid = padsui::view<PadsScreen::PadGrid> (*screen, Area::pads);
        auto& row = padsui::view<PadsScreen::StepRow> (*screen, Area::pattern);
        if (name == "grid")
            return screen->getLocalArea (&grid, grid.getLocalBounds());
        if (name == "row")
            return screen->getLocalArea (&row, row.getLocalBounds());
        const int n = name.fromFirstOccurrenceOf (" ", false, false).getIntValue();
        if (name.startsWith ("pad"))
            return screen->getLocalArea (&grid, grid.padBounds (n).getSmallestIntegerContainer());
        const auto cell = samplerui::StepDetailRow::cell (n, bank().length, (float) row.getWidth(), (float) row.getHeight());
        return screen->getLocalArea (&row, cell.getSmallestIntegerContainer());
    }

    /// Runs the tick and checks that it repainted each named part and nothing away from them.
    void expectRepaints (const char* change, const juce::StringArray& parts)
    {
        recorder->areas.clear();
        screen->timerCallback();
        const auto areas = recorder->areas;
        juce::RectangleList<int> allowed;
        for (const auto& name : parts)
        {
            const auto r = part (name);
            EXPECT_TRUE (areas.containsRectangle (r.reduced (2))) << change << ": " << name << " not repainted";
            allowed.add (r.expanded (2));
        }
        for (const auto& r : areas)
            EXPECT_TRUE (allowed.containsRectangle (r)) << change << ": repainted " << r.toString() << " as well";
        if (parts.isEmpty())
        {
            EXPECT_TRUE (areas.isEmpty()) << change;
        }
    }
};
}

using PadsScreenRepaints = RepaintFixture;

TEST_F (PadsScreenRepaints, EachChangeRepaintsOnlyThePartsThatShowIt)
{
    open();
    soundOnPad (0);
    soundOnPad (1);
    setStep (0, 0, 100);
    setStep (0, 4, 100);
    setStep (1, 2, 100);
    studio->selection().select (0);
    screen->refresh();
    screen->timerCallback();

    struct Case
    {
        const char* change;
        std::function<void()> apply;
        juce::StringArray parts;
    };
    const Case cases[] = {
        { "nothing changed", [] {}, {} },
        { "nothing changed while the engine runs", [&] { render (4096); }, {} },
        { "pad 2 sounds", [&] { strike (1, true), render (1024); }, { "pad 1" } },
        { "pad 2 still sounds", [&] { render (1024); }, {} },
        { "pad 2 falls silent", [&] { strike (1, false), render (48000); }, { "pad 1" } },
        { "pad 2 selected", [&] { studio->selection().select (1); }, { "pad 0", "pad 1", "step 0", "step 2", "step 4" } },
        { "a step turned on", [&] { setStep (1, 6, 90); }, { "step 6" } },
        { "a step's velocity changed", [&] { setStep (1, 6, 120); }, {} },
        { "the first step on an empty pad", [&] { setStep (5, 3, 90); }, { "pad 5" } }, // its "SEQ" tag
        { "pad 2 muted", [&] { studio->edits().toggleMute (1); }, { "pad 1" } },
        { "pad 1 renamed", [&] { studio->edits().editPad (0, [] (sm::Pad& p) { p.name = "Kick"; }); }, { "pad 0" } },
        { "pad 1 turned to gate", [&] { studio->edits().editPad (0, [] (sm::Pad& p) { p.mode = 1; }); }, { "pad 0" } },
        { "mute mode", [&] { studio->playing().setMuteMode (true); }, { "grid" } },
        { "mute mode still on", [] {}, {} },
        { "mute mode off", [&] { studio->playing().setMuteMode (false); }, { "grid" } },
        { "a longer pattern", [&] { studio->edits().setLength (32); }, { "row" } },
    };
    for (const auto& c : cases)
    {
        c.apply();
        expectRepaints (c.change, c.parts);
    }
}

TEST_F (PadsScreenRepaints, WhileThePatternPlaysThePlayheadRepaintsItsOldAndNewStep)
{
    open();
    soundOnPad (0);
    screen->timerCallback();
    studio->playing().playPattern();
    auto& row = padsui::view<PadsScreen::StepRow> (*screen, Area::pattern);
    // Until the pattern runs, then once for the play key.
    for (int i = 0; i < 200 && row.look().playhead < 0; ++i)
        render (512);
    ASSERT_GE (row.look().playhead, 0);
    screen->timerCallback();

    for (int moves = 0; moves < 3; ++moves)
    {
        const int from = row.look().playhead;
        render (512);
        if (row.look().playhead == from)
            expectRepaints ("the playhead within its step", {});
        for (int i = 0; i < 200 && row.look().playhead == from; ++i)
            render (512);
        const int to = row.look().playhead;
        ASSERT_NE (to, from);
        expectRepaints ("the playhead moved a step", { "step " + juce::String (from), "step " + juce::String (to) });
    }

    // The automation lane fills in while the pattern plays; stopped, it rests too.
    padstest::keyOf (padsui::row (*screen, Area::pattern, "Chance"), 11).onClick();
    studio->playing().stopPattern();
    render (2048);
    screen->timerCallback();
    screen->timerCallback();
    expectRepaints ("stopped, the automation lane shown", {});
}

TEST_F (PadsScreenRepaints, TheWaveStripAndTheBusMetersRestInSilence)
{
    open();
    soundOnPad (0);
    padsui::in (*screen, Area::pattern, "Wave").onClick();
    ASSERT_TRUE (padsui::view<PadsScreen::WaveStrip> (*screen, Area::pattern).isVisible());
    render (48000 * 3); // two seconds of silence fill the strip's history
    screen->timerCallback();
    render (4096);
    expectRepaints ("silence on the wave strip", {});
    strike (0, true);
    render (4096);
    recorder->areas.clear();
    screen->timerCallback();
    auto& strip = padsui::view<PadsScreen::WaveStrip> (*screen, Area::pattern);
    EXPECT_TRUE (recorder->areas.containsRectangle (screen->getLocalArea (&strip, strip.getLocalBounds()).reduced (2)))
        << "a sound shows on the strip";
    strike (0, false);
    render (48000 * 3);
    screen->timerCallback();
    render (4096);
    expectRepaints ("silence again", {});
    padsui::in (*screen, Area::pattern, "Wave").onClick();

    padstest::keyOf (padsui::row (*screen, Area::pattern, "Modulators"), 1).onClick();
    ASSERT_TRUE (padsui::view<samplerui::BusPage> (*screen, Area::pattern).isVisible());
    const auto meters = uitest::all<samplerui::Meter> (padsui::view<samplerui::BusPage> (*screen, Area::pattern));
    // The meters fall from what played before at their own pace; once down they rest.
    auto fallToRest = [&] {
        for (int tick = 0;
             tick < 400 && std::any_of (meters.begin(), meters.end(), [] (auto* m) { return m->currentLevel() > 1e-7f; }); ++tick)
        {
            render (1024);
            screen->timerCallback();
        }
        screen->timerCallback();
    };
    fallToRest();
    for (int tick = 0; tick < 3; ++tick)
    {
        render (1024);
        expectRepaints ("the buses page in silence", {});
    }
    strike (0, true);
    render (4096);
    recorder->areas.clear();
    screen->timerCallback();
    EXPECT_TRUE (recorder->areas.containsRectangle (screen->getLocalArea (meters[0], meters[0]->getLocalBounds())))
        << "the sounding bus moves its meter";
    strike (0, false);
    fallToRest();
    expectRepaints ("the meters fell to rest", {});
}
