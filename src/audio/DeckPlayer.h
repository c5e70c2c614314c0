#pragma once
#include "audio/DeckClock.h"
#include "audio/DeckCommandQueue.h"
#include "audio/DeckControls.h"
#include "audio/DeckEffectsChain.h"
#include "audio/DeckGainStage.h"
#include "audio/DeckStretch.h"
#include "audio/DeckTransport.h"
#include "audio/DeckVoices.h"
#include "audio/SliceFrames.h"
#include <array>

/** The audio-thread half of a deck: applies the queued commands, publishes the
    clock, reads the voices (at varispeed, through the stretchers with the key lock,
    or scrubbing) and runs them through the effects chain and the gain stage.

    Audio thread: drain, publishClock, testArmedStart, render, applyTrim,
    applyFaderAndMeter. prepare runs at device start, never beside a callback. */
class DeckPlayer
{
public:
    DeckPlayer (DeckControls& controls, DeckCommandQueue& queue, DeckClock& clock, ombrex::TimeStretcherFactory makeStretcher);

    /// Sizes buffers and configures the effects, and the stretchers once a track had them
    /// made (allocates).
    void prepare (double deviceRate);
    /// Message thread, before a load is queued: makes the key lock's stretchers unless
    /// they are ready (allocates; see DeckStretch::makeReady).
    void prepareForTrack() { stretch.makeReady(); }
    /// Applies every queued command, then a pending seek and pending loop frames.
    void drain() noexcept;
    /// Publishes the clock for the callback starting at sampleTime.
    void publishClock (juce::int64 sampleTime) noexcept;
    /// The armed-start test for a slice of n frames against the other deck.
    void testArmedStart (const DeckPlayer& leader, int n) noexcept;
    /// Renders one slice of n (at most sliceFrames) frames of the deck, effects
    /// included, into dry.
    void render (float* const* dry, int n) noexcept;
    /// The trim ramp on the first n frames of both channels.
    void applyTrim (juce::AudioBuffer<float>& buffer, int n) noexcept;
    /// The fader × crossfader ramp on the first n frames, then the level meter.
    void applyFaderAndMeter (juce::AudioBuffer<float>& buffer, int n) noexcept;

private:
    DeckControls& controls;
    DeckCommandQueue& queue;
    DeckTransport transport;
    DeckVoices voices { controls, transport };
    DeckStretch stretch;
    DeckEffectsChain effects;
    DeckGainStage gain;
    /// The masked stem voices of this slice.
    std::array<std::array<float, ombrex::sliceFrames>, 2> fxBus {};
    bool stretchMode = false;
    uint32_t effectiveMask = 0;

    void apply (const DeckCommand& c) noexcept;
    /// Reads the voices into dry (and the masked ones into fxBus); returns the mask in effect.
    uint32_t renderVoices (float* const* dry, int n) noexcept;
};
