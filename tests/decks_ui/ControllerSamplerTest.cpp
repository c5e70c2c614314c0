// The sampler's controller actions from the live decks screen: the application state's
// studio exists from the start, so a mapped pad button plays its pad while no sampler
// screen was ever opened.
#include "../decks/DecksHarness.h"
#include "../midi/FakeMidiDevices.h"
#include "../decks/StudioTone.h"
#include "decks_ui/LiveDecksScreen.h"
#include "sampler_engine/PadEngine.h"
#include "studio/PadEdits.h"
#include "studio/PadSelection.h"
#include "studio/SampleStore.h"
#include "studio/SamplerStudio.h"

using namespace ombrex::midi;

TEST (ControllerSampler, MappedPadButtonPlaysTheStudiosPadFromTheDecksScreen)
{
    test::DecksHarness h { 48000.0, 4, 2, false };
    test::FakeMidi midi;
    midi.plug ("keys", "Plain Keys MIDI 1"); // no preset knows it: the mapping stays the user's
    LiveDecks decks (*h.state);
    LiveDecksScreen screen (*h.state, decks, test::DecksHarness::scanNoPlugins);
    auto& dispatch = decks.controllers();
    dispatch.installController (std::make_unique<MidiController> (*h.state->settings(), midi.devices(), false));
    const Action padSix { Action::samplerPad, 0, 5 };
    dispatch.midi().addBinding ({ { Control::note, 0, 40 }, padSix });
    ASSERT_EQ (h.state->screen(), Screen::library) << "no sampler screen is shown";

    // A second of a held tone on pad 6 of the studio's current bank (gated: it plays while held).
    auto& studio = h.state->sampler();
    const auto id = studio.samples().saveSample (test::studioTone(), "Tone");
    ASSERT_TRUE (id.isNotEmpty());
    studio.edits().editPad (5, [&] (ombrex::sampler::Pad& p) {
        p.sample = id;
        p.mode = 1;
        p.gain = 1.0;
    });
    const int key = studio.selection().currentBank() * ombrex::sampler::padsPerBank + 5;
    auto playing = [&] {
        for (int voice = 0; voice < ombrex::sampler::PadEngine::voiceCount; ++voice)
            if (studio.padEngine().voicePad (voice) == key)
                return true;
        return false;
    };

    h.run (4096);
    h.clearOutputs();
    h.run (4096);
    EXPECT_FALSE (playing());
    EXPECT_LT (h.rmsOf (0, 0, 4096), 1e-4) << "silent before the press";

    midi.play ("keys", { 0x90, 40, 127 });
    h.run (2048);
    h.clearOutputs();
    h.run (4096);
    EXPECT_TRUE (playing()) << "the press plays pad 6 in the pad engine";
    EXPECT_GT (h.rmsOf (0, 0, 4096), 0.05) << "and it is heard on the master";
    EXPECT_EQ (dispatch.lightState (padSix), std::optional<bool> (true));

    midi.play ("keys", { 0x80, 40, 0 });
    h.run (8192);
    EXPECT_FALSE (playing()) << "the release stops the gated pad";
    EXPECT_EQ (dispatch.lightState (padSix), std::optional<bool> (false));
}
