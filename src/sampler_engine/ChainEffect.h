#pragma once
#include "sampler/Kit.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

namespace ombrex::sampler
{
/// Tempo and beat position handed to the tempo-synced chain effects (stutter, echo).
struct BeatClock
{
    double bpm = 120;  ///< already clamped by the caller into 40..250
    double beat = 0;   ///< beats at the block's first sample on the pad engine's timeline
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

    int lineLength() const noexcept { return (int) lines[0].size(); }

private:
    void clear() noexcept;

    double rate = 44100;
    int currentKind = 0;
    float integrators[4] {};
    float smooth[2] {};
    float envelope = 0;
    double phase = 0, phase2 = 0;
    float allpass[8] {};
    float feedback[2] {};
    float held[2] {};
    int holdCounter = 0;
    std::vector<float> lines[2];
    int writeIndex = 0;
    juce::Reverb reverb;
};
}
