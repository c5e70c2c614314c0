#include "sampler/SampleAudio.h"
#include "analysis/AudioLoader.h"
#include "analysis/Resample.h"
#include "audio/TimeStretcher.h"
#include "core/FileReplace.h"
#include <algorithm>
#include <cmath>
#include <limits>

namespace ombrex::sampler
{
namespace
{
constexpr int maxFade = 132;

/// Seconds to frames at a rate, saturating instead of overflowing.
juce::int64 framesAt (double seconds, double rate)
{
    const double x = std::max (seconds, 0.0) * rate;
    return x < 9.0e18 ? std::llround (x) : std::numeric_limits<juce::int64>::max();
}

/// Two channels of the source (channel c from source channel min(c, channels - 1)),
/// then `tail` frames of silence.
juce::AudioBuffer<float> stereoCopy (const juce::AudioBuffer<float>& source, int frames, int tail)
{
    juce::AudioBuffer<float> result (2, frames + tail);
    result.clear();
    const int channels = source.getNumChannels();
    for (int c = 0; c < 2; ++c)
        result.copyFrom (c, 0, source, std::min (c, channels - 1), 0, std::min (frames, source.getNumSamples()));
    return result;
}

/// The audio at another rate (band-limited), for transpositions the stretcher's
/// resampler cannot reach.
Audio resampled (const Audio& source, double rate)
{
    const int h = source.buffer.getNumSamples();
    const double speed = source.rate / rate;
    const int frames = std::max (1, (int) std::floor ((double) h / speed + 1e-9));
    Audio result;
    result.rate = rate;
    result.buffer.setSize (2, frames);
    for (int c = 0; c < 2; ++c)
    {
        const auto* in = source.buffer.getReadPointer (std::min (c, source.buffer.getNumChannels() - 1));
        const auto out = Resample::channel (in, (size_t) h, source.rate, rate, (size_t) frames);
        if (out)
            std::copy (out->begin(), out->end(), result.buffer.getWritePointer (c));
        else
            result.buffer.clear (c, 0, frames);
    }
    return result;
}

/// One pass of the stretcher: `source` (two channels) to exactly `length` frames at
/// `rate`, with the stretcher's transpose factor. The output starts at the source's
/// first frame: the stretcher is sought to it, so its latency is not heard.
juce::AudioBuffer<float> stretchPass (const Audio& source, int length, double rate, double transpose)
{
    const int h = source.buffer.getNumSamples();
    const double step = (double) h / length; // source frames per output frame
    auto stretcher = makeTimeStretcher();
    stretcher->configure (rate);
    stretcher->setTransposeFactor (transpose);
    stretcher->setPlaybackRate (step);
    const int seek = stretcher->outputSeekLength (step);
    const auto input = stereoCopy (source.buffer, h, seek + (int) std::ceil (step * 2) + 16);
    stretcher->outputSeek (input.getArrayOfReadPointers(), seek);

    juce::AudioBuffer<float> out (2, length);
    constexpr int block = 512;
    int fed = seek;
    double fraction = 0.0;
    for (int done = 0; done < length; done += block)
    {
        const int n = std::min (block, length - done);
        const double wanted = n * step + fraction;
        // Past the end of the copy the stretcher is fed silence (it flushes the tail).
        const int inputs = std::clamp ((int) wanted, 0, input.getNumSamples() - fed);
        fraction = wanted - (int) wanted;
        const float* in[2] = { input.getReadPointer (0, fed), input.getReadPointer (1, fed) };
        float* o[2] = { out.getWritePointer (0, done), out.getWritePointer (1, done) };
        stretcher->process (in, inputs, o, n);
        fed += inputs;
    }
    return out;
}

// The stretcher's time ratio (output frames per source frame at one pitch) is held
// within these per pass; beyond them the work is split into passes.
constexpr double lowestRatio = 0.25, highestRatio = 4.0;
constexpr double maxSemitones = 27.0;
}

Audio readRegion (const juce::File& file, double start, double end, double max)
{
    Audio result;
    auto reader = AudioLoader::openReader (file);
    if (reader == nullptr)
        return result;
    const double r = reader->sampleRate;
    if (! (r > 0.0) || ! std::isfinite (r))
        return result;
    result.rate = r;

    const juce::int64 total = std::max<juce::int64> (0, reader->lengthInSamples);
    const auto s = std::clamp<juce::int64> (framesAt (start, r), 0, total);
    const auto e = std::clamp<juce::int64> (framesAt (end, r), s, total);
    const double capSeconds = std::min (std::isfinite (max) ? max : 0.0, AudioLoader::maxSeconds);
    const auto cap = s + (juce::int64) std::max (0.0, r * capSeconds);
    const auto n = std::min<juce::int64> (std::min (e, cap) - s, std::numeric_limits<int>::max());
    if (n <= 0)
        return result;

    result.buffer.setSize (2, (int) n);
    result.buffer.clear();
    // Read in blocks: a file damaged part-way keeps what decodes before the damage.
    constexpr int largeBlock = 65536, smallBlock = 4096;
    int read = 0, block = largeBlock;
    while (read < n)
    {
        const int count = (int) std::min<juce::int64> (block, n - read);
        if (! reader->read (&result.buffer, read, count, s + read, true, true))
        {
            if (block > smallBlock)
            {
                block = smallBlock;
                continue;
            }
            break;
        }
        read += count;
    }
    result.buffer.setSize (2, read, true);
    return result;
}

juce::AudioBuffer<float> crop (const juce::AudioBuffer<float>& source, double from, double to, bool reverse)
{
    const int total = source.getNumSamples();
    const int channels = source.getNumChannels();
    auto fraction = [] (double x) { return std::isfinite (x) ? std::clamp (x, 0.0, 1.0) : 0.0; };
    const auto s = (int) std::clamp<juce::int64> (std::llround (fraction (from) * total), 0, total);
    auto e = (int) std::llround (fraction (to) * total);

    juce::AudioBuffer<float> result (2, 1);
    result.clear();
    if (e < s || channels <= 0)
        return result;
    e = std::min (e, total);
    const int n = e - s;
    result.setSize (2, std::max (1, n));
    result.clear();
    for (int c = 0; c < 2; ++c)
    {
        const float* in = source.getReadPointer (std::min (c, channels - 1));
        float* out = result.getWritePointer (c);
        for (int i = 0; i < n; ++i)
            out[i] = reverse ? in[e - 1 - i] : in[s + i];
        if (n >= 4)
        {
            const int fade = std::min (n / 4, maxFade);
            for (int k = 0; k < fade; ++k)
            {
                const float g = (float) k / (float) fade;
                out[k] *= g;
                out[n - 1 - k] *= g;
            }
        }
    }
    return result;
}

juce::AudioBuffer<float> stretchTo (const Audio& source, int length, double rate, double semitones)
{
    juce::AudioBuffer<float> result (2, std::max (1, length));
    result.clear();
    const int h = source.buffer.getNumSamples();
    const int channels = source.buffer.getNumChannels();
    if (h <= 0 || length <= 0 || channels <= 0 || ! (source.rate > 0.0) || ! std::isfinite (source.rate) || ! (rate > 0.0)
        || ! std::isfinite (rate) || ! std::isfinite (semitones))
        return result;

    // Nothing changes: a plain copy.
    if (std::abs (source.rate - rate) < 0.5 && std::abs (h - length) <= 1 && std::abs (semitones) < 1e-6)
    {
        for (int c = 0; c < 2; ++c)
            result.copyFrom (c, 0, source.buffer, std::min (c, channels - 1), 0, std::min (h, length));
        return result;
    }

    const double pitch = std::pow (2.0, std::clamp (semitones, -maxSemitones, maxSemitones) / 12.0);
    Audio work { stereoCopy (source.buffer, h, 0), source.rate };
    double transpose = (double) (float) (pitch * work.rate / rate);
    if (transpose < lowestRatio || transpose > highestRatio)
    {
        // A rate change too large for the stretcher's resampler (with the pitch on top):
        // resample first, so only the pitch is left to it.
        work = resampled (work, rate);
        transpose = pitch;
    }

    // Output frames per source frame at one pitch: what the stretcher itself must do.
    const double ratio = transpose * length / work.buffer.getNumSamples();
    const int passes = std::max (1, (int) std::ceil (std::abs (std::log (ratio)) / std::log (highestRatio) - 1e-9));
    const double perPass = std::pow (ratio, 1.0 / passes);
    for (int p = 1; p < passes; ++p)
    {
        // Intermediate passes stretch in time only, at the work's own rate.
        const int next = std::max (1, (int) std::llround (work.buffer.getNumSamples() * perPass));
        work.buffer = stretchPass (work, next, work.rate, 1.0);
    }
    return stretchPass (work, length, rate, transpose);
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    return writeWavFile (file, buffer, rate).isEmpty();
}

juce::String writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    const int channels = buffer.getNumChannels();
    const int frames = buffer.getNumSamples();
    if (channels <= 0 || ! (rate > 0.0) || ! std::isfinite (rate))
        return "there is no audio to write";
    // Another thread may make the same folder at the same moment ("File exists").
    if (const auto made = file.getParentDirectory().createDirectory(); made.failed() && ! file.getParentDirectory().isDirectory())
        return made.getErrorMessage().isNotEmpty() ? made.getErrorMessage() : juce::String ("its folder couldn't be made");

    // The whole file is made in memory and then replaces the target in one rename.
    juce::MemoryBlock data;
    data.ensureSize (64 + (size_t) frames * (size_t) channels * 3);
    auto* stream = new juce::MemoryOutputStream (data, false);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, rate, (unsigned) channels, 24, {}, 0));
    if (writer == nullptr)
    {
        delete stream;
        return "the WAV writer couldn't be made";
    }
    const bool written = writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    writer.reset(); // completes the header and releases the stream
    if (! written)
        return "the audio couldn't be encoded";
    return replaceFile (file, data.getData(), data.getSize());
}
}
