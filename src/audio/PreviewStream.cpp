/*
 * Plays a file from a ring of blocks that a reader thread fills and the audio callback empties.
 * The run number ties the threads together: a load, a seek or a new device rate stores a start
 * position and counts the run up, beginReading then repositions the file, and getNextAudioBlock
 * discards blocks marked with another run. The callback reports back through heardRun,
 * heardSeconds and endedRun, which isPlaying and positionSeconds compare with the current run. The
 * file and resampler change only under readerLock, which the callback does not take.
 */
#include "audio/PreviewStream.h"
#include "core/ThreadStop.h"
#include <algorithm>
#include <cmath>

class PreviewStream::Reader : public juce::Thread
{
public:
    explicit Reader (PreviewStream& s) : juce::Thread ("preview"), stream (s) {}

    void run() override
    {
        // A wait of -1 has no timeout. A notify that arrives while readAhead is still running
        // stays signalled, so the following wait returns at once and no new run is missed.
        while (! threadShouldExit())
            wait (stream.readAhead() ? stream.readIntervalMs() : -1);
    }

private:
    PreviewStream& stream;
};

PreviewStream::PreviewStream() : ring ((size_t) ringBlocks), reader (std::make_unique<Reader> (*this))
{
    scratch.clear();
    reader->startThread (juce::Thread::Priority::normal);
}

PreviewStream::~PreviewStream()
{
    ombrex::stopThreadPatiently (*reader, "the preview's reader");
}

// ---- message thread -----------------------------------------------------------------------

void PreviewStream::load (std::unique_ptr<juce::AudioFormatReader> reader, double seconds)
{
    playing.store (false);
    {
        const juce::ScopedLock sl (readerLock);
        // The resampler holds a plain pointer to the file source without owning it, so it has to
        // go first.
        resampler.reset();
        file.reset();
        // No device rate equals 0, so beginReading prepares the new file even when the rate has
        // not changed.
        readRate = 0.0;
        fileLength = 0.0;
        loaded = reader != nullptr;
        if (reader != nullptr)
        {
            fileRate = reader->sampleRate > 0.0 ? reader->sampleRate : 44100.0;
            fileLength = (double) std::max<juce::int64> (0, reader->lengthInSamples) / fileRate;
            file = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);
        }
    }
    startRun (seconds);
}

void PreviewStream::seek (double seconds)
{
    if (loaded)
        startRun (seconds);
}

void PreviewStream::start()
{
    playing.store (true);
    reader->notify();
}

void PreviewStream::startRun (double seconds)
{
    // The start is stored before the run is counted up, so a reader that sees the new number does
    // not pick up the previous run's start.
    runStart.store (std::clamp (std::isfinite (seconds) ? seconds : 0.0, 0.0, fileLength));
    run.fetch_add (1);
    reader->notify();
}

int PreviewStream::readIntervalMs() const noexcept
{
    // Looking after a quarter of the ring has played leaves about three quarters in reserve; the
    // floor of 5 ms keeps high rates from making the reader spin.
    return std::max (5, (int) (ringBlocks * blockFrames * 1000.0 / (4.0 * deviceRate.load())));
}

bool PreviewStream::isPlaying() const noexcept
{
    // Reaching the end leaves playing set, so a later seek, which starts another run, plays on
    // without a new start.
    return playing.load() && endedRun.load() != run.load();
}

double PreviewStream::positionSeconds() const noexcept
{
    if (! loaded)
        return 0.0;
    // The audio thread stores the seconds before the run they belong to.
    if (heardRun.load() == run.load())
        return heardSeconds.load();
    return runStart.load();
}

void PreviewStream::prepareToPlay (int, double sampleRate)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    if (rate == deviceRate.load())
        return;
    // Read before startRun changes the run number, after which positionSeconds would fall back to
    // runStart. Being in seconds, it holds at either rate.
    const double at = positionSeconds();
    deviceRate.store (rate);
    // What was read ahead is at the old rate: read again from where the listener is.
    if (loaded)
        startRun (at);
}

// ---- reader thread ------------------------------------------------------------------------

void PreviewStream::beginReading (uint32_t r)
{
    readingRun = r;
    readingStart = runStart.load();
    framesRead = framesLeft = 0;
    if (file == nullptr)
        return;
    const double rate = deviceRate.load();
    // A seek at an unchanged rate keeps the existing resampler and only repositions the file.
    if (rate != readRate)
    {
        readRate = rate;
        resampler.reset();
        if (std::abs (rate - fileRate) > 1e-9)
        {
            resampler = std::make_unique<juce::ResamplingAudioSource> (file.get(), false, 2);
            // The ratio is file frames per device frame: 44100 to 48000 gives 0.91875.
            resampler->setResamplingRatio (fileRate / rate);
            resampler->prepareToPlay (blockFrames, rate);
        }
        else
            file->prepareToPlay (blockFrames, rate);
    }
    const auto total = file->getTotalLength();
    const auto from = std::clamp<juce::int64> ((juce::int64) std::llround (readingStart * fileRate), 0, total);
    file->setNextReadPosition (from);
    // Frames buffered before the jump would otherwise sound at the start of the new run.
    if (resampler != nullptr)
        resampler->flushBuffers();
    // Counted in device frames and rounded up to keep the tail: 44100 frames left in a 44100 Hz
    // file become 48000 at 48 kHz.
    framesLeft = (juce::int64) std::ceil ((double) (total - from) * readRate / fileRate);
}

bool PreviewStream::readAhead()
{
    const juce::ScopedLock sl (readerLock);
    for (;;)
    {
        // Loaded again for each block, so a seek during a long fill takes over at the next block.
        const auto current = run.load();
        if (current != readingRun)
            beginReading (current);
        if (file == nullptr || framesLeft < 0)
            break;
        const auto w = writeIndex.load (std::memory_order_relaxed);
        // The unsigned difference is the number of blocks held and stays right when the indices
        // wrap past 32 bits: 2 - 4294967290 gives 8.
        if (w - readIndex.load() >= (uint32_t) ringBlocks)
            break;

        auto& block = ring[w % (uint32_t) ringBlocks];
        const int n = (int) std::min<juce::int64> (blockFrames, framesLeft);
        // With nothing left, as after a seek to the very end, an empty block marked last still
        // goes out; it is how the audio thread learns that the run has ended.
        if (n > 0)
        {
            const juce::AudioSourceChannelInfo info (&scratch, 0, n);
            if (resampler != nullptr)
                resampler->getNextAudioBlock (info);
            else
                file->getNextAudioBlock (info);
            for (int c = 0; c < 2; ++c)
                std::copy (scratch.getReadPointer (c), scratch.getReadPointer (c) + n, block.samples[c]);
        }
        block.run = current;
        block.seconds = readingStart + (double) framesRead / readRate;
        block.rate = readRate;
        block.frames = n;
        block.last = n == framesLeft;
        framesRead += n;
        // After the last block, -1: nothing more to read in this run.
        framesLeft = block.last ? -1 : framesLeft - n;
        writeIndex.store (w + 1);
    }
    // Paused, the audio thread takes nothing more: the start that resumes wakes the reader.
    return file != nullptr && framesLeft >= 0 && playing.load();
}

// ---- audio thread -------------------------------------------------------------------------

void PreviewStream::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    // Clearing first makes silence the result wherever the loop below stops early.
    info.clearActiveBufferRegion();
    const auto current = run.load();
    auto r = readIndex.load (std::memory_order_relaxed);
    const auto w = writeIndex.load();
    // Blocks of earlier runs go, paused or not: the reader needs their room.
    while (r != w && ring[r % (uint32_t) ringBlocks].run != current)
    {
        ++r;
        blockOffset = 0;
    }

    const bool wanted = playing.load() && endedRun.load() != current;
    const float target = wanted ? 1.0f : 0.0f;
    const float step = 1.0f / (float) fadeFrames;
    auto* left = info.buffer->getWritePointer (0, info.startSample);
    auto* right = info.buffer->getNumChannels() > 1 ? info.buffer->getWritePointer (1, info.startSample) : nullptr;

    int done = 0;
    // After a pause the loop goes on taking frames until the gain has reached 0, so the fade uses
    // real audio.
    while ((wanted || gain > 0.0f) && done < info.numSamples && r != w)
    {
        const auto& block = ring[r % (uint32_t) ringBlocks];
        const int n = std::min (info.numSamples - done, block.frames - blockOffset);
        int i = 0;
        for (; i < n; ++i)
        {
            // One step is 1/256: a start from silence plays its first frame at 1/256 and its 256th
            // at full gain. Clamping to the target makes the comparison with 0 below exact.
            gain = target > gain ? std::min (target, gain + step) : std::max (target, gain - step);
            if (gain == 0.0f)
                break; // faded out: this frame is the first one a resume plays
            left[done + i] = block.samples[0][blockOffset + i] * gain;
            if (right != nullptr)
                right[done + i] = block.samples[1][blockOffset + i] * gain;
        }
        done += i;
        blockOffset += i;
        heardSeconds.store (block.seconds + (double) blockOffset / block.rate);
        heardRun.store (current);
        if (blockOffset == block.frames)
        {
            if (block.last)
            {
                endedRun.store (current);
                // The next run then fades in from silence.
                gain = 0.0f;
            }
            ++r;
            blockOffset = 0;
        }
        if (i < n)
            break; // faded out
    }
    // Stored after the copying, because it gives the blocks back to the reader, which may
    // overwrite them at once.
    readIndex.store (r);
}
