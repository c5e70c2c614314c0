#include "analysis/AudioLoader.h"
#include "analysis/FFmpegAudioFormat.h"
#include "analysis/LargeBuffer.h"
#include <cmath>
#include <limits>

namespace ombrex::AudioLoader
{
juce::AudioFormatManager& formats()
{
    // Never destroyed: readers may still be created on worker threads while the program exits.
    static juce::AudioFormatManager* manager = [] {
        auto* m = new juce::AudioFormatManager();
        m->registerBasicFormats();
        m->registerFormat (new FFmpegAudioFormat(), false);
        return m;
    }();
    return *manager;
}

std::optional<MonoAudio> loadMono (const juce::File& file, double rate)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats().createReaderFor (file));
    if (reader == nullptr)
        return std::nullopt;

    const auto length = reader->lengthInSamples;
    const auto channels = (int) reader->numChannels;
    const auto readerRate = reader->sampleRate;
    if (length <= 0 || channels <= 0 || ! (readerRate > 0.0) || (double) length > maxSeconds * readerRate
        || length > std::numeric_limits<int>::max())
        return std::nullopt;

    // Read in blocks and mix as we go: the same samples as one whole read, without
    // holding every channel of the whole file at once, and written to the track's
    // buffer once (the block stays in the cache while it is mixed).
    auto mono = LargeBuffer::vectorWithRoomFor ((size_t) length);
    constexpr int block = 16384;
    juce::AudioBuffer<float> buffer (channels, block);
    const auto scale = 1.0f / (float) channels;
    for (juce::int64 start = 0; start < length; start += block)
    {
        const auto n = (int) std::min<juce::int64> (block, length - start);
        if (! reader->read (&buffer, 0, n, start, true, true))
            return std::nullopt;
        auto* mixed = buffer.getWritePointer (0);
        for (int i = 0; i < n; ++i)
            mixed[i] *= scale;
        for (int c = 1; c < channels; ++c)
        {
            const auto* in = buffer.getReadPointer (c);
            for (int i = 0; i < n; ++i)
                mixed[i] += in[i] * scale;
        }
        mono.insert (mono.end(), mixed, mixed + n);
    }
    reader.reset();

    MonoAudio result;
    result.sampleRate = rate;
    if (std::abs (readerRate - rate) < 0.5)
    {
        result.samples = std::move (mono);
        return result;
    }

    const auto speed = readerRate / rate;
    // L × rate ÷ reader rate, with room for rounding so 48000 at 48 kHz gives 44100 at 44.1 kHz.
    const auto outCount = (int) std::floor ((double) length * rate / readerRate + 1e-9);
    if (outCount <= 0)
        return std::nullopt;
    result.samples = LargeBuffer::vectorWithRoomFor ((size_t) outCount);
    result.samples.resize ((size_t) outCount);
    juce::WindowedSincInterpolator interpolator;
    interpolator.process (speed, mono.data(), result.samples.data(), outCount, (int) mono.size(), 0);
    return result;
}
}
