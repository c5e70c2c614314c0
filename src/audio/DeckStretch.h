#pragma once
#include "audio/DeckVoices.h"
#include "audio/TimeStretcher.h"
#include <memory>

/** A deck's key-lock path: one stretcher for the dry voices and one for the voices
    in the effects mask, fed with whole media frames from the playhead on; after a
    jump both restart on the playhead.

    Audio thread: render. prepare runs at device start; the stretchers (megabytes
    each) are built and configured for the first track the deck loads, by makeReady on
    the message thread before the load reaches the audio thread. */
class DeckStretch
{
public:
    DeckStretch (DeckVoices& voices, DeckTransport& transport, ombrex::TimeStretcherFactory makeStretcher);

    /// Takes the device rate; configures the stretchers and sizes the input buffers again
    /// when a track had them made before (allocates).
    void prepare (double deviceRate);
    /// Builds and configures the stretchers at the prepared rate unless they are ready
    /// (message thread, before the audio thread can render a loaded track; allocates).
    /// Without a prepared rate the next prepare makes them.
    void makeReady();
    /// The load of a track: reads start over.
    void trackLoaded() noexcept { readCursor = 0; }
    /// Output frames s..n of dry, and of fx for the masked voices: rate control
    /// `step` in media frames per output frame, r = media rate ÷ device rate.
    void render (float* const* dry, float* const* fx, int s, int n, double r, double step, uint32_t mask) noexcept;

private:
    /// The most input frames one slice reads (a slice at the fastest rate fits easily).
    static constexpr int inputFrames = 65536;
    /// A restart lines the stretcher up at a rate within these bounds.
    static constexpr double minSeekStep = 0.25, maxSeekStep = 4.0;

    DeckVoices& voices;
    DeckTransport& transport;
    ombrex::TimeStretcherFactory makeStretcher;
    std::unique_ptr<ombrex::TimeStretcher> dryStretcher, fxStretcher;
    juce::AudioBuffer<float> dryInput, fxInput;
    juce::int64 readCursor = 0;
    double inputFraction = 0.0;
    double preparedRate = 0.0, configuredRate = 0.0;
    bool wanted = false;

    void configure();

    void readInput (int frames, uint32_t mask) noexcept;
};
