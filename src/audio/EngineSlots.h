#pragma once
#include "audio/QueuedAudioWriter.h"
#include "audio/RealtimeHandoff.h"
#include "core/JuceBase.h"
#include <array>
#include <atomic>
#include <functional>
#include <memory>

/** What other subsystems plug into the live engine: added sources, the decks'
    insert effects, the recorder's writer and the taps. The message thread fills
    them (through the engine's RealtimeHandoff, which frees what they replace only
    after the callbacks that could see it); the audio thread reads the slots. */
struct EngineSlots
{
    static constexpr int numSources = 16;
    static constexpr int numMasterTaps = 4;

    template <typename T>
    using Live = RealtimeHandoff::Slot<T>;

    /** An added source and whether it plays only in the headphones. */
    struct Source
    {
        std::atomic<juce::AudioSource*> source { nullptr };
        std::atomic<bool> headphones { false };
    };

    /** What a deck's insert runs (the plug-in host's wrapper around a plug-in). The
        engine prepares it on the message thread, before it publishes the slot or at
        device start, never beside processBlock, which runs on the audio thread. */
    struct InsertEffect
    {
        virtual ~InsertEffect() = default;
        virtual void prepareToPlay (double sampleRate, int blockSize) = 0;
        virtual void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;
    };

    /** A deck's hosted insert effect, built by the plug-in host. */
    struct Insert
    {
        std::unique_ptr<InsertEffect> processor;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
    };

    /** Receives a two-channel view of n frames and the engine sample time of its first frame. */
    using Tap = std::function<void (const juce::AudioBuffer<float>&, juce::int64)>;

    std::array<Source, numSources> sources;
    Live<Insert> inserts[2];
    Live<QueuedAudioWriter> recorder;
    /// Frames the recorder's writer accepted (the audio thread counts them).
    std::atomic<juce::int64> recordedFrames { 0 };
    /// Frames the writer refused because its queue was full (the audio thread counts them).
    std::atomic<juce::int64> droppedFrames { 0 };
    Live<Tap> micTaps[2], inputTap, masterTaps[numMasterTaps];
};
