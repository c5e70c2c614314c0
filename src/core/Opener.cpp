#include "core/Opener.h"
#include <mutex>

namespace ombrex
{
namespace
{
std::mutex openerLock;
std::function<void (const juce::String&)>& replacement()
{
    static std::function<void (const juce::String&)> f;
    return f;
}
}

void openExternally (const juce::String& target)
{
    std::function<void (const juce::String&)> opener;
    {
        std::lock_guard<std::mutex> g (openerLock);
        opener = replacement();
    }
    if (opener)
    {
        opener (target);
        return;
    }
    if (target.isEmpty())
        return;
    juce::Thread::launch ([target] {
        juce::ChildProcess process;
        if (process.start (juce::StringArray { "xdg-open", target }, 0))
            process.waitForProcessToFinish (120000);
    });
}

void setOpener (std::function<void (const juce::String&)> opener)
{
    std::lock_guard<std::mutex> g (openerLock);
    replacement() = std::move (opener);
}
}
