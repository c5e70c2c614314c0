#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <type_traits>

struct DeckMedia;

enum class DeckCommandType : int32_t
{
    load = 0,
    play,
    pause,
    seek,
    nudge,
    scrub,
    setLoop,
    clearLoop,
    armStart,
    brake,
    /// Plays `media` from the same playhead on, keeping play state, loop and effects.
    changeMedia
};

/** A transport command, copied whole through the queue. */
struct DeckCommand
{
    DeckCommandType type = DeckCommandType::play;
    double value = 0.0;
    double secondValue = 0.0;
    int32_t deckIndex = 0;
    DeckMedia* media = nullptr;
};
static_assert (std::is_trivially_copyable_v<DeckCommand>);

/// True when sequence number a comes before b (the counters wrap).
inline bool sequenceBefore (uint32_t a, uint32_t b) noexcept
{
    return (int32_t) (a - b) < 0;
}

/** The fixed-capacity single-producer, single-consumer queue that carries a deck's
    commands from the message thread to the audio thread. It counts what was posted
    and what was consumed, so the message thread can tell which commands the audio
    thread has applied.

    Message thread: push, isFull, postedCount. Audio thread: drain.
    Any thread: consumedCount. */
class DeckCommandQueue
{
public:
    /// Slots; one always stays free, so the queue holds capacity - 1 commands.
    static constexpr int capacity = 128;

    /// Queues a command; false (and nothing queued) when the queue is full.
    bool push (const DeckCommand& command) noexcept;
    bool isFull() const noexcept;
    uint32_t postedCount() const noexcept { return posted.load(); }
    uint32_t consumedCount() const noexcept { return consumed.load (std::memory_order_acquire); }

    /// Hands every queued command to apply, in order, then counts them consumed.
    template <typename Apply>
    void drain (Apply&& apply) noexcept
    {
        auto r = readIndex.load (std::memory_order_relaxed);
        const auto w = writeIndex.load (std::memory_order_acquire);
        uint32_t count = 0;
        while (r != w)
        {
            apply (slots[r]);
            r = (r + 1) % capacity;
            ++count;
        }
        readIndex.store (r, std::memory_order_release);
        if (count > 0)
            consumed.fetch_add (count, std::memory_order_release);
    }

private:
    std::array<DeckCommand, capacity> slots {};
    std::atomic<uint32_t> writeIndex { 0 }, readIndex { 0 };
    std::atomic<uint32_t> posted { 0 }, consumed { 0 };
};
