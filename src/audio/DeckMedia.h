#pragma once
#include "core/JuceBase.h"
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

/** The decoded audio of one loaded track: the full mix or up to six stems as
    interleaved 16-bit stereo, one voice per file.

    The decode pool's thread writes it; the audio thread reads it once `ready` is
    set (the buffers exist then and never move), and only the frames below
    `decodedFrames`, which grows as the decode goes on. The message thread owns it
    through a shared pointer and sets `cancel` when it is no longer wanted. */
struct DeckMedia
{
    static constexpr int maxVoices = 6;

    int voiceCount = 1;
    std::atomic<bool> ready { false };
    std::atomic<bool> failed { false };
    std::atomic<bool> cancel { false };
    juce::int64 length = 0;      ///< frames of the longest voice (set before ready)
    double sampleRate = 44100.0; ///< of the first file (set before ready)
    std::array<std::vector<int16_t>, maxVoices> voices;
    std::atomic<juce::int64> decodedFrames { 0 };

    /// Decodes the files into the voices, one file per voice (decode-pool thread).
    void decode (const std::vector<juce::File>& files);

    /// Any thread: the buffers exist and the decode has not failed.
    bool isPlayable() const noexcept { return ready.load (std::memory_order_acquire) && ! failed.load(); }
};
