#pragma once
#include "audio/EngineSlots.h"
#include "core/JuceIncludes.h"
#include "core/Liveness.h"
#include "effects/AudioExchange.h"
#include "effects/PluginScanner.h"
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

/** A deck's VST3 or LV2 effect played in a process of its own: this program started with
    `workerArgument`, which makes ONE plug-in instance and runs it, so that a plug-in that
    crashes or stops answering takes only that process with it.

    The process gets a socket as descriptor 3 (requests and answers framed as the scanner's,
    see PluginScanner) and the audio exchange's memory as descriptor 4, in a process group of
    its own with a temporary folder of its own. Its main thread runs a message loop (VST3
    plug-ins are made there, editors run there); its "plug-in audio" thread serves the
    blocks. Requests, answered one at a time:
    - MAKE rate=… block=… with a PLUGIN description and an optional STATE (base64): makes,
      prepares and starts the plug-in; MADE error="…" (empty when made) with its PLUGIN;
    - STATE: the plug-in's state; STATE with the base64 text;
    - SETSTATE with the base64 text: OK;
    - EDITOR x y width height (the deck's slot on the screen): opens the plug-in's editor as
      the process's own window beside the slot, never over it; OK;
    - CLOSEEDITOR: OK. */
namespace PluginProcess
{
/// The plug-in process's command-line argument; main() runs runWorker for it and nothing else.
inline constexpr const char* workerArgument = "--tamberlo-plugin-process";

/// main(), for the plug-in process: serves its host until the host closes the socket.
int runWorker();

/** The deck's side of one plug-in process's audio: the engine's insert slot runs it.
    Audio thread: processBlock. Message thread (or the device's start): prepareToPlay;
    any thread: setBypassed. */
class Insert : public EngineSlots::InsertEffect
{
public:
    /// deadlineShare: the share of a block's duration the audio thread waits for the process.
    Insert (std::shared_ptr<AudioExchange> exchange, double deadlineShare, bool bypassed);

    void prepareToPlay (double sampleRate, int blockSize) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    void setBypassed (bool bypass) noexcept { bypassed.store (bypass); }
    bool isBypassed() const noexcept { return bypassed.load(); }

private:
    std::shared_ptr<AudioExchange> exchange;
    const double share;
    std::atomic<double> rate { 48000.0 };
    std::atomic<bool> bypassed { false };
};

/** What the host sets for its plug-in processes. */
struct Settings
{
    /// The program started as the plug-in process.
    juce::File program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    /// How long it may take to start and make its plug-in.
    int makeTimeoutMs = 20000;
    /// How long it may take to answer any other request.
    int requestTimeoutMs = 5000;
    /// How long a block may stay owed while blocks are sent before it counts as stopped answering.
    int stalledMs = 2000;
    /// How often the process is asked whether it answers while its editor is open: the editor
    /// runs the plug-in's own code on the process's message thread between requests too.
    int editorLookMs = 1000;
    /// The share of a block's duration the deck's audio thread waits for it.
    double deadlineShare = 0.5;
};

/** One plug-in process as the host sees it. Its "plug-in watch" thread starts it, has it
    make the plug-in, sends it the host's requests one at a time (each within its bound) and
    watches it: a process that died, a block owed for longer than `stalledMs` while blocks
    are sent, or a request not answered in time ends it by its process id and is reported
    once; while the editor is open it asks every `editorLookMs` whether the process still
    answers. It also fetches the plug-in's state after each change (when the parameters
    rest), so the host always has it without asking.

    Message thread: everything here; the callbacks arrive on the message thread, never
    after the object is gone. */
class Remote
{
public:
    enum class Trouble
    {
        crashed,
        stoppedAnswering
    };

    /// What the process was doing when it crashed or stopped answering.
    enum class When
    {
        made,    ///< starting and making its plug-in
        playing, ///< playing, or answering a request other than the editor's
        editor   ///< opening or closing its editor (the plug-in's own code on the process's message thread)
    };

    struct Callbacks
    {
        /// Made (error empty) with the plug-in's own description, or not made, with the reason.
        std::function<void (const juce::String& error, const juce::PluginDescription& made)> made;
        /// It crashed or stopped answering, and when; how it ended ("Aborted").
        std::function<void (Trouble trouble, When when, const juce::String& how)> failed;
        /// The plug-in's state, after a change or when asked for.
        std::function<void (const juce::MemoryBlock& state)> state;
    };

    Remote (const Settings& settings, const juce::PluginDescription& description, double sampleRate, int blockSize,
            const juce::MemoryBlock& state, Callbacks callbacks);
    /// Ends the process by its id and waits for its thread (ended within a few seconds
    /// whatever the plug-in does).
    ~Remote();

    Remote (const Remote&) = delete;
    Remote& operator= (const Remote&) = delete;

    /// The deck's insert for this process (one per process); nullptr before it is made.
    std::unique_ptr<Insert> makeInsert (bool bypassed);
    void setState (const juce::MemoryBlock& state);
    /// Asks for the state (it arrives through `state`).
    void askState();
    /// Opens the editor beside `slot` (screen coordinates).
    void openEditor (juce::Rectangle<int> slot);
    void closeEditor();
    /// Its process id, 0 before it started or once it ended.
    pid_t processId() const;
    const AudioExchange* audio() const noexcept { return exchange.get(); }

private:
    void run();
    /// The watch thread: sends one request, within its bound; false when the process is done for.
    bool ask (const juce::XmlElement& request, int timeoutMs, When when);
    void report (Trouble trouble, When when, const juce::String& how);

    Settings settings;
    juce::PluginDescription description;
    double rate;
    int block;
    juce::MemoryBlock initialState;
    Callbacks callbacks;
    std::shared_ptr<AudioExchange> exchange;
    juce::String exchangeError;

    mutable std::mutex lock;
    std::condition_variable wake;
    std::deque<std::unique_ptr<juce::XmlElement>> requests;
    std::unique_ptr<PluginScanner::Process> process;
    bool stopping = false;
    std::atomic<bool> made { false }, reported { false };
    /// Whether the process's editor is open, as far as its answers tell (watch thread only).
    bool editorShown = false;
    ombrex::Liveness alive;
    std::thread watch;
};
}
