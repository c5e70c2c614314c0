#include "core/Opener.h"
#include <mutex>

namespace ombrex
{
namespace
{
std::mutex openerLock;
std::function<bool (const juce::String&)>& replacement()
{
    static std::function<bool (const juce::String&)> f;
    return f;
}
}

void openExternally (const juce::String& target, std::function<void (bool opened)> finished)
{
    std::function<bool (const juce::String&)> opener;
    {
        std::lock_guard<std::mutex> g (openerLock);
        opener = replacement();
    }
    if (opener)
    {
        const bool opened = opener (target);
        if (finished)
            finished (opened);
        return;
    }
    if (target.isEmpty())
    {
        if (finished)
            finished (false);
        return;
    }
    juce::Thread::launch ([target, finished = std::move (finished)] {
        juce::ChildProcess process;
        bool opened = process.start (juce::StringArray { "xdg-open", target }, 0);
        // xdg-open ends with a non-zero code when no program could take the target; with
        // some browsers it only ends when they close, so a long wait counts as opened.
        if (opened && process.waitForProcessToFinish (120000))
            opened = process.getExitCode() == 0;
        if (finished)
            finished (opened);
    });
}

void setOpener (std::function<void (const juce::String&)> opener)
{
    std::lock_guard<std::mutex> g (openerLock);
    if (opener)
        replacement() = [opener = std::move (opener)] (const juce::String& target) {
            opener (target);
            return true;
        };
    else
        replacement() = nullptr;
}

void setCheckedOpener (std::function<bool (const juce::String&)> opener)
{
    std::lock_guard<std::mutex> g (openerLock);
    replacement() = std::move (opener);
}
}
