/*
 * Renders a run of samples from an audio reader as a 16-bit stereo WAV file. Audio is pulled in
 * blocks from the reader, through a resampler when asked, and pushed into a WAV writer that sits
 * on a checked stream over a temporary file. The temporary file takes the target's place only in
 * the last step, once the writer is gone and no write has failed.
 */
#include "interchange/WavClip.h"
#include "core/CheckedStream.h"
#include "core/FileReplace.h"

namespace ombrex
{
const char* const unreadableSource = "its audio couldn't be read";

bool writeFailed (juce::String* why, const juce::String& reason)
{
    // The first cause wins, so a later and vaguer one can't cover it.
    if (why != nullptr && why->isEmpty())
        *why = reason;
    return false;
}

bool writeWavClip (juce::AudioFormatReader& reader, juce::int64 firstSample, juce::int64 frames, double targetRate, bool resample,
                   const juce::File& out, const juce::StringPairArray& info, const std::function<bool()>& stop, juce::String* why)
{
    constexpr int block = 8192;
    if (frames <= 0 || reader.sampleRate <= 0 || reader.numChannels < 1)
        return writeFailed (why, unreadableSource);

    PartialFile partial (out);
    bool failed = false;
    juce::String reason;
    {
        auto file = std::make_unique<juce::FileOutputStream> (partial.file(), 16384);
        if (! file->openedOk())
            return writeFailed (why, file->getStatus().getErrorMessage());
        auto checked = std::make_unique<CheckedStream> (std::move (file), failed, &reason);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (checked.get(), targetRate, 2, 16, info, 0));
        if (writer == nullptr)
            return writeFailed (why, "the WAV writer refused the file");
        checked.release(); // the writer owns it now

        juce::AudioFormatReaderSource readerSource (&reader, false);
        readerSource.setNextReadPosition (firstSample);
        std::unique_ptr<juce::ResamplingAudioSource> resampler;
        juce::AudioSource* source = &readerSource;
        if (resample)
        {
            resampler = std::make_unique<juce::ResamplingAudioSource> (&readerSource, false, 2);
            // Source samples used per output sample: 48000 Hz to 44100 Hz gives about 1.088.
            resampler->setResamplingRatio (reader.sampleRate / targetRate);
            source = resampler.get();
        }
        source->prepareToPlay (block, targetRate);

        const bool mono = reader.numChannels == 1;
        juce::AudioBuffer<float> buffer (2, block);
        buffer.clear();
        // Counts output frames, at the target rate; 20000 of them go out as blocks of 8192, 8192
        // and 3616.
        for (juce::int64 left = frames; left > 0;)
        {
            if (stop && stop())
                return false;
            const int n = (int) std::min<juce::int64> (block, left);
            source->getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, n));
            if (mono)
                buffer.copyFrom (1, 0, buffer, 0, 0, n);
            if (! writer->writeFromFloatArrays (buffer.getArrayOfReadPointers(), 2, n))
                return writeFailed (why, reason);
            left -= n;
        }
        source->releaseResources();
    }
    // Destroying the writer completes the header and flushes the stream. An error there shows only
    // in this flag, so it is tested after the block and before the commit.
    if (failed)
        return writeFailed (why, reason);
    return partial.commit() || writeFailed (why, partial.problem());
}
}
