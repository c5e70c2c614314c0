// Scripted controller events on the live decks screen headless: the events take the
// road of a hardware event into the decks, each prints its line, a wait continues the
// script later, and the mapping export waits for the script's end.
#include "../decks/DecksHarness.h"
#include "audio/Deck.h"
#include "../midi/FakeMidiDevices.h"
#include "decks_ui/LiveDecksScreen.h"

using test::DecksHarness;
using namespace ombrex::midi;

namespace
{
/// The texts as a list (a braced list of mixed text types is ambiguous for StringArray).
juce::StringArray listOf (std::initializer_list<juce::String> items)
{
    juce::StringArray list;
    for (const auto& i : items)
        list.add (i);
    return list;
}

/** The screen over the harness, with a controller layer on fake ports and the export
    variable pointing into the data folder while it lives. */
struct ScriptFixture
{
    ScriptFixture()
    {
        controller = std::make_unique<LiveDecks> (*h.state);
        screen = std::make_unique<LiveDecksScreen> (*h.state, *controller, test::DecksHarness::scanNoPlugins);
        controller->controllers().installController (
            std::make_unique<MidiController> (*h.state->settings(), midi.devices(), false));
        auto& controls = screen->controller().controllers().midi();
        controls.addBinding ({ { Control::note, 0, 36 }, playA });
        controls.addBinding ({ { Control::cc, 0, 7 }, fader });
    }
    ~ScriptFixture() { screen.reset(); }

    const Action playA { Action::play, 0, 0 }, fader { Action::crossfader, 0, 0 };
    DecksHarness h { 48000.0, 4, 2, false };
    std::unique_ptr<LiveDecks> controller;
    test::FakeMidi midi;
    std::unique_ptr<LiveDecksScreen> screen;
    juce::File exportFile = h.data.file ("exported mapping.json");
    test::ScopedEnv exportTo { "OMBREX_DEMO_MIDI_EXPORT", exportFile.getFullPathName() };
};

juce::StringArray lines (const juce::String& text)
{
    juce::StringArray l;
    l.addLines (text.trimEnd());
    return l;
}
}

TEST (ScriptedControllerEvents, EventsMoveTheDecksAndTheExportWaitsForTheScriptsEnd)
{
    ScriptFixture f;
    auto& decks = f.screen->controller();
    const auto id = f.h.addTrack ("Night Drive");
    decks.loader().load (id, 0, false);
    ASSERT_TRUE (f.h.waitDecoded (0));

    testing::internal::CaptureStdout();
    f.screen->injectMidi ({ "cc:0:7:127", "note:0:36:127", "", "note:0:36", "wait:300", "note:0:36:0", "cc:1:7:3" }, 0);
    // Everything before the wait has happened; the export waits for the rest.
    EXPECT_NEAR (decks.model().crossfader(), 1.0, 1e-9);
    EXPECT_TRUE (f.h.deck (0).isPlaying());
    EXPECT_FALSE (f.exportFile.exists());

    for (int waited = 0; waited < 30000 && ! f.exportFile.existsAsFile(); waited += 10)
        test::pumpMessages (10);
    ASSERT_TRUE (f.exportFile.existsAsFile());
    const auto out = testing::internal::GetCapturedStdout();
    const auto note = juce::String::fromUTF8 ("[midi] Note 36 \xc2\xb7 ch 1 ");
    EXPECT_EQ (lines (out),
               listOf ({ juce::String::fromUTF8 ("[midi] CC 7 \xc2\xb7 ch 1 = 127 -> ") + f.fader.title(),
                         note + "on -> " + f.playA.title(), note + "off -> " + f.playA.title(),
                         juce::String::fromUTF8 ("[midi] CC 7 \xc2\xb7 ch 2 = 3 -> unmapped"),
                         "[midi] export " + f.exportFile.getFullPathName() + ": 1" }));
    // The release of the play button leaves the deck playing.
    EXPECT_TRUE (f.h.deck (0).isPlaying());
    const auto written = Mapping::fromJSON (f.exportFile.loadFileAsString());
    ASSERT_TRUE (written.has_value());
    EXPECT_EQ (written->bindings.size(), 2u);
}

TEST (ScriptedControllerEvents, AScreenGoneBeforeAWaitEndsDropsTheRestAndTheExport)
{
    ScriptFixture f;
    testing::internal::CaptureStdout();
    f.screen->injectMidi ({ "note:0:40:1", "wait:100", "note:0:36:127" }, 0);
    f.screen.reset();
    test::pumpMessages (600);
    const auto out = testing::internal::GetCapturedStdout();
    EXPECT_EQ (lines (out), listOf ({ juce::String::fromUTF8 ("[midi] Note 40 \xc2\xb7 ch 1 on -> unmapped") }));
    EXPECT_FALSE (f.exportFile.exists());
}

TEST (ScriptedControllerEvents, AFailedExportSaysSoAndKeepsWhatWasThere)
{
    ScriptFixture f;
    // A folder where the file should go cannot be replaced by it.
    ASSERT_TRUE (f.exportFile.createDirectory());
    testing::internal::CaptureStdout();
    f.screen->injectMidi ({}, 0);
    const auto out = testing::internal::GetCapturedStdout();
    EXPECT_EQ (lines (out), listOf ({ "[midi] export " + f.exportFile.getFullPathName() + ": 0" }));
    EXPECT_TRUE (f.exportFile.isDirectory());
}
