// The plug-in host: scanning real LV2 effects in the scanner process, the crash marker of an
// earlier version, the known list's filter and order, plug-ins that crash or hang the scanner
// (marked as failed, skipped, refused), a host that goes while a plug-in holds its scanner, and
// the decks' insert effects running through the engine's callback.
#include "EffectsHarness.h"
#include "TestPlugins.h"
#include <gtest/gtest.h>
#include <signal.h>
#include <thread>

using test::EffectsHarness;
using test::waitFor;

namespace
{
/** A folder with a link to the mda bundle, named in OMBREX_PLUGIN_PATH with a missing one. */
struct PluginFolder
{
    // The members are initialised before this body runs, so the variable already names the folder
    // when it is made here. Build this object before the harness, as the tests do, so that a scan
    // finds both the variable and the link in place.
    PluginFolder()
    {
        folder.createDirectory();
        folder.getChildFile ("mda.lv2").createSymbolicLink (test::mdaBundle(), true);
    }
    // JUCE's recursive delete doesn't follow symbolic links unless told to, so this removes the
    // link to the mda bundle and leaves the installed bundle alone.
    ~PluginFolder() { folder.deleteRecursively(); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("tamberlo-plugins-" + juce::Uuid().toDashedString());
    // Built from `folder`, so it must stay declared after it. The text holds three entries once
    // split at the semicolons: the real folder, one that doesn't exist and an empty one after the
    // last semicolon. A scan has to get past the last two and still find the link.
    test::ScopedEnv path { "OMBREX_PLUGIN_PATH", folder.getFullPathName() + ";/no/such/folder;" };
};

// Compares the identifier (an LV2 URI or a plug-in file's path), not the display name, which two
// formats of one plug-in may share. An empty list gives false.
bool lists (const std::vector<juce::PluginDescription>& all, const juce::String& id)
{
    return std::any_of (all.begin(), all.end(), [&] (auto& d) { return d.fileOrIdentifier == id; });
}
}

TEST (PluginScan, RealLv2EffectsAreListedOnceAndKeptInPluginsXml)
{
    if (! test::mdaBundle().isDirectory())
        GTEST_SKIP() << "mda-lv2 is not installed (scripts/setup.sh installs it)";
    PluginFolder plugins;
    EffectsHarness h;
    int changes = 0;
    // Counts the host's change messages through a reference to `changes`. It is declared after the
    // harness and so destroyed before it, which is why it must be taken off the host's listeners
    // before the test ends.
    struct Counter : juce::ChangeListener
    {
        int& n;
        explicit Counter (int& c) : n (c) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++n; }
    } counter (changes);
    // Added before the first refresh, so that the announcement of the scan's start is counted as
    // well as that of its end.
    h.host->addChangeListener (&counter);

    h.host->refresh();
    h.host->refresh(); // a second call while one runs starts nothing
    EXPECT_TRUE (h.host->isScanning());
    ASSERT_TRUE (waitFor ([&] { return h.host->hasScanned(); }));
    EXPECT_FALSE (h.host->isScanning());
    EXPECT_GT (h.host->lastScanSeconds(), 0.0);

    const auto all = h.host->available();
    EXPECT_TRUE (lists (all, test::mdaUri ("Overdrive")));
    EXPECT_TRUE (lists (all, test::mdaUri ("Delay")));
    EXPECT_FALSE (lists (all, test::mdaUri ("Piano"))) << "instruments are not effects";
    for (auto& d : all)
        EXPECT_GT (d.numInputChannels, 0) << d.name;
    // Makers are compared first and names break the tie, both in lower case because the host's
    // order ignores case. Equal neighbours are allowed. Starting at 1 keeps `i - 1` in range and
    // skips the loop for an empty or single-entry list.
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_LE (std::make_pair (all[i - 1].manufacturerName.toLowerCase(), all[i - 1].name.toLowerCase()),
                   std::make_pair (all[i].manufacturerName.toLowerCase(), all[i].name.toLowerCase()));
    // From here on nothing more is counted, so the two changes expected below must have arrived
    // while the test waited for the scan.
    h.host->removeChangeListener (&counter);
    test::pumpMessages (20);
    EXPECT_GE (changes, 2) << "a scan's start and end are announced";

    auto xml = juce::parseXML (h.data.file ("Plugins.xml"));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("KNOWNPLUGINS"));
    // A loose lower bound, as the exact number depends on which plug-ins the installed bundle
    // holds.
    EXPECT_GT (xml->getNumChildElements(), 10);

    // The next start knows them before it scans.
    juce::PropertiesFile settings (h.data.file ("other.xml"), test::settingsFileOptions());
    // This host has its own settings file, but in the same data folder, where the first host's
    // Plugins.xml lies. It is given no refresh, so whatever it lists was read from that file.
    PluginHost again (h.engine, settings);
    ASSERT_TRUE (test::listed (again));
    EXPECT_EQ (again.available().size(), all.size());

    // The callback is set after the first scan, so the flag can be raised by the second one alone.
    // Waiting for hasScanned() here could end at once on the first scan's result.
    bool finished = false;
    h.host->onScanFinished = [&] { finished = true; };
    h.host->refresh();
    ASSERT_TRUE (waitFor ([&] { return finished; }));
    EXPECT_TRUE (h.host->hasScanned());
    // The same size after a second scan means that plug-ins found again were neither added twice
    // nor lost.
    EXPECT_EQ (h.host->available().size(), all.size());
}

TEST (PluginScan, RealLv2PlugInNamedInTheCrashMarkerIsBlacklistedForGood)
{
    if (! test::mdaBundle().isDirectory())
        GTEST_SKIP() << "mda-lv2 is not installed (scripts/setup.sh installs it)";
    PluginFolder plugins;
    EffectsHarness h;
    // What a scan that died inside a plug-in leaves behind.
    h.data.file ("PluginScanCrash.txt").replaceWithText (juce::String (test::mdaUri ("Overdrive")) + "\n");
    // The marker has to be on disk before this call, since the scan is what takes its content into
    // the blacklist.
    h.host->refresh();
    ASSERT_TRUE (waitFor ([&] { return h.host->hasScanned(); }));
    EXPECT_TRUE (h.host->knownPlugins().getBlacklistedFiles().contains (test::mdaUri ("Overdrive")));
    EXPECT_FALSE (lists (h.host->available(), test::mdaUri ("Overdrive")));
    // Another plug-in of the same bundle is still listed, so the marker rules out the one URI it
    // names and not the whole bundle.
    EXPECT_TRUE (lists (h.host->available(), test::mdaUri ("Delay")));

    auto xml = juce::parseXML (h.data.file ("Plugins.xml"));
    ASSERT_NE (xml, nullptr);
    auto* black = xml->getChildByAttribute ("id", test::mdaUri ("Overdrive"));
    ASSERT_NE (black, nullptr);
    EXPECT_TRUE (black->hasTagName ("BLACKLISTED"));

    EXPECT_EQ (black->getStringAttribute ("reason"), "stopped Tamberlo while it was checked");
    EXPECT_FALSE (h.data.file ("PluginScanCrash.txt").exists()) << "the marker's role is over once it is read";

    juce::PropertiesFile settings (h.data.file ("other.xml"), test::settingsFileOptions());
    // A new host reads the blacklist from Plugins.xml, the marker being gone by now. That makes
    // the exclusion last beyond the run that found the marker.
    PluginHost again (h.engine, settings);
    ASSERT_TRUE (test::listed (again));
    EXPECT_TRUE (again.knownPlugins().getBlacklistedFiles().contains (test::mdaUri ("Overdrive")));
    ASSERT_EQ (again.failed().size(), 1u);
    EXPECT_EQ (again.failed()[0].name, "Overdrive");
}

TEST (PluginScan, KeepsEffectsOnlySortedByMakerNameAndFormat)
{
    struct Case
    {
        const char* format;
        const char* maker;
        const char* name;
        const char* category;
        bool instrument;
        int ins;
        bool kept;
    };
    // Each rejected row shows a different ground. Tool has two inputs and no instrument flag, so
    // its category alone drops it; Organ has inputs but is flagged as an instrument; Gen has an
    // ordinary-looking entry but no input. Chorus shows that one input is enough. Makers are
    // written in mixed case on purpose for the order checked below.
    const Case cases[] = {
        { "VST3", "zeta", "Verb", "Fx|Reverb", false, 2, true },
        { "LV2", "Zeta", "Verb", "Reverb", false, 2, true },
        { "VST3", "alpha", "Synth", "Instrument", false, 0, false },
        { "VST3", "Alpha", "Tool", "Analyzer", false, 2, false },
        { "LV2", "Alpha", "Organ", "Instrument", true, 2, false },
        { "LV2", "Alpha", "Meter", "Analyser", false, 0, false },
        { "AudioUnit", "Alpha", "Echo", "Effect", false, 2, true },
        { "AudioUnit", "Alpha", "Gen", "Generator", false, 0, false },
        { "LV2", "alpha", "chorus", "Chorus", false, 1, true },
    };
    EffectsHarness h;
    juce::KnownPluginList list;
    for (auto& c : cases)
    {
        juce::PluginDescription d;
        d.pluginFormatName = c.format;
        d.manufacturerName = c.maker;
        d.name = c.name;
        d.category = c.category;
        d.isInstrument = c.instrument;
        d.numInputChannels = c.ins;
        d.numOutputChannels = 2;
        // The format is part of the identifier because the known list replaces an entry that has
        // the same identifier and ids. Without it the LV2 and VST3 versions of Verb would collapse
        // into one and the tie between formats would go untested.
        d.fileOrIdentifier = juce::String (c.format) + ":" + c.name;
        list.addType (d);
    }
    list.addToBlacklist ("/bad/plugin.vst3");
    // The old host goes before the file is written, so it can't write over the test's list, and
    // the new host finds that list when it is constructed.
    h.host.reset();
    h.data.file ("Plugins.xml").replaceWithText (list.createXml()->toString());
    h.host = std::make_unique<PluginHost> (h.engine, h.settings);
    ASSERT_TRUE (test::listed (*h.host));

    std::vector<juce::String> names;
    for (auto& d : h.host->available())
        names.push_back (d.pluginFormatName + " " + d.name);
    // The order follows from three keys. Maker: both "alpha" entries come before both "zeta" ones,
    // whatever their case. Name: chorus comes before Echo, again ignoring case. Format: the two
    // Verbs tie on maker and name, so LV2 comes before VST3.
    EXPECT_EQ (names, (std::vector<juce::String> { "LV2 chorus", "AudioUnit Echo", "LV2 Verb", "VST3 Verb" }));
    EXPECT_TRUE (h.host->knownPlugins().getBlacklistedFiles().contains ("/bad/plugin.vst3"));
    // An entry of the framework's own form (an id alone) is a plug-in that failed, named by its file.
    ASSERT_EQ (h.host->failed().size(), 1u);
    EXPECT_EQ (h.host->failed()[0].name, "plugin");
    EXPECT_EQ (h.host->failed()[0].reason, "stopped Tamberlo while it was checked");

    // A list under another root is not read; the damaged file is kept aside, not lost.
    h.host.reset();
    h.data.file ("Plugins.xml").replaceWithText ("<OTHER><PLUGIN name=\"x\"/></OTHER>");
    h.host = std::make_unique<PluginHost> (h.engine, h.settings);
    ASSERT_TRUE (test::listed (*h.host));
    EXPECT_TRUE (h.host->available().empty());
    // Exactly one file aside: the rejected list was saved under another name once, so the user's
    // data can still be recovered after the host starts with an empty list.
    EXPECT_EQ (h.data.folder.findChildFiles (juce::File::findFiles, false, "Plugins damaged*").size(), 1);
}

namespace
{
/** A plug-in folder with test plug-ins built into it, named in OMBREX_PLUGIN_PATH, and a trace
    of the calls the plug-ins made. */
struct BuiltPlugins
{
    // As the members are initialised first, the environment already names the plug-in folder and
    // the trace when this creates their parent. Build the object before the harness so that the
    // scanner process starts with both variables set.
    BuiltPlugins() { folder.createDirectory(); }
    ~BuiltPlugins() { folder.deleteRecursively(); }

    /// The lines of the trace that hold `text`.
    int traced (const juce::String& text) const
    {
        // Whole lines are compared, so "good instantiate" doesn't count a line that merely
        // contains it. A trace that hasn't been written yet can't be opened, leaves the array
        // empty and gives 0, which lets the tests poll this while a scan is running.
        juce::StringArray lines;
        trace.readLines (lines);
        return (int) std::count (lines.begin(), lines.end(), text);
    }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("tamberlo-built-plugins-" + juce::Uuid().toDashedString());
    // Kept beside the "plugins" folder and not in it, so the trace isn't among the files the scan
    // looks through.
    juce::File trace = folder.getChildFile ("trace.txt");
    test::TestPlugins plugins { folder.getChildFile ("plugins") };
    test::ScopedEnv path { "OMBREX_PLUGIN_PATH", folder.getChildFile ("plugins").getFullPathName() };
    test::ScopedEnv tracing { test::pluginTraceVariable, trace.getFullPathName() };
};

using Act = test::TestPlugins::Act;

/// Whether a process is gone (reaped, or never there).
bool processGone (pid_t pid)
{
    // A process that has ended but hasn't been reaped still has its folder in /proc, so the state
    // letter is read as well. In "812 (scanner) Z 700 ..." the text after ") " starts with Z, a
    // zombie, which counts as gone.
    return ! juce::File ("/proc/" + juce::String (pid)).exists()
        || juce::File ("/proc/" + juce::String (pid) + "/stat")
               .loadFileAsString()
               .fromFirstOccurrenceOf (") ", false, false)
               .startsWith ("Z");
}

/// The process id of the scanner that has the library loaded (a child process of this one), or 0.
pid_t scannerWith (const juce::String& library)
{
    for (auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        // Folders in /proc that aren't processes, such as "sys", have no leading number and read
        // as 0, so the next check passes over them.
        const auto pid = entry.getFileName().getIntValue();
        if (pid <= 0)
            continue;
        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        // The parent's id is the second field after the bracketed name. From "812 (scanner) S 700
        // ..." the first cut leaves "S 700 ...", the second "700 ...", and the integer read from
        // that is 700.
        const auto parent =
            stat.fromFirstOccurrenceOf (") ", false, false).fromFirstOccurrenceOf (" ", false, false).getIntValue();
        // The parent test comes first, so memory maps are read for this process's own children
        // alone. Another test run with a library of the same name is thereby left out, as is this
        // process itself. The maps name a library once it has been loaded.
        if (parent == (int) ::getpid() && entry.getChildFile ("maps").loadFileAsString().contains (library))
            return (pid_t) pid;
    }
    return 0;
}
}

TEST (PluginScan, PlugInsThatCrashOrHangTheScannerAreMarkedFailedAndTheScanGoesOn)
{
    BuiltPlugins built;
    struct Case
    {
        const char* name;
        const char* id;
        const char* reason;
    };
    // A short time for a plug-in: two of them use it all up.
    const Case cases[] = {
        { "HangFactory", "HangFactory.vst3", "didn't answer within 10 s while it was checked" },
        { "CrashFactory", "CrashFactory.vst3", "crashed while it was checked (Aborted)" },
        { "Hang On Open", "hang", "didn't answer within 10 s when it was opened" },
        { "Crash On Open", "crash", "crashed when it was opened (Aborted)" },
    };
    ASSERT_TRUE (built.plugins.vst3 ("HangFactory", Act::hang)) << built.plugins.problem;
    ASSERT_TRUE (built.plugins.vst3 ("CrashFactory", Act::crash)) << built.plugins.problem;
    // The three LV2 effects are built together, with one that behaves among the two that fail. Its
    // being listed later shows that the scan survived losing its process.
    ASSERT_TRUE (built.plugins.lv2 ({ { "hang", "Hang On Open", Act::hang },
                                      { "crash", "Crash On Open", Act::crash },
                                      { "good", "Good Echo", Act::answer } }))
        << built.plugins.problem;
    // The real plug-ins are an extra here, not a condition. Without them the test still runs and
    // leaves out the checks that name them.
    const auto mda = test::mdaBundle().isDirectory();
    if (mda)
        built.folder.getChildFile ("plugins/mda.lv2").createSymbolicLink (test::mdaBundle(), true);

    EffectsHarness h (48000.0, EffectsHarness::scanSettings (10000));
    h.host->refresh();
    ASSERT_TRUE (waitFor ([&] { return h.host->hasScanned(); }, 300000));

    // Turns a row's short id into the identifier the host uses. "HangFactory.vst3" loses its
    // extension and becomes the path of the built plug-in; "hang" has no such ending and becomes a
    // URI.
    const auto idOf = [&] (const Case& c) {
        const juce::String id (c.id);
        return id.endsWith (".vst3") ? built.plugins.vst3Path (id.upToLastOccurrenceOf (".", false, false))
                                     : test::TestPlugins::uri (id);
    };
    const auto failed = h.host->failed();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto f = std::find_if (failed.begin(), failed.end(), [&] (auto& x) { return x.id == idOf (c); });
        // Stops the test before the iterator is read, as `f` points past the end when the plug-in
        // isn't among the failed.
        ASSERT_NE (f, failed.end());
        EXPECT_EQ (f->name, c.name);
        EXPECT_EQ (f->reason, c.reason);
        EXPECT_FALSE (lists (h.host->available(), idOf (c)));
    }
    // With each case found above, an equal count means that no other plug-in was marked as failed.
    EXPECT_EQ (failed.size(), std::size (cases));
    // The scan went on past each: the plug-ins after them are listed, made once as they were found.
    EXPECT_TRUE (lists (h.host->available(), test::TestPlugins::uri ("good")));
    // One instantiate and one cleanup: the good effect wasn't made again when the scanner was
    // replaced after a failure, and its instance was properly released.
    EXPECT_EQ (built.traced ("good instantiate"), 1);
    EXPECT_EQ (built.traced ("good cleanup"), 1);
    if (mda)
    {
        EXPECT_TRUE (lists (h.host->available(), test::mdaUri ("Overdrive")));
        EXPECT_TRUE (lists (h.host->available(), test::mdaUri ("Delay")));
    }

    // Plugins.xml keeps them in the framework's form, with what happened.
    auto xml = juce::parseXML (h.data.file ("Plugins.xml"));
    ASSERT_NE (xml, nullptr);
    for (const auto& c : cases)
    {
        auto* entry = xml->getChildByAttribute ("id", idOf (c));
        ASSERT_NE (entry, nullptr) << c.name;
        EXPECT_TRUE (entry->hasTagName ("BLACKLISTED"));
        EXPECT_EQ (entry->getStringAttribute ("reason"), c.reason);
    }
    // A plain JUCE list can read the same file: the added name, format and reason attributes don't
    // disturb it, and its blacklist comes out with the same number of entries.
    juce::KnownPluginList plain;
    plain.recreateFromXml (*xml);
    EXPECT_EQ (plain.getBlacklistedFiles().size(), (int) std::size (cases));

    // The next scan (here, of a new host) skips them: none is called again; the good one isn't
    // made again either.
    const auto traceBefore = built.trace.loadFileAsString();
    juce::PropertiesFile settings (h.data.file ("other.xml"), test::settingsFileOptions());
    PluginHost again (h.engine, settings, EffectsHarness::scanSettings (10000));
    // The failures are already known at this point, before any refresh of this host, so they came
    // from Plugins.xml.
    ASSERT_TRUE (test::listed (again));
    EXPECT_EQ (again.failed().size(), std::size (cases));
    again.refresh();
    ASSERT_TRUE (waitFor ([&] { return again.hasScanned(); }, 300000));
    EXPECT_EQ (again.failed().size(), std::size (cases));
    for (const char* call : { "HangFactory factory", "CrashFactory factory", "hang instantiate", "crash instantiate" })
        EXPECT_EQ (built.traced (call), 1) << call;
    EXPECT_EQ (built.traced ("good instantiate"), 1);
    // Comparing the whole trace is stricter than the counts above: it also catches calls that
    // those don't name, such as a second cleanup of the good effect.
    EXPECT_EQ (built.trace.loadFileAsString(), traceBefore);

    // Asked to, it tries them again (and finds them failing again).
    again.retryFailed();
    // Checked without pumping messages: the old failures are cleared by the time the call returns,
    // and the list fills again as the new scan finds them.
    EXPECT_TRUE (again.failed().empty());
    // This relies on the scan having begun before retryFailed() returned. If it started later, the
    // wait would end at once and the counts below would still be 1.
    ASSERT_TRUE (waitFor ([&] { return ! again.isScanning(); }, 300000));
    for (const char* call : { "HangFactory factory", "CrashFactory factory", "hang instantiate", "crash instantiate" })
        EXPECT_EQ (built.traced (call), 2) << call;
    EXPECT_EQ (again.failed().size(), std::size (cases));
}

TEST (PluginScan, AHostThatGoesEndsItsScannerHeldInsideAPlugIn)
{
    BuiltPlugins built;
    ASSERT_TRUE (built.plugins.vst3 ("HangFactory", Act::hang)) << built.plugins.problem;
    // The host goes (as a screen closes), or stays while the quit finishes the scans.
    for (const bool hostGoes : { true, false })
    {
        SCOPED_TRACE (hostGoes ? "the host goes" : "the quit's finishScans");
        // Ten minutes for a plug-in, far longer than the test waits, so the scanner's end below
        // can't be the timeout at work. It must come from the host going or from finishScans().
        auto h = std::make_unique<EffectsHarness> (48000.0, EffectsHarness::scanSettings (600000));
        h->host->refresh();
        pid_t scanner = 0;
        ASSERT_TRUE (waitFor ([&] { return (scanner = scannerWith ("HangFactory.so")) != 0; }, 120000));
        ASSERT_TRUE (waitFor ([&] { return built.traced ("HangFactory factory") > 0; }, 60000));
        // Its temporary folder (where the LV2 format writes its files) goes with it.
        juce::MemoryBlock environment;
        // Read while the scanner is alive, since its /proc entry goes with it. The temporary
        // folder's path can't be learned from there afterwards.
        juce::File ("/proc/" + juce::String (scanner) + "/environ").loadFileAsData (environment);
        juce::String temporary;
        // The size is given because the variables are separated by NUL characters. Without it the
        // string would stop after the first one.
        const std::string variables (static_cast<const char*> (environment.getData()), environment.getSize());
        // `at` moves to the start of each variable, so "TMPDIR=" matches a whole name and not the
        // end of another. For "A=1", NUL, "TMPDIR=/t", NUL it goes from 0 to 4, where the value
        // starts 7 characters on at 11, and then to 14, the size, where the loop ends.
        for (size_t at = 0; at < variables.size(); at = variables.find ('\0', at) + 1)
        {
            if (variables.compare (at, 7, "TMPDIR=") == 0)
                temporary = juce::String (variables.c_str() + at + 7);
            // Needed when the block doesn't end in NUL. `npos + 1` wraps to 0, so without this the
            // loop would start over from the first variable and not end.
            if (variables.find ('\0', at) == std::string::npos)
                break;
        }
        const juce::File scratch (temporary);
        // Checked before the end is brought about. Otherwise a path that was read wrongly would
        // pass the later check that the folder is gone.
        ASSERT_TRUE (scratch.isDirectory()) << scratch.getFullPathName();

        const auto start = juce::Time::getMillisecondCounterHiRes();
        if (hostGoes)
            h->host.reset();
        // Called in both rounds. The process and its folder are checked straight afterwards
        // without a wait, so the call has to return after the scanner has ended and its files are
        // removed.
        PluginHost::finishScans();
        const auto ended = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        EXPECT_TRUE (processGone (scanner));
        EXPECT_FALSE (scratch.exists());
        // Generous: the target is half a second; the time is in the test's output.
        EXPECT_LT (ended, 30.0);
        std::cout << "[ measured ] scanner held inside a plug-in ended in " << ended << " s" << std::endl;
        EXPECT_FALSE (h->data.file ("Plugins.xml").exists()) << "an abandoned scan marks nothing";
        test::pumpMessages (50); // a completion it might have posted finds nothing to do
        // In the round where the host goes, the pointer is null after the reset. In the other the
        // host is still there, and it must not take the scan that was cut short for a completed
        // one.
        if (h->host != nullptr)
        {
            EXPECT_FALSE (h->host->hasScanned());
        }
        h.reset();
    }
}

// ---- deck inserts --------------------------------------------------------------------

TEST (DeckInserts, ABuiltinEffectProcessesTheDeckAndBypassPassesItThrough)
{
    EffectsHarness h;
    h.playTone (5000.0);
    const double dry = h.renderedLevel();
    // The checks below are fractions of this level. With silence they would say nothing, so the
    // tone must be heard first.
    ASSERT_GT (dry, 0.1);

    auto filter = EffectsHarness::builtinEffect (builtin::Kind::filter);
    ASSERT_TRUE (h.loadAndWait (filter, 0));
    ASSERT_NE (h.host->insert (0), nullptr);
    EXPECT_EQ (h.host->name (0), "Resonant filter");
    EXPECT_FALSE (h.host->isLoading (0));
    auto& cutoff = *h.host->insert (0)->plugin().getParameters()[1];
    cutoff.setValueNotifyingHost (0.0f); // 40 Hz, low pass: a 5 kHz tone is gone
    const double filtered = h.renderedLevel();
    EXPECT_LT (filtered, dry * 0.01);

    h.host->toggleBypass (0);
    EXPECT_TRUE (h.host->isBypassed (0));
    EXPECT_NEAR (h.renderedLevel(), dry, dry * 0.01);
    EXPECT_TRUE (h.settings.getValue (PluginHost::settingsKey (0)).contains ("bypassed=\"1\""));
    h.host->toggleBypass (0);
    // The filter still removes the tone after the bypass is lifted, so its cutoff was kept while
    // it was passed by.
    EXPECT_LT (h.renderedLevel(), dry * 0.01);

    h.host->remove (0);
    // Removing takes away the saved record along with the insert. Otherwise the effect would come
    // back at the next restore.
    EXPECT_EQ (h.host->insert (0), nullptr);
    EXPECT_FALSE (h.settings.containsKey (PluginHost::settingsKey (0)));
    EXPECT_NEAR (h.renderedLevel(), dry, dry * 0.01);
}

TEST (DeckInserts, ARealLv2EffectProcessesTheDeck)
{
    if (! test::mdaBundle().isDirectory())
        GTEST_SKIP() << "mda-lv2 is not installed (scripts/setup.sh installs it)";
    PluginFolder plugins;
    EffectsHarness h;
    h.host->refresh();
    ASSERT_TRUE (waitFor ([&] { return h.host->hasScanned(); }));
    auto all = h.host->available();
    auto it = std::find_if (all.begin(), all.end(), [] (auto& d) { return d.fileOrIdentifier == test::mdaUri ("Overdrive"); });
    ASSERT_NE (it, all.end());

    h.playTone (200.0, 0.25f);
    h.clearOutputs();
    h.run (9600);
    const auto dry = h.outputs[0];
    ASSERT_TRUE (h.loadAndWait (*it, 0)) << h.host->lastError();
    // Played in a process of its own (its state and restoring: PluginProcessTest).
    EXPECT_EQ (h.host->formatName (0), "LV2");
    ASSERT_NE (h.host->remote (0), nullptr);
    // A built-in effect is reached through insert(), one that runs in another process through
    // remote(). For this slot the first is null while the second is set.
    EXPECT_EQ (h.host->insert (0), nullptr);
    // Rendered and then thrown away by clearOutputs(), so the measurement starts after the effect
    // has settled in and not on its first blocks.
    h.run (9600);
    h.clearOutputs();
    h.run (9600);
    double energy = 0;
    for (size_t i = 0; i < dry.size(); ++i)
    {
        // Stops at the first sample that isn't finite, before it can spoil the sum. A NaN in
        // `energy` would make the comparison below fail without showing where it came from.
        ASSERT_TRUE (std::isfinite (h.outputs[0][i]));
        energy += (double) h.outputs[0][i] * h.outputs[0][i];
    }
    // A mean square above 0.001 is an RMS level above about 0.03. It is a floor that rules out
    // silence, not a check of the effect's sound.
    EXPECT_GT (energy / (double) dry.size(), 0.001) << "the effect passes the tone";
    // A level averaged over the whole run would hide a few lost blocks, so the count of missed
    // ones is checked separately.
    EXPECT_EQ (h.host->remote (0)->audio()->blocksMissed(), 0u);
    EXPECT_GT (h.host->remote (0)->audio()->blocksSent(), 30u);
}

TEST (DeckInserts, SavedInsertsRestoreWithStateAndBypassAndSkipWhatIsGone)
{
    EffectsHarness h;
    ASSERT_TRUE (h.loadAndWait (EffectsHarness::builtinEffect (builtin::Kind::compressor), 1));
    h.host->insert (1)->plugin().getParameters()[0]->setValueNotifyingHost (0.25f);
    h.host->toggleBypass (1);
    const auto saved = h.settings.getValue (PluginHost::settingsKey (1));
    auto xml = juce::parseXML (saved);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("OMBREXPLUGIN"));
    EXPECT_EQ (xml->getStringAttribute ("bypassed"), "1");
    EXPECT_EQ (xml->getChildByName ("PLUGIN")->getStringAttribute ("file"), "ombrex:compressor");
    EXPECT_NE (xml->getChildByName ("STATE"), nullptr);
    // The record is kept on one line in the settings value, so the XML must be written without
    // line breaks.
    EXPECT_FALSE (saved.contains ("\n"));

    // Deck A names an effect that no longer exists: skipped, its value kept.
    const juce::String gone =
        "<OMBREXPLUGIN bypassed=\"true\"><PLUGIN name=\"Gone\" format=\"LV2\" category=\"\" manufacturer=\"\" "
        "version=\"\" file=\"urn:tamberlo:gone\" uniqueId=\"1\" isInstrument=\"0\" fileTime=\"0\" "
        "infoUpdateTime=\"0\" numInputs=\"2\" numOutputs=\"2\" isShell=\"0\" hasARAExtension=\"0\" uid=\"1\"/></OMBREXPLUGIN>";
    h.settings.setValue (PluginHost::settingsKey (0), gone);
    // The old host ends after the new one is made and before restore() reads the settings, so its
    // destruction must leave both slots' records as they are.
    auto restored = std::make_unique<PluginHost> (h.engine, h.settings);
    h.host.reset();
    h.host = std::move (restored);
    h.host->restore();
    // Waits for slot 1 alone, as slot 0 has nothing that could be created.
    ASSERT_TRUE (waitFor ([&] { return h.host->insert (1) != nullptr; }));
    EXPECT_TRUE (h.host->isBypassed (1));
    EXPECT_TRUE (h.host->insert (1)->isBypassed());
    EXPECT_FLOAT_EQ (h.host->insert (1)->plugin().getParameters()[0]->getValue(), 0.25f);
    EXPECT_EQ (h.host->insert (0), nullptr);
    // The record must come through unchanged, character for character, so the deck can have its
    // effect back once the plug-in is installed again.
    EXPECT_EQ (h.settings.getValue (PluginHost::settingsKey (0)), gone);

    // "true" reads as bypassed too.
    h.settings.setValue (PluginHost::settingsKey (1), saved.replace ("bypassed=\"1\"", "bypassed=\"true\""));
    h.host->remove (1);
    // remove() has just deleted the slot's key, so the record has to be written after it.
    // Otherwise restore() would find nothing for this slot and the wait below would run out.
    h.settings.setValue (PluginHost::settingsKey (1), saved.replace ("bypassed=\"1\"", "bypassed=\"true\""));
    h.host->restore();
    ASSERT_TRUE (waitFor ([&] { return h.host->insert (1) != nullptr; }));
    EXPECT_TRUE (h.host->isBypassed (1));
}

TEST (DeckInserts, ALoadOvertakenByARemovalOrANewerLoadIsDroppedUnused)
{
    EffectsHarness h;
    // Removal while the load is pending: the late instance must not come back.
    h.host->load (EffectsHarness::builtinEffect (builtin::Kind::phaser), 0);
    EXPECT_TRUE (h.host->isLoading (0));
    h.host->remove (0);
    EXPECT_FALSE (h.host->isLoading (0));
    // Creations arrive in order: once deck B's is installed, deck A's has arrived too.
    ASSERT_TRUE (h.loadAndWait (EffectsHarness::builtinEffect (builtin::Kind::chorus), 1));
    EXPECT_EQ (h.host->insert (0), nullptr);
    EXPECT_FALSE (h.settings.containsKey (PluginHost::settingsKey (0)));

    // Two loads in a row: the older one never installs, "loading" holds until the newer one.
    bool olderDone = false;
    h.host->load (EffectsHarness::builtinEffect (builtin::Kind::phaser), 0, [&] { olderDone = true; });
    h.host->load (EffectsHarness::builtinEffect (builtin::Kind::drive), 0);
    std::vector<bool> loadingSeen;
    struct Watch : juce::ChangeListener
    {
        PluginHost& host;
        std::vector<bool>& seen;
        Watch (PluginHost& p, std::vector<bool>& s) : host (p), seen (s) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { seen.push_back (host.isLoading (0)); }
    } watch (*h.host, loadingSeen);
    h.host->addChangeListener (&watch);
    ASSERT_TRUE (waitFor ([&] { return h.host->insert (0) != nullptr; }));
    // Gives the older load time to arrive if it is still on its way. It must neither replace the
    // newer effect nor call its completion callback.
    test::pumpMessages (50);
    h.host->removeChangeListener (&watch);
    EXPECT_EQ (h.host->name (0), "Drive");
    EXPECT_FALSE (olderDone);
    EXPECT_FALSE (h.host->isLoading (0));
    EXPECT_TRUE (h.settings.getValue (PluginHost::settingsKey (0)).contains ("ombrex:drive"));
}

TEST (DeckInserts, AFailedLoadSaysWhyAndKeepsTheDecksInsert)
{
    EffectsHarness h;
    ASSERT_TRUE (h.loadAndWait (EffectsHarness::builtinEffect (builtin::Kind::flanger), 0));
    struct Case
    {
        const char* format;
        const char* id;
        const char* error;
    };
    // The first row has a format that is known but an effect that isn't, the second a format
    // nobody provides. They fail in different places, yet both messages start with the same
    // "Couldn't open" and the plug-in's name.
    const Case cases[] = { { "Ombrex", "ombrex:reverb", "Couldn't open Bad: Unknown Tamberlo effect ombrex:reverb" },
                           { "Nope", "whatever", "Couldn't open Bad: No compatible plug-in format exists for this plug-in" } };
    for (auto& c : cases)
    {
        juce::PluginDescription d;
        d.name = "Bad";
        d.pluginFormatName = c.format;
        d.fileOrIdentifier = c.id;
        // Clears the previous error. Otherwise the wait below would end at once in the second
        // round on the first round's text.
        h.host->takeError();
        h.host->load (d, 0);
        ASSERT_TRUE (waitFor ([&] { return h.host->lastError().isNotEmpty(); }));
        EXPECT_EQ (h.host->lastError(), c.error);
        EXPECT_FALSE (h.host->isLoading (0));
        // The effect that was there before stays, so a slot gives up its insert when the new one
        // has been made and not when it is asked for.
        EXPECT_EQ (h.host->name (0), "Flanger");
    }
}

namespace
{
/** A plug-in with a mono input and the given number of outputs, which writes
    "input × 2" to every output channel. */
struct Doubler : juce::AudioPluginInstance
{
    // With 0 outputs the output bus is disabled, so getTotalNumOutputChannels() is 0 and
    // processBlock writes nothing. That gives the wrapper a plug-in that takes sound in and gives
    // none back.
    explicit Doubler (int outs)
        : juce::AudioPluginInstance (BusesProperties()
                                         .withInput ("In", juce::AudioChannelSet::mono(), true)
                                         .withOutput ("Out", juce::AudioChannelSet::discreteChannels (outs), outs > 0))
    {
    }
    const juce::String getName() const override { return "Doubler"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer&) override
    {
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            // Taken before the writes because input and output share the buffer: channel 0 is the
            // input and also the first output. Reading it inside the inner loop would double a
            // value that had already been doubled.
            const float x = b.getSample (0, i);
            for (int c = 0; c < getTotalNumOutputChannels(); ++c)
                b.setSample (c, i, 2.0f * x);
        }
    }
    using juce::AudioPluginInstance::processBlock;
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    // JUCE expects a plug-in to report at least one program, even if it has none to choose from.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Doubler"; }
};
}

TEST (DeckInserts, TheWrapperFeedsMonoPlugInsTheAverageAndReturnsTwoChannels)
{
    struct Case
    {
        int outs;
        float left, right;
    };
    // Input left 0.2, right 0.4: a mono input hears 0.3.
    for (auto c : { Case { 1, 0.6f, 0.6f }, Case { 4, 0.6f, 0.6f }, Case { 0, 0.2f, 0.4f } })
    {
        PluginHost::Insert insert (std::make_unique<Doubler> (c.outs), false);
        insert.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> b (2, 256);
        juce::MidiBuffer midi;
        for (int i = 0; i < 256; ++i)
            b.setSample (0, i, 0.2f), b.setSample (1, i, 0.4f);
        insert.processBlock (b, midi);
        EXPECT_FLOAT_EQ (b.getSample (0, 100), c.left) << c.outs << " outputs";
        EXPECT_FLOAT_EQ (b.getSample (1, 100), c.right) << c.outs << " outputs";

        juce::AudioBuffer<float> tooLong (2, 1024);
        tooLong.clear();
        tooLong.setSample (0, 3, 0.5f);
        insert.processBlock (tooLong, midi);
        EXPECT_EQ (tooLong.getSample (0, 3), 0.5f) << "a longer block than prepared passes unchanged";
    }
}

TEST (DeckInserts, AFailedPlugInIsRefusedByLoadAndRestoreWithASentence)
{
    EffectsHarness h;
    // What an earlier scan wrote: one VST3 that hung it, an LV2 effect that crashed when made.
    juce::PluginDescription hang, crash;
    hang.name = "Hang Verb";
    hang.pluginFormatName = "VST3";
    hang.fileOrIdentifier = "/plugins/HangVerb.vst3";
    crash.name = "Crash Delay";
    crash.pluginFormatName = "LV2";
    crash.fileOrIdentifier = "http://tamberlo.test/plugins/crash";
    // The host goes before its file is written, so the new one starts from this list and the old
    // one can't write over it.
    h.host.reset();
    h.data.file ("Plugins.xml")
        .replaceWithText ("<KNOWNPLUGINS>"
                          "<BLACKLISTED id=\"/plugins/HangVerb.vst3\" name=\"HangVerb\" format=\"VST3\""
                          " reason=\"didn't answer within 20 s while it was checked\"/>"
                          "<BLACKLISTED id=\"http://tamberlo.test/plugins/crash\" name=\"Crash Delay\" format=\"LV2\""
                          " reason=\"crashed when it was opened (Segmentation fault)\"/>"
                          "</KNOWNPLUGINS>");
    h.host = std::make_unique<PluginHost> (h.engine, h.settings);
    ASSERT_TRUE (test::listed (*h.host));
    // Something for the refused loads to leave alone: the loop aims them at this slot and checks
    // that its effect is still there.
    ASSERT_TRUE (h.loadAndWait (EffectsHarness::builtinEffect (builtin::Kind::flanger), 1));

    struct Case
    {
        juce::PluginDescription description;
        const char* sentence;
    };
    // The sentence takes the name from the description being loaded, "Hang Verb", and not from the
    // list, which has "HangVerb". The reason is the stored text with "it" before it.
    const Case cases[] = {
        { hang,
          "Hang Verb wasn't loaded: it didn't answer within 20 s while it was checked. Tamberlo skips it; "
          "\"Try failed plug-ins again\" in a deck's plug-in menu checks it once more." },
        { crash,
          "Crash Delay wasn't loaded: it crashed when it was opened (Segmentation fault). Tamberlo skips it; "
          "\"Try failed plug-ins again\" in a deck's plug-in menu checks it once more." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description.name);
        // A load: refused at once, the deck as it was.
        h.host->takeError();
        bool done = false;
        h.host->load (c.description, 1, [&] { done = true; });
        // Checked before any messages are pumped, so the refusal and its sentence are there when
        // load() returns. The pumping after it shows that nothing arrives later and that the
        // completion callback stays uncalled.
        EXPECT_FALSE (h.host->isLoading (1));
        EXPECT_EQ (h.host->lastError(), c.sentence);
        test::pumpMessages (50);
        EXPECT_FALSE (done);
        EXPECT_EQ (h.host->name (1), "Flanger");

        // A saved insert naming it: refused as the decks come back, its record kept.
        const auto saved = "<OMBREXPLUGIN bypassed=\"0\">"
            + c.description.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
            + "</OMBREXPLUGIN>";
        // Clears the sentence left by the load above. Restoring produces the same one, so the
        // check below would otherwise pass without restore() having said anything.
        h.host->takeError();
        h.settings.setValue (PluginHost::settingsKey (0), saved);
        h.host->restore();
        EXPECT_EQ (h.host->lastError(), c.sentence);
        EXPECT_FALSE (h.host->isLoading (0));
        test::pumpMessages (50);
        EXPECT_EQ (h.host->insert (0), nullptr);
        // A refusal neither deletes nor rewrites the record, so the deck's choice is still there
        // for a restore after the plug-in has passed a new check.
        EXPECT_EQ (h.settings.getValue (PluginHost::settingsKey (0)), saved);
    }
}
