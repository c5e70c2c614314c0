#pragma once
#include "core/JuceBase.h"
#include <gtest/gtest.h>
#include <array>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace test
{
/** A short summary of a rendered signal that fits in a golden table: the RMS of eight
    equal parts and one sample from each part. A stereo render is summarised as its left
    channel followed by its right, so parts 0..3 are left and 4..7 right. */
struct Fingerprint
{
    std::array<double, 8> rms {};
    std::array<float, 8> samples {};
};

inline Fingerprint fingerprint (const std::vector<float>& x)
{
    Fingerprint f;
    const size_t part = x.size() / 8;
    for (size_t k = 0; k < 8 && part > 0; ++k)
    {
        double sum = 0;
        for (size_t i = k * part; i < (k + 1) * part; ++i)
            sum += (double) x[i] * x[i];
        f.rms[k] = std::sqrt (sum / (double) part);
        f.samples[k] = x[k * part + part * 5 / 8];
    }
    return f;
}

/// A test signal with something in every band: two sines, a fast sweep and a noise
/// burst in the middle, different on each channel (0 left, 1 right).
inline std::vector<float> richSignal (int n, int channel, double rate = 48000)
{
    std::vector<float> x ((size_t) n);
    uint32_t noise = 22222u + (uint32_t) channel;
    double sweep = 0;
    const double twoPi = juce::MathConstants<double>::twoPi;
    for (int i = 0; i < n; ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        const double t = i / rate;
        const double white = (double) (noise >> 8) / 8388608.0 - 1.0;
        sweep += (80.0 + 12000.0 * i / n) / rate;
        sweep -= std::floor (sweep);
        const bool burst = i > n * 2 / 5 && i < n / 2;
        x[(size_t) i] =
            (float) (0.3 * std::sin (twoPi * (channel == 0 ? 110.0 : 165.0) * t) + 0.15 * std::sin (twoPi * 2750.0 * t)
                     + 0.12 * std::sin (twoPi * sweep) + (burst ? 0.25 : 0.02) * white);
    }
    return x;
}

/// The channels of a buffer one after the other.
inline std::vector<float> joined (const juce::AudioBuffer<float>& b)
{
    std::vector<float> x;
    x.reserve ((size_t) (b.getNumChannels() * b.getNumSamples()));
    for (int c = 0; c < b.getNumChannels(); ++c)
        x.insert (x.end(), b.getReadPointer (c), b.getReadPointer (c) + b.getNumSamples());
    return x;
}

/** Expects the signal's fingerprint to match the golden one within float rounding. On a
    mismatch the signal is written as a 48 kHz WAV file into the temporary folder (to
    listen to or plot) and the actual fingerprint is printed in the table's form. */
inline void expectGolden (const std::vector<float>& x, const Fingerprint& expected, const juce::String& name)
{
    const auto actual = fingerprint (x);
    auto near = [] (double a, double e, double floor) { return std::abs (a - e) <= floor + 1e-5 * std::abs (e); };
    bool same = true;
    for (size_t k = 0; k < 8; ++k)
        same = same && near (actual.rms[k], expected.rms[k], 1e-6) && near (actual.samples[k], expected.samples[k], 2e-6);
    if (same)
        return;

    const auto file =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("tamberlo-golden-" + juce::String ((int) ::getpid()) + "-"
                           + name.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") + ".wav");
    file.deleteFile();
    if (auto stream = file.createOutputStream())
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000, 1, 32, {}, 0));
        if (writer != nullptr)
        {
            stream.release();
            const float* channels[] = { x.data() };
            writer->writeFromFloatArrays (channels, 1, (int) x.size());
        }
    }
    juce::String row = "{ { ";
    char number[40];
    for (size_t k = 0; k < 8; ++k)
    {
        std::snprintf (number, sizeof (number), "%.12g", actual.rms[k]);
        row << number << (k < 7 ? ", " : " }, { ");
    }
    for (size_t k = 0; k < 8; ++k)
    {
        std::snprintf (number, sizeof (number), "%#.9gf", (double) actual.samples[k]);
        row << number << (k < 7 ? ", " : " } }");
    }
    ADD_FAILURE() << name << " differs from its golden render; actual " << row << "; written to " << file.getFullPathName();
}
}
