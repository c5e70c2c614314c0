#pragma once
#include "TestAudioFiles.h"
#include "TestSupport.h"
#include "core/JuceIncludes.h"
#include <cmath>
#include <functional>

namespace stemtest
{
inline juce::File models()
{
    return juce::File (TAMBERLO_TEST_MODELS);
}

/** Writes a 16-bit WAV whose channel c, sample i is value (c, i). */
inline bool writeWav (const juce::File& file, int length, double rate, int channels, const std::function<float (int, int)>& value)
{
    juce::WavAudioFormat wav;
    return test::writeAudio (wav, file, rate, channels, length, 24, value);
}

/** Writes a stereo 24-bit 44.1 kHz FLAC file with the same signal on both channels. */
inline bool writeFlac (const juce::File& file, int length, const std::function<float (int)>& value)
{
    file.getParentDirectory().createDirectory();
    juce::FlacAudioFormat flac;
    return test::writeAudio (flac, file, 44100.0, 2, length, 24, [&] (int, int i) { return value (i); });
}

/** A track-like test signal: a few partials with a slow level swell. */
inline float music (int channel, int i)
{
    const double t = i / 44100.0;
    return (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 110.0 * channel) * t)
                    + 0.15 * std::sin (2.0 * juce::MathConstants<double>::pi * 1375.0 * t) * (0.5 + 0.5 * std::sin (t)) + 0.02);
}

using test::waitUntil;
}
