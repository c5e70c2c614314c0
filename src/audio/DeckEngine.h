#pragma once
#include "audio/Deck.h"
#include <array>
#include <atomic>

/** The live audio engine: owns the audio device and its callback.
    Audio thread: audioDeviceIOCallbackWithContext only. Everything else runs on
    the message thread. */
class DeckEngine : private juce::AudioIODeviceCallback,
                   private juce::ChangeListener
{
public:
    static constexpr int numSourceSlots = 15;

    DeckEngine();
    ~DeckEngine() override;

    /** Adds a source to a free slot (prepared at once when the device runs). */
    void addSource (juce::AudioSource* source);
    /** Takes a source out; returns once the audio thread can no longer be using it. */
    void removeSource (juce::AudioSource* source);

    /** True when the headphone pair is set and both of its channels are active outputs. */
    bool cueRunning() const;

    /** Writes the device state to "audio-device.xml" when a device is open. */
    void saveDeviceState();

    /** Marks a source slot as also feeding the headphone bus. */
    void setSourceInHeadphones (juce::AudioSource* source, bool on);

    juce::AudioDeviceManager deviceManager;
    std::array<Deck, 2> decks;
    std::atomic<int> cueChannel { -1 };
    std::atomic<float> headphoneLevel { 1.0f };
    bool silent = false;

    /** Callbacks run so far; the message thread waits on it before freeing what it replaced. */
    std::atomic<juce::int64> callbackCount { 0 };

private:
    struct Slot
    {
        std::atomic<juce::AudioSource*> source { nullptr };
        std::atomic<bool> headphones { false };
    };
    std::array<Slot, numSourceSlots> slots;
    std::atomic<bool> deviceRunning { false };
    double sampleRate = 44100.0;
    int blockSize = 512;

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                           float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void waitForCallbacks();

    juce::AudioBuffer<float> mixBuffer;
};
