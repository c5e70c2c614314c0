#pragma once
#include "core/JuceBase.h"
#include <ebur128.h>
#include <cmath>
#include <map>
#include <vector>

/** Independent checks of written audio files: ffprobe for their format, ffmpeg for
    their samples, libebur128 for loudness and sample peak. */
namespace test::tools
{
/// Runs a program and returns its standard output; empty when it failed.
inline juce::String run (const juce::StringArray& command)
{
    juce::ChildProcess p;
    if (! p.start (command, juce::ChildProcess::wantStdOut))
        return {};
    const auto text = p.readAllProcessOutput();
    if (! p.waitForProcessToFinish (120000) || p.getExitCode() != 0)
        return {};
    return text;
}

/// ffprobe's view of the first audio stream and the container: codec_name,
/// sample_rate, channels, bits_per_sample, bits_per_raw_sample, format_name, duration.
inline std::map<juce::String, juce::String> probe (const juce::File& file)
{
    const auto text = run ({ "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                             "stream=codec_name,sample_rate,channels,bits_per_sample,bits_per_raw_sample", "-show_entries",
                             "format=format_name,duration", "-of", "default=noprint_wrappers=1", file.getFullPathName() });
    std::map<juce::String, juce::String> values;
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.contains ("="))
            values[line.upToFirstOccurrenceOf ("=", false, false)] = line.fromFirstOccurrenceOf ("=", false, false);
    return values;
}

/// The file decoded by ffmpeg to interleaved stereo float at its own rate.
inline std::vector<float> decode (const juce::File& file)
{
    const auto raw = file.getSiblingFile (file.getFileName() + ".decoded.f32");
    std::vector<float> samples;
    juce::ChildProcess p;
    if (p.start (juce::StringArray { "ffmpeg", "-v", "error", "-y", "-i", file.getFullPathName(), "-f", "f32le", "-ac", "2",
                                     raw.getFullPathName() },
                 juce::ChildProcess::wantStdErr))
    {
        p.readAllProcessOutput();
        if (p.waitForProcessToFinish (120000) && p.getExitCode() == 0)
        {
            juce::MemoryBlock bytes;
            raw.loadFileAsData (bytes);
            samples.resize (bytes.getSize() / sizeof (float));
            std::memcpy (samples.data(), bytes.getData(), samples.size() * sizeof (float));
        }
    }
    raw.deleteFile();
    return samples;
}

struct Loudness
{
    double integrated = -HUGE_VAL; ///< LUFS
    double samplePeak = 0.0;       ///< linear, over both channels
};

/// libebur128's integrated loudness and sample peak of interleaved stereo.
inline Loudness measure (const std::vector<float>& interleaved, double rate)
{
    Loudness result;
    auto* state = ebur128_init (2, (unsigned long) rate, EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK);
    ebur128_add_frames_float (state, interleaved.data(), interleaved.size() / 2);
    ebur128_loudness_global (state, &result.integrated);
    for (unsigned c = 0; c < 2; ++c)
    {
        double peak = 0.0;
        ebur128_sample_peak (state, c, &peak);
        result.samplePeak = std::max (result.samplePeak, peak);
    }
    ebur128_destroy (&state);
    return result;
}
}
