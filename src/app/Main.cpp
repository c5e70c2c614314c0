#include "app/OmbrexApplication.h"
#include "app/QuitSignals.h"
#include "core/ThreadNames.h"
#include "effects/PluginProcess.h"
#include "effects/PluginScanner.h"
#include <cstring>

// The framework's START_JUCE_APPLICATION would define main itself. This one first catches
// the quit signals, so that one sent while the framework and the window start is not lost,
// then starts the framework the way that macro does. The message manager is made before
// the application is named: made for a named application it would put the framework's
// own SIGINT handler in place of this program's.
namespace
{
juce::JUCEApplicationBase* createApplication()
{
    return new OmbrexApplication();
}
}

int main (int argc, char* argv[])
{
    // Started by its plug-in host as the scanner or as a deck's plug-in process (the program
    // takes no other argument): that and nothing else, with nothing of the program's own start.
    if (argc == 2 && std::strcmp (argv[1], PluginScanner::workerArgument) == 0)
        return PluginScanner::runWorker();
    if (argc == 2 && std::strcmp (argv[1], PluginProcess::workerArgument) == 0)
        return PluginProcess::runWorker();
    QuitSignals::catchEarly();
    juce::MessageManager::getInstance();
    juce::JUCEApplicationBase::createInstance = &createApplication;
    const int code = juce::JUCEApplicationBase::main (argc, (const char**) argv);
    // With the application and the framework gone, only what could not be ended still runs.
    ombrex::logThreadsLeft();
    return code;
}
