// Plug-ins that hang, in the real program under a display and a JACK dummy server: a VST3
// plug-in whose factory never returns, examined by the scanner while the program is asked to
// quit, and an LV2 effect whose instantiate waits in its plug-in process, restored onto deck A,
// while the window is driven and then the program is asked to quit; and an LV2 effect on a
// playing deck whose run() crashes or hangs, beside another playing deck. Every quit is the
// ordinary one (exit code 0).
// gtest before the X11 headers, whose macros clash with its names.
#include <gtest/gtest.h>
#include "DecksEndToEnd.h"
#include "../effects/TestPlugins.h"
#include "core/ChildProcess.h"
#include "library/LibraryFile.h"
#include <cmath>
#include <cstring>
#include <iostream>

namespace
{
using decks_e2e::JackServer;
using e2e::Program;
using e2e::TestDisplay;
using Act = test::TestPlugins::Act;

/// The child process of `parent` that has the library loaded, or 0.
pid_t childWith (pid_t parent, const juce::String& library)
{
    for (auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto pid = entry.getFileName().getIntValue();
        if (pid <= 0)
            continue;
        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        const auto ppid = stat.fromFirstOccurrenceOf (") ", false, false).fromFirstOccurrenceOf (" ", false, false).getIntValue();
        if (ppid == (int) parent && entry.getChildFile ("maps").loadFileAsString().contains (library))
            return (pid_t) pid;
    }
    return 0;
}

/// Whether a process is gone (reaped, or never there).
bool processGone (pid_t pid)
{
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat");
    return ! stat.exists() || stat.loadFileAsString().fromFirstOccurrenceOf (") ", false, false).startsWith ("Z");
}

bool traced (const juce::File& trace, const juce::String& line)
{
    juce::StringArray lines;
    trace.readLines (lines);
    return lines.contains (line);
}

double secondsSince (double startMs)
{
    return (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
}
}

TEST (EndToEndPlugins, SigtermWhileAPlugInHangsTheScanEndsTheScannerAndQuits)
{
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    JackServer jack;
    ASSERT_TRUE (jack.running);
    test::TempDataFolder data;
    test::TestPlugins plugins (data.file ("plugins"));
    ASSERT_TRUE (plugins.vst3 ("HangFactory", Act::hang)) << plugins.problem;
    const auto trace = data.file ("trace.txt");

    auto environment = decks_e2e::jackEnvironment (jack);
    environment.set ("OMBREX_PLUGIN_PATH", data.file ("plugins").getFullPathName());
    environment.set (test::pluginTraceVariable, trace.getFullPathName());
    Program app (data.folder, "decks", environment);
    ASSERT_NE (display.waitFor ("Tamberlo", app.pid, 90000), 0u) << app.output;
    // The scan starts with the decks; its scanner is now inside the plug-in's factory.
    ASSERT_TRUE (e2e::waitUntil ([&] { return traced (trace, "HangFactory factory"); }, 120000)) << app.output;
    pid_t scanner = 0;
    ASSERT_TRUE (e2e::waitUntil ([&] { return (scanner = childWith (app.pid, "HangFactory.so")) != 0; }, 30000));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_EQ (::kill (app.pid, SIGTERM), 0);
    EXPECT_EQ (app.waitForExit (60000), 0) << app.output;
    const auto quit = secondsSince (start);
    std::cout << "[ measured ] quit with a plug-in hanging the scan: " << quit << " s" << std::endl;
    EXPECT_LT (quit, 30.0); // generous: the target is well under a second
    EXPECT_TRUE (app.output.contains ("[app] quitting")) << app.output;
    EXPECT_TRUE (app.output.contains ("[plugins] the scan stops: its scanner (process " + juce::String (scanner)
                                      + ") is ended while it checks HangFactory"))
        << app.output;
    EXPECT_FALSE (juce::File ("/proc/" + juce::String (scanner)).exists()) << "the scanner ended with the program";
    EXPECT_EQ (e2e::unexpectedThreadsLeft (app.output), "") << app.output;
    // Stopped before its time was up, the plug-in is not marked: the next scan examines it again.
    EXPECT_FALSE (data.file ("Plugins.xml").loadFileAsString().contains ("HangFactory"));
}

TEST (EndToEndPlugins, APlugInSlowToMakeOnDeckALeavesTheWindowAnsweringAndSigintQuits)
{
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    JackServer jack;
    ASSERT_TRUE (jack.running);
    test::TempDataFolder data;
    test::TestPlugins plugins (data.file ("plugins"));
    ASSERT_TRUE (plugins.lv2 ({ { "slow", "Slow Echo", Act::wait } })) << plugins.problem;
    const auto trace = data.file ("trace.txt"), hold = data.file ("hold");
    ASSERT_TRUE (hold.replaceWithText ("held"));

    // Deck A's saved insert is the slow effect: the decks restore it as they open.
    {
        juce::PluginDescription slow;
        slow.name = "Slow Echo";
        slow.pluginFormatName = "LV2";
        slow.fileOrIdentifier = test::TestPlugins::uri ("slow");
        slow.numInputChannels = slow.numOutputChannels = 1;
        juce::XmlElement insert ("OMBREXPLUGIN");
        insert.setAttribute ("bypassed", "0");
        insert.addChildElement (slow.createXml().release());
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.ignoreCaseOfKeyNames = false;
        juce::PropertiesFile settings (data.file ("settings.xml"), options);
        settings.setValue ("plugin0", insert.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
        ASSERT_TRUE (settings.saveIfNeeded());
    }

    auto environment = decks_e2e::jackEnvironment (jack);
    environment.set ("OMBREX_PLUGIN_PATH", data.file ("plugins").getFullPathName());
    environment.set (test::pluginTraceVariable, trace.getFullPathName());
    environment.set (test::pluginHoldVariable, hold.getFullPathName());
    Program app (data.folder, "decks", environment);
    ASSERT_NE (display.waitFor ("Tamberlo", app.pid, 90000), 0u) << app.output;
    ASSERT_TRUE (e2e::waitUntil ([&] { return traced (trace, "slow instantiate"); }, 120000)) << app.output;
    // Made in a process of its own, which the plug-in holds.
    pid_t process = 0;
    ASSERT_TRUE (e2e::waitUntil ([&] { return (process = childWith (app.pid, "effects.so")) != 0; }, 30000));

    // Held inside the plug-in's instantiate: the window answers every step, the slot says it
    // loads and its menu offers to cancel.
    double longest = 0.0;
    for (int i = 0; i < 10; ++i)
    {
        const auto asked = juce::Time::getMillisecondCounterHiRes();
        ASSERT_TRUE (app.step ("find:@Loading+Slow+Echo")) << app.output;
        longest = std::max (longest, secondsSince (asked));
    }
    std::cout << "[ measured ] UI steps while a plug-in is made: the slowest answered in " << longest << " s" << std::endl;
    ASSERT_TRUE (app.step ("click:@Loading+Slow+Echo")) << app.output;
    EXPECT_TRUE (app.step ("find:@Cancel+loading+Slow+Echo")) << app.output;
    EXPECT_TRUE (app.step ("key:escape")) << app.output;
    EXPECT_TRUE (hold.exists());

    const auto start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_EQ (::kill (app.pid, SIGINT), 0);
    EXPECT_EQ (app.waitForExit (60000), 0) << app.output;
    const auto quit = secondsSince (start);
    std::cout << "[ measured ] quit with a plug-in being made: " << quit << " s" << std::endl;
    EXPECT_LT (quit, 30.0); // generous: the target is two seconds
    EXPECT_TRUE (app.output.contains ("[app] quitting")) << app.output;
    // The plug-in process held inside the plug-in was ended with the program; no thread is left.
    EXPECT_TRUE (processGone (process)) << "the plug-in process ended with the program";
    EXPECT_EQ (e2e::unexpectedThreadsLeft (app.output), "") << app.output;
    // What the quit saves was saved: deck A's insert is still the slow effect.
    EXPECT_TRUE (data.file ("settings.xml").loadFileAsString().contains ("tamberlo.test/plugins/slow"));
}

namespace
{
/// Deck A's saved insert is this LV2 effect of the test bundle: the decks restore it as they open.
bool saveDeckAInsert (const juce::File& settingsFile, const juce::String& symbol, const juce::String& name)
{
    juce::PluginDescription effect;
    effect.name = name;
    effect.pluginFormatName = "LV2";
    effect.fileOrIdentifier = test::TestPlugins::uri (symbol);
    effect.numInputChannels = effect.numOutputChannels = 1;
    juce::XmlElement insert ("OMBREXPLUGIN");
    insert.setAttribute ("bypassed", "0");
    insert.addChildElement (effect.createXml().release());
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.ignoreCaseOfKeyNames = false;
    juce::PropertiesFile settings (settingsFile, options);
    settings.setValue ("plugin0", insert.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
    return settings.saveIfNeeded();
}

/// The output ports of the server's clients other than the hardware's (the program's), by name.
juce::StringArray programOutputs (const decks_e2e::JackServer& jack)
{
    juce::ChildProcess lsp;
    juce::StringArray ports;
    if (! lsp.start ("env JACK_DEFAULT_SERVER=" + jack.name + " JACK_NO_START_SERVER=1 jack_lsp -p"))
        return ports;
    juce::StringArray lines;
    lines.addLines (lsp.readAllProcessOutput());
    lsp.waitForProcessToFinish (30000);
    for (int i = 0; i + 1 < lines.size(); ++i)
        if (! lines[i].startsWithChar ('\t') && ! lines[i].startsWith ("system:") && lines[i + 1].contains ("output"))
            ports.add (lines[i]);
    return ports;
}

/** What a capture client of the server heard from the program's outputs over `seconds`. */
struct Heard
{
    double rms = 0.0, peak = 0.0;
    /// Of its 512-frame blocks, how many differ from the block before (a stuck buffer repeats).
    int blocks = 0, changed = 0;
    juce::String problem;
};

Heard record (const decks_e2e::JackServer& jack, const juce::File& file, int seconds)
{
    Heard heard;
    const auto ports = programOutputs (jack);
    if (ports.isEmpty())
    {
        heard.problem = "the program has no output port on the server";
        return heard;
    }
    file.deleteFile();
    if (e2e::run ("env JACK_DEFAULT_SERVER=" + jack.name + " JACK_NO_START_SERVER=1 jack_rec -f '" + file.getFullPathName()
                  + "' -d " + juce::String (seconds) + " -b 16 " + ports.joinIntoString (" ") + " >/dev/null 2>&1")
        != 0)
    {
        heard.problem = "jack_rec failed on " + ports.joinIntoString (" ");
        return heard;
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr || reader->lengthInSamples < 512)
    {
        heard.problem = "no recording in " + file.getFullPathName();
        return heard;
    }
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    double sum = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const double s = audio.getSample (c, i);
            sum += s * s;
            heard.peak = std::max (heard.peak, std::abs (s));
        }
    heard.rms = std::sqrt (sum / ((double) audio.getNumChannels() * audio.getNumSamples()));
    for (int start = 512; start + 512 <= audio.getNumSamples(); start += 512)
    {
        ++heard.blocks;
        if (std::memcmp (audio.getReadPointer (0, start), audio.getReadPointer (0, start - 512), 512 * sizeof (float)) != 0)
            ++heard.changed;
    }
    return heard;
}

/// The temporary folders of the children of process `parent` (named "<pid>-<start>-<what>-XXXXXX").
juce::StringArray temporaryFoldersOf (pid_t parent)
{
    juce::StringArray left;
    for (const auto& entry : juce::File (ChildProcess::parentFolder()).findChildFiles (juce::File::findDirectories, false))
        if (entry.getFileName().startsWith (juce::String ((int) parent) + "-"))
            left.add (entry.getFileName());
    return left;
}
}

/* Deck A plays through an LV2 effect in its plug-in process that, after about a second of
   blocks, crashes or never returns from run(); deck B plays too, alone on the crossfader. The
   program lives on, deck B is still heard on the server, deck A's slot says what happened, the
   quit is the ordinary one and leaves no plug-in process nor temporary folder, and the next
   start doesn't restore the effect. */
TEST (EndToEndPlugins, AnEffectThatCrashesOrHangsWhilePlayingTakesOnlyItsOwnProcess)
{
    struct Case
    {
        Act run;
        const char* symbol;
        const char* name;
        const char* sentence;
        const char* screenshot;
    };
    const Case cases[] {
        { Act::crash, "crashing", "Crash Echo", "crashed", "plugin-slot-crashed" },
        { Act::hang, "hanging", "Hang Echo", "stopped answering", "plugin-slot-stopped-answering" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestDisplay display;
        ASSERT_NE (display.get(), nullptr) << "no display";
        JackServer jack;
        ASSERT_TRUE (jack.running);
        test::TempDataFolder data;
        test::TestPlugins plugins (data.file ("plugins"));
        ASSERT_TRUE (plugins.lv2 ({ { c.symbol, c.name, Act::answer, c.run } })) << plugins.problem;
        const auto trace = data.file ("trace.txt");
        const auto music = data.file ("music");
        ASSERT_TRUE (music.createDirectory());
        std::vector<ombrex::Track> tracks;
        for (const auto& title : { "Night Drive", "Morning Glow" })
        {
            const auto file = music.getChildFile (juce::String (title) + ".wav");
            ASSERT_TRUE (decks_e2e::writeClickTrack (file, 120.0));
            tracks.push_back (decks_e2e::libraryTrack (file, title, 120.0));
        }
        ASSERT_TRUE (ombrex::LibraryFile::save (data.file ("library.json"), tracks, {}).isEmpty());
        ASSERT_TRUE (saveDeckAInsert (data.file ("settings.xml"), c.symbol, c.name));

        auto environment = decks_e2e::jackEnvironment (jack);
        environment.set ("OMBREX_PLUGIN_PATH", data.file ("plugins").getFullPathName());
        environment.set (test::pluginTraceVariable, trace.getFullPathName());
        environment.set ("OMBREX_DEMO_DECKS", "1");
        environment.set ("OMBREX_DEMO_PLAY", "AB");
        // Deck B alone on the master, which is heard: what the server gets is deck B.
        environment.set ("OMBREX_DEMO_XFADE", "1");
        environment.remove ("OMBREX_SILENT");
        const auto slot = "@" + juce::String (c.name).replace (" ", "+") + "+";
        {
            Program app (data.folder, "decks", environment);
            ASSERT_NE (display.waitFor ("Tamberlo", app.pid, 90000), 0u) << app.output;
            ASSERT_TRUE (e2e::waitUntil ([&] { return traced (trace, juce::String (c.symbol) + " instantiate"); }, 120000))
                << app.output;
            pid_t process = 0;
            ASSERT_TRUE (e2e::waitUntil ([&] { return (process = childWith (app.pid, "effects.so")) != 0; }, 60000));

            // About a second of blocks through the effect, then its act: the slot says so.
            ASSERT_TRUE (app.step ("find:" + slot + juce::String (c.sentence).replace (" ", "+"), 120000)) << app.output;
            EXPECT_EQ (::kill (app.pid, 0), 0) << "the program lives on";
            EXPECT_TRUE (e2e::waitUntil ([&] { return processGone (process); }, 30000)) << "the plug-in process was ended";

            const auto heard = record (jack, data.file ("deck-b.wav"), 2);
            EXPECT_EQ (heard.problem, "");
            std::cout << "[ measured ] deck B after the effect " << c.sentence << ": rms " << heard.rms << ", peak " << heard.peak
                      << ", " << heard.changed << " of " << heard.blocks << " blocks changed" << std::endl;
            EXPECT_GT (heard.rms, 0.01);
            EXPECT_GT (heard.changed, heard.blocks * 9 / 10);
            e2e::screenshot (c.screenshot);

            const auto start = juce::Time::getMillisecondCounterHiRes();
            ASSERT_EQ (::kill (app.pid, SIGTERM), 0);
            EXPECT_EQ (app.waitForExit (60000), 0) << app.output;
            const auto quit = secondsSince (start);
            std::cout << "[ measured ] quit after the effect " << c.sentence << ": " << quit << " s" << std::endl;
            // Two seconds, with a load factor of 5 for a loaded machine.
            EXPECT_LT (quit, 2.0 * 5.0);
            EXPECT_EQ (e2e::unexpectedThreadsLeft (app.output), "") << app.output;
            EXPECT_EQ (temporaryFoldersOf (app.pid).joinIntoString (", "), "");
        }

        // Marked as failed: the next start on the same data doesn't make it again.
        {
            juce::StringArray before;
            trace.readLines (before);
            Program app (data.folder, "decks", environment);
            ASSERT_NE (display.waitFor ("Tamberlo", app.pid, 90000), 0u) << app.output;
            ASSERT_TRUE (app.step ("find:" + slot + "wasn't+restored", 60000)) << app.output;
            EXPECT_EQ (::kill (app.pid, 0), 0);
            EXPECT_EQ (childWith (app.pid, "effects.so"), 0) << "no plug-in process";
            juce::StringArray after;
            trace.readLines (after);
            EXPECT_EQ (after.size(), before.size()) << after.joinIntoString ("\n");
            ASSERT_EQ (::kill (app.pid, SIGTERM), 0);
            EXPECT_EQ (app.waitForExit (60000), 0) << app.output;
            EXPECT_EQ (temporaryFoldersOf (app.pid).joinIntoString (", "), "");
        }
    }
}
