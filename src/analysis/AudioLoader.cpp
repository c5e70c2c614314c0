#include "analysis/AudioLoader.h"
#include "core/ReadFile.h"
#include "analysis/FFmpegAudioFormat.h"
#include "analysis/LargeBuffer.h"
#include "analysis/Resample.h"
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

namespace
{
// At least half a second of exact zeros at the end.
bool endsInDigitalSilence (const std::vector<float>& samples, double rate)
{
    const auto span = std::min (samples.size(), (size_t) (rate * 0.5));
    return span > 0 && std::all_of (samples.end() - (std::ptrdiff_t) span, samples.end(), [] (float x) { return x == 0.0f; });
}
}

std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    return openReader (file, formats());
}

std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file, juce::AudioFormatManager& manager)
{
    // As the format manager's own look-up (each format that takes the extension, in
    // order), over a stream that is never opened on anything but a regular file.
    for (int i = 0; i < manager.getNumKnownFormats(); ++i)
    {
        auto* format = manager.getKnownFormat (i);
        if (! format->canHandleFile (file))
            continue;
        auto stream = openForReading (file);
        if (stream == nullptr)
            return nullptr;
        if (auto* reader = format->createReaderFor (stream.release(), true))
            return std::unique_ptr<juce::AudioFormatReader> (reader);
    }
    return nullptr;
}

std::optional<MonoAudio> loadMono (const juce::File& file, double rate, const std::atomic<bool>* cancel)
{
    auto reader = openReader (file);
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
    constexpr int block = 16384, smallBlock = 4096;
    juce::AudioBuffer<float> buffer (channels, block);
    const auto scale = 1.0f / (float) channels;
    juce::int64 start = 0;
    int step = block;
    while (start < length)
    {
        if (cancel != nullptr && cancel->load (std::memory_order_relaxed))
            return std::nullopt;
        const auto n = (int) std::min<juce::int64> (step, length - start);
        if (! reader->read (&buffer, 0, n, start, true, true))
        {
            // A damaged or cut file: go on in small steps to keep what decodes before the damage.
            if (step > smallBlock)
            {
                step = smallBlock;
                continue;
            }
            break;
        }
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
        start += n;
    }
    reader.reset();
    auto decoded = start;

    // The framework's FLAC, WAV and AIFF readers return silence, for the length the header
    // claims, where a file cut short ends. When the audio ends in digital silence, ask the
    // decoder how much really decodes: a track's length is what plays, not what a header says.
    // A file of which nothing decodes (one cut inside its header) holds no audio at all.
    if (decoded == length && endsInDigitalSilence (mono, readerRate))
    {
        const auto frames = FFmpegAudioFormat::decodableFrames (file);
        if (frames >= 0 && frames < decoded)
            decoded = frames;
        else if (frames < 0 && std::all_of (mono.begin(), mono.end(), [] (float x) { return x == 0.0f; }))
            decoded = 0;
    }
    if (decoded <= 0)
        return std::nullopt;
    mono.resize ((size_t) decoded);

    MonoAudio result;
    result.sampleRate = rate;
    if (std::abs (readerRate - rate) < 0.5)
    {
        result.samples = std::move (mono);
        return result;
    }

    const auto outCount = Resample::lengthAt ((size_t) decoded, readerRate, rate);
    if (outCount == 0)
        return std::nullopt;
    auto resampled = Resample::channel (mono.data(), mono.size(), readerRate, rate, outCount, cancel);
    if (! resampled)
        return std::nullopt;
    result.samples = std::move (*resampled);
    return result;
}
}
