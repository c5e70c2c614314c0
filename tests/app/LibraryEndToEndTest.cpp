// The library screen of the real program under a display (tests/run_with_display.sh
// starts Xvfb): imported tracks are listed once analysed, the search narrows the
// table, and the track menu loads a track on a deck. The steps find the controls by name
// through the program's UI script. Screenshots go to the build folder.
// gtest before the X11 headers, whose macros clash with its names.
#include <gtest/gtest.h>
#include "EndToEndSupport.h"
#include "TestAudioFiles.h"
#include <cmath>

namespace
{
using e2e::Program;
using e2e::TestDisplay;

/** Twenty seconds at 120 BPM: a decaying click on every beat over a quiet low tone. */
bool writeTrack (const juce::File& file, double phase)
{
    juce::WavAudioFormat wav;
    const double rate = 44100.0;
    return test::writeAudio (wav, file, rate, 2, (int) (20 * rate), 16, [rate, phase] (int, int i) {
        const double t = i / rate;
        const double sinceBeat = std::fmod (t + phase, 0.5);
        const double click = std::exp (-sinceBeat * 60.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 90.0 * sinceBeat);
        return (float) (0.7 * click + 0.05 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t));
    });
}

int analysedTracks (const juce::File& data)
{
    const auto text = data.getChildFile ("library.json").loadFileAsString();
    int n = 0;
    for (int at = text.indexOf ("\"analysis\": \"done\""); at >= 0; at = text.indexOf (at + 1, "\"analysis\": \"done\""))
        ++n;
    return n;
}

using e2e::screenshot;
using e2e::waitUntil;
}

TEST (EndToEndLibrary, ImportedTracksAreListedSearchedAndLoadedOnADeck)
{
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;
    const auto music = data.file ("Music");
    music.createDirectory();
    const char* names[] = { "Low Tide - Night Drive", "Sun Ray - Morning Glow", "Deep Blue - Ocean Floor",
                            "Low Tide - Night Swim" };
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (writeTrack (music.getChildFile (juce::String (names[i]) + ".wav"), 0.1 * i));

    juce::StringPairArray environment;
    environment.set ("OMBREX_IMPORT", music.getFullPathName());
    environment.set ("OMBREX_SILENT", "1");
    Program app (data.folder.getChildFile ("Data"), {}, environment);
    const auto window = display.waitFor ("Tamberlo", app.pid, 90000); // a cold start on a loaded machine is slow
    ASSERT_NE (window, 0u) << app.output;
    ASSERT_TRUE (app.waitForOutput ("[app] screen library", 60000)) << app.output;

    // The import lists the four tracks at once; they are analysed in the background.
    ASSERT_TRUE (waitUntil ([&] { return analysedTracks (data.folder.getChildFile ("Data")) == 4; }, 120000)) << app.output;
    const auto before = screenshot ("library-before-search");
    EXPECT_TRUE (before.existsAsFile());

    // Typing into the search field narrows the table.
    ASSERT_TRUE (app.step ("click:@Search+title,+artist")) << app.output;
    ASSERT_TRUE (app.step ("type:night")) << app.output;
    ASSERT_TRUE (app.waitForOutput ("[library] search \"night\": 2 of 4 tracks", 30000)) << app.output;
    const auto after = screenshot ("library-after-search");
    EXPECT_TRUE (after.existsAsFile());

    // The track menu of the first row loads it on deck A.
    ASSERT_TRUE (app.step ("rclick:@Row+1")) << app.output;
    ASSERT_TRUE (app.stepUntil ("click:@Load+to+deck+A", "[library] load \"Night")) << app.output;
    EXPECT_TRUE (app.output.contains ("onto deck A")) << app.output;
    // Until the live decks controller takes loads, the library shows the decks itself.
    EXPECT_TRUE (app.waitForOutput ("[app] screen live_decks", 30000)) << app.output;
    screenshot ("library-after-load");

    display.close (window);
    EXPECT_EQ (app.waitForExit (30000), 0) << app.output;
}
