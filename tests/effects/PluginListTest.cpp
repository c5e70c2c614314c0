// The list of known plug-ins: its XML form (the framework's, which Plugins.xml has always
// had) read and written back, a plug-in that comes twice kept once, and a host that reads a
// list of a hundred thousand plug-ins away from the start: it answers at once, knowing no
// plug-in, and what was asked of it before the list came (a load, a restore) waits for it.
#include "EffectsHarness.h"
#include "effects/PluginList.h"
#include <gtest/gtest.h>

using test::EffectsHarness;
using test::waitFor;

namespace
{
juce::PluginDescription effect (const juce::String& file, const juce::String& name, int uid = 1)
{
    juce::PluginDescription d;
    d.name = name;
    d.pluginFormatName = "VST3";
    d.manufacturerName = "Maker";
    d.category = "Fx";
    d.fileOrIdentifier = file;
    d.uniqueId = uid;
    d.deprecatedUid = uid;
    d.numInputChannels = 2;
    d.numOutputChannels = 2;
    return d;
}

/** A Plugins.xml of `count` effects ("/nowhere/Effect<i>.vst3", named "Effect <i>") and one
    plug-in that failed ("/nowhere/Broken.vst3"), written as text (a framework element of
    that size takes longer to build than the list to read). */
void writeLargeList (const juce::File& file, int count)
{
    auto entry = effect ("/nowhere/Effect@.vst3", "Effect @")
                     .createXml()
                     ->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    juce::MemoryOutputStream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KNOWNPLUGINS>\n";
    for (int i = 0; i < count; ++i)
        out << entry.replace ("@", juce::String (i)) << "\n";
    out << "<BLACKLISTED id=\"/nowhere/Broken.vst3\" name=\"Broken\" format=\"VST3\""
           " reason=\"crashed while it was checked (Aborted)\"/>\n</KNOWNPLUGINS>\n";
    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
}

juce::String savedInsert (const juce::PluginDescription& d)
{
    return "<OMBREXPLUGIN bypassed=\"0\">" + d.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
        + "</OMBREXPLUGIN>";
}
}

TEST (PluginList, ReadsAndWritesTheFrameworksFormKeepingEachPlugInOnce)
{
    juce::KnownPluginList framework;
    framework.addType (effect ("/a.vst3", "A"));
    framework.addType (effect ("/b.vst3", "B"));
    framework.addToBlacklist ("/bad.vst3");
    auto xml = framework.createXml();
    // The same plug-in again, renamed: it replaces the first in its place (as the framework's
    // list does); the same file with another id is another plug-in.
    xml->addChildElement (effect ("/a.vst3", "A again").createXml().release());
    xml->addChildElement (effect ("/a.vst3", "A shell", 2).createXml().release());
    auto* failedTwice = xml->createNewChildElement ("BLACKLISTED");
    failedTwice->setAttribute ("id", "/bad.vst3");
    xml->createNewChildElement ("SOMETHING");

    const auto list = PluginList::fromXml (*xml);
    std::vector<juce::String> names;
    for (const auto& d : list.getTypes())
        names.push_back (d.name);
    std::sort (names.begin(), names.end());
    EXPECT_EQ (names, (std::vector<juce::String> { "A again", "A shell", "B" }));
    EXPECT_EQ (list.getBlacklistedFiles(), juce::StringArray ("/bad.vst3"));
    EXPECT_TRUE (list.isBlacklisted ("/bad.vst3"));
    EXPECT_FALSE (list.isBlacklisted ("/a.vst3"));

    // Written back, the framework reads the same.
    juce::KnownPluginList again;
    again.recreateFromXml (*list.createXml());
    EXPECT_EQ (again.getNumTypes(), 3);
    EXPECT_EQ (again.getBlacklistedFiles(), juce::StringArray ("/bad.vst3"));
    EXPECT_EQ (PluginList::fromXml (*list.createXml()).createXml()->toString(), list.createXml()->toString());

    // Another root is no list.
    EXPECT_TRUE (PluginList::fromXml (juce::XmlElement ("OTHER")).getTypes().empty());

    auto edited = list;
    edited.addToBlacklist ("/b.vst3");
    edited.addToBlacklist ("/b.vst3");
    EXPECT_EQ (edited.getBlacklistedFiles().size(), 2);
    edited.clearBlacklistedFiles();
    EXPECT_FALSE (edited.isBlacklisted ("/bad.vst3"));
    EXPECT_TRUE (edited.getBlacklistedFiles().isEmpty());
}

TEST (PluginList, AHostAnswersBeforeALargeListArrivesAndWhatWasAskedWaitsForIt)
{
    constexpr int count = 100000;
    EffectsHarness h;
    h.host.reset();
    writeLargeList (h.data.file ("Plugins.xml"), count);
    // Deck A's saved insert is the plug-in that failed; deck B's a built-in effect.
    h.settings.setValue (PluginHost::settingsKey (0), savedInsert (effect ("/nowhere/Broken.vst3", "Broken")));
    h.settings.setValue (PluginHost::settingsKey (1), savedInsert (EffectsHarness::builtinEffect (builtin::Kind::drive)));

    h.host = std::make_unique<PluginHost> (h.engine, h.settings);
    int changes = 0;
    struct Counter : juce::ChangeListener
    {
        int& n;
        explicit Counter (int& count) : n (count) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++n; }
    } counter (changes);
    h.host->addChangeListener (&counter);
    // Made, it answers at once: the list is read on another thread and handed back through the
    // message loop, which hasn't run yet.
    EXPECT_FALSE (h.host->hasList());
    EXPECT_TRUE (h.host->available().empty());
    EXPECT_TRUE (h.host->failed().empty());
    h.host->restore();
    bool loaded = false;
    h.host->load (effect ("/nowhere/Broken.vst3", "Broken"), 1, [&loaded] { loaded = true; });
    EXPECT_TRUE (h.host->lastError().isEmpty()) << "not refused before the list says it failed";
    EXPECT_EQ (h.host->insert (1), nullptr);
    // Runs after what was asked before it.
    juce::String refused;
    h.host->whenListed ([&] { refused = h.host->lastError(); });

    ASSERT_TRUE (waitFor ([&] { return h.host->hasList(); }, 300000));
    EXPECT_EQ (h.host->available().size(), (size_t) count);
    ASSERT_EQ (h.host->failed().size(), 1u);
    EXPECT_EQ (h.host->failed()[0].reason, "crashed while it was checked (Aborted)");
    EXPECT_TRUE (h.host->startProblem().isEmpty());
    // What waited ran in the order asked: deck A's restore refused, deck B's built-in effect
    // restored, then the load on deck B refused (deck B keeps its effect).
    ASSERT_TRUE (waitFor ([&] { return h.host->insert (1) != nullptr; }));
    EXPECT_EQ (h.host->name (1), "Drive");
    EXPECT_EQ (h.host->insert (0), nullptr);
    EXPECT_TRUE (refused.startsWith ("Broken wasn't loaded: it crashed while it was checked (Aborted).")) << refused;
    EXPECT_FALSE (loaded);
    EXPECT_GE (changes, 1) << "its arrival is announced";
    h.host->removeChangeListener (&counter);
}

TEST (PluginList, ADamagedListIsSetAsideWhenItArrives)
{
    EffectsHarness h;
    h.host.reset();
    h.data.file ("Plugins.xml").replaceWithText ("<KNOWNPLUGINS><PLUGIN name=\"x\"");
    h.host = std::make_unique<PluginHost> (h.engine, h.settings);
    EXPECT_TRUE (h.host->startProblem().isEmpty());
    juce::String told;
    h.host->whenListed ([&] { told = h.host->startProblem(); });
    ASSERT_TRUE (test::listed (*h.host));
    EXPECT_TRUE (told.startsWith ("Your list of plug-ins couldn't be read.")) << told;
    EXPECT_EQ (h.data.folder.findChildFiles (juce::File::findFiles, false, "Plugins damaged*").size(), 1);
    bool ranAtOnce = false;
    h.host->whenListed ([&] { ranAtOnce = true; });
    EXPECT_TRUE (ranAtOnce);
}
