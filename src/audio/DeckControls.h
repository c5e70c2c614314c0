#pragma once
#include <array>
#include <atomic>
#include <cstdint>

/** A deck effect that a switch turns on and off, as the mixer and controllers name it. */
enum class DeckEffect
{
    echo = 1,
    reverb = 2,
    crush = 3
};

/** A deck's continuous controls: single atomics the message thread stores and the
    audio thread loads once per slice (except `level`, which the audio thread
    stores for the meters). */
struct DeckControls
{
    static constexpr int voiceGainCount = 7;
    /// The rates a deck plays at, in times the track's own tempo.
    static constexpr double minRate = 0.25, maxRate = 4.0;

    std::atomic<double> rate { 1.0 };
    std::atomic<double> gridTempo { 0.0 }; ///< beats per minute of the track at rate 1, 0 without a grid
    std::atomic<bool> keyLock { true };
    /// [0] the full mix; [1 + v] stem voice v.
    std::array<std::atomic<float>, voiceGainCount> voiceGains { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    std::atomic<float> eqLowDb { 0.0f }, eqMidDb { 0.0f }, eqHighDb { 0.0f };
    std::atomic<float> filter { 0.0f }; ///< -1 (low-pass) .. +1 (high-pass)
    std::atomic<float> fader { 0.85f };
    std::atomic<float> crossfaderGain { 1.0f };
    std::atomic<float> trim { 1.0f };
    std::atomic<float> transitionEchoAmount { 0.0f }; ///< percent
    std::atomic<float> transitionEchoBeats { 0.75f };
    std::atomic<bool> echoOn { false }, reverbOn { false }, crushOn { false };
    std::atomic<float> echoAmount { 0.5f }, reverbAmount { 0.5f }, crushAmount { 0.5f };
    std::atomic<float> echoBeats { 0.75f };
    std::atomic<uint32_t> fxMask { 0 }; ///< bit v: stem voice v goes through the effects alone
    std::atomic<float> level { 0.0f };  ///< written by the audio thread for meters
};
