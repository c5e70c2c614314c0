// The live decks screen of the real program under a display (tests/run_with_display.sh
// starts Xvfb) playing into a private JACK server with its dummy backend, which this
// test starts itself: two tracks of different tempo loaded from the environment, the
// playback self-check, then keyboard shortcuts sent as a user types them.
#include <gtest/gtest.h>
#include "DecksEndToEnd.h"
#include "library/LibraryFile.h"
#include <cmath>
#include <map>

namespace
{
using e2e::Program;
using e2e::screenshot;
using e2e::TestDisplay;
using namespace decks_e2e;
}

TEST (EndToEndDecks, TwoTracksPlaySyncAndFollowTheKeyboard)
{
    JackServer jack;
    ASSERT_TRUE (jack.running) << "jackd did not start";
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;
    const auto music = data.file ("music");
    ASSERT_TRUE (music.createDirectory());
    const auto fileA = music.getChildFile ("Low Tide - Night Drive.wav");
    const auto fileB = music.getChildFile ("Sun Ray - Morning Glow.wav");
    ASSERT_TRUE (writeClickTrack (fileA, 120.0));
    ASSERT_TRUE (writeClickTrack (fileB, 126.0));
    ASSERT_TRUE (ombrex::LibraryFile::save (
                     data.file ("library.json"),
                     { libraryTrack (fileA, "Night Drive", 120.0), libraryTrack (fileB, "Morning Glow", 126.0) }, {})
                     .isEmpty());

    auto environment = jackEnvironment (jack);
    environment.set ("OMBREX_LOAD_A", fileA.getFullPathName());
    environment.set ("OMBREX_LOAD_B", fileB.getFullPathName());
    environment.set ("OMBREX_SMOKE", "1");
    Program app (data.folder, "decks", environment);
    const auto window = display.waitFor ("Tamberlo", app.pid, 90000); // a cold start on a loaded machine is slow
    ASSERT_NE (window, 0u) << app.output;
    ASSERT_TRUE (app.waitForOutput ("[app] screen live_decks", 60000)) << app.output;

    // The self-check plays both decks, syncs B to A and reports.
    ASSERT_TRUE (app.waitForOutput ("SMOKE a=", 60000)) << app.output;
    auto smoke = lastLine (app.output, "SMOKE a=");
    EXPECT_EQ (smoke["playing"], 1.0) << app.output;
    EXPECT_GT (smoke["a"], 1.0) << app.output;
    EXPECT_EQ (smoke["synced"], 0.0) << "a tap of Sync does not lock: " << app.output;
    EXPECT_NEAR (smoke["bpmA"], 120.0, 0.5) << app.output;
    EXPECT_NEAR (smoke["bpmB"], smoke["bpmA"], 0.01) << app.output;
    EXPECT_NEAR (smoke["rate"], 120.0 / 126.0, 0.005) << app.output;
    // The scrolling waveforms show the synced decks' bars equally wide and their beat lines together.
    EXPECT_GT (smoke["barPxA"], 20.0) << app.output;
    EXPECT_NEAR (smoke["barPxB"], smoke["barPxA"], 2.0) << app.output;
    EXPECT_NEAR (smoke["beatPxB"], smoke["beatPxA"], 2.0) << app.output;

    const auto shot = screenshot ("decks-screen");
    EXPECT_TRUE (shot.existsAsFile());

    // Keys as a user types them: each handled key prints the state after it.
    ASSERT_TRUE (e2e::pressUntil (app, window, "g", "SMOKE key=G")) << app.output;
    auto state = lastLine (app.output, "SMOKE key=");
    EXPECT_EQ (state["loopA"], 1.0) << app.output;
    EXPECT_EQ (state["playingA"], 1.0) << app.output;

    ASSERT_TRUE (e2e::pressUntil (app, window, "shift+l", "SMOKE key=L")) << app.output;
    state = lastLine (app.output, "SMOKE key=");
    EXPECT_EQ (state["lockB"], 1.0) << app.output;

    ASSERT_TRUE (e2e::pressUntil (app, window, "j", "SMOKE key=J")) << app.output;
    state = lastLine (app.output, "SMOKE key=");
    EXPECT_EQ (state["playingB"], 0.0) << app.output;
    EXPECT_EQ (state["playingA"], 1.0) << app.output;

    ASSERT_TRUE (e2e::pressUntil (app, window, "Right", "SMOKE key=Right")) << app.output;
    state = lastLine (app.output, "SMOKE key=");
    EXPECT_NEAR (state["xf"], 0.1, 1e-6) << app.output;

    // Cue while playing leaves the loop and plays on from the cue point, the grid's first beat.
    const double loopedAt = lastLine (app.output, "SMOKE key=G")["a"];
    ASSERT_TRUE (e2e::pressUntil (app, window, "d", "SMOKE key=D")) << app.output;
    state = lastLine (app.output, "SMOKE key=");
    EXPECT_EQ (state["loopA"], 0.0) << app.output;
    EXPECT_EQ (state["playingA"], 1.0) << app.output;
    EXPECT_LT (state["a"], loopedAt) << app.output;

    ASSERT_TRUE (e2e::pressUntil (app, window, "f", "SMOKE key=F")) << app.output;
    state = lastLine (app.output, "SMOKE key=");
    EXPECT_EQ (state["playingA"], 0.0) << app.output;

    EXPECT_EQ (e2e::closeUntilExit (app, display, window), 0) << app.output;
}

TEST (EndToEndDecks, SidePanelLoadKeyLoadsDeckB)
{
    JackServer jack;
    ASSERT_TRUE (jack.running) << "jackd did not start";
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;
    const auto music = data.file ("music");
    ASSERT_TRUE (music.createDirectory());
    std::vector<ombrex::Track> tracks;
    const std::pair<const char*, double> titles[] = { { "Alpha Dawn", 122.0 }, { "Beta Night", 124.0 }, { "Gamma Rise", 126.0 } };
    for (const auto& [title, bpm] : titles)
    {
        const auto file = music.getChildFile (juce::String (title) + ".wav");
        ASSERT_TRUE (writeClickTrack (file, bpm));
        tracks.push_back (libraryTrack (file, title, bpm));
    }
    ASSERT_TRUE (ombrex::LibraryFile::save (data.file ("library.json"), tracks, {}).isEmpty());
    // The side panel opens on its track list.
    ASSERT_TRUE (data.file ("settings.xml")
                     .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                       "  <VALUE name=\"decks.panelTab\" val=\"library\"/>\n</PROPERTIES>\n"));

    auto environment = jackEnvironment (jack);
    environment.set ("OMBREX_SMOKE", "1");
    Program app (data.folder, "decks", environment);
    const auto window = display.waitFor ("Tamberlo", app.pid, 90000);
    ASSERT_NE (window, 0u) << app.output;
    ASSERT_TRUE (app.waitForOutput ("[app] screen live_decks", 60000)) << app.output;
    // The self-check has run on the empty decks: nothing plays on B.
    ASSERT_TRUE (app.waitForOutput ("SMOKE a=", 60000)) << app.output;

    const auto shot = screenshot ("decks-side-panel");
    EXPECT_TRUE (shot.existsAsFile());

    // The first row's key B, by the track's title.
    ASSERT_TRUE (app.step ("click:@Load+to+deck+B:+Alpha+Dawn")) << app.output;

    // Deck B now holds "Alpha Dawn" once it is read: its play key starts it (on a deck
    // still empty the key does nothing, so it is pressed again) and it moves on.
    std::map<juce::String, double> state;
    for (int attempt = 0; attempt < 10 && state["playingB"] != 1.0; ++attempt)
    {
        const int before = app.output.length();
        e2e::sendKeys (window, "j");
        if (app.waitForOutputAfter (before, "SMOKE key=J", 3000))
            state = lastLine (app.output, "SMOKE key=J");
    }
    EXPECT_EQ (state["playingB"], 1.0) << app.output;
    double b = 0.0;
    // The position is printed to 1/100 s, so "0.50" has not yet passed half a second.
    for (int press = 0; press < 60 && b <= 0.5; ++press)
    {
        const int before = app.output.length();
        e2e::sendKeys (window, "Right");
        for (int waited = 0; waited < 100 && app.output.substring (before).indexOf ("SMOKE key=Right") < 0; ++waited)
            app.waitForOutput ("\x01", 50); // drains the output while waiting
        b = lastLine (app.output, "SMOKE key=")["b"];
    }
    EXPECT_GT (b, 0.5) << app.output;
    EXPECT_EQ (e2e::closeUntilExit (app, display, window), 0) << app.output;
}

// The performance layer's demo hooks in the real program: a file on pad 6, pad 1 held
// and released, a one-bar loop recorded from deck A, a built-in effect on deck A, and
// the state log, each as its "[lumo] " line.
TEST (EndToEndDecks, PerformanceDemoHooksReportEveryStep)
{
    JackServer jack;
    ASSERT_TRUE (jack.running) << "jackd did not start";
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;
    const auto music = data.file ("music");
    ASSERT_TRUE (music.createDirectory());
    const auto fileA = music.getChildFile ("Low Tide - Night Drive.wav");
    ASSERT_TRUE (writeClickTrack (fileA, 120.0));
    ASSERT_TRUE (
        ombrex::LibraryFile::save (data.file ("library.json"), { libraryTrack (fileA, "Night Drive", 120.0) }, {}).isEmpty());
    const auto pad = music.getChildFile ("Horn take.wav");
    juce::WavAudioFormat wav;
    ASSERT_TRUE (
        test::writeAudio (wav, pad, 44100.0, 1, 22050, 16, [] (int, int i) { return 0.4f * (float) std::sin (i * 0.07); }));

    auto environment = jackEnvironment (jack);
    environment.set ("OMBREX_LOAD_A", fileA.getFullPathName());
    environment.set ("OMBREX_DEMO_PAD_FILE", pad.getFullPathName());
    environment.set ("OMBREX_DEMO_PAD_HOLD", "0");
    environment.set ("OMBREX_DEMO_PAD_RELEASE", "1");
    environment.set ("OMBREX_DEMO_LOOPER", "1");
    environment.set ("OMBREX_DEMO_PLUGIN", "phaser");
    environment.set ("OMBREX_DEMO_PLUGIN_EDITOR", "0");
    environment.set ("OMBREX_DEMO_PLUGIN_BYPASS", "1");
    environment.set ("OMBREX_PLUGIN_PATH", data.file ("no-plugins").getFullPathName());
    Program app (data.folder, "decks", environment);
    const auto window = display.waitFor ("Tamberlo", app.pid, 90000);
    ASSERT_NE (window, 0u) << app.output;

    ASSERT_TRUE (app.waitForOutput ("[lumo] pad 6 file " + pad.getFullPathName() + ": ok, 24000 frames at 48000 Hz", 60000))
        << app.output;
    ASSERT_TRUE (app.waitForOutput ("[lumo] pads held 1,0,0,0,0,0 peak ", 60000)) << app.output;
    EXPECT_TRUE (app.output.contains ("names Air horn/Siren/Laser/Riser/Noise sweep/Horn take")) << app.output;
    ASSERT_TRUE (app.waitForOutput ("[lumo] pad 1 released", 60000)) << app.output;
    ASSERT_TRUE (app.waitForOutput ("[lumo] looper record 1 bar(s): waiting", 60000)) << app.output;
    ASSERT_TRUE (app.waitForOutput ("| looper playing ", 60000)) << app.output;
    EXPECT_TRUE (app.output.contains (" len 2.000 bars 1 level 0.90")) << app.output;
    ASSERT_TRUE (app.waitForOutput ("[lumo] plug-in loaded ", 120000)) << app.output;
    EXPECT_TRUE (app.output.contains ("on deck A, available ")) << app.output;
    EXPECT_TRUE (app.output.contains (", editor none")) << app.output;
    ASSERT_TRUE (app.waitForOutput ("[lumo] plug-in bypassed 1", 60000)) << app.output;

    EXPECT_EQ (e2e::closeUntilExit (app, display, window), 0) << app.output;
}
