// Which of the window's timers run in which state: none at rest on any screen, and while
// something moves just the ones that follow it, until it stops.
#include "app/RootComponent.h"
#include "audio/Deck.h"
#include "audio/DeckEngine.h"
#include "audio/PreviewPlayer.h"
#include "decks/ControllerDispatch.h"
#include "decks/LiveDecks.h"
#include "decks/Loader.h"
#include "decks/Transport.h"
#include "decks_ui/LiveDecksScreen.h"
#include "library_ui/LibraryScreen.h"
#include "midi/MidiController.h"
#include "mix_ui/MixEditorScreen.h"
#include "sampler_ui/GrooveScreen.h"
#include "sampler_ui/PadsScreen.h"
#include "studio/GroovePlayer.h"
#include "studio/PadPlaying.h"
#include "studio/SamplerStudio.h"
#include "TestAudioFiles.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <set>

namespace
{
// Looks only at the root's direct children and returns the first with this component ID. A missing
// ID throws here, and a child of another type throws std::bad_cast from the reference cast, so a
// wrong ID or type fails the test with a message instead of going on with a null pointer.
template <typename Screen>
Screen& screenOf (RootComponent& root, const juce::String& id)
{
    for (auto* c : root.getChildren())
        if (c->getComponentID() == id)
            return dynamic_cast<Screen&> (*c);
    throw std::runtime_error ("no screen " + id.toStdString());
}

/** The timers of the window's screens and controllers, by name. */
class Timers
{
public:
    // Looks up the five screens once and keeps references to them, and to the controllers they
    // reach, inside the lambdas. All five must therefore already be children of the root, shown or
    // not, and the root must outlive this object.
    explicit Timers (RootComponent& root)
    {
        auto& decksScreen = screenOf<LiveDecksScreen> (root, "live_decks");
        auto& decks = decksScreen.controller();
        auto& library = screenOf<LibraryScreen> (root, "library");
        auto& mix = screenOf<MixEditorScreen> (root, "mix_editor");
        auto& pads = screenOf<PadsScreen> (root, "pads");
        auto& groove = screenOf<GrooveScreen> (root, "groove");
        auto& studio = root.appState().sampler();
        table = {
            { "live decks", [&decks] { return decks.isTicking(); } },
            { "decks screen", [&decksScreen] { return decksScreen.isTicking(); } },
            { "performance layer", [&decksScreen] { return decksScreen.performance().isTicking(); } },
            { "MIDI lights", [&decks] { return decks.controllers().midi().isTicking(); } },
            { "library screen", [&library] { return library.isTicking(); } },
            { "mix editor", [&mix] { return mix.isTicking(); } },
            { "pads screen", [&pads] { return pads.isTicking(); } },
            { "groove screen", [&groove] { return groove.isTicking(); } },
            { "sampler studio", [&studio] { return studio.isTicking(); } },
        };
    }

    // A snapshot: it asks each predicate once and pumps no messages, so two calls can differ only
    // if messages were handled in between.
    std::set<juce::String> running() const
    {
        std::set<juce::String> on;
        for (const auto& [name, runs] : table)
            if (runs())
                on.insert (name);
        return on;
    }

    /// Pumps the message loop (bounded) until exactly these run.
    bool settleTo (const std::set<juce::String>& expected) const
    {
        // The sets must be equal, so one timer too many fails just as one too few does. An empty
        // set waits for complete rest. False means that 30 seconds passed without a match.
        return test::waitUntil ([&] { return running() == expected; }, 30000);
    }

    static juce::String text (const std::set<juce::String>& names)
    {
        juce::StringArray a;
        for (const auto& n : names)
            a.add (n);
        return "{" + a.joinIntoString (", ") + "}";
    }

private:
    // The names are what the cases below list as expected, so a rename has to be made in both
    // places: a name that isn't in this table can never match, and settleTo would wait out its
    // whole time.
    std::vector<std::pair<juce::String, std::function<bool()>>> table;
};

// These two arrays run in the same order, which is also that of the shortcuts Ctrl+1 to Ctrl+5;
// Case::screen is an index into it. The names are for failure messages, the IDs for finding the
// component.
const char* const screenNames[] = { "library", "mix editor", "live decks", "pads", "groove" };
const char* const screenIds[] = { "library", "mix_editor", "live_decks", "pads", "groove" };

/// Switches screens by the shortcut and waits (bounded) until the screen is shown.
bool show (RootComponent& root, int screen)
{
    // Screen 3, the pads, gives '1' + 3 = '4', so Ctrl+4. The index must stay within 0 to 4, as it
    // is also used on screenIds.
    root.keyPressed (juce::KeyPress ('1' + screen, juce::ModifierKeys::ctrlModifier, 0));
    return test::waitUntil ([&] { return screenOf<juce::Component> (root, screenIds[screen]).isVisible(); }, 30000);
}
}

class IdleTimersTest : public ::testing::Test
{
protected:
    // Declared before the root so that the temporary folder is made first and removed last, after
    // the whole window is gone.
    test::TempDataFolder data;
    RootComponent root;

    void SetUp() override { root.setVisible (true); } // as the main window shows it
};

// The table covers all the screens at once, so each step also checks the ones already left: at the
// pads, the library's and the decks' timers must be at rest too.
TEST_F (IdleTimersTest, NoTimerRunsAtRestOnAnyScreen)
{
    const Timers timers (root);
    for (int s = 0; s < 5; ++s)
    {
        ASSERT_TRUE (show (root, s));
        EXPECT_TRUE (timers.settleTo ({})) << screenNames[s] << ": " << Timers::text (timers.running());
    }
}

// The cases share one window and run in order, each from rest back to rest. The first one pauses
// its deck without unloading it, so the later cases also show that a loaded, paused deck keeps no
// timer going.
TEST_F (IdleTimersTest, WhatMovesRunsJustItsTimersUntilItStops)
{
    const Timers timers (root);
    auto& state = root.appState();
    auto& decks = screenOf<LiveDecksScreen> (root, "live_decks").controller();
    auto& studio = state.sampler();
    auto& mixEditor = screenOf<MixEditorScreen> (root, "mix_editor");

    // Eight seconds of stereo at 48 kHz: a click of 48 samples (1 ms) every 24000 samples, so two
    // a second, which is the 120 BPM entered in the track below. The first click is at sample 0,
    // hence a first beat of 0.0.
    const auto file = test::writeWav (data.file ("clicks.wav"), 48000.0, 2, 48000 * 8,
                                      [] (int, int i) { return i % 24000 < 48 ? 0.8f : 0.05f; });
    ombrex::Track track;
    track.id = juce::Uuid().toDashedString().toUpperCase();
    track.title = "Clicks";
    track.path = file.getFullPathName();
    track.duration = 8.0;
    track.bpm = 120.0;
    track.firstBeat = 0.0;
    track.analysis = ombrex::AnalysisState::done;
    state.library().addTrack (track);

    struct Case
    {
        const char* what;
        int screen;
        std::function<void()> start, stop;
        std::set<juce::String> timers;
    };
    // The lambdas hold references to this test's locals and are run in the loop below. An ASSERT
    // inside one leaves just that lambda, not the test. togglePlay serves as both start and stop
    // of the deck, so its start has to leave the deck playing.
    const std::vector<Case> cases {
        { "a deck plays (the pads follow its tempo)",
          2,
          [&] {
              decks.loader().load (track.id, 0, false);
              ASSERT_TRUE (test::waitUntil ([&] { return state.engine().deck (0).isLoaded(); }, 30000));
              decks.transport().togglePlay (0);
          },
          [&] { decks.transport().togglePlay (0); },
          { "live decks", "decks screen", "sampler studio" } },
        { "a preview plays",
          0,
          [&] { state.preview().play ("p", file, 0.0); },
          [&] { state.preview().stop(); },
          { "library screen" } },
        { "a preview plays under the mix editor's browser",
          1,
          [&] {
              // Started by a click on the browser's preview key, which wakes the screen.
              state.preview().play ("p", file, 0.0);
              mixEditor.wake();
          },
          [&] { state.preview().stop(); },
          { "library screen", "mix editor" } },
        { "the pads' pattern plays",
          3,
          [&] { studio.playing().playPattern(); },
          [&] { studio.playing().stopPattern(); },
          { "pads screen" } },
        { "the groove plays",
          4,
          [&] { studio.groovePlayer().playGroove(); },
          [&] { studio.groovePlayer().stopGroove(); },
          { "groove screen" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (show (root, c.screen));
        ASSERT_TRUE (timers.settleTo ({})) << "before: " << Timers::text (timers.running());
        c.start();
        EXPECT_TRUE (timers.settleTo (c.timers)) << "moving: " << Timers::text (timers.running());
        // And it goes on while it moves.
        test::pumpMessages (500);
        // Reads the set as it is now instead of calling settleTo, which would also accept a timer
        // that had stopped and come back while it waited.
        EXPECT_EQ (timers.running(), c.timers) << "still moving: " << Timers::text (timers.running());
        c.stop();
        EXPECT_TRUE (timers.settleTo ({})) << "stopped: " << Timers::text (timers.running());
    }
}
