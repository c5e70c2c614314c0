#pragma once
#include "core/JuceBase.h"

/** How every pad sample and groove phrase enters and leaves memory: reading a region of
    an audio file, cropping with edge fades, stretching to an exact length, and writing a
    24-bit WAV file. No state of their own; any thread (the studio calls them on the
    message thread). */
namespace ombrex::sampler
{
/// Decoded audio: two channels from readRegion, at the file's own rate.
struct Audio
{
    juce::AudioBuffer<float> buffer;
    double rate = 44100;
};

/// Decodes `start`..`end` seconds of a file, at most `max` seconds, as two channels at the
/// file's rate (a mono file gives two equal channels). Read a whole file with 0 and 1e9.
/// An unreadable file or an empty region gives an empty buffer; a file damaged part-way
/// gives what decodes before the damage.
Audio readRegion (const juce::File& file, double start, double end, double max);

/// The region `from`..`to` (fractions of the source's length) as two channels, reversed
/// when asked, with linear fades of up to 132 samples at both edges. At least one sample.
juce::AudioBuffer<float> crop (const juce::AudioBuffer<float>& source, double from, double to, bool reverse);

/// The audio time-stretched to exactly max(1, length) samples meant to play at `rate`,
/// transposed by `semitones` (fractional allowed, within ±27); the pitch is kept across
/// a change of rate. Silence when there is nothing to stretch. Costly: callers cache.
juce::AudioBuffer<float> stretchTo (const Audio& source, int length, double rate, double semitones);

/// Writes the buffer as a 24-bit WAV file at `rate`, creating the folder when needed. The
/// data goes to a temporary file beside the target that then replaces it, so a failed
/// write leaves the old file as it was. True when every sample was written.
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate);
/// The same, with the cause of a failure ("No space left on device") instead of false; empty
/// when every sample was written.
juce::String writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate);
}
