#include "core/Opener.h"
#include "core/ThreadStop.h"
#include "core/WorkerPool.h"
#include <atomic>
#include <mutex>

namespace ombrex
{
namespace
{
/** The threads that start the desktop's opener and wait for it: for the whole process, as
    anything may open a link or a folder; finished at the quit. */
struct Openers
{
    std::atomic<bool> quitting { false };
    // A few at once: a browser that keeps its opener running holds one for two minutes.
    WorkerPool pool { "opener", 4, juce::Thread::Priority::low };

    ~Openers() { quitting.store (true); }
};

/// Whether anything opened a target in this run: a quit that opened nothing makes no pool.
std::atomic<bool> openersMade { false };

Openers& openers()
{
    static Openers o;
    openersMade.store (true);
    return o;
}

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
    openers().pool.addJob ([target, finished = std::move (finished)] {
        auto& quitting = openers().quitting;
        juce::ChildProcess process;
        bool opened = process.start (juce::StringArray { "xdg-open", target }, 0);
        // xdg-open ends with a non-zero code when no program could take the target; with
        // some browsers it only ends when they close, so a long wait counts as opened.
        bool ended = false;
        for (int waited = 0; opened && ! ended && waited < 120000 && ! quitting.load(); waited += 100)
            ended = process.waitForProcessToFinish (100);
        if (quitting.load())
            return; // the opener goes on by itself; nothing is told to a program that quits
        if (ended)
            opened = process.getExitCode() == 0;
        if (finished)
            finished (opened);
    });
}

void finishOpeners()
{
    if (! openersMade.load())
        return;
    openers().quitting.store (true);
    finishPoolPatiently (openers().pool, "the desktop openers");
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
