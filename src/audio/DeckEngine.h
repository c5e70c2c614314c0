#pragma once
#include "core/Liveness.h"
#include "analysis/TempoMatcher.h"
#include "audio/Deck.h"
#include "audio/MicChain.h"
#include "audio/MicControls.h"
#include "audio/Talkover.h"
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

/** The live audio engine: owns the audio device and renders the two decks, the
    microphones, the added sources, the recorder feed and the taps.

    Audio thread: audioDeviceIOCallbackWithContext, render, renderMics (and every
    tap and source they call). Everything else runs on the message thread, and
    reaches the audio thread only through atomics, deck command queues and
    pointer exchanges; whatever is replaced is freed only after the callbacks that
    could still see it have finished. */
class DeckEngine : public juce::AudioIODeviceCallback,
                   private juce::ChangeListener
{
public:
    static constexpr int numSourceSlots = 16;
    static constexpr int numMasterTaps = 4;

    using MicParams = ::MicParams;
    using Mic = MicControls;

    /** An added source and whether it plays only in the headphones. */
    struct SourceSlot
    {
        std::atomic<juce::AudioSource*> source { nullptr };
        std::atomic<bool> headphones { false };
    };

    /** A deck's hosted insert effect, built by the plug-in host. */
    struct InsertSlot
    {
        std::unique_ptr<juce::AudioProcessor> processor;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
    };

    /** Receives a two-channel view of n frames and the engine sample time of its first frame. */
    using AudioTap = std::function<void (const juce::AudioBuffer<float>&, juce::int64)>;

    /** One object the audio thread reads through an atomic pointer, owned by the message thread. */
    template <typename T>
    struct LiveSlot
    {
        std::atomic<T*> live { nullptr };
        std::unique_ptr<T> owner;
    };

    /// Opens the device stored in "audio-device.xml" of `dataFolder` (or none).
    explicit DeckEngine (const juce::File& dataFolder);
    ~DeckEngine() override;

    // ---- message thread ----------------------------------------------------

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
    void setRecorder (std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> writer);

    /// The grace period: returns once two more callbacks have completed (at most 300 ms).
    void waitForCallback();
    /// The open device's sample rate, or 44100 without one.
    double sampleRate() const;
    /// True when a headphone pair is set and both of its channels are active outputs.
    bool cueRunning() const;
    void closeInputs();
    /// Writes the device manager's chosen setup to "audio-device.xml".
    void saveDeviceState();
    /// Crossfader -1 (deck A) .. +1 (deck B), constant power on the far half.
    void setCrossfader (float position);
    /// Makes `follower` follow `leader`'s tempo (and phase when both play).
    std::optional<ombrex::TempoMatcher::Result> sync (int follower, int leader, double rangePercent);

    // ---- device callbacks ----------------------------------------------------

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numFrames,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    /// Audio thread: one slice of at most 512 frames at `offset` in the device block.
    void render (float* const* outputs, int numOutputs, const float* const* inputs, int numInputs, int offset,
                 int n) noexcept;
    /// Microphone 0 or 1: its switches, levels, routing, parameters and meters.
    Mic& mic (int index) noexcept { return mics[(size_t) index]; }
    /// The talkover's settings and its current gain.
    Talkover::Controls& talkover() noexcept { return talkoverControls; }

    /// Audio thread: fills the four microphone buses for one slice.
    void renderMics (const float* const* inputs, int numInputs, int offset, int n) noexcept;

    // ---- state ---------------------------------------------------------------

    const juce::File deviceStateFile;
    bool deviceChangePending = false;
    ombrex::Liveness liveness;
    juce::AudioBuffer<float> demoMic;
    juce::AudioDeviceManager deviceManager;
    juce::ThreadPool decodePool { 2 };
    std::array<Deck, 2> decks { { Deck (0, decodePool), Deck (1, decodePool) } };
    std::atomic<juce::int64> sliceTime { 0 };
    std::atomic<float> cueMix { 0.0f };
    std::atomic<float> cueVolume { 0.8f };
    std::atomic<float>& headphoneLevel = cueVolume;
    std::array<std::atomic<bool>, 2> cueEnabled { false, false };
    std::atomic<int> cueChannel { -1 };
    bool silent = false;
    std::atomic<bool> running { false };
    std::atomic<juce::int64> sampleClock { 0 };
    std::atomic<juce::int64> callbackCount { 0 };
    juce::TimeSliceThread recorderThread { "Ombrex recorder" };
    std::atomic<juce::int64> recordedFrames { 0 };
    double recordingRate = 44100.0;
    std::atomic<double> deviceRate { 44100.0 };

private:
    LiveSlot<AudioTap> micTaps[2], inputTap, masterTaps[numMasterTaps];
    LiveSlot<InsertSlot> inserts[2];
    LiveSlot<juce::AudioFormatWriter::ThreadedWriter> recorder;
    std::array<SourceSlot, numSourceSlots> sourceSlots;
    std::vector<juce::AudioSource*> sources;
    std::array<int, 64> inputChannelIndex {}, outputChannelIndex {};
    juce::AudioBuffer<float> inputBuffer { 2, ombrex::sliceFrames };
    juce::AudioBuffer<float> deckBuffer { 2, ombrex::sliceFrames }, masterBus { 2, ombrex::sliceFrames }, cueBus { 2, ombrex::sliceFrames },
        sourceCueBus { 2, ombrex::sliceFrames }, sourceBuffer { 2, ombrex::sliceFrames }, micBusAll { 2, ombrex::sliceFrames },
        micBusSpeakers { 2, ombrex::sliceFrames }, micBusShow { 2, ombrex::sliceFrames }, micBusPhones { 2, ombrex::sliceFrames },
        programBus { 2, ombrex::sliceFrames };
    int demoPosition = 0;
    std::array<Mic, 2> mics;
    std::array<MicChain, 2> micChains;
    Talkover::Controls talkoverControls;
    Talkover talkoverStage;

    /// Callbacks that have begun; with callbackCount it tells whether one is in progress.
    std::atomic<juce::int64> callbackStarted { 0 };

    /** Something replaced that a callback might still use: freed once callbackCount reaches `after`. */
    struct Retired
    {
        juce::int64 after = 0;
        std::function<void()> free;
    };
    std::vector<Retired> retiredObjects;

    template <typename T>
    void replace (LiveSlot<T>& slot, std::unique_ptr<T> object);
    void freeRetired();
    void deviceChanged();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void renderDeck (int index, int n) noexcept;
    void runTap (LiveSlot<AudioTap>& slot, juce::AudioBuffer<float>& bus, int n, juce::int64 time) noexcept;
};
