/*
 * Implements the producer's side of the ring: push writes the slot before the release store of
 * writeIndex, so the audio thread never reaches an unwritten command.
 */
#include "audio/DeckCommandQueue.h"

bool DeckCommandQueue::isFull() const noexcept
{
    return (writeIndex.load() + 1) % capacity == readIndex.load (std::memory_order_acquire);
}

bool DeckCommandQueue::push (const DeckCommand& command) noexcept
{
    const auto w = writeIndex.load (std::memory_order_relaxed);
    const auto next = (w + 1) % capacity;
    if (next == readIndex.load (std::memory_order_acquire))
        return false;
    slots[w] = command;
    posted.fetch_add (1);
    writeIndex.store (next, std::memory_order_release);
    return true;
}
