#pragma once
#include "core/JuceBase.h"
#include <atomic>
#include <cstdint>
#include <optional>

/** Where a playing deck was at the start of a callback. */
struct DeckRenderClock
{
    double position = 0.0; ///< seconds at the first frame of the block
    juce::int64 sampleTime = 0;
    double rate = 1.0;
};

/** What a deck's audio thread publishes for everyone else: its clock once per
    callback (a sequence lock keeps the fields of one reading together) and the
    number of times it wrapped a loop.

    Audio thread: publish, countLoopPass. Any thread: read, position, isPlaying,
    loopPasses. */
class DeckClock
{
public:
    void publish (double seconds, juce::int64 sampleTime, double rate, bool playing) noexcept;
    void countLoopPass() noexcept { passes.fetch_add (1, std::memory_order_relaxed); }

    /// The published clock, empty while the deck does not play (or after a few torn reads).
    std::optional<DeckRenderClock> read() const noexcept;
    double position() const noexcept { return publishedPosition.load(); }
    bool isPlaying() const noexcept { return publishedPlaying.load(); }
    int32_t loopPasses() const noexcept { return passes.load(); }

private:
    std::atomic<uint32_t> sequence { 0 };
    std::atomic<double> publishedPosition { 0.0 }, publishedRate { 1.0 };
    std::atomic<juce::int64> publishedSampleTime { 0 };
    std::atomic<bool> publishedPlaying { false };
    std::atomic<int32_t> passes { 0 };
};
