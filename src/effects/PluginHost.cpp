#include "effects/PluginHost.h"
#include "audio/SliceFrames.h"
#include "effects/WindowOwner.h"
#include "core/FileReplace.h"
#include "core/ThreadStop.h"
#include "core/WorkerPool.h"
#include "core/XmlText.h"
#include "core/Log.h"
#include "effects/BuiltinEffects.h"
#include "effects/PluginScanner.h"
#include "library/Library.h"
#include "ui/WindowPlacement.h"
#include <mutex>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
/** The plug-in scans' thread ("plug-in scan"), for the whole process, at low priority:
    one scan at a time. A scan only waits on its scanner process, each wait bounded, so it ends
    soon after its scanner is ended. */
/// Whether a scan ran in this run: a quit after none makes no pool.
std::atomic<bool> scansMade { false };

ombrex::WorkerPool& scans()
{
    static ombrex::WorkerPool pool { "plug-in scan", 1, juce::Thread::Priority::low };
    scansMade.store (true);
    return pool;
}

void log (const juce::String& text)
{
    ombrex::log ("plugins", text);
}

/// Lets the host's own LV2 format create plug-ins found in the extra folders.
void loadExtraLv2Folders (juce::AudioPluginFormatManager& formats)
{
    const auto extra = PluginScanner::extraFolders();
    if (extra.getNumPaths() == 0)
        return;
    for (auto* format : formats.getFormats())
        if (format->getName() == "LV2")
            format->searchPathsForPlugins (PluginScanner::searchPath (*format), true, true);
}

/// A plug-in's name when nothing but its file or URI is known.
juce::String nameFromId (const juce::String& id)
{
    if (juce::File::isAbsolutePath (id))
        return juce::File (id).getFileNameWithoutExtension();
    auto name = id.trimCharactersAtEnd ("/#");
    name = name.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("#", false, false);
    return name.isNotEmpty() ? name : id;
}

juce::String secondsText (int ms)
{
    return ms % 1000 == 0 ? juce::String (ms / 1000) : juce::String (ms / 1000.0, 1);
}

/// The XML of a list with what is known of its failed plug-ins on their BLACKLISTED entries
/// (attributes the framework's own reading passes over).
std::unique_ptr<juce::XmlElement> listXml (std::unique_ptr<juce::XmlElement> xml,
                                           const std::map<juce::String, PluginHost::FailedPlugin>& failures)
{
    for (auto* entry : xml->getChildWithTagNameIterator ("BLACKLISTED"))
        if (const auto f = failures.find (entry->getStringAttribute ("id")); f != failures.end())
        {
            entry->setAttribute ("name", f->second.name);
            entry->setAttribute ("format", f->second.format);
            entry->setAttribute ("reason", f->second.reason);
        }
    return xml;
}

std::map<juce::String, PluginHost::FailedPlugin> failuresIn (const juce::XmlElement& xml)
{
    std::map<juce::String, PluginHost::FailedPlugin> failures;
    for (auto* entry : xml.getChildWithTagNameIterator ("BLACKLISTED"))
    {
        PluginHost::FailedPlugin f;
        f.id = entry->getStringAttribute ("id");
        if (f.id.isEmpty())
            continue;
        f.name = entry->getStringAttribute ("name", nameFromId (f.id));
        f.format = entry->getStringAttribute ("format");
        // Entries without a reason come from the crash marker of a scan that ran in the program.
        f.reason = entry->getStringAttribute ("reason", "stopped Tamberlo while it was checked");
        failures[f.id] = f;
    }
    return failures;
}
}

/** One scan: its inputs, its scanner and its results. The scan thread owns all of it but the
    scanner's end, which the host (or the quit) may ask for from the message thread; the host
    reads the results only after the posted completion. */
struct PluginHost::ScanJob
{
    ScanSettings settings;
    std::unique_ptr<juce::XmlElement> knownBefore;
    // Written by the scan thread before it posts the completion.
    std::unique_ptr<juce::XmlElement> knownAfter;
    double seconds = 0.0;

    /// Any thread: the scan stops, its scanner ended at once by its process id.
    void stop()
    {
        stopped.store (true);
        const std::lock_guard<std::mutex> hold (lock);
        if (scanner != nullptr && scanner->id() != 0)
        {
            log ("the scan stops: its scanner (process " + juce::String (scanner->id()) + ") is ended"
                 + (examining.isNotEmpty() ? " while it checks " + examining : juce::String()));
            scanner->end();
        }
    }

    /// Scan thread: examines every plug-in of every format asked for. False when stopped.
    bool run()
    {
        const double start = juce::Time::getMillisecondCounterHiRes();
        if (knownBefore != nullptr)
        {
            list.recreateFromXml (*knownBefore);
            failures = failuresIn (*knownBefore);
        }
        // A scanner that can't start ends the scan with the list as it was.
        for (int i = 0; i < settings.formats.size() && ! scannerBroken; ++i)
            if (! scanFormat (settings.formats[i]) || stopped.load())
            {
                closeScanner();
                return false;
            }
        closeScanner();
        seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        knownAfter = listXml (list.createXml(), failures);
        return true;
    }

    /// The scans running now, for the quit to stop them.
    static std::vector<std::weak_ptr<ScanJob>>& running()
    {
        static std::vector<std::weak_ptr<ScanJob>> jobs;
        return jobs;
    }
    static std::mutex& runningLock()
    {
        static std::mutex lock;
        return lock;
    }

private:
    std::atomic<bool> stopped { false };
    std::mutex lock;
    /// The scanner now (under the lock: its end may be asked for from another thread).
    std::unique_ptr<PluginScanner::Process> scanner;
    juce::String examining;
    /// The format the scanner has made (a new scanner has none).
    juce::String preparedFor;
    PluginScanner::Process::Answer preparing;
    juce::KnownPluginList list;
    std::map<juce::String, FailedPlugin> failures;
    bool scannerBroken = false;

    using Outcome = PluginScanner::Process::Outcome;

    /// False when stopped.
    bool scanFormat (const juce::String& format)
    {
        juce::XmlElement listing ("LIST");
        listing.setAttribute ("format", format);
        auto files = prepare (format) ? ask (listing, settings.startTimeoutMs, format + " plug-ins") : std::move (preparing);
        if (stopped.load())
            return false;
        if (scannerBroken)
            return true;
        if (files.outcome != Outcome::answered || files.xml == nullptr || ! files.xml->hasTagName ("FILES"))
        {
            log ("the " + format + " plug-ins couldn't be listed: " + problem (files));
            return true;
        }
        for (auto* file : files.xml->getChildWithTagNameIterator ("FILE"))
        {
            if (stopped.load())
                return false;
            if (! prepare (format))
            {
                if (! stopped.load() && ! scannerBroken)
                    log ("the " + format + " plug-ins couldn't be read again: " + problem (preparing));
                return ! stopped.load();
            }
            scanFile (format, file->getStringAttribute ("id"));
            if (scannerBroken)
                return ! stopped.load();
        }
        return true;
    }

    void scanFile (const juce::String& format, const juce::String& id)
    {
        if (id.isEmpty() || list.getBlacklistedFiles().contains (id))
            return;
        std::vector<juce::PluginDescription> before;
        for (auto& d : list.getTypes())
            if (d.fileOrIdentifier == id && d.pluginFormatName == format)
                before.push_back (d);
        // A VST3 file that hasn't changed since it was examined is not examined again; an LV2
        // plug-in is only read from its bundle's text, which costs little.
        if (format == "VST3" && ! before.empty()
            && std::all_of (before.begin(), before.end(), [] (const juce::PluginDescription& d) {
                   return juce::File (d.fileOrIdentifier).getLastModificationTime() == d.lastFileModTime;
               }))
            return;

        juce::XmlElement scan ("SCAN");
        scan.setAttribute ("format", format);
        scan.setAttribute ("id", id);
        auto found = ask (scan, settings.timeoutMs, nameFromId (id));
        if (stopped.load() || scannerBroken)
            return;
        if (found.outcome != Outcome::answered)
        {
            fail (id, nameFromId (id), format, found, false);
            return;
        }
        std::vector<juce::PluginDescription> descriptions;
        if (found.xml != nullptr)
            for (auto* plugin : found.xml->getChildWithTagNameIterator ("PLUGIN"))
            {
                juce::PluginDescription d;
                if (d.loadFromXml (*plugin))
                    descriptions.push_back (d);
            }
        // Each new (or changed) effect is made once, so one that crashes or hangs when it is
        // made is found here, not on a deck.
        for (auto& d : descriptions)
        {
            const bool seen = std::any_of (before.begin(), before.end(), [&d] (const juce::PluginDescription& b) {
                return b.isDuplicateOf (d) && b.version == d.version && b.lastFileModTime == d.lastFileModTime;
            });
            if (seen || ! PluginHost::isEffect (d))
                continue;
            juce::XmlElement make ("MAKE");
            make.addChildElement (d.createXml().release());
            auto made = ask (make, settings.timeoutMs, d.name);
            if (stopped.load() || scannerBroken)
                return;
            if (made.outcome != Outcome::answered)
            {
                fail (id, d.name, format, made, true);
                return;
            }
            if (made.xml != nullptr && made.xml->getStringAttribute ("error").isNotEmpty())
                log (d.name + " (" + format + ") couldn't be made: " + made.xml->getStringAttribute ("error"));
        }
        for (auto& d : before)
            list.removeType (d);
        for (auto& d : descriptions)
            list.addType (d);
    }

    void fail (const juce::String& id, const juce::String& name, const juce::String& format,
               const PluginScanner::Process::Answer& answer, bool making)
    {
        FailedPlugin f;
        f.id = id;
        f.name = name;
        f.format = format;
        const auto when = juce::String (making ? "when it was opened" : "while it was checked");
        // A plug-in may also end the process it runs in without crashing (exit()).
        if (answer.outcome == Outcome::timedOut)
            f.reason = "didn't answer within " + secondsText (settings.timeoutMs) + " s " + when;
        else if (answer.how.startsWith ("exit code"))
            f.reason = "ended the scanner " + when + " (" + answer.how + ")";
        else
            f.reason = "crashed " + when + " (" + answer.how + ")";
        log (name + " (" + format + ") " + f.reason + ": skipped from now on");
        failures[id] = f;
        for (auto& d : list.getTypes())
            if (d.fileOrIdentifier == id)
                list.removeType (d);
        list.addToBlacklist (id);
    }

    juce::String problem (const PluginScanner::Process::Answer& answer) const
    {
        switch (answer.outcome)
        {
            case Outcome::answered:
                return answer.xml != nullptr ? answer.xml->getStringAttribute ("text", "an unexpected answer")
                                             : juce::String ("no answer");
            case Outcome::crashed:
                return juce::String (answer.how.startsWith ("exit code") ? "the scanner ended (" : "the scanner crashed (")
                    + answer.how + ")";
            case Outcome::timedOut:
                return "the scanner didn't answer within " + secondsText (settings.startTimeoutMs) + " s";
            case Outcome::ended:
                break;
        }
        return "the scan stopped";
    }

    /// Has the scanner (started first if there is none) make the format, which reads its
    /// folders: within the start's time, not a plug-in's. False, with the answer in `preparing`,
    /// when that failed.
    bool prepare (const juce::String& format)
    {
        if (scanner != nullptr && preparedFor == format)
            return true;
        juce::XmlElement request ("PREPARE");
        request.setAttribute ("format", format);
        preparing = ask (request, settings.startTimeoutMs, format + " plug-ins");
        if (preparing.outcome != Outcome::answered || preparing.xml == nullptr || ! preparing.xml->hasTagName ("READY"))
            return false;
        preparedFor = format;
        return true;
    }

    /// Asks the scanner (started first if there is none); a scanner that failed is ended and
    /// the next request gets a new one.
    PluginScanner::Process::Answer ask (const juce::XmlElement& request, int timeoutMs, const juce::String& what)
    {
        PluginScanner::Process::Answer answer;
        if (! startScanner())
            return answer;
        {
            const std::lock_guard<std::mutex> hold (lock);
            examining = what;
        }
        answer = scanner->ask (request, timeoutMs);
        if (answer.outcome != Outcome::answered)
        {
            std::unique_ptr<PluginScanner::Process> gone;
            {
                const std::lock_guard<std::mutex> hold (lock);
                gone = std::move (scanner);
            }
            gone.reset(); // reaped here
        }
        return answer;
    }

    bool startScanner()
    {
        juce::String error;
        {
            const std::lock_guard<std::mutex> hold (lock);
            if (stopped.load())
                return false;
            if (scanner != nullptr)
                return true;
            scanner = PluginScanner::Process::start (settings.program, error);
            examining = {};
            preparedFor = {};
        }
        if (scanner != nullptr)
        {
            auto hello = scanner->listen (settings.startTimeoutMs);
            if (hello.outcome == Outcome::answered && hello.xml != nullptr && hello.xml->hasTagName ("HELLO"))
                return true;
            if (! stopped.load())
                error = problem (hello);
            std::unique_ptr<PluginScanner::Process> gone;
            {
                const std::lock_guard<std::mutex> hold (lock);
                gone = std::move (scanner);
            }
        }
        if (! stopped.load())
        {
            log ("the plug-in scanner couldn't start: " + error);
            scannerBroken = true;
        }
        return false;
    }

    /// Ends the scanner the ordinary way (it reads the end of its requests and goes).
    void closeScanner()
    {
        std::unique_ptr<PluginScanner::Process> gone;
        const std::lock_guard<std::mutex> hold (lock);
        gone = std::move (scanner);
    }
};

bool PluginHost::isEffect (const juce::PluginDescription& d)
{
    if (d.pluginFormatName == "AudioUnit")
        return d.category == "Effect";
    if (d.isInstrument)
        return false;
    if (d.pluginFormatName == "VST3")
        return d.category.containsIgnoreCase ("Fx");
    return d.numInputChannels > 0;
}

PluginHost::PluginHost (DeckEngine& e, juce::PropertiesFile& s, ScanSettings scan)
    : engine (e), settings (s), scanning (std::move (scan))
{
    scanning.processes.program = scanning.program;
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new builtin::Format());

    const auto folder = ombrex::Library::dataFolder();
    pluginsFile = folder.getChildFile ("Plugins.xml");
    crashFile = folder.getChildFile ("PluginScanCrash.txt");
    if (pluginsFile.existsAsFile())
        readList();
    else
        listed = true;
}

PluginHost::PluginHost (DeckEngine& e, juce::PropertiesFile& s) : PluginHost (e, s, ScanSettings {}) {}

PluginHost::~PluginHost()
{
    alive.revoke();
    // The scan's scanner is ended now, by its process id, whatever the plug-in it examines
    // does; the scan thread ends soon after by itself (the quit waits for it, finishScans).
    if (scanJob != nullptr)
        scanJob->stop();
    scanJob.reset();
    for (int d = 0; d < 2; ++d)
    {
        windows[(size_t) d].reset();
        clearDeck (d);
        // Their processes are ended by their ids, whatever their plug-ins do.
        pending[(size_t) d].reset();
    }
}

// ---- scanning ----------------------------------------------------------------------

void PluginHost::takeList (const juce::XmlElement& xml)
{
    known = PluginList::fromXml (xml);
    failures = failuresIn (xml);
}

/** The list read from Plugins.xml on the scan thread, handed to the message thread. */
struct PluginHost::ListRead
{
    PluginList list;
    std::map<juce::String, FailedPlugin> failures;
    /// Why the file couldn't be read (then the list is empty).
    juce::String problem;
};

void PluginHost::readList()
{
    // A list of hundreds of thousands of plug-ins takes seconds to read: read on the scan
    // thread (before any scan, which needs it), never holding the start.
    auto read = std::make_shared<ListRead>();
    scans().addJob ([read, file = pluginsFile, token = alive.token(), this] {
        std::unique_ptr<juce::XmlElement> xml;
        ombrex::xml::Rules rules;
        rules.maxBytes = (size_t) 256 << 20;
        if (const auto result = ombrex::xml::readFile (file, "KNOWNPLUGINS", xml, rules); result.wasOk())
        {
            read->list = PluginList::fromXml (*xml);
            read->failures = failuresIn (*xml);
        }
        else
            read->problem = result.getErrorMessage();
        token.post ([this, read] { listArrived (*read); });
    });
}

void PluginHost::listArrived (ListRead& read)
{
    if (read.problem.isEmpty())
    {
        known = std::move (read.list);
        failures = std::move (read.failures);
    }
    else
    {
        log ("Plugins.xml couldn't be read: " + read.problem);
        const auto aside = ombrex::setAsideDamaged (pluginsFile, "Plugins");
        if (aside.exists())
            problemAtStart = "Your list of plug-ins couldn't be read. It was kept as \"" + aside.getFullPathName()
                + "\", and Tamberlo looks for your plug-ins again.";
        else
            log ("Plugins.xml could not be set aside");
    }
    listed = true;
    // What was asked before it arrived, in the order it was asked.
    for (auto& then : std::exchange (waitingForList, {}))
        then();
    sendChangeMessage();
}

void PluginHost::whenListed (std::function<void()> then)
{
    if (listed)
        then();
    else
        waitingForList.push_back (std::move (then));
}

void PluginHost::takeCrashMarker()
{
    // An earlier version scanned inside the program and left the plug-in it was examining
    // in this marker while it did: a plug-in named there took the program down.
    if (! crashFile.existsAsFile())
        return;
    juce::StringArray lines;
    crashFile.readLines (lines);
    for (auto& id : lines)
        if (id.trim().isNotEmpty() && ! known.isBlacklisted (id.trim()))
        {
            known.addToBlacklist (id.trim());
            failures[id.trim()] = { id.trim(), nameFromId (id.trim()), {}, "stopped Tamberlo while it was checked" };
        }
    writeKnown();
    if (! crashFile.deleteFile())
        log ("couldn't delete " + crashFile.getFullPathName());
}

void PluginHost::refresh()
{
    if (! listed)
    {
        if (! refreshAsked)
            whenListed ([this] { refresh(); });
        refreshAsked = true;
        return;
    }
    if (scanJob != nullptr)
        return;
    takeCrashMarker();
    auto job = std::make_shared<ScanJob>();
    job->settings = scanning;
    job->knownBefore = listXml (known.createXml(), failures);
    scanJob = job;
    {
        const std::lock_guard<std::mutex> hold (ScanJob::runningLock());
        auto& running = ScanJob::running();
        running.erase (std::remove_if (running.begin(), running.end(), [] (auto& j) { return j.expired(); }), running.end());
        running.push_back (job);
    }
    scans().addJob ([job, token = alive.token(), this] {
        // Low priority: scanning must not compete with the interface or the audio.
        (void) ::setpriority (PRIO_PROCESS, (id_t)::syscall (SYS_gettid), 10);
        if (job->run())
            token.post ([this, job] { scanFinished (job); });
    });
    sendChangeMessage();
}

void PluginHost::retryFailed()
{
    if (! listed)
    {
        whenListed ([this] { retryFailed(); });
        return;
    }
    if (scanJob != nullptr)
        return;
    known.clearBlacklistedFiles();
    failures.clear();
    deckFailures.clear();
    writeKnown();
    refresh();
}

void PluginHost::scanFinished (const std::shared_ptr<ScanJob>& job)
{
    if (job != scanJob)
        return;
    scanSeconds = job->seconds;
    scanJob.reset();
    scanned = true;
    if (job->knownAfter != nullptr)
        takeList (*job->knownAfter);
    for (const auto& [id, failure] : deckFailures)
        if (failures.count (id) == 0)
        {
            failures[id] = failure;
            known.addToBlacklist (id);
        }
    if (lv2Made)
        loadExtraLv2Folders (formats);
    writeKnown();
    if (! scanning.formats.isEmpty())
        log ("scan done in " + juce::String (scanSeconds, 1) + " s: " + juce::String ((int) available().size()) + " effects, "
             + juce::String ((int) failures.size()) + " failed");
    sendChangeMessage();
    if (onScanFinished)
    {
        auto call = onScanFinished;
        call();
    }
}

void PluginHost::writeKnown()
{
    // Never the list of a host that hasn't read the file yet (it would empty the file).
    if (! listed)
        return;
    auto xml = listXml (known.createXml(), failures);
    juce::MemoryOutputStream out;
    xml->writeTo (out);
    const auto problem = ombrex::replaceFile (pluginsFile, out.getData(), out.getDataSize());
    if (problem.isNotEmpty())
        log ("couldn't write Plugins.xml: " + problem);
}

std::vector<juce::PluginDescription> PluginHost::available() const
{
    std::vector<juce::PluginDescription> kept;
    for (auto& d : known.getTypes())
        if (isEffect (d) && ! known.isBlacklisted (d.fileOrIdentifier))
            kept.push_back (d);
    std::sort (kept.begin(), kept.end(), [] (const juce::PluginDescription& a, const juce::PluginDescription& b) {
        if (const int c = a.manufacturerName.compareIgnoreCase (b.manufacturerName); c != 0)
            return c < 0;
        if (const int c = a.name.compareIgnoreCase (b.name); c != 0)
            return c < 0;
        return a.pluginFormatName.compare (b.pluginFormatName) < 0;
    });
    return kept;
}

std::vector<PluginHost::FailedPlugin> PluginHost::failed() const
{
    std::vector<FailedPlugin> all;
    for (auto& id : known.getBlacklistedFiles())
    {
        const auto f = failures.find (id);
        all.push_back (f != failures.end() ? f->second
                                           : FailedPlugin { id, nameFromId (id), {}, "stopped Tamberlo while it was checked" });
    }
    std::sort (all.begin(), all.end(),
               [] (const FailedPlugin& a, const FailedPlugin& b) { return a.name.compareIgnoreCase (b.name) < 0; });
    return all;
}

juce::String PluginHost::refusal (const juce::PluginDescription& description) const
{
    const auto& id = description.fileOrIdentifier;
    if (id.isEmpty() || ! known.isBlacklisted (id))
        return {};
    const auto f = failures.find (id);
    const auto reason = f != failures.end() ? f->second.reason : juce::String ("stopped Tamberlo while it was checked");
    const auto name = description.name.isNotEmpty() ? description.name : nameFromId (id);
    return name + " wasn't loaded: it " + reason
        + ". Tamberlo skips it; \"Try failed plug-ins again\" in a deck's plug-in menu checks it once more.";
}

// ---- deck inserts --------------------------------------------------------------------

juce::AudioPluginFormat* PluginHost::formatNamed (const juce::String& name)
{
    if (name == "LV2" && ! lv2Made)
        pluginFormats();
    for (auto* f : formats.getFormats())
        if (f->getName() == name)
            return f;
    return nullptr;
}

juce::AudioPluginFormatManager& PluginHost::pluginFormats()
{
    if (! lv2Made)
    {
        lv2Made = true;
        formats.addFormat (new juce::LV2PluginFormat());
        loadExtraLv2Folders (formats);
    }
    return formats;
}

void PluginHost::load (const juce::PluginDescription& description, int deck, std::function<void()> done,
                       std::optional<juce::MemoryBlock> state, bool bypass)
{
    jassert (deck == 0 || deck == 1);
    if (! listed)
    {
        // The list says whether the plug-in failed before: the load waits for it.
        whenListed ([this, description, deck, done = std::move (done), state = std::move (state), bypass]() mutable {
            load (description, deck, std::move (done), std::move (state), bypass);
        });
        return;
    }
    const auto d = (size_t) deck;
    if (const auto refused = refusal (description); refused.isNotEmpty())
    {
        log (refused);
        loadError = refused;
        sendChangeMessage();
        return;
    }
    pending[d].reset();
    loading[d] = true;
    loadingNames[d] = description.name;
    const auto number = ++generation[d];
    sendChangeMessage();
    // VST3 and LV2 plug-ins play in a process of their own; the built-in ones are the program's.
    if (description.pluginFormatName == "VST3" || description.pluginFormatName == "LV2")
    {
        loadRemote (description, deck, std::move (done), state.value_or (juce::MemoryBlock()), bypass, number);
        return;
    }
    const auto rate = engine.deviceRate();
    auto arrived = [this, token = alive.token(), deck, number, description, done = std::move (done), state = std::move (state),
                    bypass] (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error) mutable {
        // A late instance (the host is gone, or a newer load, a removal or a cancel came
        // first) is deleted here, unused.
        if (! token.isAlive() || generation[(size_t) deck] != number)
            return;
        loading[(size_t) deck] = false;
        if (instance == nullptr)
        {
            loadError = "Couldn't open " + description.name + ": "
                + (error.isNotEmpty() ? error : juce::String ("the plug-in didn't load."));
            sendChangeMessage();
            return;
        }
        if (state.has_value() && state->getSize() > 0)
            instance->setStateInformation (state->getData(), (int) state->getSize());
        install (deck, std::move (instance), bypass);
        if (done)
            done();
    };
    // The format named by the description creates it, so its own reason for a failure reaches
    // the user; without one the framework says that no format fits.
    if (auto* format = formatNamed (description.pluginFormatName))
        format->createPluginInstanceAsync (description, rate, ombrex::sliceFrames, std::move (arrived));
    else
        formats.createPluginInstanceAsync (description, rate, ombrex::sliceFrames, std::move (arrived));
}

void PluginHost::loadRemote (const juce::PluginDescription& description, int deck, std::function<void()> done,
                             const juce::MemoryBlock& state, bool bypass, juce::uint64 number)
{
    const auto d = (size_t) deck;
    PluginProcess::Remote::Callbacks callbacks;
    callbacks.made = [this, deck, number, description, done = std::move (done), bypass] (const juce::String& error,
                                                                                         const juce::PluginDescription& made) {
        const auto e = (size_t) deck;
        if (generation[e] != number)
            return;
        loading[e] = false;
        if (error.isNotEmpty())
        {
            pending[e].reset();
            loadError = "Couldn't open " + description.name + ": " + error;
            log (loadError);
            sendChangeMessage();
            return;
        }
        installRemote (deck, made, bypass);
        if (done)
            done();
    };
    Trouble asked;
    asked.description = description;
    asked.state = state;
    asked.bypassed = bypass;
    callbacks.failed = [this, deck, number, asked] (PluginProcess::Remote::Trouble trouble, PluginProcess::Remote::When when,
                                                    const juce::String& how) {
        processFailed (deck, number, trouble, when, how, asked);
    };
    callbacks.state = [this, deck, number] (const juce::MemoryBlock& state) {
        if (generation[(size_t) deck] != number || remotes[(size_t) deck] == nullptr)
            return;
        remoteStates[(size_t) deck] = state;
        save (deck);
    };
    remoteStates[d] = state;
    pending[d] = std::make_unique<PluginProcess::Remote> (scanning.processes, description, engine.deviceRate(),
                                                          ombrex::sliceFrames, state, std::move (callbacks));
}

void PluginHost::installRemote (int deck, const juce::PluginDescription& made, bool bypass)
{
    const auto d = (size_t) deck;
    auto remote = std::move (pending[d]);
    auto processInsert = remote->makeInsert (bypass);
    if (windows[d] != nullptr)
        closeEditor (deck);
    clearDeck (deck);
    auto* raw = processInsert.get();
    auto slot = std::make_unique<DeckEngine::InsertSlot>();
    slot->buffer.setSize (2, ombrex::sliceFrames);
    slot->midi.ensureSize (256);
    slot->processor = std::move (processInsert);
    engine.setInsert (deck, std::move (slot));
    remotes[d] = std::move (remote);
    remoteInserts[d] = raw;
    remoteDescriptions[d] = made;
    troubles[d] = {};
    bypassed[d] = bypass;
    loadError = {};
    save (deck);
    sendChangeMessage();
}

void PluginHost::processFailed (int deck, juce::uint64 number, PluginProcess::Remote::Trouble trouble,
                                PluginProcess::Remote::When stage, const juce::String& how, const Trouble& asked)
{
    using When = PluginProcess::Remote::When;
    const auto d = (size_t) deck;
    if (generation[d] != number)
        return;
    const bool crashed = trouble == PluginProcess::Remote::Trouble::crashed;
    const bool whileMade = stage == When::made;
    juce::String when ("while it played");
    if (whileMade)
        when = "when it was opened";
    else if (stage == When::editor)
        when = "in its editor";
    const int bound = whileMade ? scanning.processes.makeTimeoutMs : scanning.processes.requestTimeoutMs;
    juce::String reason;
    if (! crashed)
        reason =
            stage == When::playing ? "stopped answering " + when : "didn't answer within " + secondsText (bound) + " s " + when;
    else if (how.startsWith ("exit code"))
        reason = "ended its process " + when + " (" + how + ")";
    else
        reason = "crashed " + when + (how.isNotEmpty() ? " (" + how + ")" : juce::String());

    Trouble t = asked;
    if (whileMade)
    {
        pending[d].reset();
        loading[d] = false;
    }
    else
    {
        t.description = remoteDescriptions[d];
        t.state = remoteStates[d];
        t.bypassed = bypassed[d];
        if (windows[d] != nullptr)
            windows[d].reset();
        clearDeck (deck);
    }
    t.kind = crashed ? Trouble::Kind::crashed : Trouble::Kind::stoppedAnswering;
    t.sentence = t.description.name + (crashed ? " crashed" : " stopped answering");
    t.reason = "it " + reason;
    log (t.description.name + " (" + t.description.pluginFormatName + ") " + reason
         + ": its process is ended; it is marked as failed and not restored from now on");
    markFailed (t.description, reason);
    // A deck that still plays an effect keeps it: the failed load is said as one.
    if (inserts[d] != nullptr || remotes[d] != nullptr)
        loadError = "Couldn't open " + t.description.name + ": it " + reason + ".";
    else
        troubles[d] = t;
    sendChangeMessage();
}

void PluginHost::markFailed (const juce::PluginDescription& description, const juce::String& reason)
{
    const auto id = description.fileOrIdentifier;
    if (id.isEmpty())
        return;
    FailedPlugin f;
    f.id = id;
    f.name = description.name.isNotEmpty() ? description.name : nameFromId (id);
    f.format = description.pluginFormatName;
    f.reason = reason;
    failures[id] = f;
    deckFailures[id] = f;
    known.addToBlacklist (id);
    writeKnown();
}

void PluginHost::clearDeck (int deck)
{
    const auto d = (size_t) deck;
    if (inserts[d] != nullptr || remoteInserts[d] != nullptr)
        engine.setInsert (deck, nullptr);
    inserts[d] = nullptr;
    remoteInserts[d] = nullptr;
    // Its process is ended now; the engine frees the insert (and the audio memory with it)
    // once the audio thread has let go of it.
    remotes[d].reset();
}

void PluginHost::reload (int deck)
{
    const auto t = troubles[(size_t) deck];
    if (t.kind == Trouble::Kind::none)
        return;
    const auto id = t.description.fileOrIdentifier;
    failures.erase (id);
    deckFailures.erase (id);
    known.removeFromBlacklist (id);
    writeKnown();
    troubles[(size_t) deck] = {};
    log ("loading " + t.description.name + " again on deck " + juce::String (deck == 0 ? "A" : "B"));
    load (t.description, deck, {}, t.state, t.bypassed);
}

void PluginHost::cancelLoad (int deck)
{
    const auto d = (size_t) deck;
    if (! loading[d])
        return;
    log ("loading " + loadingNames[d] + " on deck " + juce::String (deck == 0 ? "A" : "B") + " cancelled");
    ++generation[d];
    loading[d] = false;
    // Its process is ended unused.
    pending[d].reset();
    sendChangeMessage();
}

void PluginHost::install (int deck, std::unique_ptr<juce::AudioPluginInstance> instance, bool bypass, double preparedRate)
{
    const auto d = (size_t) deck;
    useStereoMainBuses (*instance);
    if (windows[d] != nullptr)
        closeEditor (deck);
    clearDeck (deck);

    auto wrapper =
        std::make_unique<Insert> (std::move (instance), bypass, preparedRate, preparedRate > 0.0 ? ombrex::sliceFrames : 0);
    auto* raw = wrapper.get();
    auto slot = std::make_unique<DeckEngine::InsertSlot>();
    slot->buffer.setSize (2, 512);
    slot->midi.ensureSize (256);
    slot->processor = std::move (wrapper);
    // The engine prepares the wrapper, publishes it and frees the previous slot (and
    // its insert) once the audio thread has let go of it.
    engine.setInsert (deck, std::move (slot));
    inserts[d] = raw;
    troubles[d] = {};
    bypassed[d] = bypass;
    loadError = {};
    save (deck);
    sendChangeMessage();
}

std::unique_ptr<juce::AudioProcessorEditor> PluginHost::editorFor (juce::AudioProcessor& instance)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    if (instance.hasEditor() && instance.getActiveEditor() == nullptr)
        editor.reset (instance.createEditorIfNeeded());
    if (editor != nullptr && (editor->getWidth() < 50 || editor->getHeight() < 50))
        editor.reset();
    if (editor == nullptr)
    {
        editor = std::make_unique<juce::GenericAudioProcessorEditor> (instance);
        editor->setSize (std::max (520, editor->getWidth()), juce::jlimit (380, 600, editor->getHeight()));
    }
    return editor;
}

void PluginHost::useStereoMainBuses (juce::AudioPluginInstance& plugin)
{
    auto* instance = &plugin;
    // Only the main buses, made stereo where the plug-in accepts it.
    auto layout = instance->getBusesLayout();
    for (int i = 1; i < layout.inputBuses.size(); ++i)
        layout.inputBuses.getReference (i) = juce::AudioChannelSet::disabled();
    for (int i = 1; i < layout.outputBuses.size(); ++i)
        layout.outputBuses.getReference (i) = juce::AudioChannelSet::disabled();
    instance->setBusesLayout (layout);
    layout = instance->getBusesLayout();
    if (! layout.inputBuses.isEmpty())
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    if (! layout.outputBuses.isEmpty())
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    if (layout.inputBuses.size() == instance->getBusCount (true) && layout.outputBuses.size() == instance->getBusCount (false)
        && instance->checkBusesLayoutSupported (layout))
        instance->setBusesLayout (layout);
}

void PluginHost::restore()
{
    if (! listed)
    {
        whenListed ([this] { restore(); });
        return;
    }
    for (int deck = 0; deck < 2; ++deck)
    {
        auto xml = ombrex::xml::elementOf (settings.getValue (settingsKey (deck)));
        if (xml == nullptr)
            continue;
        auto* plugin = xml->getChildByName ("PLUGIN");
        juce::PluginDescription description;
        if (plugin == nullptr || ! description.loadFromXml (*plugin))
            continue;
        juce::MemoryBlock state;
        if (auto* text = xml->getChildByName ("STATE"))
            state.fromBase64Encoding (text->getAllSubText());
        // A failed plug-in stays off the deck, with a sentence, and its slot offers to load it
        // again; its saved insert is kept.
        if (const auto refused = refusal (description); refused.isNotEmpty())
        {
            log (refused);
            loadError = refused;
            Trouble t;
            t.kind = Trouble::Kind::notRestored;
            t.description = description;
            t.state = state;
            t.bypassed = xml->getBoolAttribute ("bypassed");
            t.sentence = description.name + " wasn't restored";
            const auto f = failures.find (description.fileOrIdentifier);
            t.reason = "it " + (f != failures.end() ? f->second.reason : juce::String ("stopped Tamberlo while it was checked"));
            troubles[(size_t) deck] = t;
            sendChangeMessage();
            continue;
        }
        auto* format = formatNamed (description.pluginFormatName);
        if (format == nullptr || ! format->doesPluginStillExist (description))
            continue;
        load (description, deck, {}, state, xml->getBoolAttribute ("bypassed"));
    }
}

void PluginHost::save (int deck)
{
    const auto d = (size_t) deck;
    auto* insert = inserts[d];
    if (insert == nullptr && remotes[d] == nullptr)
        return;
    juce::XmlElement root ("OMBREXPLUGIN");
    root.setAttribute ("bypassed", bypassed[d] ? "1" : "0");
    juce::PluginDescription description;
    juce::MemoryBlock state;
    // A plug-in process's state is the one it sent after its last change: never waited for here.
    if (insert != nullptr)
    {
        insert->plugin().fillInPluginDescription (description);
        insert->plugin().getStateInformation (state);
    }
    else
    {
        description = remoteDescriptions[d];
        state = remoteStates[d];
    }
    root.addChildElement (description.createXml().release());
    if (state.getSize() > 0)
        root.createNewChildElement ("STATE")->addTextElement (state.toBase64Encoding());
    settings.setValue (settingsKey (deck), root.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
}

void PluginHost::remove (int deck)
{
    const auto d = (size_t) deck;
    closeEditor (deck);
    ++generation[d];
    loading[d] = false;
    pending[d].reset();
    clearDeck (deck);
    troubles[d] = {};
    bypassed[d] = false;
    settings.removeValue (settingsKey (deck));
    sendChangeMessage();
}

void PluginHost::toggleBypass (int deck)
{
    const auto d = (size_t) deck;
    if (inserts[d] == nullptr && remoteInserts[d] == nullptr)
        return;
    bypassed[d] = ! bypassed[d];
    if (inserts[d] != nullptr)
        inserts[d]->setBypassed (bypassed[d]);
    else
        remoteInserts[d]->setBypassed (bypassed[d]);
    save (deck);
    sendChangeMessage();
}

juce::String PluginHost::name (int deck) const
{
    const auto d = (size_t) deck;
    if (auto* insert = inserts[d])
        return insert->getName();
    return remotes[d] != nullptr ? remoteDescriptions[d].name : juce::String();
}

juce::String PluginHost::formatName (int deck) const
{
    const auto d = (size_t) deck;
    if (auto* insert = inserts[d])
        return insert->plugin().getPluginDescription().pluginFormatName;
    return remotes[d] != nullptr ? remoteDescriptions[d].pluginFormatName : juce::String();
}

void PluginHost::closeEditor (int deck)
{
    const auto d = (size_t) deck;
    if (remotes[d] != nullptr)
        remotes[d]->closeEditor();
    if (windows[d] == nullptr)
        return;
    save (deck);
    windows[d].reset();
    sendChangeMessage();
}

void PluginHost::openEditor (int deck, juce::Rectangle<int> slot)
{
    const auto d = (size_t) deck;
    if (remotes[d] != nullptr)
    {
        // Without the slot's place, beside the middle of the main screen.
        if (slot.isEmpty())
            if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
                slot = display->userArea.withSizeKeepingCentre (1, 1);
        remotes[d]->openEditor (slot);
        return;
    }
    if (inserts[d] == nullptr)
        return;
    if (windows[d] != nullptr)
    {
        windows[d]->toFront (true);
        return;
    }
    auto& instance = inserts[d]->plugin();
    auto editor = editorFor (instance);
    const auto title =
        "Deck " + juce::String (deck == 0 ? "A" : "B") + juce::String::fromUTF8 (" \xc2\xb7 ") + instance.getName();
    windows[d] = std::make_unique<Window> (title, editor.release());
    windows[d]->onClose = [this, deck, token = alive.token()] {
        if (token.isAlive())
            closeEditor (deck);
    };
    sendChangeMessage();
}

// ---- the editor window ------------------------------------------------------------------

PluginHost::Window::Window (const juce::String& title, juce::AudioProcessorEditor* editor)
    : juce::DocumentWindow (title, juce::Colour (0xff292929), minimiseButton | closeButton)
{
    setUsingNativeTitleBar (true);
    setContentOwned (editor, true);
    setResizable (editor->isResizable(), false);
    WindowPlacement::centre (*this, getWidth(), getHeight());
    setVisible (true);
    // It belongs to the window it was opened from (the active one), else to the program's
    // first other window: it stays with that window rather than in front of other programs.
    const auto canOwn = [this] (juce::TopLevelWindow* w) {
        return w != nullptr && w != this && w->isShowing() && dynamic_cast<Window*> (w) == nullptr;
    };
    auto* owner = juce::TopLevelWindow::getActiveTopLevelWindow();
    for (int i = 0; ! canOwn (owner) && i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        owner = juce::TopLevelWindow::getTopLevelWindow (i);
    if (canOwn (owner))
        WindowOwner::set (*this, *owner);
    toFront (true);
}

PluginHost::Window::~Window() = default;

bool PluginHost::Window::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        closeButtonPressed();
        return true;
    }
    return juce::DocumentWindow::keyPressed (key);
}

void PluginHost::Window::closeButtonPressed()
{
    // Never deleted inside its own event handler: the host closes it from a posted call.
    if (onClose)
        juce::MessageManager::callAsync (onClose);
}

// ---- the insert wrapper ---------------------------------------------------------------

PluginHost::Insert::Insert (std::unique_ptr<juce::AudioPluginInstance> plugin, bool bypass, double rate, int block)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("In", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
      instance (std::move (plugin)), preparedRate (rate), preparedBlock (block)
{
    bypassed.store (bypass);
}

PluginHost::Insert::~Insert()
{
    midi.clear();
    scratch.setSize (0, 0);
    instance.reset();
}

void PluginHost::Insert::prepareToPlay (double sampleRate, int blockSize)
{
    setRateAndBufferSizeDetails (sampleRate, blockSize);
    // Prepared as it was made (away from the message thread) with these: not again, which for
    // some formats means making the plug-in again.
    const bool ready = preparedRate == sampleRate && preparedBlock == blockSize;
    preparedRate = 0.0;
    preparedBlock = 0;
    if (! ready)
    {
        instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
        instance->prepareToPlay (sampleRate, blockSize);
    }
    const int ins = instance->getTotalNumInputChannels();
    outputs = instance->getTotalNumOutputChannels();
    channels = std::max (1, std::max (ins, outputs));
    monoIn = (instance->getBusCount (true) > 0 && instance->getChannelCountOfBus (true, 0) == 1) || outputs == 1;
    monoOut = outputs == 1;
    scratch.setSize (std::max (2, channels), blockSize, false, true, true);
    midi.ensureSize (256);
}

void PluginHost::Insert::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    if (bypassed.load() || n > scratch.getNumSamples() || buffer.getNumChannels() < 2)
        return;
    juce::AudioBuffer<float> view (scratch.getArrayOfWritePointers(), channels, n);
    view.clear();
    if (monoIn)
    {
        if (! buffer.hasBeenCleared())
        {
            view.copyFrom (0, 0, buffer, 0, 0, n);
            view.addFrom (0, 0, buffer, 1, 0, n);
            view.applyGain (0, 0, n, 0.5f);
        }
    }
    else
    {
        view.copyFrom (0, 0, buffer, 0, 0, n);
        if (channels >= 2)
            view.copyFrom (1, 0, buffer, 1, 0, n);
    }
    midi.clear();
    instance->processBlock (view, midi);
    if (outputs > 0)
    {
        buffer.copyFrom (0, 0, view, 0, 0, n);
        buffer.copyFrom (1, 0, view, monoOut ? 0 : 1, 0, n);
    }
}

void PluginHost::stopScans()
{
    if (! scansMade.load())
        return;
    const std::lock_guard<std::mutex> hold (ScanJob::runningLock());
    for (auto& running : ScanJob::running())
        if (auto job = running.lock())
            job->stop();
}

void PluginHost::finishScans()
{
    if (! scansMade.load())
        return;
    stopScans();
    // Every wait of a scan is bounded and its scanner is ended: the thread ends within a few
    // seconds whatever a plug-in does (milliseconds, as a rule).
    ombrex::finishPoolPatiently (scans(), "the plug-in scan");
}
