#include "ChildProcessHelper.h"
#include "core/JuceBase.h"
#include <gtest/gtest.h>
#include <cstring>

namespace
{
/** Keeps the framework (message manager, GUI support) alive for the whole run. */
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};
}

int main (int argc, char** argv)
{
    // A plug-in host under test that was not given the real program as its scanner starts
    // this one as it: it runs no test, and the host finds that its scanner didn't start.
    if (argc == 2 && std::strcmp (argv[1], "--tamberlo-plugin-scanner") == 0)
        return 2;
    // Started by the child-process tests as a child (or a parent of one) to end.
    if (argc >= 2 && std::strcmp (argv[1], test::childHelper::argument) == 0)
        return test::childHelper::run (argc, argv);
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    return RUN_ALL_TESTS();
}
