#pragma once
#include "audio/EngineControls.h"
#include "audio/EngineSlots.h"
#include "audio/MicChain.h"
#include "audio/SliceFrames.h"
#include "audio/Talkover.h"
#include "core/JuceBase.h"
#include <array>
#include <atomic>

class DeckPlayer;

/** The live engine's audio-thread half. One slice: both decks (effects, insert,
    trim, cue send, fader), the microphones and the talkover, the added sources,
    the recorder feed, the taps, and at last the device outputs with the
    headphone pair.

    Audio thread: render, sliceTime. prepare runs at device start, never beside a
    callback. */
class EngineRenderer
{
public:
    EngineRenderer (std::array<DeckPlayer*, 2> decks, EngineControls& controls, EngineSlots& slots,
                    const juce::AudioBuffer<float>& demoMic);

    /// Takes the device's rate and active channels; prepares the decks and microphones.
    void prepare (double rate, const juce::BigInteger& activeInputs, const juce::BigInteger& activeOutputs);
    /// Applies the decks' commands and publishes their clocks for the callback at sampleTime.
    void beginCallback (juce::int64 sampleTime) noexcept;
    /// One slice of n (at most sliceFrames) frames at `offset` in the device block,
    /// starting at engine sample time `time`.
    void render (float* const* outputs, int numOutputs, const float* const* inputs, int numInputs, int offset, int n,
                 juce::int64 time) noexcept;
    /// Any thread: the engine sample time of the slice being rendered.
    juce::int64 sliceTime() const noexcept { return currentSliceTime.load(); }

private:
    static constexpr int maxChannels = 64;
    /// Outputs 0 and 1 are the master pair; a headphone pair starts above them.
    static constexpr int firstCueChannel = 2;
    /// A one-channel device plays the mean of the master's two channels.
    static constexpr float monoShare = 0.5f;

    std::array<DeckPlayer*, 2> decks;
    EngineControls& controls;
    EngineSlots& slots;
    const juce::AudioBuffer<float>& demoMic;
    int demoPosition = 0;
    std::atomic<juce::int64> currentSliceTime { 0 };
    std::array<int, maxChannels> inputChannelIndex {}, outputChannelIndex {};
    std::array<MicChain, 2> micChains;
    Talkover talkover;
    juce::AudioBuffer<float> inputBuffer { 2, ombrex::sliceFrames };
    juce::AudioBuffer<float> deckBuffer { 2, ombrex::sliceFrames }, masterBus { 2, ombrex::sliceFrames },
        cueBus { 2, ombrex::sliceFrames }, sourceCueBus { 2, ombrex::sliceFrames }, sourceBuffer { 2, ombrex::sliceFrames },
        micBusAll { 2, ombrex::sliceFrames }, micBusSpeakers { 2, ombrex::sliceFrames }, micBusShow { 2, ombrex::sliceFrames },
        micBusPhones { 2, ombrex::sliceFrames }, programBus { 2, ombrex::sliceFrames };

    void renderDeck (int index, int n) noexcept;
    void renderMics (const float* const* inputs, int numInputs, int offset, int n) noexcept;
    void renderSources (int n) noexcept;
    void runTap (EngineSlots::Live<EngineSlots::Tap>& slot, juce::AudioBuffer<float>& bus, int n, juce::int64 time) noexcept;
    void writeOutputs (float* const* outputs, int numOutputs, int offset, int n) noexcept;
};
