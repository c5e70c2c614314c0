#pragma once
#include "sampler/Instruments.h"
#include <array>
#include <cstdint>

namespace ombrex::inst
{
/// A one-pole low-pass: the state moves a fraction c of the way to the input per sample.
struct OnePole
{
    double state = 0;

    double lowPass (double x, double c) noexcept
    {
        state += (x - state) * c;
        return state;
    }
};

/// Four one-pole low-passes in a row: the synth filters. The last stage's output is
/// what the callers feed back for resonance.
struct Ladder
{
    std::array<OnePole, 4> poles {};

    double process (double x, double c) noexcept
    {
        poles[0].lowPass (x, c);
        poles[1].lowPass (poles[0].state, c);
        poles[2].lowPass (poles[1].state, c);
        return poles[3].lowPass (poles[2].state, c);
    }

    double output() const noexcept { return poles[3].state; }
};

/// A xorshift noise source giving values in -1..1; a seed of 0 counts as 1.
struct Noise
{
    uint32_t state = 1;

    void seed (unsigned value) noexcept { state = value != 0 ? (uint32_t) value : 1u; }

    double next() noexcept
    {
        auto x = state;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        state = x;
        return (double) x / 4294967295.0 * 2.0 - 1.0;
    }
};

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
    double dt = 1.0 / 48000; ///< seconds per sample
    double time = 0;
    double targetFrequency = 440;
    double note = 69;
    double pitchRatio = 1; ///< the drum models' pitch, set by start: note 48 plays their base pitches
    double currentFrequency = 440;
    float velocity = 0;
    double releaseTime = -1;
    bool released = false, done = false;

    // The stages' states. A voice plays one engine, which uses the ones it needs.
    Noise noise;
    std::array<double, 8> phases {}; ///< oscillators and partials, 0..1
    std::array<double, 6> levels {}; ///< decaying levels (envelopes, modulation depths)
    Ladder ladder;
    std::array<OnePole, 2> tone {}; ///< the drum models' noise filters
    double fmFeedback = 0;
    double cachedCoefficient = -1;

    /// Pitched engines: the level of the attack/release envelope, or false once the
    /// release has ended (the voice is then done).
    bool sounding (double attack, double release, double& level) noexcept;
    /// Drum models: false (and done) once the voice's time passes the limit.
    bool within (double limit) noexcept;
    /// The per-sample factor of a decay with time constant tau seconds.
    double decayFor (double tau) const noexcept;
    /// The coefficient of a one-pole low-pass at f Hz (held below 0.45 of the rate).
    double onePoleAt (double f) const noexcept;

    void bass (float* out, int n) noexcept;
    void poly (float* out, int n) noexcept;
    void fm (float* out, int n) noexcept;
    void wave (float* out, int n) noexcept;
    void mallet (float* out, int n) noexcept;
    void perc (float* out, int n) noexcept;
    void kick (float* out, int n) noexcept;
    void snare (float* out, int n) noexcept;
    void clap (float* out, int n) noexcept;
    void hats (float* out, int n) noexcept;
    void rim (float* out, int n) noexcept;
    void tom (float* out, int n) noexcept;
    void bell (float* out, int n) noexcept;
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
