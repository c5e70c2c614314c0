// The real program under a display with hostile data folders: a FIFO among the
// music, and a large library whose waveform files are gone (a restored backup).
#include <gtest/gtest.h>
#include "EndToEndSupport.h"
#include "ManyTracks.h"
#include "TestAudioFiles.h"
#include "core/SettingsFile.h"
#include "library/LibraryFile.h"
#include <sys/stat.h>

namespace
{
using e2e::Program;
using e2e::TestDisplay;

double secondsSince (double startMs)
{
    return (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
}

/** A short tone as the bytes of a WAV file, written once and copied as often as needed. */
juce::MemoryBlock shortWav()
{
    test::TempDataFolder scratch;
    const auto file = scratch.file ("tone.wav");
    juce::WavAudioFormat wav;
    test::writeAudio (wav, file, 22050.0, 1, 4410, 16, [] (int, int i) { return 0.3f * std::sin ((float) i * 0.05f); });
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}
}

TEST (EndToEnd, AFifoAmongTheMusicNeitherHangsAnalysisNorQuitting)
{
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;
    const auto music = data.folder.getChildFile ("music");
    ASSERT_TRUE (music.createDirectory());
    const auto bytes = shortWav();
    ASSERT_TRUE (music.getChildFile ("real.wav").replaceWithData (bytes.getData(), bytes.getSize()));
    // Opening a FIFO for reading blocks until someone writes to it: forever, here.
    ASSERT_EQ (::mkfifo (music.getChildFile ("x.wav").getFullPathName().toRawUTF8(), 0644), 0);

    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE (run == 0 ? "importing" : "starting again");
        juce::StringPairArray environment;
        if (run == 0)
            environment.set ("OMBREX_IMPORT", music.getFullPathName());
        Program app (data.folder, {}, environment);
        const auto window = display.waitFor ("Tamberlo", app.pid, 30000);
        ASSERT_NE (window, 0u) << app.output;
        ASSERT_TRUE (app.waitForOutput ("[app] screen library", 30000)) << app.output;
        if (run == 0)
        {
            // The real file is analysed; the FIFO is never taken in.
            const auto library = data.file ("library.json");
            e2e::waitUntil ([&] { return library.loadFileAsString().contains ("\"done\""); }, 30000);
            EXPECT_TRUE (library.loadFileAsString().contains ("real.wav"));
            EXPECT_FALSE (library.loadFileAsString().contains ("x.wav"));
        }
        EXPECT_EQ (e2e::closeUntilExit (app, display, window), 0) << app.output;
    }
}

TEST (EndToEnd, TwentyThousandTracksWithoutWaveformsStartQuicklyAndQuitOnSigint)
{
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;

    // Half the tracks have their audio (they are analysed again, in the background);
    // the other half's audio is gone (they are left as they were).
    const auto music = data.folder.getChildFile ("music");
    ASSERT_TRUE (music.createDirectory());
    const auto bytes = shortWav();
    constexpr int count = 20000;
    auto tracks = e2e::manyTracks (music, count);
    for (int i = 0; i < count; ++i)
    {
        auto& t = tracks[(size_t) i];
        const juce::File file (t.path);
        if (i % 2 == 0)
        {
            // Plain writes: the framework's safe replace costs a temporary file and a rename each.
            auto* out = std::fopen (file.getFullPathName().toRawUTF8(), "wb");
            ASSERT_NE (out, nullptr);
            EXPECT_EQ (std::fwrite (bytes.getData(), 1, bytes.getSize(), out), bytes.getSize());
            std::fclose (out);
        }
        t.duration = 0.2;
        t.keyText = "8A";
    }
    ASSERT_TRUE (ombrex::LibraryFile::save (data.file ("library.json"), tracks, {}).isEmpty());

    // The same start with an empty library, for comparison.
    double emptySeconds = 0.0;
    {
        test::TempDataFolder empty;
        const auto emptyMs = juce::Time::getMillisecondCounterHiRes();
        Program first (empty.folder, "pads");
        const auto w = display.waitFor ("Tamberlo", first.pid, 60000);
        ASSERT_NE (w, 0u) << first.output;
        emptySeconds = secondsSince (emptyMs);
        ASSERT_TRUE (first.waitForOutput ("[app] screen pads", 30000)) << first.output;
        EXPECT_EQ (e2e::closeUntilExit (first, display, w), 0) << first.output;
    }

    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    Program app (data.folder, "pads");
    const auto window = display.waitFor ("Tamberlo", app.pid, 60000);
    ASSERT_NE (window, 0u) << app.output;
    const auto windowSeconds = secondsSince (startMs);
    ASSERT_TRUE (app.waitForOutput ("[app] screen pads", 30000)) << app.output;
    EXPECT_TRUE (app.waitForOutput ("10000 tracks to analyse again have no audio file", 30000)) << app.output;
    ASSERT_TRUE (app.waitForOutput ("analysing 10000 tracks again in the background", 30000)) << app.output;

    // A shortcut while the re-analysis runs behind the window.
    const auto keyMs = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (e2e::pressUntil (app, window, "ctrl+3", "[app] screen live_decks")) << app.output;
    const auto keySeconds = secondsSince (keyMs);

    const auto quitMs = juce::Time::getMillisecondCounterHiRes();
    ASSERT_EQ (::kill (app.pid, SIGINT), 0);
    EXPECT_EQ (app.waitForExit (30000), 0) << app.output;
    const auto quitSeconds = secondsSince (quitMs);
    std::printf ("[measured] 20,000 tracks without waveforms: window after %.2f s (empty library: %.2f s), "
                 "a shortcut took %.2f s, SIGINT ended the program after %.2f s\n",
                 windowSeconds, emptySeconds, keySeconds, quitSeconds);

    // Every track is still there; those without audio are as they were.
    const auto after = ombrex::LibraryFile::read (data.file ("library.json"));
    ASSERT_FALSE (after.damaged) << after.problem;
    ASSERT_EQ (after.tracks.size(), (size_t) count);
    for (size_t i = 1; i < after.tracks.size(); i += 2)
    {
        ASSERT_EQ (after.tracks[i].analysis, ombrex::AnalysisState::done) << after.tracks[i].path;
        ASSERT_EQ (after.tracks[i].keyText, "8A");
    }
}

TEST (EndToEnd, FilesNested100000DeepAreSetAsideAtStart)
{
    // The framework's parser recursed once per level: each of these ended every start in SIGSEGV.
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    const auto nested = [] (const char* root) {
        juce::MemoryOutputStream text;
        text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" << root << ">";
        for (int i = 0; i < 100000; ++i)
            text << "<a>";
        for (int i = 0; i < 100000; ++i)
            text << "</a>";
        text << "</" << root << ">\n";
        return text.toString();
    };
    const std::tuple<const char*, const char*, const char*> files[] = {
        { "settings.xml", "PROPERTIES", "settings damaged *.xml" },
        { "audio-device.xml", "DEVICESETUP", "audio-device damaged *.xml" },
        { "Plugins.xml", "KNOWNPLUGINS", "Plugins damaged *.xml" },
    };
    for (const auto& [name, root, aside] : files)
    {
        SCOPED_TRACE (name);
        test::TempDataFolder data;
        const auto text = nested (root);
        ASSERT_TRUE (data.file (name).replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        Program app (data.folder);
        const auto window = display.waitFor ("Tamberlo", app.pid, 30000);
        ASSERT_NE (window, 0u) << app.output;
        const auto box = display.waitFor ("Something went wrong", app.pid, 30000);
        ASSERT_NE (box, 0u) << app.output;
        const auto kept = data.folder.findChildFiles (juce::File::findFiles, false, aside);
        ASSERT_EQ (kept.size(), 1) << app.output;
        EXPECT_EQ (kept[0].loadFileAsString(), text) << "kept byte for byte";
        EXPECT_TRUE (app.waitForOutput ("nests deeper than 200 levels", 30000)) << app.output;
        // What the user sees: the window with the box over it (once the display has drawn them).
        e2e::waitUntil (
            [&] {
                return e2e::screenshot ("deep-" + juce::String (name).upToFirstOccurrenceOf (".", false, false)).getSize()
                    > 10000;
            },
            30000);

        EXPECT_EQ (e2e::dismissAndCloseUntilExit (app, display, box, window), 0) << app.output;
    }
}

TEST (EndToEnd, HugeSettingsValuesStartQuicklyAndTheOneOverTheCapIsLeftOut)
{
    // 655 KB of entities took 42 s to read; 1.3 MB gave no window within 60 s.
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;
    {
        juce::XmlElement settings ("PROPERTIES");
        const auto value = [&] (const juce::String& key, const juce::String& text) {
            auto* e = settings.createNewChildElement ("VALUE");
            e->setAttribute ("name", key);
            e->setAttribute ("val", text);
        };
        value ("huge.entities", juce::String::repeatedString ("&", 131000));
        value ("huge.over", juce::String::repeatedString ("\"", 1300000));
        value ("decks.panelTab", "1");
        ASSERT_TRUE (settings.writeTo (data.file ("settings.xml")));
    }
    EXPECT_GT (data.file ("settings.xml").getSize(), 7000000);

    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    Program app (data.folder, "pads");
    const auto window = display.waitFor ("Tamberlo", app.pid, 60000);
    ASSERT_NE (window, 0u) << app.output;
    const auto windowSeconds = secondsSince (startMs);
    ASSERT_TRUE (app.waitForOutput ("[app] screen pads", 30000)) << app.output;
    std::printf ("[measured] settings.xml with 655 KB and 1.3 MB values of entities: window after %.2f s\n", windowSeconds);
    EXPECT_TRUE (app.output.contains ("[settings] the value of \"huge.over\" is 1.2 MB, more than a value may hold (1 MB): "
                                      "left out"))
        << app.output;
    EXPECT_FALSE (app.output.contains ("huge.entities")) << "the one within the cap is kept";
    EXPECT_TRUE (data.folder.findChildFiles (juce::File::findFiles, false, "settings damaged *").isEmpty());
    EXPECT_EQ (e2e::closeUntilExit (app, display, window), 0) << app.output;

    // The value within the cap is still there whole.
    std::map<juce::String, juce::String> after;
    ASSERT_TRUE (ombrex::readSettingsValues (data.file ("settings.xml"), after).wasOk());
    EXPECT_EQ (after["huge.entities"], juce::String::repeatedString ("&", 131000));
}
