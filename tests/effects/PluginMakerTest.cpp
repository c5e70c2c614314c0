// A deck's plug-in made away from the message thread: an LV2 effect (built by the test) whose
// instantiate waits while the test holds it. Meanwhile the message thread handles messages and
// the deck shows that it loads; a cancel, a newer load or a host that goes leaves the instance
// behind, deleted unused when it comes.
#include "EffectsHarness.h"
#include "TestPlugins.h"
#include <gtest/gtest.h>

using test::EffectsHarness;
using test::waitFor;

namespace
{
/** The test's LV2 bundle with a slow effect, its trace and its hold. */
struct SlowPlugin
{
    SlowPlugin() { folder.createDirectory(); }
    ~SlowPlugin() { folder.deleteRecursively(); }

    bool build() { return plugins.lv2 ({ { "slow", "Slow Echo", test::TestPlugins::Act::wait } }); }

    int traced (const juce::String& text) const
    {
        juce::StringArray lines;
        trace.readLines (lines);
        return (int) std::count (lines.begin(), lines.end(), text);
    }

    juce::PluginDescription description() const
    {
        juce::PluginDescription d;
        d.name = "Slow Echo";
        d.pluginFormatName = "LV2";
        d.fileOrIdentifier = test::TestPlugins::uri ("slow");
        return d;
    }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("tamberlo-slow-plugin-" + juce::Uuid().toDashedString());
    juce::File trace = folder.getChildFile ("trace.txt"), hold = folder.getChildFile ("hold");
    test::TestPlugins plugins { folder.getChildFile ("plugins") };
    test::ScopedEnv path { "OMBREX_PLUGIN_PATH", folder.getChildFile ("plugins").getFullPathName() };
    test::ScopedEnv tracing { test::pluginTraceVariable, trace.getFullPathName() };
    test::ScopedEnv holding { test::pluginHoldVariable, hold.getFullPathName() };
};
}

TEST (DeckInserts, RealLv2PlugInSlowToMakeLeavesTheMessageThreadFreeAndALateOneIsDropped)
{
    SlowPlugin slow;
    ASSERT_TRUE (slow.build()) << slow.plugins.problem;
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
        const char* onDeck; ///< what deck A holds in the end
    };
    const Case cases[] = {
        { "made in its time", Then::wait, "Slow Echo" },
        { "cancelled", Then::cancel, "" },
        { "overtaken by a newer load", Then::newerLoad, "Phaser" },
        { "its host gone", Then::hostGoes, "" },
    };
    // The framework makes an LV2 plug-in again as it prepares it (where it was made, here): every
    // instance made is counted by its instantiate, every one deleted by its cleanup.
    const auto living = [&slow] { return slow.traced ("slow instantiate") - slow.traced ("slow cleanup"); };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EffectsHarness h;
        ASSERT_TRUE (slow.hold.replaceWithText ("held"));
        const int before = slow.traced ("slow instantiate");
        bool done = false;
        h.host->load (slow.description(), 0, [&] { done = true; });
        EXPECT_TRUE (h.host->isLoading (0));
        EXPECT_EQ (h.host->loadingName (0), "Slow Echo");
        ASSERT_TRUE (waitFor ([&] { return slow.traced ("slow instantiate") > before; }));

        // The plug-in is inside its instantiate, held: messages are handled meanwhile.
        int handled = 0;
        for (int i = 0; i < 20; ++i)
        {
            juce::MessageManager::callAsync ([&handled] { ++handled; });
            ASSERT_TRUE (waitFor ([&] { return handled == i + 1; }));
        }
        EXPECT_TRUE (h.host->isLoading (0));
        EXPECT_EQ (h.host->insert (0), nullptr);
        EXPECT_TRUE (slow.hold.exists());

        if (c.then == Then::cancel)
            h.host->cancelLoad (0);
        else if (c.then == Then::newerLoad)
            ASSERT_TRUE (h.loadAndWait (EffectsHarness::builtinEffect (builtin::Kind::phaser), 0));
        else if (c.then == Then::hostGoes)
            h.host.reset();
        if (h.host != nullptr && c.then != Then::wait)
        {
            EXPECT_FALSE (h.host->isLoading (0));
        }

        ASSERT_TRUE (slow.hold.deleteFile());
        if (c.then == Then::wait)
        {
            ASSERT_TRUE (waitFor ([&] { return done; }));
            EXPECT_FALSE (h.host->isLoading (0));
            EXPECT_EQ (living(), 1) << "the one on the deck";
            // Made, then made again as the framework prepares it, where it was made: the deck's
            // own preparation (on the message thread) doesn't make it a third time.
            EXPECT_EQ (slow.traced ("slow instantiate"), before + 2);
        }
        else
        {
            // Left behind: made after all, then deleted unused.
            ASSERT_TRUE (waitFor ([&] { return living() == 0 && slow.traced ("slow instantiate") > before; }));
            test::pumpMessages (50);
            EXPECT_FALSE (done);
            EXPECT_EQ (living(), 0);
        }
        if (h.host != nullptr)
        {
            EXPECT_EQ (h.host->name (0), c.onDeck);
        }
        h.host.reset();
        ASSERT_TRUE (waitFor ([&] { return living() == 0; }));
    }
    // Nothing is left inside a plug-in: the quit's wait has nothing to wait for.
    EXPECT_TRUE (PluginHost::finishMaking (60000));
}
