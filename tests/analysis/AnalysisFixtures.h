#pragma once
#include "TestAudioFiles.h"
#include "core/JuceBase.h"
#include <cmath>
#include <functional>
#include <vector>

/** Generated audio with a known truth: click tracks, drum patterns, tempo ramps and chords. */
namespace fixtures
{
constexpr double rate = 44100.0;

/// Deterministic white noise in −1..1.
struct Noise
{
    juce::uint32 state = 0x12345678u;
    float next() noexcept
    {
        state = state * 1664525u + 1013904223u;
        return (float) ((double) (state >> 8) / 8388608.0 - 1.0);
    }
};

/// A kick-like hit: a decaying 60 Hz thump with a short noise click on top.
inline void addKick (std::vector<float>& out, double time, float gain, Noise& noise)
{
    const auto start = (long) std::llround (time * rate);
    for (long i = 0; i < (long) (0.25 * rate); ++i)
    {
        const auto at = start + i;
        if (at < 0 || at >= (long) out.size())
            continue;
        const auto tau = (double) i / rate;
        const auto body = std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * tau) * std::exp (-tau / 0.06);
        const auto click = noise.next() * std::exp (-tau / 0.004);
        out[(size_t) at] += gain * (float) (0.8 * body + 0.5 * click);
    }
}

/// A snare (full-band noise) or, with bright set, a hat (first-difference high-passed noise), decaying.
inline void addNoiseHit (std::vector<float>& out, double time, float gain, double decay, Noise& noise, bool bright = false)
{
    const auto start = (long) std::llround (time * rate);
    float previous = 0.0f;
    for (long i = 0; i < (long) (6 * decay * rate); ++i)
    {
        const auto at = start + i;
        if (at < 0 || at >= (long) out.size())
            continue;
        const auto white = noise.next();
        const auto v = bright ? 0.5f * (white - previous) : white;
        previous = white;
        out[(size_t) at] += gain * v * (float) std::exp (-(double) i / rate / decay);
    }
}

/// Beat times from first, spaced by 60 ÷ bpm(beat index), until seconds.
inline std::vector<double> beatTimes (double first, double seconds, const std::function<double (int)>& bpmOfBeat)
{
    std::vector<double> times;
    double t = first;
    for (int b = 0; t < seconds; ++b)
    {
        times.push_back (t);
        t += 60.0 / bpmOfBeat (b);
    }
    return times;
}

/// Kicks on every beat.
inline std::vector<float> clickTrack (double bpm, double firstBeat, double seconds)
{
    std::vector<float> out ((size_t) (seconds * rate));
    Noise noise;
    for (auto t : beatTimes (firstBeat, seconds, [bpm] (int) { return bpm; }))
        addKick (out, t, 0.7f, noise);
    return out;
}

/// Kick on every beat, snare on 2 and 4, hats on the off-beats.
inline std::vector<float> drumPattern (const std::vector<double>& beats, double seconds)
{
    std::vector<float> out ((size_t) (seconds * rate));
    Noise noise;
    for (size_t b = 0; b < beats.size(); ++b)
    {
        addKick (out, beats[b], 0.6f, noise);
        if (b % 2 == 1)
            addNoiseHit (out, beats[b], 0.25f, 0.05, noise);
        const auto next = b + 1 < beats.size() ? beats[b + 1] : beats[b] + (beats[b] - (b > 0 ? beats[b - 1] : 0.0));
        addNoiseHit (out, 0.5 * (beats[b] + next), 0.1f, 0.01, noise, true);
    }
    return out;
}

/// A harmonic tone (six partials falling as 1/k) added over a span.
inline void addTone (std::vector<float>& out, double freq, double from, double to, float gain)
{
    for (auto i = (long) (from * rate); i < (long) (to * rate) && i < (long) out.size(); ++i)
    {
        const auto tau = (double) i / rate;
        double v = 0.0;
        for (int k = 1; k <= 6; ++k)
            v += std::sin (2.0 * juce::MathConstants<double>::pi * freq * k * tau) / k;
        out[(size_t) i] += gain * (float) v;
    }
}

inline double midiToHz (int note)
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

/// Chords given as lists of MIDI notes, each held for chordSeconds, with the chord root an octave down.
inline std::vector<float> chordProgression (const std::vector<std::vector<int>>& chords, double chordSeconds, int repeats)
{
    std::vector<float> out ((size_t) (chords.size() * repeats * chordSeconds * rate));
    double t = 0.0;
    for (int r = 0; r < repeats; ++r)
        for (const auto& chord : chords)
        {
            for (auto note : chord)
                addTone (out, midiToHz (note), t, t + chordSeconds, 0.08f);
            addTone (out, midiToHz (chord.front() - 12), t, t + chordSeconds, 0.08f);
            t += chordSeconds;
        }
    return out;
}

/// Writes channels as a WAV file (24-bit unless told otherwise).
inline bool writeWav (const juce::File& file, const std::vector<std::vector<float>>& channels, double sampleRate, int bits = 24)
{
    juce::WavAudioFormat wav;
    return test::writeAudio (wav, file, sampleRate, (int) channels.size(), (int) channels.front().size(), bits,
                             [&] (int c, int i) { return channels[(size_t) c][(size_t) i]; });
}

inline bool writeMonoWav (const juce::File& file, const std::vector<float>& samples, double sampleRate = rate)
{
    return writeWav (file, { samples }, sampleRate);
}
}
