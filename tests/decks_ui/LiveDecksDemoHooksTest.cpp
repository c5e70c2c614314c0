// The live decks screen's demonstration hooks headless: they stay off without an
// opening variable whatever else is set, their second step sets the mixer and plays
// the decks, and their controller rows report presets and learn.
#include "../decks/DecksHarness.h"
#include "audio/Deck.h"
#include "../midi/FakeMidiDevices.h"
#include "decks_ui/LiveDecksScreen.h"

using test::DecksHarness;
using test::ScopedEnv;

namespace
{
/** A screen over the harness with a track loaded on deck A. */
struct HooksFixture
{
    HooksFixture()
    {
        controller = std::make_unique<LiveDecks> (*h.state);
        screen = std::make_unique<LiveDecksScreen> (*h.state, *controller, test::DecksHarness::scanNoPlugins);
        screen->controller().loader().load (h.addTrack ("Night Drive"), 0, false);
    }
    ~HooksFixture() { screen.reset(); }

    const live::MixerState& a() { return screen->controller().mixer().state (0); }

    DecksHarness h { 48000.0, 4, 2, false };
    std::unique_ptr<LiveDecks> controller;
    std::unique_ptr<LiveDecksScreen> screen;
};

/// Pumps the message loop (the screen's timer runs the hooks) until done holds, at most 30 s.
bool pumpUntil (const std::function<bool()>& done)
{
    for (int waited = 0; waited < 30000 && ! done(); waited += 10)
        test::pumpMessages (10);
    return done();
}
}

TEST (LiveDecksDemoHooks, StayOffWithoutAnOpeningVariable)
{
    ScopedEnv play ("OMBREX_DEMO_PLAY", "A"), eq ("OMBREX_DEMO_EQ", "1,1,1,1"), skip ("OMBREX_DEMO_SKIP", "2");
    HooksFixture f;
    ASSERT_TRUE (f.h.waitDecoded (0));
    // Longer than the second step's one-second wait.
    test::pumpMessages (1600);
    EXPECT_FALSE (f.h.deck (0).isPlaying());
    EXPECT_EQ (f.a().eqLow, 0.0);
}

TEST (LiveDecksDemoHooks, SecondStepSetsTheMixerAndEffectsThenPlays)
{
    ScopedEnv open ("OMBREX_DEMO_LOG", "0"), play ("OMBREX_DEMO_PLAY", "xAx"), fader ("OMBREX_DEMO_XFADE", "0.5"),
        fx ("OMBREX_DEMO_FX", "echo,,flanger,crush"), amount ("OMBREX_DEMO_FX_AMOUNT", "0.3"),
        beats ("OMBREX_DEMO_FX_BEATS", "2");
    struct Case
    {
        const char* eq;
        std::array<double, 4> knobs;
    };
    const Case cases[] = {
        { "0.5,-0.25,1,0.1", { 0.5, -0.25, 1.0, 0.1 } },
        { "0.5,-0.25,1", { 0.0, 0.0, 0.0, 0.0 } }, // three items: nothing
        { "3,-7,x,0.2", { 1.0, -1.0, 0.0, 0.2 } }, // held to the knobs' range, no number reads 0
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.eq);
        ScopedEnv eq ("OMBREX_DEMO_EQ", c.eq);
        HooksFixture f;
        ASSERT_TRUE (f.h.waitDecoded (0));
        ASSERT_TRUE (pumpUntil ([&] { return f.h.deck (0).isPlaying(); }));
        EXPECT_EQ (f.a().eqLow, c.knobs[0]);
        EXPECT_EQ (f.a().eqMid, c.knobs[1]);
        EXPECT_EQ (f.a().eqHigh, c.knobs[2]);
        EXPECT_EQ (f.a().filter, c.knobs[3]);
        EXPECT_EQ (f.screen->controller().model().crossfader(), 0.5);
        EXPECT_EQ (f.a().effectOn, (std::array<bool, 3> { true, false, true }));
        EXPECT_EQ (f.a().effectAmount, (std::array<double, 3> { 0.3, 0.3, 0.3 }));
        EXPECT_EQ (f.a().echoBeats, 2.0);
        EXPECT_FALSE (f.h.deck (1).isPlaying());
    }
}

TEST (LiveDecksDemoHooks, ControllerRowsReportPresetsAndLearnTheNextControl)
{
    ScopedEnv preset ("OMBREX_DEMO_MIDI_PRESET", "No Such Controller"),
        learn ("OMBREX_DEMO_MIDI_LEARN", "{ \"sync\": { \"deck\": 1 } }"),
        events ("OMBREX_DEMO_MIDI_EVENTS", "cc:0:20:70,cc:0:20:70");
    HooksFixture f;
    test::FakeMidi midi;
    auto& decks = f.screen->controller();
    decks.controllers().installController (std::make_unique<MidiController> (*f.h.state->settings(), midi.devices(), false));
    const ombrex::midi::Action syncB { ombrex::midi::Action::sync, 1, 0 };

    testing::internal::CaptureStdout();
    ASSERT_TRUE (pumpUntil ([&] { return decks.controllers().midi().currentMapping().bindings.size() == 1; }));
    test::pumpMessages (100);
    const auto out = testing::internal::GetCapturedStdout();
    // The unknown preset changes nothing; the first event is learned for Sync B, the second then presses it.
    const auto line = juce::String::fromUTF8 ("[midi] CC 20 \xc2\xb7 ch 1 = 70 -> ") + syncB.title();
    EXPECT_TRUE (juce::String (out).contains ("[midi] preset No Such Controller: 0 bindings\n")) << out;
    EXPECT_TRUE (juce::String (out).contains (line + "\n" + line + "\n")) << out;
    EXPECT_EQ (decks.controllers().midi().currentMapping().bindings[0].action, syncB);
    EXPECT_FALSE (decks.controllers().midi().isLearning());
}
