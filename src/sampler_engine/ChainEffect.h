#pragma once
#include "sampler/Kit.h"
#include "sampler_engine/StateVariableFilter.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

namespace ombrex::sampler
{
/// Tempo and beat position handed to the tempo-synced chain effects (stutter, echo).
struct BeatClock
{
    double bpm = 120; ///< already clamped by the caller into 40..250
    double beat = 0;  ///< beats at the block's first sample on the pad engine's timeline
};

/** One slot of a bus's three-slot effect chain: filter, drive, compressor, chorus,
    phaser, crush, tape wobble, gate/stutter, echo or reverb, each read from the slot's
    amount, tone and mix. The pad engine owns three per bus; offline renders own private
    ones. Audio thread (or the render's thread): process; prepare while stopped.

    A change of kind clears the state; a slot switched off keeps it, so echo and reverb
    tails continue when it comes back. The two delay lines (2.5 s) are sized in prepare
    because the kind may change at any block. */
class ChainEffect
{
public:
    /// Stores the rate, sizes both delay lines and clears every state; the kind stays.
    void prepare (double sampleRate);
    /// Processes n samples of both channels in place with the slot's settings.
    void process (float* left, float* right, int n, const Effect& effect, BeatClock clock) noexcept;

    int lineLength() const noexcept { return lines.length(); }

private:
    /// The block in hand: both channels, the slot's settings clamped to 0..1, the clock.
    struct Block
    {
        float* channels[2];
        int n;
        float amount, tone, mix;
        BeatClock clock;

        float blend (float dry, float wet) const noexcept { return dry + (wet - dry) * mix; }
    };

    /// The two 2.5-second lines the chorus, wobble, stutter and echo write into.
    struct Lines
    {
        std::vector<float> line[2];
        int write = 0;

        int length() const noexcept { return (int) line[0].size(); }
        void advance() noexcept { write = (write + 1) % length(); }
    };

    struct Drive
    {
        float smooth[2] {};
    };
    struct Compressor
    {
        float envelope = 0;
    };
    struct Chorus
    {
        double phase = 0;
    };
    struct Phaser
    {
        double phase = 0;
        float allpass[8] {};
        float feedback[2] {};
    };
    struct Crush
    {
        float held[2] {};
        int holdCounter = 0;
    };
    struct Wobble
    {
        double slow = 0, fast = 0;
        float smooth[2] {};
    };
    struct Stutter
    {
        float gate = 0;
    };
    struct Echo
    {
        float smooth[2] {};
    };

    void clear() noexcept;
    void filter (const Block& b) noexcept;
    void drive (const Block& b) noexcept;
    void compressor (const Block& b) noexcept;
    void chorus (const Block& b) noexcept;
    void phaser (const Block& b) noexcept;
    void crush (const Block& b) noexcept;
    void wobble (const Block& b) noexcept;
    void stutter (const Block& b) noexcept;
    void echo (const Block& b) noexcept;
    void reverb (const Block& b) noexcept;

    double rate = 44100;
    int currentKind = 0;
    StateVariableFilter filterState;
    Drive driveState;
    Compressor compressorState;
    Chorus chorusState;
    Phaser phaserState;
    Crush crushState;
    Wobble wobbleState;
    Stutter stutterState;
    Echo echoState;
    Lines lines;
    juce::Reverb room;
};
}
