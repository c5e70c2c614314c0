#include "effects/PluginMaker.h"
#include "core/Log.h"
#include "core/ThreadNames.h"
#include "effects/PluginScanner.h"
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
void log (const juce::String& text)
{
    ombrex::log ("plugins", text);
}

/** The framework makes a plug-in at once only on the message thread: from another thread its
    formats post the making there. Their own making call is protected; named through a class
    derived from their base, it is reached all the same (and stays virtual). */
struct DirectMaking : juce::AudioPluginFormat
{
    static void make (juce::AudioPluginFormat& format, const juce::PluginDescription& description, double rate, int block,
                      PluginCreationCallback callback)
    {
        (format.*(&DirectMaking::createPluginInstance)) (description, rate, block, std::move (callback));
    }
};

/** The formats one making uses, made on its first use. A making that never returns keeps
    its set for ever; the next one makes another, so no two makings share an LV2 world. */
class FormatSet
{
public:
    juce::AudioPluginFormat* named (const juce::String& name)
    {
        if (name == "VST3")
        {
            if (vst3 == nullptr)
                vst3 = std::make_unique<juce::VST3PluginFormat>();
            return vst3.get();
        }
        if (name != "LV2")
            return nullptr;
        if (lv2 == nullptr)
            lv2 = std::make_unique<juce::LV2PluginFormat>();
        // OMBREX_PLUGIN_PATH's bundles, read again: a folder named since is found too.
        if (const auto extra = PluginScanner::extraFolders(); extra.getNumPaths() > 0)
            lv2->searchPathsForPlugins (extra, true, true);
        return lv2.get();
    }

private:
    std::unique_ptr<juce::VST3PluginFormat> vst3;
    std::unique_ptr<juce::LV2PluginFormat> lv2;
};

/** One making: its thread runs it, the message thread reaps it once it is done. */
struct Job
{
    juce::PluginDescription description;
    double rate = 48000.0;
    int block = 512;
    PluginMaker::Arrival arrived;
    std::shared_ptr<PluginMaker::Ticket> ticket = std::make_shared<PluginMaker::Ticket>();
    double started = juce::Time::getMillisecondCounterHiRes();
    /// Set as the thread's last step: the thread has nothing left to do but end.
    std::atomic<bool> done { false };
    std::thread thread;
};

/** The makings and their formats, for the whole process. */
struct Makers
{
    std::mutex lock;
    std::vector<std::unique_ptr<FormatSet>> idle;
    /// Message thread only.
    std::vector<std::shared_ptr<Job>> jobs;
    /// The framework keeps one list of VST3 modules for the whole process: one VST3 making at a time.
    std::timed_mutex vst3;
    juce::String vst3Maker;

    ~Makers()
    {
        // Every making has ended by now (a test waits for its plug-ins); the quit never comes here
        // with one still running.
        for (auto& job : jobs)
            if (job->thread.joinable())
                job->thread.join();
    }
};

Makers& makers()
{
    static Makers store;
    return store;
}

/// How long a VST3 making waits for another one still running.
constexpr auto vst3Patience = std::chrono::seconds (10);

std::unique_ptr<FormatSet> takeFormats()
{
    auto& m = makers();
    const std::lock_guard<std::mutex> hold (m.lock);
    if (m.idle.empty())
        return std::make_unique<FormatSet>();
    auto set = std::move (m.idle.back());
    m.idle.pop_back();
    return set;
}

void giveBack (std::unique_ptr<FormatSet> set)
{
    auto& m = makers();
    const std::lock_guard<std::mutex> hold (m.lock);
    m.idle.push_back (std::move (set));
}

/// The maker thread: makes the job's plug-in.
void makeInstance (Job& job, std::unique_ptr<juce::AudioPluginInstance>& instance, juce::String& error)
{
    auto& m = makers();
    auto formats = takeFormats();
    auto* format = formats->named (job.description.pluginFormatName);
    if (format == nullptr)
    {
        error = "No compatible plug-in format exists for this plug-in";
        giveBack (std::move (formats));
        return;
    }
    std::unique_lock<std::timed_mutex> vst3Turn (m.vst3, std::defer_lock);
    if (job.description.pluginFormatName == "VST3")
    {
        const auto since = std::chrono::steady_clock::now();
        while (! vst3Turn.try_lock_for (std::chrono::milliseconds (100)))
        {
            if (job.ticket->isCancelled())
            {
                giveBack (std::move (formats));
                return;
            }
            if (std::chrono::steady_clock::now() - since > vst3Patience)
            {
                const std::lock_guard<std::mutex> hold (m.lock);
                error = "another VST3 plug-in (" + m.vst3Maker + ") is still being opened";
                m.idle.push_back (std::move (formats));
                return;
            }
        }
        const std::lock_guard<std::mutex> hold (m.lock);
        m.vst3Maker = job.description.name;
    }
    DirectMaking::make (*format, job.description, job.rate, job.block,
                        [&instance, &error] (std::unique_ptr<juce::AudioPluginInstance> made, const juce::String& why) {
                            instance = std::move (made);
                            error = why;
                        });
    if (vst3Turn.owns_lock())
        vst3Turn.unlock();
    giveBack (std::move (formats));
}

/// The maker thread's whole work.
void run (const std::shared_ptr<Job>& job)
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
    if (! job->ticket->isCancelled())
        makeInstance (*job, instance, error);
    // The framework makes an LV2 plug-in again whenever it is prepared: done here, the deck's
    // own preparation finds it ready. (A VST3 one is prepared under the message thread's lock.)
    const bool prepared = instance != nullptr && ! job->ticket->isCancelled() && job->description.pluginFormatName == "LV2";
    if (prepared)
    {
        instance->setRateAndBufferSizeDetails (job->rate, job->block);
        instance->prepareToPlay (job->rate, job->block);
    }
    if (job->ticket->isCancelled())
        instance.reset(); // nobody wants it any more: deleted here, unused
    else
    {
        struct Parcel
        {
            std::unique_ptr<juce::AudioPluginInstance> instance;
            juce::String error;
        };
        auto parcel = std::make_shared<Parcel>();
        parcel->instance = std::move (instance);
        parcel->error = error;
        // A late one (cancelled meanwhile) is deleted on the message thread as the call goes.
        juce::MessageManager::callAsync ([ticket = job->ticket, arrived = std::move (job->arrived), parcel, prepared] {
            if (! ticket->isCancelled())
                arrived (std::move (parcel->instance), parcel->error, prepared);
        });
    }
    job->done.store (true);
}

/// Message thread: joins the threads that are done (past their last step).
void reapFinished()
{
    auto& jobs = makers().jobs;
    for (auto it = jobs.begin(); it != jobs.end();)
    {
        if ((*it)->done.load() && (*it)->thread.joinable())
        {
            (*it)->thread.join();
            it = jobs.erase (it);
        }
        else
            ++it;
    }
}
}

bool PluginMaker::handles (const juce::String& formatName)
{
    return formatName == "VST3" || formatName == "LV2";
}

std::shared_ptr<PluginMaker::Ticket> PluginMaker::make (const juce::PluginDescription& description, double sampleRate,
                                                        int blockSize, Arrival arrived)
{
    reapFinished();
    auto job = std::make_shared<Job>();
    job->description = description;
    job->rate = sampleRate;
    job->block = blockSize;
    job->arrived = std::move (arrived);
    makers().jobs.push_back (job);
    job->thread = std::thread ([job] {
        ombrex::nameThisThread ("plug-in maker");
        run (job);
    });
    return job->ticket;
}

bool PluginMaker::finish (int boundMs)
{
    auto& jobs = makers().jobs;
    for (auto& job : jobs)
        job->ticket->cancel();
    const auto end = juce::Time::getMillisecondCounterHiRes() + boundMs;
    const auto allDone = [&jobs] {
        return std::all_of (jobs.begin(), jobs.end(), [] (const std::shared_ptr<Job>& j) { return j->done.load(); });
    };
    while (! allDone() && juce::Time::getMillisecondCounterHiRes() < end)
        juce::Thread::sleep (5);
    reapFinished();
    if (jobs.empty())
        return true;
    for (auto& job : jobs)
    {
        if (! job->thread.joinable())
            continue;
        log ("the plug-in maker thread is still inside " + job->description.name + " ("
             + juce::String ((juce::Time::getMillisecondCounterHiRes() - job->started) / 1000.0, 1)
             + " s): Tamberlo ends without waiting for it");
        job->thread.detach(); // threads: held inside a plug-in's own code
    }
    return false;
}
