#pragma once
#include "audio/DeckEngine.h"
#include "core/JuceIncludes.h"
#include "core/Liveness.h"
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

/** The one plug-in host of the live decks: the VST3, LV2 and built-in formats, the
    known-plug-in list in "Plugins.xml" with its background scan, and each deck's
    insert effect (loaded asynchronously, published into the engine's insert slot,
    bypassed, saved under the settings key "plugin" + deck, restored, edited in a
    window of its own).

    Message thread: everything here. The audio thread only runs an Insert's
    processBlock through the engine's slot. The scan runs on a detached thread that
    owns everything it touches (its own formats and its own copy of the list), so a
    plug-in that never returns from the scan cannot hold the program: the host's
    destructor waits for it at most 4 s and then lets it go. Change messages are sent
    when a scan starts and ends and after every change of a deck's insert. */
class PluginHost : public juce::ChangeBroadcaster
{
public:
    /** What a deck's insert slot runs: the plug-in instance behind a stereo wrapper.
        Audio thread: processBlock. Message thread: the rest (prepareToPlay never runs
        beside processBlock: the engine calls it only at device start or before it
        publishes the slot). */
    class Insert : public juce::AudioProcessor, public EngineSlots::InsertEffect
    {
    public:
        Insert (std::unique_ptr<juce::AudioPluginInstance> instance, bool bypassed);
        ~Insert() override;

        const juce::String getName() const override { return instance->getName(); }
        void prepareToPlay (double sampleRate, int blockSize) override;
        void releaseResources() override { instance->releaseResources(); }
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
        using juce::AudioProcessor::processBlock;
        double getTailLengthSeconds() const override { return instance->getTailLengthSeconds(); }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        bool isMidiEffect() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock& block) override { instance->getStateInformation (block); }
        void setStateInformation (const void* data, int size) override { instance->setStateInformation (data, size); }

        juce::AudioPluginInstance& plugin() noexcept { return *instance; }

        /// Message thread; the audio thread reads it on every block.
        void setBypassed (bool bypass) noexcept { bypassed.store (bypass); }
        bool isBypassed() const noexcept { return bypassed.load(); }

    private:
        std::atomic<bool> bypassed { false };
        std::unique_ptr<juce::AudioPluginInstance> instance;
        int channels = 2;
        bool monoIn = false, monoOut = false;
        int outputs = 2;
        juce::AudioBuffer<float> scratch;
        juce::MidiBuffer midi;
    };

    /** An insert's editor window; its close button and Escape post `onClose`. The
        interface size leaves it alone: its plug-in decides its size. */
    class Window : public juce::DocumentWindow
    {
    public:
        Window (const juce::String& title, juce::AudioProcessorEditor* editor);
        ~Window() override;
        void closeButtonPressed() override;
        /// Escape closes the window, as its close button does (keys the editor leaves unused arrive here).
        bool keyPressed (const juce::KeyPress& key) override;
        std::function<void()> onClose;
    };

    /** Registers the formats a scan examines into a manager (the scan's own). */
    using ScanFormats = std::function<void (juce::AudioPluginFormatManager&)>;
    /// VST3 and LV2: the formats whose plug-ins are scanned.
    static void addScannedFormats (juce::AudioPluginFormatManager& formats);

    PluginHost (DeckEngine& engine, juce::PropertiesFile& settings, ScanFormats scanFormats = addScannedFormats);
    ~PluginHost() override;

    /// Run after every completed scan.
    std::function<void()> onScanFinished;
    /// Wall-clock seconds the last completed scan took.
    double lastScanSeconds() const noexcept { return scanSeconds; }
    /// The last load failure, for the user (empty when the latest load worked).
    const juce::String& lastError() const noexcept { return loadError; }
    /// The last load failure, emptied: whoever shows it takes it.
    juce::String takeError() { return std::exchange (loadError, {}); }
    /// What went wrong reading the list of known plug-ins at start (set aside as damaged), or nothing.
    const juce::String& startProblem() const noexcept { return problemAtStart; }

    // ---- known plug-ins and scanning ----------------------------------------

    /// Starts a scan unless one runs.
    void refresh();
    /// The program's quit: waits for a scan still running (on the scans' thread, which
    /// outlives the hosts) to end, patiently. Message thread, once the hosts have gone.
    static void finishScans();
    /// True while a scan runs.
    bool isScanning() const noexcept { return scanJob != nullptr; }
    /// True once a scan has completed in this run.
    bool hasScanned() const noexcept { return scanned; }
    /// The known effect plug-ins (not the built-in ones), by maker, name and format.
    std::vector<juce::PluginDescription> available() const;
    const juce::KnownPluginList& knownPlugins() const noexcept { return known; }
    /// Every format the host creates plug-ins with (the LV2 one made now if it wasn't yet).
    juce::AudioPluginFormatManager& pluginFormats();

    // ---- deck inserts ------------------------------------------------------

    /** Creates the plug-in asynchronously and installs it on the deck; `done` runs only
        after a successful install. A load overtaken by a newer load or a removal on the
        same deck deletes its instance unused when it arrives. */
    void load (const juce::PluginDescription& description, int deck, std::function<void()> done = {},
               std::optional<juce::MemoryBlock> state = {}, bool bypass = false);
    /// Loads the saved inserts of deck 0, then deck 1.
    void restore();
    /// Writes the deck's insert to its settings key (nothing without one).
    void save (int deck);
    /// Takes the deck's insert out and forgets it.
    void remove (int deck);
    void toggleBypass (int deck);
    void openEditor (int deck);
    void closeEditor (int deck);
    /// The plug-in's name, empty without an insert.
    juce::String name (int deck) const;

    Insert* insert (int deck) const noexcept { return inserts[(size_t) deck]; }
    bool isBypassed (int deck) const noexcept { return bypassed[(size_t) deck]; }
    bool isLoading (int deck) const noexcept { return loading[(size_t) deck]; }
    Window* window (int deck) const noexcept { return windows[(size_t) deck].get(); }

    /// The settings key of a deck's saved insert.
    static juce::String settingsKey (int deck) { return "plugin" + juce::String (deck); }

private:
    struct ScanJob;

    void install (int deck, std::unique_ptr<juce::AudioPluginInstance> instance, bool bypass);
    void scanFinished (const std::shared_ptr<ScanJob>& job);
    void writeKnown();
    /// The host's format of that name, or nullptr. The LV2 format is made on its first
    /// use: it writes dozens of files to a folder of its own when made and deletes them
    /// when it goes, which a session without LV2 effects need not wait for at start or quit.
    juce::AudioPluginFormat* formatNamed (const juce::String& name);

    DeckEngine& engine;
    juce::PropertiesFile& settings;
    ScanFormats scanFormats;
    juce::AudioPluginFormatManager formats;
    bool lv2Made = false;
    juce::KnownPluginList known;
    juce::File pluginsFile, crashFile;
    juce::String problemAtStart;
    std::shared_ptr<ScanJob> scanJob;
    bool scanned = false;
    double scanSeconds = 0.0;
    juce::String loadError;

    /// Owned by the engine's insert slots; the host's view of them.
    std::array<Insert*, 2> inserts {};
    std::array<std::unique_ptr<Window>, 2> windows;
    std::array<bool, 2> bypassed {}, loading {};
    /// Bumped by every load and removal: a creation that finds another number arrived late.
    std::array<juce::uint64, 2> generation {};
    ombrex::Liveness alive;
};
