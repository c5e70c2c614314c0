// The mix editor of the real program under a display (tests/run_with_display.sh starts
// Xvfb): a new mix gets three imported tracks through the browser's Add keys, the
// timeline shows them, and the export sheet writes a FLAC file of the mix's length.
// Screenshots go to the build folder.
// gtest before the X11 headers, whose macros clash with its names.
#include <gtest/gtest.h>
#include "EndToEndSupport.h"
#include "TestAudioFiles.h"
#include "../ExportCheckTools.h"
#include <cmath>

namespace
{
using e2e::Program;
using e2e::TestDisplay;

/** Twenty seconds at 120 BPM: a decaying click on every beat over a low tone. */
bool writeTrack (const juce::File& file, double toneHz)
{
    juce::WavAudioFormat wav;
    const double rate = 44100.0;
    return test::writeAudio (wav, file, rate, 2, (int) (20 * rate), 16, [rate, toneHz] (int, int i) {
        const double t = i / rate;
        const double sinceBeat = std::fmod (t, 0.5);
        const double click = std::exp (-sinceBeat * 60.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 90.0 * sinceBeat);
        return (float) (0.6 * click + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * toneHz * t));
    });
}

int count (const juce::String& text, const juce::String& what)
{
    int n = 0;
    for (int at = text.indexOf (what); at >= 0; at = text.indexOf (at + 1, what))
        ++n;
    return n;
}

using e2e::screenshot;
using e2e::waitUntil;
}

TEST (EndToEndMixEditor, ABrowserBuiltMixShowsOnTheTimelineAndExportsAsFlac)
{
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;
    const auto music = data.file ("Music");
    music.createDirectory();
    const char* names[] = { "Alpha - First Light", "Beta - Second Wind", "Gamma - Third Eye" };
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (writeTrack (music.getChildFile (juce::String (names[i]) + ".wav"), 110.0 * (i + 1)));

    juce::StringPairArray environment;
    environment.set ("OMBREX_IMPORT", music.getFullPathName());
    environment.set ("OMBREX_SILENT", "1");
    const auto exports = data.file ("Exports");
    exports.createDirectory();
    environment.set ("XDG_MUSIC_DIR", exports.getFullPathName()); // the save dialog's folder
    const auto dataFolder = data.folder.getChildFile ("Data");
    Program app (dataFolder, "editor", environment);
    const auto window = display.waitFor ("Tamberlo", app.pid, 90000); // a cold start on a loaded machine is slow
    ASSERT_NE (window, 0u) << app.output;
    ASSERT_TRUE (app.waitForOutput ("[app] screen mix_editor", 60000)) << app.output;
    const auto library = [&] { return dataFolder.getChildFile ("library.json").loadFileAsString(); };
    ASSERT_TRUE (waitUntil ([&] { return count (library(), "\"analysis\": \"done\"") == 3; }, 120000)) << app.output;

    screenshot ("mix-editor-empty");
    ASSERT_TRUE (app.step ("click:@New+mix")) << app.output;
    ASSERT_TRUE (waitUntil ([&] { return library().contains ("\"masterBPM\""); }, 30000)) << library();

    // Each row's Add key, by the track's title; each added track reaches the library's
    // file before the next is added, and its key then says "Again".
    const char* titles[] = { "First+Light", "Second+Wind", "Third+Eye" };
    for (int row = 0; row < 3; ++row)
    {
        ASSERT_TRUE (app.step (juce::String ("click:@Add:+") + titles[row])) << app.output;
        ASSERT_TRUE (waitUntil ([&] { return count (library(), "\"track\": \"") == row + 1; }, 30000)) << library();
    }
    ASSERT_TRUE (app.step ("dump")) << app.output;
    EXPECT_TRUE (app.output.contains ("part 'Again: Third Eye'")) << app.output;
    const auto editor = screenshot ("mix-editor-three-tracks");
    EXPECT_TRUE (editor.existsAsFile());

    // The top bar's Export key opens the sheet (480 x 552, centred in the window).
    ASSERT_TRUE (app.step ("click:@Render+the+open+mix")) << app.output;
    screenshot ("mix-editor-export-sheet");

    // Format: FLAC, picked from the format list by name.
    ASSERT_TRUE (app.step ("choose:@Format,FLAC")) << app.output;
    screenshot ("mix-editor-export-flac");

    // Export… opens the save dialog in the music folder with the mix's name; its Save key
    // takes it.
    const auto out = exports.getChildFile ("Mix 1.flac");
    ASSERT_TRUE (app.step ("click:@Export%E2%80%A6")) << app.output;
    ASSERT_TRUE (app.step ("click:@Save")) << app.output;
    screenshot ("mix-editor-save-dialog");
    ASSERT_TRUE (app.waitForOutput ("[export] saved", 120000)) << app.output;
    screenshot ("mix-editor-exported");

    ASSERT_TRUE (out.existsAsFile()) << app.output;
    const auto line = app.output.fromFirstOccurrenceOf ("[export] saved", false, false);
    const auto timeline = line.fromFirstOccurrenceOf ("(timeline ", false, false).getDoubleValue();
    ASSERT_GT (timeline, 20.0) << line;
    const auto info = test::tools::probe (out);
    EXPECT_EQ (info.at ("codec_name"), "flac");
    EXPECT_NEAR (info.at ("duration").getDoubleValue(), timeline + 2.0, 0.1) << "the mix plus its two-second tail";
    EXPECT_TRUE (out.withFileExtension ("cue").existsAsFile());

    EXPECT_EQ (e2e::closeUntilExit (app, display, window), 0) << app.output;
}
