#pragma once
#include "core/JuceBase.h"
#include <atomic>
#include <cstdint>

/** Ducks the master under the microphones: while someone speaks (or the manual
    switch is on) the decks fall by the talkover depth, and they come back slowly
    after a short hold. Audio thread: process. prepare runs at device start. */
class Talkover
{
public:
    /** The talkover's settings, stored by the message thread, and its gain, stored
        by the audio thread for the meters. */
    struct Controls
    {
        std::atomic<bool> automatic { true }, manual { false };
        std::atomic<float> depthDb { 12.0f };
        std::atomic<float> gain { 1.0f };
    };

    void prepare (double deviceRate) noexcept { rate = deviceRate; }
    /// Ducks the first n frames of master; speech is the loudest microphone's slice
    /// peak after its limiter.
    void process (juce::AudioBuffer<float>& master, int n, float speech, Controls& controls) noexcept;

private:
    /// -38 dBFS.
    static constexpr float speechThreshold = 0.012589254f;
    static constexpr float maxDepthDb = 40.0f;
    static constexpr double holdSeconds = 0.3;
    static constexpr double duckSeconds = 0.015, returnSeconds = 0.6;
    /// Closer than this to its target the gain lands on it.
    static constexpr float settle = 1e-4f;

    double rate = 48000.0;
    float duckGain = 1.0f, previousDuck = 1.0f;
    int32_t hold = 0;
};
