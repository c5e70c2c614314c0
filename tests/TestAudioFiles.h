#pragma once
#include "core/JuceBase.h"
#include <functional>

namespace test
{
/** Writes a file in the format (replacing any old one) whose channel c, frame i is
    sample (c, i); false when the file or the writer can't be made or a write fails. */
inline bool writeAudio (juce::AudioFormat& format, const juce::File& file, double rate, int channels, int frames, int bits,
                        const std::function<float (int, int)>& sample)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned) channels, bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    juce::AudioBuffer<float> buffer (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, sample (c, i));
    return writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}

/// Runs the ffmpeg program with the arguments (quiet, overwriting); true when it succeeded.
inline bool runFFmpeg (const juce::StringArray& args)
{
    juce::ChildProcess p;
    juce::StringArray command { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y" };
    command.addArray (args);
    if (! p.start (command, juce::ChildProcess::wantStdErr))
        return false;
    p.readAllProcessOutput();
    return p.waitForProcessToFinish (60000) && p.getExitCode() == 0;
}
}
