// The groove screen in the real program under a display, playing into a private JACK
// server with its dummy backend. The groove's demo script cuts a phrase from a generated
// library track, places it on two lanes, plays the groove and exports it; the export is
// then in library.json, and ffprobe reads a WAV of the groove's length. Screenshots of
// the screen with the lanes playing are kept in the build folder for a person to look at.
#include <gtest/gtest.h>
#include "DecksEndToEnd.h"
#include "../ExportCheckTools.h"
#include "library/LibraryFile.h"
#include "sampler/Groove.h"

namespace
{
using e2e::Program;
using e2e::TestDisplay;
}

TEST (EndToEndGroove, DemoCutsPlacesPlaysAndExports)
{
    decks_e2e::JackServer jack;
    ASSERT_TRUE (jack.running) << "jackd did not start";
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;
    const auto music = data.file ("music");
    ASSERT_TRUE (music.createDirectory());
    const auto file = music.getChildFile ("Groove Source.wav");
    ASSERT_TRUE (decks_e2e::writeClickTrack (file, 120.0));
    ASSERT_TRUE (
        ombrex::LibraryFile::save (data.file ("library.json"), { decks_e2e::libraryTrack (file, "Groove Source", 120.0) }, {})
            .isEmpty());

    // Bars 8 keeps the export short; the phrase (4 bars, the capture keys' default) goes on
    // lanes 0 and 1; the script waits while the groove plays so the screenshots catch it.
    auto environment = decks_e2e::jackEnvironment (jack, "1440x820");
    environment.set ("OMBREX_DEMO_GROOVE",
                     "bars:8 phrase:0 place:0:0 place:1:4 clip:1:4:gain=-6,reverse=1 play wait:4 stop export");
    Program app (data.folder, "groove", environment);
    const auto window = display.waitFor ("Tamberlo", app.pid, 90000);
    ASSERT_NE (window, 0u) << app.output;

    ASSERT_TRUE (app.waitForOutput ("[groove] play |", 180000)) << app.output;
    EXPECT_TRUE (app.output.contains (
        "[groove] place:1:4 | tracks Track_1:0+4, Track_2:4+4, Track_3: Track_4: | phrases 1 | undo 1 redo 0"))
        << app.output;
    // The engine runs on the JACK server: the playhead is moving when the shots are taken.
    juce::Thread::sleep (1500);
    e2e::screenshot ("groove-playing");
    juce::Thread::sleep (1000);
    e2e::screenshot ("groove-playing-later");

    ASSERT_TRUE (app.waitForOutput ("[groove] exported ", 180000)) << app.output;
    EXPECT_FALSE (app.output.contains ("export FAILED")) << app.output;
    ASSERT_TRUE (app.waitForOutput ("[groove] done |", 60000)) << app.output;
    const auto path =
        app.output.fromFirstOccurrenceOf ("[groove] exported ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    const juce::File exported (path.trim());
    ASSERT_TRUE (exported.existsAsFile()) << path;

    // Eight bars at 120 BPM: 16 seconds.
    const auto info = test::tools::probe (exported);
    EXPECT_EQ (info.at ("codec_name").substring (0, 4), "pcm_") << "a WAV";
    EXPECT_NEAR (info.at ("duration").getDoubleValue(), 16.0, 0.05);

    EXPECT_EQ (e2e::closeUntilExit (app, display, window), 0) << app.output;
    const auto saved = ombrex::LibraryFile::read (data.file ("library.json"));
    bool listed = false;
    for (const auto& t : saved.tracks)
        listed = listed || juce::File (t.path) == exported;
    EXPECT_TRUE (listed) << "the export is a library track";

    const auto groove = ombrex::sampler::Groove::fromVar (juce::JSON::parse (data.file ("Groove").getChildFile ("groove.json")));
    ASSERT_EQ (groove.phrases.size(), 1u);
    ASSERT_FALSE (groove.tracks[1].clips.empty());
    EXPECT_TRUE (groove.tracks[1].clips[0].reverse);
    EXPECT_DOUBLE_EQ (groove.tracks[1].clips[0].gainDb, -6.0);
}
