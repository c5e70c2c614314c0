// A deck's plug-in in a process of its own (the real program started as the plug-in process),
// driven through the engine's callback: LV2 and VST3 effects built by the test that halve their
// input, whose run() or process() crashes or stops returning once they have played a while,
// which crash or hang as they are made, or (LV2) wait or fork a child that never ends then. The deck goes on (the blocks pass
// unchanged), the process and what it started are ended, the slot's trouble says what
// happened, the plug-in is marked in Plugins.xml and not restored by the next host, and Reload
// brings it back; a load given up ends its process unused.
#include "EffectsHarness.h"
#include "TestPlugins.h"
#include <gtest/gtest.h>
#include <fstream>
#include <map>
#include <signal.h>

using test::EffectsHarness;
using test::waitFor;
using Act = test::TestPlugins::Act;
using Kind = PluginHost::Trouble::Kind;

namespace
{
/** The test's plug-in folder (its LV2 bundle and VST3 bundles), named in OMBREX_PLUGIN_PATH,
    with its trace and hold file. */
struct Bundle
{
    Bundle() { folder.createDirectory(); }
    ~Bundle() { folder.deleteRecursively(); }

    int traced (const juce::String& text) const
    {
        juce::StringArray lines;
        trace.readLines (lines);
        return (int) std::count (lines.begin(), lines.end(), text);
    }

    /// The trace's lines that hold `text`.
    juce::StringArray tracedWith (const juce::String& text) const
    {
        juce::StringArray lines;
        trace.readLines (lines);
        juce::StringArray found;
        for (auto& line : lines)
            if (line.contains (text))
                found.add (line);
        return found;
    }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("tamberlo-process-plugins-" + juce::Uuid().toDashedString());
    juce::File trace = folder.getChildFile ("trace.txt"), hold = folder.getChildFile ("hold");
    test::TestPlugins plugins { folder.getChildFile ("plugins") };
    test::ScopedEnv path { "OMBREX_PLUGIN_PATH", folder.getChildFile ("plugins").getFullPathName() };
    test::ScopedEnv tracing { test::pluginTraceVariable, trace.getFullPathName() };
    test::ScopedEnv holding { test::pluginHoldVariable, hold.getFullPathName() };
};

/// Whether a process is gone (reaped, or never there).
bool processGone (pid_t pid)
{
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat");
    return ! stat.exists() || stat.loadFileAsString().fromFirstOccurrenceOf (") ", false, false).startsWith ("Z");
}

/// The living processes of a process group.
std::vector<pid_t> groupMembers (pid_t group)
{
    std::vector<pid_t> members;
    for (auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto pid = entry.getFileName().getIntValue();
        if (pid <= 0)
            continue;
        const auto fields = juce::StringArray::fromTokens (
            entry.getChildFile ("stat").loadFileAsString().fromLastOccurrenceOf (")", false, false).trim(), " ", {});
        // After the name: state, parent, group.
        if (fields.size() > 2 && fields[2].getIntValue() == (int) group && ! fields[0].startsWith ("Z"))
            members.push_back ((pid_t) pid);
    }
    return members;
}

/// The process id of a child process of this one that has the library loaded, or 0.
pid_t childWith (const juce::String& library)
{
    for (auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto pid = entry.getFileName().getIntValue();
        if (pid <= 0 || processGone ((pid_t) pid))
            continue;
        const auto fields = juce::StringArray::fromTokens (
            entry.getChildFile ("stat").loadFileAsString().fromLastOccurrenceOf (")", false, false).trim(), " ", {});
        if (fields.size() > 1 && fields[1].getIntValue() == (int) ::getpid()
            && entry.getChildFile ("maps").loadFileAsString().contains (library))
            return (pid_t) pid;
    }
    return 0;
}

/// The temporary folder the process was given (its TMPDIR).
juce::File scratchOf (pid_t pid)
{
    // The system's files say they are empty: read to their end.
    std::ifstream in ("/proc/" + std::to_string (pid) + "/environ", std::ios::binary);
    for (std::string variable; std::getline (in, variable, '\0');)
        if (variable.rfind ("TMPDIR=", 0) == 0)
            return juce::File (juce::String (variable.substr (7)));
    return {};
}

/// A host whose processes are the real program, with these bounds.
PluginHost::ScanSettings processSettings (int makeTimeoutMs = 20000)
{
    auto s = EffectsHarness::scanSettings();
    s.formats.clear();
    s.processes.makeTimeoutMs = makeTimeoutMs;
    return s;
}

/// The folder's VST3 effects, by name, as the program's own scanner describes them: the
/// framework's description, while this process never loads a test plug-in. Every VST3 bundle
/// built so far must answer when it is made.
std::map<juce::String, juce::PluginDescription> scannedVst3()
{
    auto s = processSettings();
    s.formats = { "VST3" };
    EffectsHarness scan (48000.0, s);
    scan.host->refresh();
    std::map<juce::String, juce::PluginDescription> found;
    if (waitFor ([&] { return scan.host->hasScanned(); }, 300000))
        for (auto& d : scan.host->available())
            if (d.pluginFormatName == "VST3")
                found[d.name] = d;
    return found;
}

/// A scanned VST3 description naming another test bundle's class (they share its class id).
juce::PluginDescription otherVst3 (juce::PluginDescription d, const juce::String& path, const juce::String& title)
{
    d.fileOrIdentifier = path;
    d.name = d.descriptiveName = title;
    return d;
}

/// Renders while pumping messages until `done` holds (a bound for hangs only).
bool renderUntil (EffectsHarness& h, const std::function<bool()>& done, int milliseconds = 120000)
{
    return waitFor (
        [&] {
            h.run (512);
            return done();
        },
        milliseconds);
}
}

TEST (DeckPlugInProcess, AnEffectPlaysInItsOwnProcessAndBypassAndRemoveWork)
{
    Bundle bundle;
    ASSERT_TRUE (bundle.plugins.lv2 ({ { "half", "Half", Act::answer } })) << bundle.plugins.problem;
    ASSERT_TRUE (bundle.plugins.vst3 ({ "Half", "Half", Act::answer })) << bundle.plugins.problem;
    const auto vst3 = scannedVst3();
    ASSERT_EQ (vst3.count ("Half"), 1u);
    struct Case
    {
        juce::PluginDescription description;
        const char* library;
        /// The line it traces as it is prepared again at the device's new rate (the framework
        /// makes an LV2 plug-in again as it prepares it).
        const char* preparedAgain;
    };
    const Case cases[] = {
        { test::TestPlugins::lv2Description ("half", "Half"), "effects.so", "half instantiate" },
        { vst3.at ("Half"), "Half.so", "Half setupProcessing 96000" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description.pluginFormatName);
        EffectsHarness h (48000.0, processSettings());
        h.playTone (300.0, 0.4f);
        const double dry = h.renderedLevel();
        ASSERT_GT (dry, 0.1);

        ASSERT_TRUE (h.loadAndWait (c.description, 0)) << h.host->lastError();
        ASSERT_NE (h.host->remote (0), nullptr);
        EXPECT_EQ (h.host->insert (0), nullptr) << "nothing of it runs in the program";
        EXPECT_EQ (h.host->name (0), "Half");
        EXPECT_EQ (h.host->formatName (0), c.description.pluginFormatName);
        const auto pid = h.host->remote (0)->processId();
        ASSERT_GT (pid, 0);
        EXPECT_NE (pid, ::getpid());
        EXPECT_TRUE (juce::File ("/proc/" + juce::String (pid) + "/maps").loadFileAsString().contains (c.library));
        EXPECT_FALSE (juce::File ("/proc/self/maps").loadFileAsString().contains ("tamberlo-process-plugins"));

        // The same block comes back halved: no block of latency, no block lost.
        EXPECT_NEAR (h.renderedLevel(), dry * 0.5, dry * 0.02);
        EXPECT_EQ (h.host->remote (0)->audio()->blocksMissed(), 0u);
        h.host->toggleBypass (0);
        EXPECT_NEAR (h.renderedLevel(), dry, dry * 0.01);
        h.host->toggleBypass (0);
        EXPECT_NEAR (h.renderedLevel(), dry * 0.5, dry * 0.02);
        EXPECT_TRUE (h.settings.getValue (PluginHost::settingsKey (0)).contains (c.description.fileOrIdentifier));

        // The device starts again at another rate: the process prepares its plug-in again, and
        // it plays on halved (the blocks pass unchanged meanwhile).
        const int preparations = bundle.traced (c.preparedAgain);
        h.engine.audioDeviceStopped();
        h.device.rate = 96000.0;
        h.engine.audioDeviceAboutToStart (&h.device);
        EXPECT_TRUE (renderUntil (h, [&] { return std::abs (h.renderedLevel() - dry * 0.5) < dry * 0.02; }));
        EXPECT_EQ (h.host->remote (0)->processId(), pid);
        EXPECT_EQ (bundle.traced (c.preparedAgain), preparations + 1);
        // VST3's rule: made, initialised and prepared on its process's message thread only.
        EXPECT_EQ (bundle.tracedWith ("off the message thread").joinIntoString ("; "), "");

        const auto scratch = scratchOf (pid);
        EXPECT_TRUE (scratch.isDirectory());
        h.host->remove (0);
        EXPECT_TRUE (processGone (pid));
        EXPECT_FALSE (scratch.exists());
        EXPECT_NEAR (h.renderedLevel(), dry, dry * 0.01);
        EXPECT_FALSE (h.settings.containsKey (PluginHost::settingsKey (0)));
    }
}

TEST (DeckPlugInProcess, APlugInThatCrashesOrHangsWhilePlayingIsEndedMarkedAndNotRestored)
{
    Bundle bundle;
    ASSERT_TRUE (bundle.plugins.lv2 (
        { { "crashrun", "Crash Run", Act::answer, Act::crash }, { "hangrun", "Hang Run", Act::answer, Act::hang } }))
        << bundle.plugins.problem;
    ASSERT_TRUE (bundle.plugins.vst3 ({ "CrashRun", "Crash Run", Act::answer, Act::crash })) << bundle.plugins.problem;
    ASSERT_TRUE (bundle.plugins.vst3 ({ "HangRun", "Hang Run", Act::answer, Act::hang })) << bundle.plugins.problem;
    const auto vst3 = scannedVst3();
    ASSERT_EQ (vst3.count ("Crash Run") + vst3.count ("Hang Run"), 2u);
    struct Case
    {
        juce::PluginDescription description;
        Kind kind;
        const char* reason;
    };
    const Case cases[] = {
        { test::TestPlugins::lv2Description ("crashrun", "Crash Run"), Kind::crashed, "crashed while it played (Aborted)" },
        { test::TestPlugins::lv2Description ("hangrun", "Hang Run"), Kind::stoppedAnswering,
          "stopped answering while it played" },
        { vst3.at ("Crash Run"), Kind::crashed, "crashed while it played (Aborted)" },
        { vst3.at ("Hang Run"), Kind::stoppedAnswering, "stopped answering while it played" },
    };
    for (const auto& c : cases)
    {
        const auto& name = c.description.name;
        const auto& id = c.description.fileOrIdentifier;
        SCOPED_TRACE (c.description.pluginFormatName + " " + name);
        EffectsHarness h (48000.0, processSettings());
        h.playTone (300.0, 0.4f);
        const double dry = h.renderedLevel();
        ASSERT_TRUE (h.loadAndWait (c.description, 0)) << h.host->lastError();
        const auto pid = h.host->remote (0)->processId();
        const auto scratch = scratchOf (pid);
        ASSERT_TRUE (scratch.isDirectory());

        // It plays (halved) until its run() fails; the deck goes on meanwhile.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        ASSERT_TRUE (renderUntil (h, [&] { return h.host->trouble (0).kind != Kind::none; }));
        const auto noticed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        std::cout << "[ measured ] " << c.description.pluginFormatName << " " << name << " noticed " << noticed
                  << " s after it started playing" << std::endl;
        const auto& t = h.host->trouble (0);
        EXPECT_EQ (t.kind, c.kind);
        EXPECT_EQ (t.sentence, name + (c.kind == Kind::crashed ? " crashed" : " stopped answering"));
        EXPECT_EQ (t.reason, "it " + juce::String (c.reason));
        EXPECT_EQ (h.host->remote (0), nullptr);
        EXPECT_EQ (h.host->name (0), "");
        EXPECT_TRUE (processGone (pid));
        EXPECT_FALSE (scratch.exists());
        EXPECT_NEAR (h.renderedLevel(), dry, dry * 0.01) << "the deck plays on, dry";

        // Marked, with why: neither offered nor restored from now on; its saved insert kept.
        auto xml = juce::parseXML (h.data.file ("Plugins.xml"));
        ASSERT_NE (xml, nullptr);
        auto* entry = xml->getChildByAttribute ("id", id);
        ASSERT_NE (entry, nullptr);
        EXPECT_TRUE (entry->hasTagName ("BLACKLISTED"));
        EXPECT_EQ (entry->getStringAttribute ("reason"), c.reason);
        EXPECT_TRUE (h.settings.getValue (PluginHost::settingsKey (0)).contains (id));

        // The next start: not restored, the slot says so and offers to load it again.
        h.host = std::make_unique<PluginHost> (h.engine, h.settings, processSettings());
        h.host->restore();
        // Its list arrives away from the message thread, and the restore waits for it.
        ASSERT_TRUE (test::listed (*h.host));
        test::pumpMessages (50);
        EXPECT_FALSE (h.host->isLoading (0));
        EXPECT_EQ (h.host->remote (0), nullptr);
        EXPECT_EQ (h.host->trouble (0).kind, Kind::notRestored);
        EXPECT_EQ (h.host->trouble (0).sentence, name + " wasn't restored");
        EXPECT_EQ (h.host->trouble (0).reason, "it " + juce::String (c.reason));

        // Load again: it is forgotten as failed and plays once more.
        h.host->reload (0);
        ASSERT_TRUE (waitFor ([&] { return h.host->remote (0) != nullptr || ! h.host->isLoading (0); }));
        ASSERT_NE (h.host->remote (0), nullptr) << h.host->lastError();
        EXPECT_EQ (h.host->trouble (0).kind, Kind::none);
        EXPECT_TRUE (h.host->failed().empty());
        EXPECT_NEAR (h.renderedLevel(), dry * 0.5, dry * 0.02);
        const auto again = h.host->remote (0)->processId();
        h.host.reset();
        EXPECT_TRUE (processGone (again)) << "a host that goes ends its processes";
    }
}

TEST (DeckPlugInProcess, APlugInThatCrashesOrHangsWhenMadeIsMarkedAndTheDeckKeepsWhatItHad)
{
    Bundle bundle;
    ASSERT_TRUE (bundle.plugins.lv2 ({ { "crashmake", "Crash Make", Act::crash }, { "hangmake", "Hang Make", Act::hang } }))
        << bundle.plugins.problem;
    // The VST3 ones are described after one that answers: the scanner would meet their failure.
    ASSERT_TRUE (bundle.plugins.vst3 ({ "Half", "Half", Act::answer })) << bundle.plugins.problem;
    const auto scanned = scannedVst3();
    ASSERT_EQ (scanned.count ("Half"), 1u);
    ASSERT_TRUE (bundle.plugins.vst3 ({ "CrashMake", "Crash Make", Act::crash })) << bundle.plugins.problem;
    ASSERT_TRUE (bundle.plugins.vst3 ({ "HangMake", "Hang Make", Act::hang })) << bundle.plugins.problem;
    const auto vst3 = [&] (const char* name, const char* title) {
        return otherVst3 (scanned.at ("Half"), bundle.plugins.vst3Path (name), title);
    };
    struct Case
    {
        juce::PluginDescription description;
        /// Its library, and the line it traces as it is made.
        const char* library;
        const char* made;
        bool deckHasAnEffect;
        Kind kind;
        const char* reason;
    };
    const Case cases[] = {
        { test::TestPlugins::lv2Description ("crashmake", "Crash Make"), "effects.so", "crashmake instantiate", false,
          Kind::crashed, "crashed when it was opened (Aborted)" },
        { test::TestPlugins::lv2Description ("hangmake", "Hang Make"), "effects.so", "hangmake instantiate", false,
          Kind::stoppedAnswering, "didn't answer within 3 s when it was opened" },
        { test::TestPlugins::lv2Description ("crashmake", "Crash Make"), "effects.so", "crashmake instantiate", true,
          Kind::crashed, "crashed when it was opened (Aborted)" },
        { vst3 ("CrashMake", "Crash Make"), "CrashMake.so", "CrashMake make", false, Kind::crashed,
          "crashed when it was opened (Aborted)" },
        { vst3 ("HangMake", "Hang Make"), "HangMake.so", "HangMake make", false, Kind::stoppedAnswering,
          "didn't answer within 3 s when it was opened" },
        { vst3 ("CrashMake", "Crash Make"), "CrashMake.so", "CrashMake make", true, Kind::crashed,
          "crashed when it was opened (Aborted)" },
    };
    for (const auto& c : cases)
    {
        const auto& name = c.description.name;
        SCOPED_TRACE (c.description.pluginFormatName + " " + name + (c.deckHasAnEffect ? " on a deck with an effect" : ""));
        EffectsHarness h (48000.0, processSettings (3000));
        if (c.deckHasAnEffect)
        {
            ASSERT_TRUE (h.loadAndWait (EffectsHarness::builtinEffect (builtin::Kind::flanger), 0));
        }
        const int madeBefore = bundle.traced (c.made);
        h.host->load (c.description, 0);
        ASSERT_TRUE (waitFor ([&] { return ! h.host->isLoading (0); }));
        EXPECT_EQ (bundle.traced (c.made), madeBefore + 1) << "it failed where it was made";
        EXPECT_EQ (h.host->remote (0), nullptr);
        if (c.deckHasAnEffect)
        {
            EXPECT_EQ (h.host->name (0), "Flanger");
            EXPECT_EQ (h.host->trouble (0).kind, Kind::none);
            EXPECT_EQ (h.host->lastError(), "Couldn't open " + name + ": it " + c.reason + ".");
        }
        else
        {
            EXPECT_EQ (h.host->trouble (0).kind, c.kind);
            EXPECT_EQ (h.host->trouble (0).reason, "it " + juce::String (c.reason));
        }
        ASSERT_EQ (h.host->failed().size(), 1u);
        EXPECT_EQ (h.host->failed()[0].reason, c.reason);
        // Refused from now on, with the sentence of a failed plug-in.
        h.host->takeError();
        h.host->load (c.description, 1);
        EXPECT_FALSE (h.host->isLoading (1));
        EXPECT_TRUE (h.host->lastError().startsWith (name + " wasn't loaded: it " + c.reason));
        EXPECT_EQ (childWith (c.library), 0) << "no process of it is left";
        EXPECT_EQ (bundle.traced (c.made), madeBefore + 1) << "a refused load doesn't make it";
    }
}

TEST (DeckPlugInProcess, APlugInsOwnChildProcessesEndWithItsProcess)
{
    Bundle bundle;
    ASSERT_TRUE (bundle.plugins.lv2 ({ { "forks", "Forks", Act::fork } })) << bundle.plugins.problem;
    // The deck removes it, or the host goes (as the quit does).
    for (const bool hostGoes : { false, true })
    {
        SCOPED_TRACE (hostGoes ? "the host goes" : "removed");
        EffectsHarness h (48000.0, processSettings());
        ASSERT_TRUE (h.loadAndWait (test::TestPlugins::lv2Description ("forks", "Forks"), 0)) << h.host->lastError();
        const auto pid = h.host->remote (0)->processId();
        // Its own process group: the process and the child its plug-in started.
        ASSERT_TRUE (waitFor ([&] { return groupMembers (pid).size() >= 2; }));
        const auto members = groupMembers (pid);
        if (hostGoes)
            h.host.reset();
        else
            h.host->remove (0);
        for (const auto member : members)
            EXPECT_TRUE (waitFor ([&] { return processGone (member); }, 10000)) << "process " << member;
    }
}

TEST (DeckPlugInProcess, APlugInSlowToMakeLeavesTheMessageThreadFreeAndALoadGivenUpEndsItsProcess)
{
    Bundle bundle;
    ASSERT_TRUE (bundle.plugins.lv2 ({ { "slow", "Slow Echo", Act::wait } })) << bundle.plugins.problem;
    enum class Then
    {
        wait,
        cancel,
        newerLoad,
        hostGoes
    };
    struct Case
    {
        const char* what;
        Then then;
        const char* onDeck;
    };
    const Case cases[] = {
        { "made in its time", Then::wait, "Slow Echo" },
        { "cancelled", Then::cancel, "" },
        { "overtaken by a newer load", Then::newerLoad, "Phaser" },
        { "its host gone", Then::hostGoes, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EffectsHarness h (48000.0, processSettings (600000));
        ASSERT_TRUE (bundle.hold.replaceWithText ("held"));
        const int before = bundle.traced ("slow instantiate");
        bool done = false;
        h.host->load (test::TestPlugins::lv2Description ("slow", "Slow Echo"), 0, [&] { done = true; });
        EXPECT_TRUE (h.host->isLoading (0));
        EXPECT_EQ (h.host->loadingName (0), "Slow Echo");
        ASSERT_TRUE (waitFor ([&] { return bundle.traced ("slow instantiate") > before; }));
        // Its process is inside instantiate, held: messages are handled meanwhile.
        int handled = 0;
        for (int i = 0; i < 20; ++i)
        {
            juce::MessageManager::callAsync ([&handled] { ++handled; });
            ASSERT_TRUE (waitFor ([&] { return handled == i + 1; }));
        }
        EXPECT_TRUE (h.host->isLoading (0));
        const auto process = childWith ("effects.so");
        ASSERT_NE (process, 0);

        if (c.then == Then::cancel)
            h.host->cancelLoad (0);
        else if (c.then == Then::newerLoad)
            ASSERT_TRUE (h.loadAndWait (EffectsHarness::builtinEffect (builtin::Kind::phaser), 0));
        else if (c.then == Then::hostGoes)
            h.host.reset();
        if (c.then == Then::wait)
        {
            ASSERT_TRUE (bundle.hold.deleteFile());
            ASSERT_TRUE (waitFor ([&] { return done; }));
            EXPECT_FALSE (h.host->isLoading (0));
        }
        else
        {
            // Given up: its process is ended while the plug-in is still held in instantiate.
            EXPECT_TRUE (bundle.hold.exists());
            if (h.host != nullptr)
            {
                EXPECT_FALSE (h.host->isLoading (0));
            }
            ASSERT_TRUE (bundle.hold.deleteFile());
            test::pumpMessages (50);
            EXPECT_FALSE (done);
        }
        if (h.host != nullptr)
        {
            EXPECT_EQ (h.host->name (0), c.onDeck);
        }
        h.host.reset();
        EXPECT_TRUE (processGone (process));
    }
}

TEST (DeckPlugInProcess, RealLv2EffectsStateGoesThroughItsProcessAndIsRestored)
{
    if (! test::mdaBundle().isDirectory())
        GTEST_SKIP() << "mda-lv2 is not installed (scripts/setup.sh installs it)";
    EffectsHarness h (48000.0, processSettings());
    // A state of the mda Overdrive with its drive all the way up, made here.
    juce::OwnedArray<juce::PluginDescription> found;
    juce::AudioPluginFormat* lv2 = nullptr;
    for (auto* format : h.host->pluginFormats().getFormats())
        if (format->getName() == "LV2")
            lv2 = format;
    ASSERT_NE (lv2, nullptr);
    lv2->findAllTypesForFile (found, test::mdaUri ("Overdrive"));
    ASSERT_FALSE (found.isEmpty());
    const auto overdrive = *found[0];
    juce::MemoryBlock driven;
    {
        juce::String error;
        auto local = lv2->createInstanceFromDescription (overdrive, 48000.0, 512, error);
        ASSERT_NE (local, nullptr) << error;
        // Prepared first (the framework makes an LV2 plug-in again as it prepares it), then
        // driven: the framework hands a parameter to an LV2 plug-in as it processes.
        local->prepareToPlay (48000.0, 512);
        local->getParameters()[0]->setValueNotifyingHost (1.0f);
        juce::AudioBuffer<float> block (std::max (2, local->getTotalNumOutputChannels()), 512);
        block.clear();
        juce::MidiBuffer midi;
        local->processBlock (block, midi);
        test::pumpMessages (20);
        ASSERT_FLOAT_EQ (local->getParameters()[0]->getValue(), 1.0f);
        local->getStateInformation (driven);
    }

    h.playTone (200.0, 0.25f);

    // Made with the driven state, it changes the tone otherwise than made without one.
    double levels[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        h.host->remove (0);
        bool installed = false;
        h.host->load (
            overdrive, 0, [&] { installed = true; }, i == 0 ? juce::MemoryBlock() : driven);
        ASSERT_TRUE (waitFor ([&] { return installed || h.host->lastError().isNotEmpty(); }) && installed) << h.host->lastError();
        h.run (9600);
        levels[i] = h.renderedLevel();
        ASSERT_TRUE (std::isfinite (levels[i]));
    }
    EXPECT_GT (std::abs (levels[1] - levels[0]), levels[0] * 0.15) << "the state reached the plug-in in its process";

    // Its state as the process gives it back is what is saved, and the next host restores it.
    ASSERT_TRUE (waitFor ([&] { return h.settings.getValue (PluginHost::settingsKey (0)).contains ("<STATE>"); }));
    h.host = std::make_unique<PluginHost> (h.engine, h.settings, processSettings());
    h.host->restore();
    ASSERT_TRUE (waitFor ([&] { return h.host->remote (0) != nullptr; }));
    h.run (9600);
    EXPECT_NEAR (h.renderedLevel(), levels[1], levels[1] * 0.05);
}
