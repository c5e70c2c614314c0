#pragma once
#include "sampler/Instruments.h"
#include <array>
#include <cstdint>

namespace ombrex::inst
{
/** One sounding note of an instrument engine. Used by one thread at a time: the pad
    engine's voices on the audio thread, offline renders on the message thread. render()
    and the state changes allocate nothing and take no lock. */
class Voice
{
public:
    /// Starts a note (fractional allowed; 69 = 440 Hz) at a sample rate (48000 when not
    /// positive). The noise generator starts from the seed, or 1 when it is 0.
    void start (const Patch& patch, double note, float velocity, double rate, unsigned seed) noexcept;

    /// The owner lets go of the note; pitched engines then run their release.
    void release() noexcept;

    /// A legato note for a held or releasing voice: the frequency glides to the new note
    /// (Bass), a releasing voice is held again from the start of its envelope.
    void retarget (double note, float velocity) noexcept;

    /// Moves the knobs of the sounding note (modulation and automation); the engine's
    /// other settings stay as started.
    void setKnobs (const std::array<float, knobCount>& knobs) noexcept { patch.knobs = knobs; }

    /// Adds n samples to out; nothing once the voice is done.
    void render (float* out, int n) noexcept;

    /// The attack/release envelope's level at the voice's time.
    double envAt (double attack, double release) const noexcept;

    bool isDone() const noexcept { return done; }
    bool isReleased() const noexcept { return released; }
    float getVelocity() const noexcept { return velocity; }
    double getTime() const noexcept { return time; }
    const Patch& getPatch() const noexcept { return patch; }

private:
    Patch patch;
    double rate = 48000;
    double time = 0;
    double targetFrequency = 440;
    double note = 69;
    double currentFrequency = 440;
    float velocity = 0;
    double releaseTime = -1;
    bool released = false, done = false;
    uint32_t noiseState = 1;
    std::array<double, 8> phases {};
    std::array<double, 6> levels {};
    std::array<double, 8> states {};
    double cachedCoefficient = -1;

    double noise() noexcept;
};
}

namespace ombrex::synth
{
/// An ADSR envelope in seconds (sustain 0..1) for the offline synth.
struct Envelope
{
    double attack = 0.01, decay = 0.1, sustain = 0.8, release = 0.2;
};

/// The envelope's level at time t of a note `length` seconds long.
double env (const Envelope& envelope, double t, double length) noexcept;
}
