// Plug-ins that hang, in the real program under a display and a JACK dummy server: a VST3
// plug-in whose factory never returns, examined by the scanner while the program is asked to
// quit, and an LV2 effect whose instantiate waits in its plug-in process, restored onto deck A,
// while the window is driven and then the program is asked to quit. Both quits are the
// ordinary one (exit code 0).
// gtest before the X11 headers, whose macros clash with its names.
#include <gtest/gtest.h>
#include "DecksEndToEnd.h"
#include "../effects/TestPlugins.h"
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
