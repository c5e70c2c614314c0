#pragma once
#include "core/Liveness.h"
#include "analysis/TempoMatcher.h"
#include "audio/EngineControls.h"
#include "audio/EngineSlots.h"
#include "audio/MicControls.h"
#include "audio/SoundServerProbe.h"
#include "audio/SoundWatch.h"
#include "audio/Talkover.h"
#include "core/JuceBase.h"
#include "core/WorkerPool.h"
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class Deck;
class EngineRenderer;
class JackDeviceType;

/** The live audio engine: owns the audio device, the two decks and their decode
    pool, and the slots other subsystems plug into; its EngineRenderer renders the
    decks, the microphones, the added sources, the recorder feed and the taps.

    Message thread: everything but the device callbacks and the counters, which
    any thread may read. The message thread reaches the audio thread only through
    atomics (the decks', the microphones', the cue's and the talkover's controls),
    the decks' command queues and the slots' pointer exchanges; whatever is
    replaced is freed only after the callbacks that could still see it have
    finished (one RealtimeHandoff counts the callbacks for the engine and its decks). */
class DeckEngine : public juce::AudioIODeviceCallback, private juce::ChangeListener
{
public:
    static constexpr int numSourceSlots = EngineSlots::numSources;
    static constexpr int numMasterTaps = EngineSlots::numMasterTaps;

    using MicParams = ::MicParams;
    using Mic = MicControls;
    using CueControls = EngineControls::Cue;
    using InsertSlot = EngineSlots::Insert;
    using AudioTap = EngineSlots::Tap;

    /// Opens the device stored in "audio-device.xml" of `dataFolder` (or none).
    explicit DeckEngine (const juce::File& dataFolder);
    ~DeckEngine() override;

    // ---- message thread ----------------------------------------------------

    /// Deck 0 (A) or 1 (B).
    Deck& deck (int index) noexcept;
    const Deck& deck (int index) const noexcept;
    /// The device manager: device types, the current setup, the open device; it
    /// announces every change of its setup.
    juce::AudioDeviceManager& deviceManager() noexcept { return devices; }
    /// What went wrong with the saved device settings at start, for the user (empty
    /// when nothing did). A damaged "audio-device.xml" is set aside and the default
    /// device used.
    const juce::String& startProblem() const noexcept { return deviceStartProblem; }
    /// Whether a JACK server seems to run for this user (its socket is there).
    static bool jackServerRunning();
    /// What the sound server probe last said of the JACK server (unchecked while the JACK
    /// type is not offered): the start leaves its devices out when it doesn't answer.
    SoundServerProbe::Answer soundServerAnswer() const noexcept;
    /// Asks the JACK server again at once, away from the message thread (the sound watch),
    /// when the program waits for it or its device stopped calling back; the watch asks
    /// every retry period anyway. Once it answers, its devices are scanned and, with no
    /// device open (or JACK the chosen type), its default one opens, which the device
    /// manager announces; a device of its that stopped calling back is opened again.
    void askSoundServerAgain();
    /// Whether the open device has made no callback for the sound watch's stall time (a
    /// sound server that stopped answering or went away): the decks play nothing meanwhile
    /// and show it. Any thread.
    bool soundStalled() const noexcept { return watch != nullptr && watch->stalled(); }
    /// Microphone 0 or 1: its switches, levels, routing, parameters and meters.
    Mic& mic (int index) noexcept;
    const Mic& mic (int index) const noexcept;
    /// The talkover's settings and its current gain.
    Talkover::Controls& talkover() noexcept { return controls.talkover; }
    const Talkover::Controls& talkover() const noexcept { return controls.talkover; }
    /// The headphone cue: which decks it hears, its mix, level and output pair.
    CueControls& cue() noexcept { return controls.cue; }
    const CueControls& cue() const noexcept { return controls.cue; }
    /// Writes every device output as silence (the taps still hear everything).
    void setSilent (bool silent) noexcept { controls.silent.store (silent); }

    /// Adds a source (prepared for 512 frames at once when the device runs).
    void addSource (juce::AudioSource* source);
    /// Takes a source out; returns once no callback can touch it and it was released.
    void removeSource (juce::AudioSource* source);
    /// Sends a source to the headphones only, or back to the master.
    void setSourceInHeadphones (juce::AudioSource* source, bool on);
    void setMasterTap (int slot, AudioTap tap);
    void setMasterTap (AudioTap tap) { setMasterTap (0, std::move (tap)); }
    void setMicTap (int slot, AudioTap tap);
    void setInputTap (AudioTap tap);
    /// Installs (or with null removes) a deck's insert effect.
    void setInsert (int deck, std::unique_ptr<InsertSlot> slot);
    /// Installs (or with null removes) the set recorder's writer.
    void setRecorder (std::unique_ptr<QueuedAudioWriter> writer);
    /// The thread the set recorder's writer writes on (started by the recorder).
    juce::TimeSliceThread& recorderThread() noexcept { return recorderWriterThread; }
    void resetRecordedFrames() noexcept
    {
        slots.recordedFrames.store (0);
        slots.droppedFrames.store (0);
    }
    /// True while a recorder's writer is installed.
    bool isRecording() const noexcept { return slots.recorder.get() != nullptr; }
    /// The sample rate of the running recording.
    double recordingRate() const noexcept { return recordingSampleRate; }
    void setRecordingRate (double rate) noexcept { recordingSampleRate = rate; }

    /// The grace period: returns once two more callbacks have completed, at once when the
    /// device does not run, when no callback has begun since it started, or on the thread
    /// that ran the latest callback; after 300 ms at most. It sleeps until a callback ends.
    void waitForCallback();
    /// The open device's sample rate, or 44100 without one.
    double sampleRate() const;
    /// True when a headphone pair is set and both of its channels are active outputs.
    bool cueRunning() const;
    void closeInputs();
    /// At the quit: closes the audio device at once, so the decks fall silent as the
    /// window goes and nothing reopens a device (a microphone's inputs closing, a lost
    /// device replaced, the sound watch) while the program takes itself down. The stop and
    /// the close run on a thread of their own, waited for at most quitCloseWaitMs: a JACK
    /// server that stopped answering would hold the close for ever, and an audio thread
    /// stuck inside its callback the stop. A close that doesn't end in time is left behind,
    /// with the device manager it works in, which nothing touches again (the engine's end
    /// leaves both to the process); the log says so, naming the threads left and why.
    /// Message thread.
    void closeDeviceForQuit();
    /// How long the quit waits for the device's close (a client closes in a tenth of a
    /// second; the quit keeps within two seconds).
    static constexpr int quitCloseWaitMs = 500;
    /// Whether the quit's close of the device was left behind.
    bool deviceLeftBehind() const noexcept { return closeLeftBehind; }
    /// Whether a close left behind still waits for the server (tests wait for it to end
    /// before their server goes: the JACK library of a process whose server went while a
    /// client closed may never let another client open).
    bool quitCloseUnderWay() const;
    /// Writes the device manager's chosen setup to "audio-device.xml".
    void saveDeviceState();
    /// Crossfader -1 (deck A) .. +1 (deck B), constant power on the far half.
    void setCrossfader (float position);
    /// Makes `follower` follow `leader`'s tempo (and phase when both play).
    std::optional<ombrex::TempoMatcher::Result> sync (int follower, int leader, double rangePercent);

    // ---- any thread: what the audio thread counts ----------------------------

    /// The device runs and has been prepared.
    bool isRunning() const noexcept { return running.load(); }
    /// Frames rendered since construction: the engine sample time.
    juce::int64 sampleClock() const noexcept { return clock.load(); }
    /// Device callbacks completed since construction.
    juce::int64 callbackCount() const noexcept { return (juce::int64) handoff.passes(); }
    /// The engine sample time of the slice being rendered.
    juce::int64 sliceTime() const noexcept;
    /// Frames the recorder's writer accepted.
    juce::int64 recordedFrames() const noexcept { return slots.recordedFrames.load(); }
    /// Frames the recorder's writer refused because its queue was full.
    juce::int64 droppedRecordedFrames() const noexcept { return slots.droppedFrames.load(); }
    /// The rate of the device that runs (or last ran), 44100 before any.
    double deviceRate() const noexcept { return currentDeviceRate.load(); }

    // ---- device callbacks ----------------------------------------------------

    /// Audio thread.
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numFrames, const juce::AudioIODeviceCallbackContext& context) override;
    /// Device start, never beside a callback.
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

private:
    // Message thread.
    const juce::File deviceStateFile;
    juce::String deviceStartProblem;
    bool deviceChangePending = false;
    bool closedForQuit = false;
    bool closeLeftBehind = false;
    ombrex::Liveness liveness;
    std::vector<juce::AudioSource*> sources;
    double recordingSampleRate = 44100.0;

    // Shared with the audio thread.
    EngineControls controls;
    EngineSlots slots;
    juce::AudioBuffer<float> demoMic; ///< read-only once built
    std::atomic<bool> running { false };
    std::atomic<juce::int64> clock { 0 };
    /// Counts the callbacks; frees what the slots and the decks replace.
    RealtimeHandoff handoff;
    /// Callbacks that have begun, and their count when the device started.
    std::atomic<juce::int64> callbacksStarted { 0 }, callbacksAtStart { 0 };
    /// The thread that ran the latest callback.
    std::atomic<std::thread::id> callbackThread {};
    std::atomic<double> currentDeviceRate { 44100.0 };

    /** The framework's device manager, asking the JACK client library only when a
        JACK server runs or the saved device is JACK: without a server the library
        prints its connection failures to the terminal at every start. */
    struct DeviceManager : juce::AudioDeviceManager
    {
        /// Whether the next scan of device types keeps the JACK type.
        void offerJack (bool offer) noexcept { jackOffered = offer; }
        void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;
        /// The JACK type, which asks the sound server probe first (null when not offered).
        JackDeviceType* jackType() const noexcept { return jack; }

    private:
        bool jackOffered = false;
        JackDeviceType* jack = nullptr;
    };
    class DeviceClose;
    // On the heap, so that a quit whose close of the device was left behind can leave the
    // manager to the process too, still in use by that close.
    std::unique_ptr<DeviceManager> devicesOwner = std::make_unique<DeviceManager>();
    DeviceManager& devices = *devicesOwner;
    std::unique_ptr<DeviceClose> quitClose;
    ombrex::WorkerPool decodePool { "deck decode", 2 };
    std::array<std::unique_ptr<Deck>, 2> decks;
    std::unique_ptr<EngineRenderer> renderer;
    juce::TimeSliceThread recorderWriterThread { "set recorder" };
    /// The saved device is a JACK one: a server that answers late gets the sound back even
    /// when another device played meanwhile.
    bool jackChosen = false;
    /// Set before the quit's close: the device's stop leaves the sources to the message thread.
    std::atomic<bool> quitting { false };
    /// Watches the callbacks and asks the server again (made last, ended first).
    std::unique_ptr<SoundWatch> watch;

    template <typename T>
    void replace (EngineSlots::Live<T>& slot, std::unique_ptr<T> object);
    void deviceChanged();
    /// Opens the current type's default output device (after a device was lost).
    void openDefaultDevice();
    /// The sound watch's report, on the message thread.
    void watchReported (const SoundWatch::Report& report);
    void soundServerAnswered (SoundServerProbe::Answer answer, juce::int64 callbacksThen);
    /// Opens the stalled device again, on a server that answers again.
    void reopenStalledDevice();
    /// Tells the watch what to expect of the device and whether to wait for a server.
    void updateWatch();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
};
