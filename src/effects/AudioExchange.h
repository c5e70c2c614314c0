#pragma once
#include "core/JuceBase.h"
#include <atomic>
#include <cstdint>
#include <memory>
#include <semaphore.h>

/** One block of a deck's audio at a time between the deck's audio thread and the plug-in
    process that runs its effect, in memory both processes map (a memfd the host makes and
    hands to the process as a descriptor), with two process-shared semaphores: "block ready"
    (host to process) and "block done" (process to host).

    The host's side never waits longer than the deadline it is given: a block that doesn't
    come back in time stays as it was (no added latency: the same block comes back processed
    or not at all), and while the process is still busy with an earlier block the next ones
    pass through without being handed over. Each block carries its number, so an answer that
    comes late is never taken for a later block's.

    Audio thread (host): process. Plug-in process's audio thread: waitForBlock, input,
    output, finish. Any thread: the counters and note. */
class AudioExchange
{
public:
    static constexpr int maxChannels = 2;
    static constexpr int maxFrames = 4096;

    /// The host's side: a new exchange in a new memfd; nullptr, with the reason, when the
    /// system refuses one.
    static std::unique_ptr<AudioExchange> create (juce::String& error);
    /// The process's side: the exchange in the memfd it was handed (taken over, closed with it).
    static std::unique_ptr<AudioExchange> attach (int descriptor, juce::String& error);
    ~AudioExchange();

    AudioExchange (const AudioExchange&) = delete;
    AudioExchange& operator= (const AudioExchange&) = delete;

    /// The memfd, to hand to the process.
    int descriptor() const noexcept { return fd; }

    // ---- the host's audio thread -------------------------------------------------------

    /** Hands the block to the process and waits for it at most deadlineMicros. True when it
        came back processed, written over `channels`; false when they were left unchanged (too
        long a block, the process still busy with an earlier one, a missed deadline, or a
        process that hasn't its plug-in ready). No lock, no allocation. */
    bool process (float* const* channels, int numChannels, int frames, double sampleRate, int deadlineMicros) noexcept;

    /// Blocks handed over and blocks that passed through unprocessed because of the process
    /// (busy or late), since the start.
    juce::uint64 blocksSent() const noexcept { return sent.load (std::memory_order_relaxed); }
    juce::uint64 blocksMissed() const noexcept { return missed.load (std::memory_order_relaxed); }
    /// Milliseconds (juce::Time::getMillisecondCounter) at which the block the process still
    /// owes was handed over; 0 when it owes none.
    juce::uint32 owedSince() const noexcept;

    // ---- the plug-in process's audio thread -----------------------------------------------

    /// Waits at most timeoutMs for a block; its number, or 0 when none came.
    juce::uint32 waitForBlock (int timeoutMs) noexcept;
    int frames() const noexcept;
    double sampleRate() const noexcept;
    const float* input (int channel) const noexcept;
    float* output (int channel) noexcept;
    /// Gives the block back: `processed` when the output holds it, else it passes unchanged.
    void finish (juce::uint32 block, bool processed) noexcept;

    // ---- either side ---------------------------------------------------------------------

    /// The plug-in process: its plug-in's state changed (a parameter moved).
    void noteChange() noexcept;
    /// How many changes were noted since the start.
    juce::uint32 changes() const noexcept;

private:
    struct Shared;
    AudioExchange (int descriptor, Shared* memory);

    int fd = -1;
    Shared* shared = nullptr;
    /// The host's own: the number of the last block handed over, when it was sent, the counters.
    juce::uint32 lastSent = 0;
    std::atomic<juce::uint32> sentAt { 0 };
    std::atomic<juce::uint64> sent { 0 }, missed { 0 };
};
