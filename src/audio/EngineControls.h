#pragma once
#include "audio/MicControls.h"
#include "audio/Talkover.h"
#include <array>
#include <atomic>
#include <cstdint>

/** The engine's controls beside the decks' own: the two microphones, the
    talkover, the headphone cue and the silent switch. The message thread stores
    them, the audio thread loads them once per slice (meters and gains go the other
    way). */
struct EngineControls
{
    /** The headphone output. */
    struct Cue
    {
        std::array<std::atomic<bool>, 2> decks { false, false }; ///< the deck is sent to the headphones
        std::atomic<float> mix { 0.0f };                         ///< 0 = the cued signals only, 1 = the master only
        std::atomic<float> volume { 0.8f };                      ///< the headphone level
        std::atomic<int> channel { -1 };                         ///< the pair's first output channel, -1 = no headphones
    };

    std::array<MicControls, 2> mics;
    Talkover::Controls talkover;
    Cue cue;
    /// Every device output is written as silence (the taps still hear everything).
    std::atomic<bool> silent { false };
};
