// The plug-in host: scanning real LV2 effects, the crash marker, the known list's
// filter and order, a scan stuck inside a plug-in, and the decks' insert effects
// running through the engine's callback.
#include "EffectsHarness.h"
#include <gtest/gtest.h>
#include <thread>

using test::EffectsHarness;
using test::waitFor;

namespace
{
/** A folder with a link to the mda bundle, named in OMBREX_PLUGIN_PATH with a missing one. */
struct PluginFolder
{
    PluginFolder()
    {
        folder.createDirectory();
        folder.getChildFile ("mda.lv2").createSymbolicLink (test::mdaBundle(), true);
    }
    ~PluginFolder() { folder.deleteRecursively(); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("tamberlo-plugins-" + juce::Uuid().toDashedString());
    test::ScopedEnv path { "OMBREX_PLUGIN_PATH", folder.getFullPathName() + ";/no/such/folder;" };
};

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
    struct Counter : juce::ChangeListener
    {
        int& n;
        explicit Counter (int& c) : n (c) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++n; }
    } counter (changes);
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
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_LE (std::make_pair (all[i - 1].manufacturerName.toLowerCase(), all[i - 1].name.toLowerCase()),
                   std::make_pair (all[i].manufacturerName.toLowerCase(), all[i].name.toLowerCase()));
    h.host->removeChangeListener (&counter);
    test::pumpMessages (20);
    EXPECT_GE (changes, 2) << "a scan's start and end are announced";

    auto xml = juce::parseXML (h.data.file ("Plugins.xml"));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("KNOWNPLUGINS"));
    EXPECT_GT (xml->getNumChildElements(), 10);

    // The next start knows them before it scans.
    juce::PropertiesFile settings (h.data.file ("other.xml"), test::settingsFileOptions());
    PluginHost again (h.engine, settings);
    EXPECT_EQ (again.available().size(), all.size());

    bool finished = false;
    h.host->onScanFinished = [&] { finished = true; };
    h.host->refresh();
    ASSERT_TRUE (waitFor ([&] { return finished; }));
    EXPECT_TRUE (h.host->hasScanned());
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
    h.host->refresh();
    ASSERT_TRUE (waitFor ([&] { return h.host->hasScanned(); }));
    EXPECT_TRUE (h.host->knownPlugins().getBlacklistedFiles().contains (test::mdaUri ("Overdrive")));
    EXPECT_FALSE (lists (h.host->available(), test::mdaUri ("Overdrive")));
    EXPECT_TRUE (lists (h.host->available(), test::mdaUri ("Delay")));

    auto xml = juce::parseXML (h.data.file ("Plugins.xml"));
    ASSERT_NE (xml, nullptr);
    auto* black = xml->getChildByAttribute ("id", test::mdaUri ("Overdrive"));
    ASSERT_NE (black, nullptr);
    EXPECT_TRUE (black->hasTagName ("BLACKLISTED"));

    juce::PropertiesFile settings (h.data.file ("other.xml"), test::settingsFileOptions());
    PluginHost again (h.engine, settings);
    EXPECT_TRUE (again.knownPlugins().getBlacklistedFiles().contains (test::mdaUri ("Overdrive")));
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
        d.fileOrIdentifier = juce::String (c.format) + ":" + c.name;
        list.addType (d);
    }
    list.addToBlacklist ("/bad/plugin.vst3");
    h.host.reset();
    h.data.file ("Plugins.xml").replaceWithText (list.createXml()->toString());
    h.host = std::make_unique<PluginHost> (h.engine, h.settings);

    std::vector<juce::String> names;
    for (auto& d : h.host->available())
        names.push_back (d.pluginFormatName + " " + d.name);
    EXPECT_EQ (names, (std::vector<juce::String> { "LV2 chorus", "AudioUnit Echo", "LV2 Verb", "VST3 Verb" }));
    EXPECT_TRUE (h.host->knownPlugins().getBlacklistedFiles().contains ("/bad/plugin.vst3"));

    // A list under another root is not read; the damaged file is kept aside, not lost.
    h.host.reset();
    h.data.file ("Plugins.xml").replaceWithText ("<OTHER><PLUGIN name=\"x\"/></OTHER>");
    h.host = std::make_unique<PluginHost> (h.engine, h.settings);
    EXPECT_TRUE (h.host->available().empty());
    EXPECT_EQ (h.data.folder.findChildFiles (juce::File::findFiles, false, "Plugins damaged*").size(), 1);
}

namespace
{
/** A format with one plug-in whose examination never returns until released. */
struct StuckFormat : juce::AudioPluginFormat
{
    std::shared_ptr<juce::WaitableEvent> release;
    std::shared_ptr<std::atomic<int>> stage;
    StuckFormat (std::shared_ptr<juce::WaitableEvent> r, std::shared_ptr<std::atomic<int>> s) : release (r), stage (s) {}
    juce::String getName() const override { return "Stuck"; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override
    {
        stage->store (1);
        release->wait (-1);
        stage->store (2);
    }
    bool fileMightContainThisPluginType (const juce::String&) override { return true; }
    juce::String getNameOfPluginFromIdentifier (const juce::String& id) override { return id; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return true; }
    bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return true; }
    bool isTrivialToScan() const override { return false; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return { "/stuck/plugin.so" }; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }
    void createPluginInstance (const juce::PluginDescription&, double, int, PluginCreationCallback callback) override
    {
        callback (nullptr, "no");
    }
};
}

TEST (PluginScan, ClosingTheHostNeverWaitsOnAPlugInThatHangsTheScan)
{
    auto release = std::make_shared<juce::WaitableEvent> (true);
    auto stage = std::make_shared<std::atomic<int>> (0);
    auto h = std::make_unique<EffectsHarness> (
        48000.0, [release, stage] (juce::AudioPluginFormatManager& f) { f.addFormat (new StuckFormat (release, stage)); });
    h->host->refresh();
    ASSERT_TRUE (waitFor ([&] { return stage->load() == 1; }));
    // The marker names the plug-in being examined, so a crash here would blacklist it.
    EXPECT_TRUE (h->data.file ("PluginScanCrash.txt").loadFileAsString().contains ("/stuck/plugin.so"));

    h->host.reset(); // returns although the scan is still inside the plug-in
    EXPECT_EQ (stage->load(), 1);
    EXPECT_FALSE (h->data.file ("Plugins.xml").exists()) << "an abandoned scan writes nothing";

    // The quit waits for the scan, which ends once the plug-in returns: the scanner takes it
    // off the marker and the thread is done.
    std::thread plugIn ([release] {
        juce::Thread::sleep (200);
        release->signal();
    });
    PluginHost::finishScans();
    plugIn.join();
    EXPECT_EQ (stage->load(), 2);
    EXPECT_FALSE (h->data.file ("PluginScanCrash.txt").loadFileAsString().contains ("/stuck/plugin.so"));
    test::pumpMessages (50); // a completion it might post finds the host gone
    h.reset();
}

// ---- deck inserts --------------------------------------------------------------------

TEST (DeckInserts, ABuiltinEffectProcessesTheDeckAndBypassPassesItThrough)
{
    EffectsHarness h;
    h.playTone (5000.0);
    const double dry = h.renderedLevel();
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
    EXPECT_LT (h.renderedLevel(), dry * 0.01);

    h.host->remove (0);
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
    EXPECT_EQ (h.host->insert (0)->plugin().getPluginDescription().pluginFormatName, "LV2");
    auto& drive = *h.host->insert (0)->plugin().getParameters()[0];
    drive.setValueNotifyingHost (1.0f);
    h.run (9600);
    h.clearOutputs();
    h.run (9600);
    double difference = 0, energy = 0;
    for (size_t i = 0; i < dry.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (h.outputs[0][i]));
        energy += (double) h.outputs[0][i] * h.outputs[0][i];
        difference += std::abs ((double) h.outputs[0][i]) - std::abs ((double) dry[i]);
    }
    EXPECT_GT (energy / (double) dry.size(), 0.001) << "the effect passes the tone";
    EXPECT_GT (std::abs (difference) / (double) dry.size(), 0.005) << "and changes it";

    // Saved with its state (as the owner does at shutdown), restored by the next host.
    h.host->save (0);
    const auto saved = h.settings.getValue (PluginHost::settingsKey (0));
    EXPECT_TRUE (saved.contains (test::mdaUri ("Overdrive")));
    h.host = std::make_unique<PluginHost> (h.engine, h.settings);
    h.host->restore();
    ASSERT_TRUE (waitFor ([&] { return h.host->insert (0) != nullptr; }));
    EXPECT_FLOAT_EQ (h.host->insert (0)->plugin().getParameters()[0]->getValue(), 1.0f);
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
    EXPECT_FALSE (saved.contains ("\n"));

    // Deck A names an effect that no longer exists: skipped, its value kept.
    const juce::String gone =
        "<OMBREXPLUGIN bypassed=\"true\"><PLUGIN name=\"Gone\" format=\"LV2\" category=\"\" manufacturer=\"\" "
        "version=\"\" file=\"urn:tamberlo:gone\" uniqueId=\"1\" isInstrument=\"0\" fileTime=\"0\" "
        "infoUpdateTime=\"0\" numInputs=\"2\" numOutputs=\"2\" isShell=\"0\" hasARAExtension=\"0\" uid=\"1\"/></OMBREXPLUGIN>";
    h.settings.setValue (PluginHost::settingsKey (0), gone);
    auto restored = std::make_unique<PluginHost> (h.engine, h.settings);
    h.host.reset();
    h.host = std::move (restored);
    h.host->restore();
    ASSERT_TRUE (waitFor ([&] { return h.host->insert (1) != nullptr; }));
    EXPECT_TRUE (h.host->isBypassed (1));
    EXPECT_TRUE (h.host->insert (1)->isBypassed());
    EXPECT_FLOAT_EQ (h.host->insert (1)->plugin().getParameters()[0]->getValue(), 0.25f);
    EXPECT_EQ (h.host->insert (0), nullptr);
    EXPECT_EQ (h.settings.getValue (PluginHost::settingsKey (0)), gone);

    // "true" reads as bypassed too.
    h.settings.setValue (PluginHost::settingsKey (1), saved.replace ("bypassed=\"1\"", "bypassed=\"true\""));
    h.host->remove (1);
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
    const Case cases[] = { { "Ombrex", "ombrex:reverb", "Couldn't open Bad: Unknown Tamberlo effect ombrex:reverb" },
                           { "Nope", "whatever", "Couldn't open Bad: No compatible plug-in format exists for this plug-in" } };
    for (auto& c : cases)
    {
        juce::PluginDescription d;
        d.name = "Bad";
        d.pluginFormatName = c.format;
        d.fileOrIdentifier = c.id;
        h.host->takeError();
        h.host->load (d, 0);
        ASSERT_TRUE (waitFor ([&] { return h.host->lastError().isNotEmpty(); }));
        EXPECT_EQ (h.host->lastError(), c.error);
        EXPECT_FALSE (h.host->isLoading (0));
        EXPECT_EQ (h.host->name (0), "Flanger");
    }
}

namespace
{
/** A plug-in with a mono input and the given number of outputs, which writes
    "input × 2" to every output channel. */
struct Doubler : juce::AudioPluginInstance
{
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
