#include "effects/PluginProcess.h"
#include "core/ChildProcess.h"
#include "core/Log.h"
#include "core/ThreadNames.h"
#include "effects/PluginHost.h"
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/// The descriptors the plug-in process is handed.
constexpr int controlSocket = 3;
constexpr int audioMemory = 4;

// ---- the plug-in process's side ---------------------------------------------------------

std::unique_ptr<juce::XmlElement> reply (const char* tag, const juce::String& error = {})
{
    auto xml = std::make_unique<juce::XmlElement> (tag);
    if (error.isNotEmpty())
        xml->setAttribute ("error", error);
    return xml;
}

/** The process's editor window: the process's own top-level window, placed beside the deck's
    slot. Its close button closes it from a posted call. Message thread. */
class EditorWindow : public juce::DocumentWindow
{
public:
    EditorWindow (const juce::String& title, juce::AudioProcessorEditor* editor, std::function<void()> closed)
        : juce::DocumentWindow (title, juce::Colour (0xff292929), minimiseButton | closeButton), onClosed (std::move (closed))
    {
        setUsingNativeTitleBar (true);
        setContentOwned (editor, true);
        setResizable (editor->isResizable(), false);
    }

    /// Beside the slot (right of it, else left of it, else below it), never over it, on its screen.
    void placeBeside (juce::Rectangle<int> slot)
    {
        const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (slot);
        const auto area = display != nullptr ? display->userArea : juce::Rectangle<int> (0, 0, 1920, 1080);
        const int w = getWidth(), h = getHeight(), gap = 8;
        int x = slot.getRight() + gap, y = juce::jlimit (area.getY(), std::max (area.getY(), area.getBottom() - h), slot.getY());
        if (x + w > area.getRight())
            x = slot.getX() - gap - w;
        if (x < area.getX())
        {
            x = juce::jlimit (area.getX(), std::max (area.getX(), area.getRight() - w), slot.getX());
            y = slot.getBottom() + gap;
        }
        setTopLeftPosition (x, y);
    }

    void closeButtonPressed() override
    {
        if (onClosed)
            juce::MessageManager::callAsync (onClosed);
    }

private:
    std::function<void()> onClosed;
};

/** The process's one plug-in: made, prepared, its state and editor on the message thread; its
    blocks served by the "plug-in audio" thread. */
class Worker : private juce::AudioProcessorListener, private juce::AsyncUpdater
{
public:
    explicit Worker (AudioExchange& x) : exchange (x)
    {
        audio = std::thread ([this] {
            ombrex::nameThisThread ("plug-in audio");
            serve();
        });
    }

    ~Worker() override
    {
        cancelPendingUpdate();
        stopping.store (true);
        audio.join();
        window.reset();
        live.store (nullptr);
        if (insert != nullptr)
            insert->plugin().removeListener (this);
        insert.reset();
    }

    /// Message thread.
    std::unique_ptr<juce::XmlElement> answer (const juce::XmlElement& request)
    {
        if (request.hasTagName ("MAKE"))
            return make (request);
        if (insert == nullptr)
            return reply ("ERROR", "no plug-in");
        if (request.hasTagName ("STATE"))
        {
            juce::MemoryBlock state;
            insert->getStateInformation (state);
            auto xml = reply ("STATE");
            xml->addTextElement (state.toBase64Encoding());
            return xml;
        }
        if (request.hasTagName ("SETSTATE"))
        {
            juce::MemoryBlock state;
            state.fromBase64Encoding (request.getAllSubText());
            if (state.getSize() > 0)
                insert->setStateInformation (state.getData(), (int) state.getSize());
            return reply ("OK");
        }
        if (request.hasTagName ("EDITOR"))
        {
            openEditor ({ request.getIntAttribute ("x"), request.getIntAttribute ("y"), request.getIntAttribute ("width"),
                          request.getIntAttribute ("height") });
            return reply ("OK");
        }
        if (request.hasTagName ("CLOSEEDITOR"))
        {
            closeEditor();
            return reply ("OK");
        }
        // Asked while the editor is open: the answer says the message thread still turns, and
        // whether the editor is still open (its own window's close ends it here).
        if (request.hasTagName ("LOOK"))
        {
            auto xml = reply ("LOOKED");
            xml->setAttribute ("editor", window != nullptr);
            return xml;
        }
        return reply ("ERROR", "unknown request " + request.getTagName());
    }

private:
    std::unique_ptr<juce::XmlElement> make (const juce::XmlElement& request)
    {
        juce::PluginDescription description;
        auto* plugin = request.getChildByName ("PLUGIN");
        if (insert != nullptr || plugin == nullptr || ! description.loadFromXml (*plugin))
            return reply ("MADE", "a request to make that isn't one");
        auto* format = formats.named (description.pluginFormatName);
        if (format == nullptr)
            return reply ("MADE", "No compatible plug-in format exists for this plug-in");
        const double r = request.getDoubleAttribute ("rate", 48000.0);
        const int b = juce::jlimit (16, AudioExchange::maxFrames, request.getIntAttribute ("block", 512));
        juce::String error;
        auto instance = format->createInstanceFromDescription (description, r, b, error);
        if (instance == nullptr)
            return reply ("MADE", error.isNotEmpty() ? error : juce::String ("the plug-in wasn't made"));
        PluginHost::useStereoMainBuses (*instance);
        auto made = std::make_unique<PluginHost::Insert> (std::move (instance), false);
        made->prepareToPlay (r, b);
        if (auto* text = request.getChildByName ("STATE"))
        {
            juce::MemoryBlock state;
            state.fromBase64Encoding (text->getAllSubText());
            if (state.getSize() > 0)
                made->setStateInformation (state.getData(), (int) state.getSize());
        }
        made->plugin().addListener (this);
        preparedRate = r;
        preparedBlock = b;
        insert = std::move (made);
        live.store (insert.get(), std::memory_order_release);
        juce::PluginDescription own;
        insert->plugin().fillInPluginDescription (own);
        auto xml = reply ("MADE");
        xml->addChildElement (own.createXml().release());
        return xml;
    }

    void openEditor (juce::Rectangle<int> slot)
    {
        if (window == nullptr)
        {
            auto& instance = insert->plugin();
            auto editor = PluginHost::editorFor (instance);
            window = std::make_unique<EditorWindow> (instance.getName(), editor.release(), [this] { closeEditor(); });
        }
        window->placeBeside (slot);
        window->setVisible (true);
        window->toFront (true);
    }

    void closeEditor()
    {
        if (window == nullptr)
            return;
        window.reset();
        // What was changed in it is fetched by the host.
        exchange.noteChange();
    }

    /// The "plug-in audio" thread.
    void serve()
    {
        juce::MidiBuffer midi;
        midi.ensureSize (256);
        while (! stopping.load())
        {
            const auto number = exchange.waitForBlock (100);
            if (number == 0)
                continue;
            auto* p = live.load (std::memory_order_acquire);
            const int n = exchange.frames();
            if (p == nullptr || n <= 0)
            {
                exchange.finish (number, false);
                continue;
            }
            if (const double r = exchange.sampleRate(); r > 0.0 && r != preparedRate)
            {
                // The device's rate changed: taken back and prepared again on the message
                // thread (never beside processing, and where VST3 plug-ins must be prepared);
                // the blocks pass unchanged until it is published again.
                live.store (nullptr, std::memory_order_relaxed);
                newRate.store (r);
                exchange.finish (number, false);
                triggerAsyncUpdate();
                continue;
            }
            if (n > preparedBlock)
            {
                exchange.finish (number, false);
                continue;
            }
            float* channels[2] = { exchange.output (0), exchange.output (1) };
            for (int c = 0; c < 2; ++c)
                std::memcpy (channels[c], exchange.input (c), sizeof (float) * (size_t) n);
            juce::AudioBuffer<float> view (channels, 2, n);
            midi.clear();
            p->processBlock (view, midi);
            exchange.finish (number, true);
        }
    }

    /// Message thread: prepares the plug-in the audio thread took back at the device's new rate.
    void handleAsyncUpdate() override
    {
        if (insert == nullptr || live.load() != nullptr)
            return;
        const double r = newRate.load();
        // Released first: a VST3 plug-in that is still active takes no new preparation.
        insert->releaseResources();
        insert->prepareToPlay (r, preparedBlock);
        preparedRate = r;
        live.store (insert.get(), std::memory_order_release);
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { exchange.noteChange(); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.parameterInfoChanged || details.programChanged || details.nonParameterStateChanged)
            exchange.noteChange();
    }

    AudioExchange& exchange;
    PluginScanner::Formats formats;
    std::unique_ptr<PluginHost::Insert> insert;
    std::atomic<PluginHost::Insert*> live { nullptr };
    /// Written by the message thread while the plug-in isn't published (made, or taken back at
    /// a new rate); read by the audio thread while it is.
    double preparedRate = 0.0;
    std::atomic<double> newRate { 0.0 };
    int preparedBlock = 512;
    std::unique_ptr<EditorWindow> window;
    std::atomic<bool> stopping { false };
    std::thread audio;
};
}

namespace PluginProcess
{
int runWorker()
{
    struct stat state
    {
    };
    if (::fstat (controlSocket, &state) != 0 || ! S_ISSOCK (state.st_mode))
    {
        std::fputs ("Tamberlo: --tamberlo-plugin-process is for Tamberlo's own use.\n", stderr);
        return 2;
    }
    // Ended with the host, whatever it is doing when the host goes.
    if (! ChildProcess::startedByParent())
        return 0;
    std::signal (SIGPIPE, SIG_IGN);
    juce::String error;
    auto exchange = AudioExchange::attach (audioMemory, error);
    if (exchange == nullptr)
    {
        std::fprintf (stderr, "Tamberlo's plug-in process: %s\n", error.toRawUTF8());
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    Worker worker (*exchange);
    if (! PluginScanner::send (controlSocket, juce::XmlElement ("HELLO")))
        return 0;
    // Requests are read on a thread of their own and answered on the message thread, which
    // VST3 plug-ins and editors need; the host asks one at a time.
    std::thread reader ([&worker] {
        ombrex::nameThisThread ("plug-in control");
        for (;;)
        {
            std::shared_ptr<juce::XmlElement> request (PluginScanner::receive (controlSocket));
            if (request == nullptr)
                break;
            juce::MessageManager::callAsync (
                [&worker, request] { PluginScanner::send (controlSocket, *worker.answer (*request)); });
        }
        // The host closed the socket: the process's work is over.
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    reader.join();
    return 0;
}

// ---- the host's side ---------------------------------------------------------------------

Insert::Insert (std::shared_ptr<AudioExchange> x, double deadlineShare, bool bypass)
    : exchange (std::move (x)), share (deadlineShare)
{
    bypassed.store (bypass);
}

void Insert::prepareToPlay (double sampleRate, int)
{
    // The process prepares its plug-in again when the first block at another rate comes.
    if (sampleRate > 0.0)
        rate.store (sampleRate);
}

void Insert::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    if (bypassed.load() || buffer.getNumChannels() < 2 || n <= 0)
        return;
    const double r = rate.load();
    const int deadline = (int) (share * 1.0e6 * n / r);
    exchange->process (buffer.getArrayOfWritePointers(), 2, n, r, deadline);
}

Remote::Remote (const Settings& s, const juce::PluginDescription& d, double sampleRate, int blockSize,
                const juce::MemoryBlock& state, Callbacks c)
    : settings (s), description (d), rate (sampleRate), block (blockSize), initialState (state), callbacks (std::move (c))
{
    exchange = std::shared_ptr<AudioExchange> (AudioExchange::create (exchangeError).release());
    watch = std::thread ([this] {
        ombrex::nameThisThread ("plug-in watch");
        run();
    });
}

Remote::~Remote()
{
    alive.revoke();
    {
        const std::lock_guard<std::mutex> hold (lock);
        stopping = true;
        // Its state is the host's already: nothing is lost by ending it at once, which ends
        // whatever the plug-in started too (its process group).
        if (process != nullptr)
            process->end();
    }
    wake.notify_all();
    // Every wait of the thread is bounded and its process is ended: it ends soon.
    watch.join();
}

std::unique_ptr<Insert> Remote::makeInsert (bool bypassed)
{
    if (! made.load() || exchange == nullptr)
        return {};
    return std::make_unique<Insert> (exchange, settings.deadlineShare, bypassed);
}

void Remote::setState (const juce::MemoryBlock& state)
{
    auto request = std::make_unique<juce::XmlElement> ("SETSTATE");
    request->addTextElement (state.toBase64Encoding());
    const std::lock_guard<std::mutex> hold (lock);
    requests.push_back (std::move (request));
    wake.notify_all();
}

void Remote::askState()
{
    const std::lock_guard<std::mutex> hold (lock);
    requests.push_back (std::make_unique<juce::XmlElement> ("STATE"));
    wake.notify_all();
}

void Remote::openEditor (juce::Rectangle<int> slot)
{
    auto request = std::make_unique<juce::XmlElement> ("EDITOR");
    request->setAttribute ("x", slot.getX());
    request->setAttribute ("y", slot.getY());
    request->setAttribute ("width", slot.getWidth());
    request->setAttribute ("height", slot.getHeight());
    const std::lock_guard<std::mutex> hold (lock);
    requests.push_back (std::move (request));
    wake.notify_all();
}

void Remote::closeEditor()
{
    const std::lock_guard<std::mutex> hold (lock);
    requests.push_back (std::make_unique<juce::XmlElement> ("CLOSEEDITOR"));
    wake.notify_all();
}

pid_t Remote::processId() const
{
    const std::lock_guard<std::mutex> hold (lock);
    return process != nullptr ? process->id() : 0;
}

void Remote::report (Trouble trouble, When when, const juce::String& how)
{
    if (reported.exchange (true))
        return;
    alive.post ([this, trouble, when, how] {
        if (callbacks.failed)
            callbacks.failed (trouble, when, how);
    });
}

bool Remote::ask (const juce::XmlElement& request, int timeoutMs, When when)
{
    using Outcome = PluginScanner::Process::Outcome;
    auto answer = process->ask (request, timeoutMs);
    if (answer.outcome == Outcome::ended)
        return false;
    if (answer.outcome == Outcome::crashed)
    {
        report (Trouble::crashed, when, answer.how);
        return false;
    }
    if (answer.outcome == Outcome::timedOut)
    {
        report (Trouble::stoppedAnswering, when, {});
        return false;
    }
    if (answer.xml != nullptr && answer.xml->hasTagName ("LOOKED"))
        editorShown = answer.xml->getBoolAttribute ("editor");
    if (answer.xml != nullptr && answer.xml->hasTagName ("STATE"))
    {
        juce::MemoryBlock state;
        state.fromBase64Encoding (answer.xml->getAllSubText());
        alive.post ([this, state] {
            if (callbacks.state)
                callbacks.state (state);
        });
    }
    if (answer.xml != nullptr && answer.xml->hasTagName ("MADE"))
    {
        const auto error = answer.xml->getStringAttribute ("error");
        juce::PluginDescription own = description;
        if (auto* plugin = answer.xml->getChildByName ("PLUGIN"))
            own.loadFromXml (*plugin);
        made.store (error.isEmpty());
        alive.post ([this, error, own] {
            if (callbacks.made)
                callbacks.made (error, own);
        });
        return error.isEmpty();
    }
    return true;
}

void Remote::run()
{
    const auto notMade = [this] (const juce::String& error) {
        alive.post ([this, error] {
            if (callbacks.made)
                callbacks.made (error, description);
        });
    };
    if (exchange == nullptr)
    {
        notMade (exchangeError);
        return;
    }
    {
        juce::String error;
        auto started = PluginScanner::Process::start (settings.program, error, workerArgument, exchange->descriptor());
        const std::lock_guard<std::mutex> hold (lock);
        if (stopping)
        {
            if (started != nullptr)
                started->end(); // and reaped as it goes
            return;
        }
        if (started == nullptr)
        {
            notMade ("the plug-in process couldn't start: " + error);
            return;
        }
        process = std::move (started);
    }
    using Outcome = PluginScanner::Process::Outcome;
    const auto hello = process->listen (settings.makeTimeoutMs);
    bool working = hello.outcome == Outcome::answered;
    if (hello.outcome == Outcome::crashed)
        report (Trouble::crashed, When::made, hello.how);
    else if (hello.outcome == Outcome::timedOut)
        report (Trouble::stoppedAnswering, When::made, {});
    if (working)
    {
        juce::XmlElement make ("MAKE");
        make.setAttribute ("rate", rate);
        make.setAttribute ("block", block);
        make.addChildElement (description.createXml().release());
        if (initialState.getSize() > 0)
            make.createNewChildElement ("STATE")->addTextElement (initialState.toBase64Encoding());
        working = ask (make, settings.makeTimeoutMs, When::made);
        // The plug-in's own state from the start: what the host saves is always the process's.
        if (working)
            working = ask (juce::XmlElement ("STATE"), settings.requestTimeoutMs, When::playing);
    }

    // Watching: requests, a process that dies, a block owed for too long, state changes.
    auto fetchedChanges = exchange->changes();
    auto changesSeen = fetchedChanges;
    auto changedAt = juce::Time::getMillisecondCounter();
    auto lookedAt = changedAt;
    while (working)
    {
        std::unique_ptr<juce::XmlElement> request;
        {
            std::unique_lock<std::mutex> hold (lock);
            wake.wait_for (hold, std::chrono::milliseconds (50), [this] { return stopping || ! requests.empty(); });
            if (stopping)
                break;
            if (! requests.empty())
            {
                request = std::move (requests.front());
                requests.pop_front();
            }
        }
        // An editor is the plug-in's own code on the process's message thread: one that
        // crashes or hangs there is said as such.
        const bool aboutTheEditor = request != nullptr && (request->hasTagName ("EDITOR") || request->hasTagName ("CLOSEEDITOR"));
        if (request != nullptr && ! ask (*request, settings.requestTimeoutMs, aboutTheEditor ? When::editor : When::playing))
            break;
        if (aboutTheEditor)
            editorShown = request->hasTagName ("EDITOR");
        if (process->hasEnded())
        {
            report (Trouble::crashed, When::playing, process->howItEnded());
            break;
        }
        const auto now = juce::Time::getMillisecondCounter();
        if (const auto owed = exchange->owedSince(); owed != 0 && now - owed > (juce::uint32) settings.stalledMs)
        {
            ombrex::log ("plugins",
                         description.name + " (process " + juce::String (process->id()) + ") owes a block for "
                             + juce::String ((int) (now - owed)) + " ms: it is ended");
            process->end();
            report (Trouble::stoppedAnswering, When::playing, {});
            break;
        }
        // An open editor runs between requests too: the process is asked now and then, so one
        // that hangs there is noticed without waiting for the next request.
        if (editorShown && now - lookedAt >= (juce::uint32) settings.editorLookMs)
        {
            lookedAt = now;
            if (! ask (juce::XmlElement ("LOOK"), settings.requestTimeoutMs, When::editor))
                break;
        }
        // The state is fetched once the parameters rest a moment.
        if (const auto changes = exchange->changes(); changes != changesSeen)
        {
            changesSeen = changes;
            changedAt = now;
        }
        else if (changesSeen != fetchedChanges && now - changedAt > 300)
        {
            fetchedChanges = changesSeen;
            if (! ask (juce::XmlElement ("STATE"), settings.requestTimeoutMs, When::playing))
                break;
        }
    }
    std::unique_ptr<PluginScanner::Process> gone;
    {
        const std::lock_guard<std::mutex> hold (lock);
        gone = std::move (process);
    }
    // Reaped here (within a few seconds whatever it does), its temporary folder deleted.
    if (gone != nullptr && ! gone->hasEnded())
        gone->end();
    gone.reset();
}
}
