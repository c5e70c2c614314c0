#include "render/MixPlayer.h"
#include "audio/DeckEngine.h"
#include <algorithm>
#include <cmath>

MixPlayer::MixPlayer (DeckEngine& e, ombrex::TimeStretcherFactory factory)
    : juce::Thread ("mix render"), engine (e), makeStretcher (std::move (factory))
{
    engine.addSource (this);
}

MixPlayer::~MixPlayer()
{
    liveness.revoke();
    engine.removeSource (this);
    stopRendering();
}

double MixPlayer::gainDecibels (float gain) noexcept
{
    return gain > 0.0f ? std::max (-60.0, 20.0 * std::log10 ((double) gain)) : -60.0;
}

double MixPlayer::engineRate() const
{
    // A running engine (also one a test drives) knows its device's rate; without
    // one the engine answers 44100.
    const double rate = engine.isRunning() ? engine.deviceRate() : engine.sampleRate();
    return rate > 0.0 ? rate : preparedRate.load();
}

void MixPlayer::stopRendering()
{
    // Ask, wake and join: a render block is bounded, so this returns.
    stopThread (-1);
}

void MixPlayer::start (const ombrex::MixTimeline& timeline, const std::map<std::string, juce::File>& files, double seconds)
{
    stopRendering();
    playing.store (false);
    const double rate = engineRate();
    {
        const juce::SpinLock::ScopedLockType l (lock);
        fifo.reset();
        samplesPlayed.store (0);
    }
    sampleRate.store (rate);
    startSeconds = seconds > 0.0 ? seconds : 0.0;
    lastTimeline = timeline;
    lastFiles = files;

    renderer = std::make_unique<MixRenderer> (timeline, files, rate, makeStretcher);
    renderer->seek (startSeconds);
    limiter.prepare (rate);

    renderDone.store (false);
    finished.store (false);
    playing.store (true);
    startThread (juce::Thread::Priority::high);
}

void MixPlayer::pause()
{
    playing.store (false);
    double p = startSeconds;
    {
        // Any callback that saw the player playing has finished counting by now.
        const juce::SpinLock::ScopedLockType l (lock);
        p += (double) samplesPlayed.exchange (0) / sampleRate.load();
    }
    stopRendering();
    startSeconds = p;
}

double MixPlayer::positionSeconds() const
{
    return startSeconds + (double) samplesPlayed.load() / sampleRate.load();
}

void MixPlayer::prepareToPlay (int, double rate)
{
    preparedRate.store (rate);
    // The device changed its rate under a playing mix: what is buffered would play at
    // the wrong speed, so the callback holds still and the message thread renders the
    // mix again at the new rate from where it was.
    if (playing.load() && rate > 0.0 && rate != sampleRate.load())
        liveness.post ([this] { restartAtDeviceRate(); });
}

void MixPlayer::restartAtDeviceRate()
{
    if (! playing.load() || ! lastTimeline || engineRate() == sampleRate.load())
        return;
    const auto timeline = *lastTimeline;
    const auto files = lastFiles;
    start (timeline, files, positionSeconds());
    if (onRestarted)
        onRestarted();
}

void MixPlayer::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    info.clearActiveBufferRegion();
    if (! playing.load() || preparedRate.load() != sampleRate.load())
        return;
    const juce::SpinLock::ScopedTryLockType l (lock);
    if (! l.isLocked() || ! playing.load())
        return;

    auto* buffer = info.buffer;
    const int asked = info.numSamples;
    const int n = std::min (fifo.getNumReady(), asked);
    if (n > 0)
    {
        const auto read = fifo.read (n);
        // Copied through the ring's raw channels: the buffer's own copy reads the ring's
        // "is clear" flag, which the render thread writes with every block it adds.
        auto copy = [&] (int from, int size, int at) {
            if (size <= 0)
                return;
            for (int c = 0; c < std::min (2, buffer->getNumChannels()); ++c)
                juce::FloatVectorOperations::copy (buffer->getWritePointer (c, info.startSample + at),
                                                   ring.getReadPointer (c, from), size);
        };
        copy (read.startIndex1, read.blockSize1, 0);
        copy (read.startIndex2, read.blockSize2, read.blockSize1);
        samplesPlayed.fetch_add (n);
    }
    if (n < asked && renderDone.load() && fifo.getNumReady() == 0)
    {
        finished.store (true);
        playing.store (false);
    }
}

void MixPlayer::write (int frames)
{
    const auto w = fifo.write (frames);
    for (int c = 0; c < 2; ++c)
    {
        if (w.blockSize1 > 0)
            ring.copyFrom (c, w.startIndex1, block, c, 0, w.blockSize1);
        if (w.blockSize2 > 0)
            ring.copyFrom (c, w.startIndex2, block, c, w.blockSize1, w.blockSize2);
    }
}

void MixPlayer::run()
{
    while (! threadShouldExit())
    {
        if (fifo.getFreeSpace() >= renderBlock)
        {
            const int r = renderer->render (block, 0, renderBlock);
            if (r > 0)
            {
                limiter.process (block.getWritePointer (0), block.getWritePointer (1), r);
                const float lowest = limiter.takeLowestGain();
                if (lowest < peakGain.load())
                    peakGain.exchange (lowest);
                write (r);
                continue;
            }
            // Past the end and its tail: push silence through the limiter so the
            // frames still in its delay line come out, then stop.
            const int flush = limiter.delayFrames();
            if (fifo.getFreeSpace() >= flush)
            {
                block.clear();
                limiter.process (block.getWritePointer (0), block.getWritePointer (1), flush);
                write (flush);
                renderDone.store (true);
                return;
            }
        }
        wait (5);
    }
}
