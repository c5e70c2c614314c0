#pragma once
#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <cstdint>
#include <memory>

namespace ombrex::sampler
{
/** A take's audio on its way to disk while it is recorded, so that a kill at any moment
    leaves the take there up to its last fraction of a second. The audio thread queues each
    frame it records with the frame's place in the take into a fixed ring of chunks (one
    producer, one consumer, no lock); the spool thread writes them at their place in a raw
    file (interleaved stereo 32-bit floats, frame k at byte 8k), where a frame never
    queued (the queue was full, the input started late) reads back as silence. What is
    written reaches the system at once; writeQueued syncs it to the disk when asked.

    Audio thread: add, publish. The spool thread: writeQueued and close. Any thread: the
    counters. Made and freed on the message thread (the take holds it). */
class TakeSpool
{
public:
    /// Frames in one chunk of the queue.
    static constexpr int chunkFrames = 256;
    /// Chunks in the queue: about 5.5 s at 48 kHz, for a disk that stalls for a while.
    static constexpr int chunkCount = 1024;
    /// Bytes of one frame in the file.
    static constexpr int frameBytes = 8;

    explicit TakeSpool (const juce::File& file);
    ~TakeSpool();
    TakeSpool (const TakeSpool&) = delete;
    TakeSpool& operator= (const TakeSpool&) = delete;

    const juce::File& file() const noexcept { return path; }

    /// Audio thread: queues the take's frame `frame`. Frames that follow each other share a
    /// chunk; nothing is seen by the spool thread before publish.
    void add (int frame, float left, float right) noexcept;
    /// Audio thread: hands the chunk being filled to the spool thread (at the end of a block).
    void publish() noexcept;

    /// The spool thread: writes every chunk published so far at its place, opening (making)
    /// the file at the first call, and syncs it to the disk when `sync`. False once the file
    /// can't be made or written (problem() says why); the queue is emptied all the same.
    bool writeQueued (bool sync);
    /// The spool thread: writes what is queued, syncs and closes the file.
    void close();
    /// The spool thread: why the file couldn't be made or written, or an empty text.
    const juce::String& problem() const noexcept { return failure; }

    /// Frames the queue had no room for (written to memory only).
    long long framesDropped() const noexcept { return dropped.load(); }
    /// One past the last frame written to the file.
    long long framesWritten() const noexcept { return extent.load(); }

    /// Frames of a spool file of `bytes` bytes.
    static long long framesIn (long long bytes) noexcept { return bytes / frameBytes; }
    /// Reads frames [from, from + count) of a spool file into two channels of dest at
    /// destStart; frames past its end are silent. False when the file can't be read.
    static bool read (const juce::File& file, juce::AudioBuffer<float>& dest, int destStart, long long from, int count);

private:
    struct Chunk
    {
        int frame = 0;
        int count = 0;
        float samples[2 * chunkFrames];
    };

    const juce::File path;
    const std::unique_ptr<Chunk[]> chunks;
    std::atomic<uint32_t> published { 0 }, consumed { 0 };
    // The audio thread's own.
    bool filling = false;
    uint32_t fillingAt = 0;
    std::atomic<long long> dropped { 0 };
    // The spool thread's own.
    int fd = -1;
    bool opened = false, failed = false;
    juce::String failure;
    std::atomic<long long> extent { 0 };

    void fail (const juce::String& why);
};
}
