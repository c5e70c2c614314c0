/*
 * Publishes the deck's clock through a sequence lock, so the audio thread never waits for a
 * reader. publish makes sequence odd, stores the fields and makes it even again, for example 4, 5,
 * 6; read accepts its copy only if it saw the same even number before and after. A reader gives up
 * after eight attempts and then returns empty, just as for a stopped deck.
 */
#include "audio/DeckClock.h"

void DeckClock::publish (double seconds, juce::int64 sampleTime, double rate, bool playing) noexcept
{
    sequence.fetch_add (1, std::memory_order_acq_rel);
    std::atomic_thread_fence (std::memory_order_release);
    publishedPosition.store (seconds, std::memory_order_release);
    publishedSampleTime.store (sampleTime, std::memory_order_release);
    publishedRate.store (rate, std::memory_order_release);
    publishedPlaying.store (playing, std::memory_order_release);
    sequence.fetch_add (1, std::memory_order_release);
}

std::optional<DeckRenderClock> DeckClock::read() const noexcept
{
    constexpr int attempts = 8;
    for (int tries = 0; tries < attempts; ++tries)
    {
        const auto s1 = sequence.load (std::memory_order_acquire);
        if (s1 & 1u)
            continue;
        DeckRenderClock clock { publishedPosition.load (std::memory_order_acquire),
                                publishedSampleTime.load (std::memory_order_acquire),
                                publishedRate.load (std::memory_order_acquire) };
        const bool isOn = publishedPlaying.load (std::memory_order_acquire);
        std::atomic_thread_fence (std::memory_order_acquire);
        // A changed number means a publish overlapped the loads, so the fields may mix two
        // callbacks.
        if (sequence.load (std::memory_order_relaxed) != s1)
            continue;
        if (! isOn)
            return std::nullopt;
        return clock;
    }
    return std::nullopt;
}
