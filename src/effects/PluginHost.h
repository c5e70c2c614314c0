#pragma once
#include "audio/DeckEngine.h"
#include "core/JuceIncludes.h"
#include "core/Liveness.h"
#include "effects/PluginList.h"
#include "effects/PluginProcess.h"
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

/** The one plug-in host of the live decks: the VST3, LV2 and built-in formats, the
    known-plug-in list in "Plugins.xml" with its scan, and each deck's insert effect (made
    away from the message thread, published into the engine's insert slot, bypassed, saved
    under the settings key "plugin" + deck, restored, edited in a window of its own).

    Message thread: everything here. The audio thread only runs an Insert's processBlock
    through the engine's slot. A scan runs on the process's scan thread, which has each
    plug-in examined (and each new effect made once) by the scanner, this program started as
    a process of its own (PluginScanner): a plug-in that crashes it, or doesn't answer within
    the scan's time, is marked as failed with the reason, never loaded, and the scan goes on
    with a new scanner. A host that goes (and the quit) ends its scanner at once by its
    process id. The decks' VST3 and LV2 effects each play in a plug-in process of their own
    (PluginProcess): one that crashes or stops answering is ended, its deck's slot says so
    (with Reload and Remove), the plug-in is marked as failed with the reason and not restored
    at the next start; every other sound goes on. A load can be cancelled, and a process made
    for a load that was overtaken is ended unused. Change messages are sent when a scan starts
    and ends and after every change of a deck's insert. */
class PluginHost : public juce::ChangeBroadcaster
{
public:
    /** What a deck's insert slot runs for a built-in effect (and what a plug-in process runs
        for its plug-in): the plug-in instance behind a stereo wrapper.
        Audio thread: processBlock. Message thread: the rest (prepareToPlay never runs
        beside processBlock: the engine calls it only at device start or before it
        publishes the slot). */
    class Insert : public juce::AudioProcessor, public EngineSlots::InsertEffect
    {
    public:
        /// preparedRate, preparedBlock: what the instance was prepared with where it was made
        /// (0: not prepared); the first preparation with the same skips the instance's own.
        Insert (std::unique_ptr<juce::AudioPluginInstance> instance, bool bypassed, double preparedRate = 0.0,
                int preparedBlock = 0);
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
        double preparedRate = 0.0;
        int preparedBlock = 0;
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

    /** How a host scans. */
    struct ScanSettings
    {
        /// The program started as the scanner (this one, in the program).
        juce::File program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
        /// The formats examined, in this order ("VST3", "LV2"); none: a scan that finds nothing.
        juce::StringArray formats { "VST3", "LV2" };
        /// How long the scanner may take to examine or make one plug-in.
        int timeoutMs = 20000;
        /// How long it may take to start, or to read a format's folders.
        int startTimeoutMs = 60000;
        /// The decks' plug-in processes (their program is `program`).
        PluginProcess::Settings processes;
    };

    /** What went wrong with a deck's plug-in, for its slot. */
    struct Trouble
    {
        enum class Kind
        {
            none,
            crashed,          ///< its process crashed while it played or opened its editor
            stoppedAnswering, ///< its process stopped answering (playing, or opening its editor), and was ended
            notRestored       ///< saved on the deck, but marked as failed: not loaded
        };
        Kind kind = Kind::none;
        juce::PluginDescription description;
        juce::MemoryBlock state;
        bool bypassed = false;
        /// The slot's words: "Delay crashed", "Delay stopped answering", "Delay wasn't restored".
        juce::String sentence;
        /// Why, at length: "it crashed while it played (Segmentation fault)".
        juce::String reason;
    };

    /** A plug-in that crashed or hung the scanner, skipped from then on (Plugins.xml keeps it
        as a BLACKLISTED entry, with these as its attributes). */
    struct FailedPlugin
    {
        juce::String id, name, format;
        /// What happened, after its subject: "crashed while it was checked (Aborted)".
        juce::String reason;
    };

    PluginHost (DeckEngine& engine, juce::PropertiesFile& settings, ScanSettings scanning);
    /// Scans with the program itself as the scanner, VST3 and LV2, 20 s a plug-in.
    PluginHost (DeckEngine& engine, juce::PropertiesFile& settings);
    ~PluginHost() override;

    /// Run after every completed scan.
    std::function<void()> onScanFinished;
    /// Wall-clock seconds the last completed scan took.
    double lastScanSeconds() const noexcept { return scanSeconds; }
    /// The last load failure, for the user (empty when the latest load worked).
    const juce::String& lastError() const noexcept { return loadError; }
    /// The last load failure, emptied: whoever shows it takes it.
    juce::String takeError() { return std::exchange (loadError, {}); }
    /// What went wrong reading the list of known plug-ins at start (set aside as damaged), or
    /// nothing; known once the list has arrived (whenListed).
    const juce::String& startProblem() const noexcept { return problemAtStart; }

    // ---- known plug-ins and scanning ----------------------------------------

    /// Starts a scan unless one runs.
    void refresh();
    /// Forgets which plug-ins failed and scans again: each is examined once more.
    void retryFailed();
    /// The program's quit, as it begins: ends every scan still running (its scanner by its
    /// process id) without waiting, so the scan thread winds down while the rest of the quit
    /// runs. Message thread.
    static void stopScans();
    /// The program's quit, once the hosts have gone: ends every scan still running (its
    /// scanner by its process id) and waits for the scan thread, which ends within a few
    /// seconds whatever a plug-in does. Message thread.
    static void finishScans();
    /// True while a scan runs.
    bool isScanning() const noexcept { return scanJob != nullptr; }
    /// True once a scan has completed in this run.
    bool hasScanned() const noexcept { return scanned; }
    /// The known effect plug-ins (not the built-in ones, not the failed ones), by maker, name and format.
    std::vector<juce::PluginDescription> available() const;
    const PluginList& knownPlugins() const noexcept { return known; }
    /// Whether the list of known plug-ins has arrived: Plugins.xml is read away from the
    /// message thread as the host is made. Until then the host knows no plug-in, and a
    /// load, restore, scan or retry asked for waits for it (each runs once it arrives, in
    /// the order asked); a change message comes when it arrives.
    bool hasList() const noexcept { return listed; }
    /// Runs `then` once the list has arrived (at once when it has). Message thread.
    void whenListed (std::function<void()> then);
    /// The plug-ins that failed, by name.
    std::vector<FailedPlugin> failed() const;
    /// Whether an effect is one a deck can take (not an instrument, with an input).
    static bool isEffect (const juce::PluginDescription& description);
    /// Every format the host creates plug-ins with (the LV2 one made now if it wasn't yet).
    juce::AudioPluginFormatManager& pluginFormats();
    /// Keeps only an instance's main buses, made stereo where it accepts that.
    static void useStereoMainBuses (juce::AudioPluginInstance& instance);
    /// The instance's own editor, or the generic one for a plug-in without one, whose editor
    /// is too small to use, or whose editor is already open elsewhere. Message thread.
    static std::unique_ptr<juce::AudioProcessorEditor> editorFor (juce::AudioProcessor& instance);

    // ---- deck inserts ------------------------------------------------------

    /** Makes the plug-in (a VST3 or LV2 one in a plug-in process of its own) and installs it
        on the deck; `done` runs only after a successful install. A failed plug-in is refused
        with a sentence (lastError). A load overtaken by a newer load, a removal or a cancel on
        the same deck ends its process (or deletes its instance) unused. */
    void load (const juce::PluginDescription& description, int deck, std::function<void()> done = {},
               std::optional<juce::MemoryBlock> state = {}, bool bypass = false);
    /// Loads the saved inserts of deck 0, then deck 1.
    void restore();
    /// Writes the deck's insert to its settings key (nothing without one).
    void save (int deck);
    /// Takes the deck's insert (or its trouble) out and forgets it.
    void remove (int deck);
    /// The deck's plug-in that crashed, stopped answering or wasn't restored, loaded again
    /// with its last state (its failure forgotten).
    void reload (int deck);
    const Trouble& trouble (int deck) const noexcept { return troubles[(size_t) deck]; }
    /// Gives up the deck's load in progress (the deck keeps what it had).
    void cancelLoad (int deck);
    void toggleBypass (int deck);
    /// Opens the deck's editor: a built-in effect's in a window of the program, a plug-in's
    /// from its process, beside `slot` (the deck's slot on the screen) and never over it.
    void openEditor (int deck, juce::Rectangle<int> slot = {});
    void closeEditor (int deck);
    /// The plug-in's name, empty without an insert.
    juce::String name (int deck) const;
    /// The format of the deck's insert ("VST3", "LV2", the built-in one's), empty without one.
    juce::String formatName (int deck) const;

    /// The deck's built-in effect (the program's own), or nullptr.
    Insert* insert (int deck) const noexcept { return inserts[(size_t) deck]; }
    /// The deck's plug-in process, or nullptr.
    PluginProcess::Remote* remote (int deck) const noexcept { return remotes[(size_t) deck].get(); }
    bool isBypassed (int deck) const noexcept { return bypassed[(size_t) deck]; }
    bool isLoading (int deck) const noexcept { return loading[(size_t) deck]; }
    /// The name of the plug-in being loaded on the deck.
    const juce::String& loadingName (int deck) const noexcept { return loadingNames[(size_t) deck]; }
    Window* window (int deck) const noexcept { return windows[(size_t) deck].get(); }

    /// The settings key of a deck's saved insert.
    static juce::String settingsKey (int deck) { return "plugin" + juce::String (deck); }

private:
    struct ScanJob;
    struct ListRead;

    /// preparedRate: the rate the instance was prepared with where it was made (0: not prepared).
    void install (int deck, std::unique_ptr<juce::AudioPluginInstance> instance, bool bypass, double preparedRate = 0.0);
    void scanFinished (const std::shared_ptr<ScanJob>& job);
    void writeKnown();
    /// Takes in a list handed back by a scan.
    void takeList (const juce::XmlElement& xml);
    /// Reads Plugins.xml on the scan thread; listArrived takes it on the message thread.
    void readList();
    void listArrived (ListRead& read);
    /// Blacklists what an earlier version's scan crash marker names.
    void takeCrashMarker();
    /// Loads a VST3 or LV2 plug-in in a process of its own.
    void loadRemote (const juce::PluginDescription& description, int deck, std::function<void()> done,
                     const juce::MemoryBlock& state, bool bypass, juce::uint64 number);
    /// Puts the made process on the deck.
    void installRemote (int deck, const juce::PluginDescription& made, bool bypass);
    /// A deck's plug-in process crashed or stopped answering.
    void processFailed (int deck, juce::uint64 number, PluginProcess::Remote::Trouble trouble, PluginProcess::Remote::When when,
                        const juce::String& how, const Trouble& asked);
    /// Marks the plug-in as failed (Plugins.xml) so that it is neither offered nor restored.
    void markFailed (const juce::PluginDescription& description, const juce::String& reason);
    /// Takes the deck's insert out of the engine (built-in or process).
    void clearDeck (int deck);
    /// The sentence that refuses a failed plug-in, or nothing when it didn't fail.
    juce::String refusal (const juce::PluginDescription& description) const;
    /// The host's format of that name, or nullptr. The LV2 format is made on its first
    /// use: it writes dozens of files to a folder of its own when made and deletes them
    /// when it goes, which a session without LV2 effects need not wait for at start or quit.
    juce::AudioPluginFormat* formatNamed (const juce::String& name);

    DeckEngine& engine;
    juce::PropertiesFile& settings;
    ScanSettings scanning;
    juce::AudioPluginFormatManager formats;
    bool lv2Made = false;
    PluginList known;
    bool listed = false, refreshAsked = false;
    std::vector<std::function<void()>> waitingForList;
    std::map<juce::String, FailedPlugin> failures;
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
    std::array<juce::String, 2> loadingNames;
    /// The plug-in processes on the decks, and those being made for a load.
    std::array<std::unique_ptr<PluginProcess::Remote>, 2> remotes, pending;
    /// The decks' process inserts (owned by the engine's slots).
    std::array<PluginProcess::Insert*, 2> remoteInserts {};
    /// What the decks' processes play, and their state as last fetched.
    std::array<juce::PluginDescription, 2> remoteDescriptions;
    std::array<juce::MemoryBlock, 2> remoteStates;
    std::array<Trouble, 2> troubles;
    /// Failures marked by the decks in this run, kept through a scan that started before them.
    std::map<juce::String, FailedPlugin> deckFailures;
    /// Bumped by every load and removal: a creation that finds another number arrived late.
    std::array<juce::uint64, 2> generation {};
    ombrex::Liveness alive;
};
