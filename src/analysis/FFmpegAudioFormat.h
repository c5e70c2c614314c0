#pragma once
#include "core/JuceBase.h"

namespace ombrex
{
/** Reads the audio files the framework cannot decode on Linux (M4A with AAC or
    ALAC, raw AAC, CAF) through libavformat and libavcodec. Read-only: it makes
    readers, never writers. Each reader owns its own demuxer and decoder, so
    readers may be used on different threads at once; one reader is used by one
    thread at a time, as every framework reader is. */
class FFmpegAudioFormat : public juce::AudioFormat
{
public:
    FFmpegAudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    /// A reader over the stream's first audio stream, decoded to 32-bit floats at
    /// its own rate; null when the stream holds no decodable audio.
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    /// How many frames of a file's first audio stream really decode, whatever its header
    /// claims (a file cut short decodes less); -1 when it holds no decodable audio. Any
    /// thread; decodes the whole file.
    static juce::int64 decodableFrames (const juce::File& file);

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&,
                                              int) override
    {
        return nullptr;
    }
};
}
