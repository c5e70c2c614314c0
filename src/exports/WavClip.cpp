/*
 * Renders a stretch of an audio reader as a 16-bit stereo WAV. Blocks are pulled from the reader,
 * through a resampler when asked, and pushed to a writer over a partial file. That file is
 * committed only after the writer is gone and no stream failure was flagged, so every earlier
 * return leaves it uncommitted.
 */
#include "exports/WavClip.h"
#include "core/CheckedStream.h"
#include "core/FileReplace.h"

namespace ombrex
{
bool writeWavClip (juce::AudioFormatReader& reader, juce::int64 firstSample, juce::int64 frames, double targetRate, bool resample,
                   const juce::File& out, const juce::StringPairArray& info, const std::function<bool()>& stop)
{
    constexpr int block = 8192;
    if (frames <= 0 || reader.sampleRate <= 0 || reader.numChannels < 1)
        return false;

    PartialFile partial (out);
    // Declared outside the inner block because it is read after the writer and its stream are
    // destroyed, when the last bytes have been written.
    bool failed = false;
    {
        auto file = std::make_unique<juce::FileOutputStream> (partial.file(), 16384);
        if (! file->openedOk())
            return false;
        auto checked = std::make_unique<CheckedStream> (std::move (file), failed);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (checked.get(), targetRate, 2, 16, info, 0));
        // A writer that was not made has not taken the stream, so checked still deletes it here.
        if (writer == nullptr)
            return false;
        checked.release(); // the writer owns it now

        juce::AudioFormatReaderSource readerSource (&reader, false);
        readerSource.setNextReadPosition (firstSample);
        std::unique_ptr<juce::ResamplingAudioSource> resampler;
        juce::AudioSource* source = &readerSource;
        if (resample)
        {
            resampler = std::make_unique<juce::ResamplingAudioSource> (&readerSource, false, 2);
            // The ratio is input samples per output sample: 44100 to 48000 gives 0.91875.
            // firstSample therefore counts at the reader's rate, frames at the target rate.
            resampler->setResamplingRatio (reader.sampleRate / targetRate);
            source = resampler.get();
        }
        source->prepareToPlay (block, targetRate);

        const bool mono = reader.numChannels == 1;
        juce::AudioBuffer<float> buffer (2, block);
        buffer.clear();
        for (juce::int64 left = frames; left > 0;)
        {
            if (stop && stop())
                return false;
            // The last block may be shorter: 20000 frames go out as 8192, 8192 and 3616.
            const int n = (int) std::min<juce::int64> (block, left);
            source->getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, n));
            if (mono)
                buffer.copyFrom (1, 0, buffer, 0, 0, n);
            if (! writer->writeFromFloatArrays (buffer.getArrayOfReadPointers(), 2, n))
                return false;
            left -= n;
        }
        source->releaseResources();
    }
    return ! failed && partial.commit();
}
}
