#pragma once
#include "sampler_engine/InstrumentVoice.h"
#include <juce_audio_basics/juce_audio_basics.h>

namespace ombrex::synth
{
/// One note of the offline synth: two oscillators and a sub into a four-pole filter with
/// its own envelope. Out-of-range values are clamped when rendering.
struct Patch
{
    int osc1 = 2; ///< 0 sine, 1 triangle, 2 saw, 3 square, 4 noise; others silent
    int osc2 = 2;
    double osc2Level = 0.5; ///< 0..1
    double detune = 0;      ///< semitones of oscillator 2, -24..24
    double fine = 7;        ///< cents of oscillator 2, -50..50
    double sub = 0;         ///< 0..1
    double cutoff = 2000;   ///< Hz, 20..20000
    double resonance = 0.2; ///< 0..1
    double envAmount = 0.3; ///< -1..1, ±6 octaves
    Envelope amp {};
    Envelope filterEnv {};
    double drive = 0;  ///< 0..1
    int note = 48;     ///< MIDI note
    double length = 1; ///< seconds until the release, 0.2..8
};

constexpr double renderRate = 48000;

/// The patch's note at 48000 Hz, one channel: the held length plus the amplitude release,
/// peaking at -1 dB (unless silent) and faded over its last 240 samples. Pure; any thread.
juce::AudioBuffer<float> render (const Patch& patch);

/// The Camelot text of the note's pitch class as a major key ("8B" for C).
juce::String majorKey (int note);
}
