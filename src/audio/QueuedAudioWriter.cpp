/*
 * Passes audio from a real-time caller to a file through a FIFO that only hands out index ranges;
 * the samples lie in queue. write fills a range and commits it, and drain, called by the thread
 * and finally by the destructor, writes out what is ready and releases it.
 */
#include "audio/QueuedAudioWriter.h"

QueuedAudioWriter::QueuedAudioWriter (juce::AudioFormatWriter* w, juce::TimeSliceThread& t, int queueFrames)
    : writer (w), thread (t), fifo (queueFrames), queue ((int) w->getNumChannels(), queueFrames)
{
    queue.clear();
    // Registered last, since the thread may call useTimeSlice at once and needs the FIFO and the
    // cleared queue.
    thread.addTimeSliceClient (this);
}

QueuedAudioWriter::~QueuedAudioWriter()
{
    // Returns once the thread is not inside useTimeSlice; what is left is written here.
    thread.removeTimeSliceClient (this);
    while (drain())
    {
    }
    writer.reset(); // closes the file
}

bool QueuedAudioWriter::write (const float* const* channels, int n) noexcept
{
    if (n <= 0)
        return true;
    int start1, size1, start2, size2;
    fifo.prepareToWrite (n, start1, size1, start2, size2);
    // Returning without finishedWrite leaves the FIFO as it was.
    if (size1 + size2 < n)
        return false;
    for (int c = 0; c < queue.getNumChannels(); ++c)
    {
        queue.copyFrom (c, start1, channels[c], size1);
        if (size2 > 0)
            queue.copyFrom (c, start2, channels[c] + size1, size2);
    }
    fifo.finishedWrite (n);
    return true;
}

int QueuedAudioWriter::useTimeSlice()
{
    drain();
    return drainIntervalMs;
}

bool QueuedAudioWriter::drain()
{
    int start1, size1, start2, size2;
    // A range that passes the queue's end comes in two pieces: 4 frames from index 6 of 8 are 6 to
    // 7, then 0 to 1.
    fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);
    if (size1 + size2 <= 0)
        return false;
    writer->writeFromAudioSampleBuffer (queue, start1, size1);
    if (size2 > 0)
        writer->writeFromAudioSampleBuffer (queue, start2, size2);
    // Released only after writing, so the audio thread cannot overwrite frames still being read.
    fifo.finishedRead (size1 + size2);
    return true;
}
