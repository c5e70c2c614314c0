// The mix editor's demo hooks in the real program, under a display and beside a JACK
// server with its dummy backend (ctest runs this through tests/run_with_display.sh and
// tests/run_with_jack.sh, whose environment the program inherits). One run imports
// three generated tracks, builds the demo mix, runs the timeline gesture check, plays
// with the heard log and exports a WAV; a second run on the same data folder runs the
// toolbar's self-check over the stored mix.
#include <gtest/gtest.h>
#include "EndToEndSupport.h"
#include "TestAudioFiles.h"
#include "../ExportCheckTools.h"
#include <cmath>

namespace
{
using e2e::Program;
using e2e::TestDisplay;

/** Sixty seconds (30 bars) at 120 BPM: a decaying click on every beat over a low tone. */
bool writeTrack (const juce::File& file, double toneHz)
{
    juce::WavAudioFormat wav;
    const double rate = 44100.0;
    return test::writeAudio (wav, file, rate, 2, (int) (60 * rate), 16, [rate, toneHz] (int, int i) {
        const double t = i / rate;
        const double sinceBeat = std::fmod (t, 0.5);
        const double click = std::exp (-sinceBeat * 60.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 90.0 * sinceBeat);
        return (float) (0.6 * click + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * toneHz * t));
    });
}

/// The first output line that starts with prefix, without it.
juce::String lineAfter (const juce::String& output, const juce::String& prefix)
{
    juce::StringArray lines;
    lines.addLines (output);
    for (const auto& l : lines)
        if (l.startsWith (prefix))
            return l.substring (prefix.length());
    return {};
}

/// The numbers that follow word and a space in text, in order.
std::vector<double> numbersAfter (const juce::String& text, const juce::String& word)
{
    std::vector<double> out;
    for (int at = text.indexOf (word + " "); at >= 0; at = text.indexOf (at + 1, word + " "))
        out.push_back (text.substring (at + word.length() + 1).getDoubleValue());
    return out;
}
}

TEST (MixDemoEndToEnd, DemoMixGesturesPlaybackExportAndToolbarCheck)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", {}).isNotEmpty())
        << "run through tests/run_with_jack.sh";
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;
    const auto music = data.file ("Music");
    music.createDirectory();
    const char* names[] = { "Alpha - First Light", "Beta - Second Wind", "Gamma - Third Eye" };
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (writeTrack (music.getChildFile (juce::String (names[i]) + ".wav"), 110.0 * (i + 1)));
    const auto dataFolder = data.folder.getChildFile ("Data");
    const auto out = data.file ("demo mix.wav");

    {
        juce::StringPairArray environment;
        environment.set ("OMBREX_IMPORT", music.getFullPathName());
        environment.set ("OMBREX_SILENT", "1");
        environment.set ("OMBREX_DEMO_MIX", "1");
        environment.set ("OMBREX_DEMO_ZOOM", "20");
        environment.set ("OMBREX_DEMO_DRAG", "1");
        environment.set ("OMBREX_DEMO_PLAY", "t0");
        environment.set ("OMBREX_DEMO_LOG", "20");
        environment.set ("OMBREX_DEMO_EXPORT", out.getFullPathName());
        Program app (dataFolder, "editor", environment);
        const auto window = display.waitFor ("Tamberlo", app.pid, 90000);
        ASSERT_NE (window, 0u) << app.output;

        // The mix waits for the three analyses, then is set up in one tick.
        ASSERT_TRUE (app.waitForOutput ("[gesture] ", 180000)) << app.output;
        EXPECT_TRUE (app.output.contains ("[mix] \"Netlabel Night\" master ")) << app.output;
        EXPECT_TRUE (app.output.contains (", 3 tracks, ")) << app.output;
        const auto gesture = lineAfter (app.output, "[gesture] ");
        EXPECT_TRUE (gesture.contains ("drag item 1: offsetBars 0 -> 4; ")) << gesture;
        const auto lengths = gesture.fromFirstOccurrenceOf ("resize transition 0: ", false, false);
        const auto oldBars = lengths.getIntValue(), newBars = lengths.fromFirstOccurrenceOf ("-> ", false, false).getIntValue();
        EXPECT_EQ (newBars, juce::jmax (1, oldBars - 4)) << gesture;
        EXPECT_TRUE (gesture.contains ("click transition 1: selected entry 1; ")) << gesture;
        const auto positions = numbersAfter (gesture, "position");
        const auto expected = numbersAfter (gesture, "(expected");
        ASSERT_EQ (positions.size(), 2u) << gesture;
        ASSERT_EQ (expected.size(), 2u) << gesture;
        EXPECT_NEAR (positions[0], expected[0], 0.011) << gesture;
        EXPECT_NEAR (positions[1], expected[1], 0.011) << gesture;

        // Playing through JACK: the heard position moves on between two lines.
        // (waitForOutput reads what the program wrote so far into app.output.)
        ASSERT_TRUE (e2e::waitUntil (
            [&] { return app.waitForOutput ("[mix] heard", 1) && numbersAfter (app.output, "[mix] heard").size() >= 3; }, 60000))
            << app.output;
        const auto heard = numbersAfter (app.output, "[mix] heard");
        EXPECT_GT (heard.back(), heard.front() + 0.4) << app.output;
        EXPECT_TRUE (app.output.contains (" renderer: [")) << app.output;

        // The export: a WAV of the mix (with the edits above) plus its two-second tail.
        ASSERT_TRUE (app.waitForOutput ("[export] file=", 180000)) << app.output;
        const auto line = lineAfter (app.output, "[export] file=");
        const auto timeline = line.fromFirstOccurrenceOf ("(timeline ", false, false).getDoubleValue();
        ASSERT_GT (timeline, 20.0) << line;
        ASSERT_TRUE (out.existsAsFile()) << app.output;
        const auto info = test::tools::probe (out);
        EXPECT_EQ (info.at ("codec_name").substring (0, 4), "pcm_") << "a WAV";
        EXPECT_NEAR (info.at ("duration").getDoubleValue(), timeline + 2.0, 0.1) << line;
        EXPECT_FALSE (app.output.contains ("[export] FAILED")) << app.output;

        EXPECT_EQ (e2e::closeUntilExit (app, display, window), 0) << app.output;
    }

    {
        // The stored mix opens in the editor; the toolbar's self-check runs 2.5 s after it is built.
        juce::StringPairArray environment;
        environment.set ("OMBREX_SILENT", "1");
        environment.set ("OMBREX_DEMO_TOOLBAR", "check");
        Program app (dataFolder, "editor", environment);
        const auto window = display.waitFor ("Tamberlo", app.pid, 90000);
        ASSERT_NE (window, 0u) << app.output;
        ASSERT_TRUE (app.waitForOutput ("[toolbar] opened check", 60000)) << app.output;
        EXPECT_TRUE (app.output.contains ("[toolbar] transitions at 2 points, first ")) << app.output;
        EXPECT_TRUE (app.output.contains ("[toolbar] clock 'x' -> ignored")) << app.output;
        EXPECT_TRUE (app.output.contains ("[toolbar] typed BPM 124.3 -> 124.3")) << app.output;
        EXPECT_TRUE (app.output.contains ("[toolbar] applied order, undo offered: yes")) << app.output;
        EXPECT_TRUE (app.output.contains ("[toolbar] undone, back to reversed: yes")) << app.output;
        EXPECT_TRUE (app.output.contains ("[toolbar] check done\n[toolbar] opened check")) << app.output;
        e2e::screenshot ("mix-editor-toolbar-check");
        EXPECT_EQ (e2e::closeUntilExit (app, display, window), 0) << app.output;
    }
}
