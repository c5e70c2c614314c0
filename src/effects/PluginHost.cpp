#include "effects/PluginHost.h"
#include "effects/WindowOwner.h"
#include "core/FileReplace.h"
#include "core/ThreadStop.h"
#include "core/WorkerPool.h"
#include "core/XmlText.h"
#include "core/Log.h"
#include "effects/BuiltinEffects.h"
#include "library/Library.h"
#include "ui/WindowPlacement.h"
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
/** The plug-in scans' thread ("Ombrex plug-in scan"), for the whole process: a scan outlives
    the host that started it when a plug-in holds it up, and ends by itself with the plug-in
    it is looking at; the quit waits for it. One scan at a time, at low priority. */
/// Whether a scan ran in this run: a quit after none makes no pool.
std::atomic<bool> scansMade { false };

ombrex::WorkerPool& scans()
{
    static ombrex::WorkerPool pool { 1, juce::Thread::Priority::low };
    scansMade.store (true);
    return pool;
}

void log (const juce::String& text)
{
    ombrex::log ("plugins", text);
}

/// The existing folders named in OMBREX_PLUGIN_PATH (";"-separated).
juce::StringArray extraFolders()
{
    juce::StringArray folders;
    for (auto& piece :
         juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("OMBREX_PLUGIN_PATH", {}), ";", {}))
        if (piece.isNotEmpty() && juce::File::isAbsolutePath (piece) && juce::File (piece).isDirectory())
            folders.addIfNotAlreadyThere (juce::File (piece).getFullPathName());
    return folders;
}

juce::FileSearchPath withExtraFolders (juce::FileSearchPath path)
{
    for (auto& folder : extraFolders())
        path.addIfNotAlreadyThere (juce::File (folder));
    return path;
}

/// Lets the host's own LV2 format create plug-ins found in the extra folders.
void loadExtraLv2Folders (juce::AudioPluginFormatManager& formats)
{
    const auto folders = extraFolders();
    if (folders.isEmpty())
        return;
    for (auto* format : formats.getFormats())
        if (format->getName() == "LV2")
            format->searchPathsForPlugins (withExtraFolders (format->getDefaultLocationsToSearch()), true, true);
}
}

/** One scan's inputs and results. The scan thread owns its formats and its list
    outright (they live on its stack), so the host can let go of a scan stuck inside
    a plug-in; the host reads the results only after the posted completion. */
struct PluginHost::ScanJob
{
    PluginHost::ScanFormats addFormats;
    std::unique_ptr<juce::XmlElement> knownBefore;
    juce::File crashFile;
    std::atomic<bool> stop { false };
    // Written by the scan thread before it posts the completion.
    std::unique_ptr<juce::XmlElement> knownAfter;
    double seconds = 0.0;

    /// Scan thread: examines every plug-in of every scanned format. False when stopped.
    bool run()
    {
        const double start = juce::Time::getMillisecondCounterHiRes();
        juce::AudioPluginFormatManager formats;
        addFormats (formats);
        juce::KnownPluginList list;
        if (knownBefore != nullptr)
            list.recreateFromXml (*knownBefore);
        for (auto* format : formats.getFormats())
        {
            if (! format->canScanForPlugins())
                continue;
            juce::PluginDirectoryScanner scanner (list, *format, withExtraFolders (format->getDefaultLocationsToSearch()), true,
                                                  crashFile, true);
            juce::String name;
            while (! stop.load() && scanner.scanNextFile (true, name))
            {
            }
            if (stop.load())
                return false;
        }
        seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        knownAfter = list.createXml();
        return true;
    }
};

void PluginHost::addScannedFormats (juce::AudioPluginFormatManager& formats)
{
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new juce::LV2PluginFormat());
}

PluginHost::PluginHost (DeckEngine& e, juce::PropertiesFile& s, ScanFormats scan)
    : engine (e), settings (s), scanFormats (std::move (scan))
{
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new builtin::Format());

    const auto folder = ombrex::Library::dataFolder();
    pluginsFile = folder.getChildFile ("Plugins.xml");
    crashFile = folder.getChildFile ("PluginScanCrash.txt");
    if (pluginsFile.existsAsFile())
    {
        std::unique_ptr<juce::XmlElement> xml;
        ombrex::xml::Rules rules;
        rules.maxBytes = (size_t) 256 << 20;
        if (const auto read = ombrex::xml::readFile (pluginsFile, "KNOWNPLUGINS", xml, rules); read.wasOk())
            known.recreateFromXml (*xml);
        else
        {
            log ("Plugins.xml couldn't be read: " + read.getErrorMessage());
            const auto aside = ombrex::setAsideDamaged (pluginsFile, "Plugins");
            if (aside.exists())
                problemAtStart = "Your list of plug-ins couldn't be read. It was kept as \"" + aside.getFullPathName()
                    + "\", and Tamberlo looks for your plug-ins again.";
            else
                log ("Plugins.xml could not be set aside");
        }
    }
}

PluginHost::~PluginHost()
{
    alive.revoke();
    // The scan stops after the plug-in it is looking at, and uses nothing of the host: a
    // plug-in that hangs does not hold the host. The quit waits for it (finishScans).
    if (scanJob != nullptr)
        scanJob->stop.store (true);
    scanJob.reset();
    for (int d = 0; d < 2; ++d)
    {
        windows[(size_t) d].reset();
        if (inserts[(size_t) d] != nullptr)
        {
            engine.setInsert (d, nullptr);
            inserts[(size_t) d] = nullptr;
        }
    }
}

// ---- scanning ----------------------------------------------------------------------

void PluginHost::refresh()
{
    if (scanJob != nullptr)
        return;
    auto job = std::make_shared<ScanJob>();
    job->addFormats = scanFormats;
    job->knownBefore = known.createXml();
    job->crashFile = crashFile;
    scanJob = job;
    scans().addJob ([job, token = alive.token(), this] {
        juce::Thread::setCurrentThreadName ("Ombrex plug-in scan");
        // Low priority: scanning must not compete with the interface or the audio.
        (void) ::setpriority (PRIO_PROCESS, (id_t)::syscall (SYS_gettid), 10);
        if (job->run())
            token.post ([this, job] { scanFinished (job); });
    });
    sendChangeMessage();
}

void PluginHost::scanFinished (const std::shared_ptr<ScanJob>& job)
{
    if (job != scanJob)
        return;
    scanSeconds = job->seconds;
    scanJob.reset();
    scanned = true;
    if (job->knownAfter != nullptr)
        known.recreateFromXml (*job->knownAfter);
    if (lv2Made)
        loadExtraLv2Folders (formats);
    writeKnown();
    sendChangeMessage();
    if (onScanFinished)
    {
        auto call = onScanFinished;
        call();
    }
}

void PluginHost::writeKnown()
{
    auto xml = known.createXml();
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
    {
        bool keep;
        if (d.pluginFormatName == "AudioUnit")
            keep = d.category == "Effect";
        else if (d.isInstrument)
            keep = false;
        else if (d.pluginFormatName == "VST3")
            keep = d.category.containsIgnoreCase ("Fx");
        else
            keep = d.numInputChannels > 0;
        if (keep)
            kept.push_back (d);
    }
    std::sort (kept.begin(), kept.end(), [] (const juce::PluginDescription& a, const juce::PluginDescription& b) {
        if (const int c = a.manufacturerName.compareIgnoreCase (b.manufacturerName); c != 0)
            return c < 0;
        if (const int c = a.name.compareIgnoreCase (b.name); c != 0)
            return c < 0;
        return a.pluginFormatName.compare (b.pluginFormatName) < 0;
    });
    return kept;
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
    const auto d = (size_t) deck;
    loading[d] = true;
    const auto number = ++generation[d];
    sendChangeMessage();
    // The format named by the description creates it, so its own reason for a failure
    // reaches the user; without one the framework says that no format fits.
    auto* format = formatNamed (description.pluginFormatName);
    auto create = [this, format] (const juce::PluginDescription& d, juce::AudioPluginFormat::PluginCreationCallback callback) {
        if (format != nullptr)
            format->createPluginInstanceAsync (d, engine.sampleRate(), 512, std::move (callback));
        else
            formats.createPluginInstanceAsync (d, engine.sampleRate(), 512, std::move (callback));
    };
    create (description,
            [this, token = alive.token(), deck, number, description, done = std::move (done), state = std::move (state),
             bypass] (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error) mutable {
                // A late instance (the host is gone, or a newer load or a removal came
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
            });
}

void PluginHost::install (int deck, std::unique_ptr<juce::AudioPluginInstance> instance, bool bypass)
{
    const auto d = (size_t) deck;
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

    if (windows[d] != nullptr)
        closeEditor (deck);

    auto wrapper = std::make_unique<Insert> (std::move (instance), bypass);
    auto* raw = wrapper.get();
    auto slot = std::make_unique<DeckEngine::InsertSlot>();
    slot->buffer.setSize (2, 512);
    slot->midi.ensureSize (256);
    slot->processor = std::move (wrapper);
    // The engine prepares the wrapper, publishes it and frees the previous slot (and
    // its insert) once the audio thread has let go of it.
    engine.setInsert (deck, std::move (slot));
    inserts[d] = raw;
    bypassed[d] = bypass;
    loadError = {};
    save (deck);
    sendChangeMessage();
}

void PluginHost::restore()
{
    for (int deck = 0; deck < 2; ++deck)
    {
        auto xml = ombrex::xml::elementOf (settings.getValue (settingsKey (deck)));
        if (xml == nullptr)
            continue;
        auto* plugin = xml->getChildByName ("PLUGIN");
        juce::PluginDescription description;
        if (plugin == nullptr || ! description.loadFromXml (*plugin))
            continue;
        auto* format = formatNamed (description.pluginFormatName);
        if (format == nullptr || ! format->doesPluginStillExist (description))
            continue;
        juce::MemoryBlock state;
        if (auto* text = xml->getChildByName ("STATE"))
            state.fromBase64Encoding (text->getAllSubText());
        load (description, deck, {}, state, xml->getBoolAttribute ("bypassed"));
    }
}

void PluginHost::save (int deck)
{
    auto* insert = inserts[(size_t) deck];
    if (insert == nullptr)
        return;
    juce::XmlElement root ("OMBREXPLUGIN");
    root.setAttribute ("bypassed", bypassed[(size_t) deck] ? "1" : "0");
    juce::PluginDescription description;
    insert->plugin().fillInPluginDescription (description);
    root.addChildElement (description.createXml().release());
    juce::MemoryBlock state;
    insert->plugin().getStateInformation (state);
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
    if (inserts[d] != nullptr)
    {
        engine.setInsert (deck, nullptr);
        inserts[d] = nullptr;
    }
    bypassed[d] = false;
    settings.removeValue (settingsKey (deck));
    sendChangeMessage();
}

void PluginHost::toggleBypass (int deck)
{
    const auto d = (size_t) deck;
    if (inserts[d] == nullptr)
        return;
    bypassed[d] = ! bypassed[d];
    inserts[d]->setBypassed (bypassed[d]);
    save (deck);
    sendChangeMessage();
}

juce::String PluginHost::name (int deck) const
{
    auto* insert = inserts[(size_t) deck];
    return insert != nullptr ? insert->getName() : juce::String();
}

void PluginHost::closeEditor (int deck)
{
    const auto d = (size_t) deck;
    if (windows[d] == nullptr)
        return;
    save (deck);
    windows[d].reset();
    sendChangeMessage();
}

void PluginHost::openEditor (int deck)
{
    const auto d = (size_t) deck;
    if (inserts[d] == nullptr)
        return;
    if (windows[d] != nullptr)
    {
        windows[d]->toFront (true);
        return;
    }
    auto& instance = inserts[d]->plugin();
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    // An editor of the instance that is already open elsewhere gives way to the generic one.
    if (instance.hasEditor() && instance.getActiveEditor() == nullptr)
        editor.reset (instance.createEditorIfNeeded());
    if (editor != nullptr && (editor->getWidth() < 50 || editor->getHeight() < 50))
        editor.reset();
    if (editor == nullptr)
    {
        editor = std::make_unique<juce::GenericAudioProcessorEditor> (instance);
        editor->setSize (std::max (520, editor->getWidth()), juce::jlimit (380, 600, editor->getHeight()));
    }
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

PluginHost::Insert::Insert (std::unique_ptr<juce::AudioPluginInstance> plugin, bool bypass)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("In", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
      instance (std::move (plugin))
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
    instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);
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

void PluginHost::finishScans()
{
    if (scansMade.load())
        ombrex::finishPoolPatiently (scans(), "the plug-in scan");
}
