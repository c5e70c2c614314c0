#pragma once
#include "core/JuceBase.h"
#include <memory>

/** A sound file written on a background thread from what the audio thread queues. The
    audio thread copies each block into a lock-free FIFO and returns; the writer thread
    looks at the FIFO on its own schedule, every few milliseconds, and writes what it
    holds. Nothing wakes that thread from the audio thread, so a write neither locks nor
    makes a system call.

    Audio thread: write. Writer thread: useTimeSlice. Message thread: construction and
    destruction, which writes what is still queued and closes the file. */
class QueuedAudioWriter : private juce::TimeSliceClient
{
public:
    /// How often the writer thread looks at the queue while it has nothing to write.
    static constexpr int drainIntervalMs = 5;

    /// Takes `writer` (which owns its stream) and drains into it on `thread`, as soon as
    /// the thread runs. The queue holds `queueFrames` - 1 frames.
    QueuedAudioWriter (juce::AudioFormatWriter* writer, juce::TimeSliceThread& thread, int queueFrames);
    ~QueuedAudioWriter() override;

    /// Audio thread: queues n frames of the writer's channels. False, and nothing queued,
    /// when the queue lacks room for all of them (the disk fell behind).
    bool write (const float* const* channels, int n) noexcept;

private:
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::TimeSliceThread& thread;
    juce::AbstractFifo fifo;
    juce::AudioBuffer<float> queue;

    int useTimeSlice() override;
    /// Writes what is queued; false when nothing was.
    bool drain();
};
