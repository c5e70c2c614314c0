#pragma once
#include "audio/Biquad.h"
#include "audio/DelayLine.h"
#include "core/JuceIncludes.h"

/** The fixed effect chain of one mix-renderer voice: volume, filter, crush,
    reverb, echo and pan, in that order, driven once per block by the playing
    item's lane values. Each stage ramps its level linearly across the block from
    where the previous block left it (frame j of n uses p + (j + 1)(q - p) / n).

    Runs on the renderer's thread; prepare allocates, everything else only works
    on the block it is handed (at most maxBlock frames). */
class MixVoiceEffects
{
public:
    static constexpr int maxBlock = 512;

    /** One block's lane values, already in each stage's own units. */
    struct Values
    {
        float volume = 1.0f;  ///< gain
        double filter = 0.0;  ///< -1 low-pass .. 0 off .. +1 high-pass
        float crush = 0.0f;   ///< 0..1 wet share of the held samples
        float reverb = 0.0f;  ///< lane value 0..1
        float echo = 0.0f;    ///< lane value 0..1
        bool echoOut = false; ///< inside an echo-out transition of the item
        double pan = 0.0;     ///< -1 left .. +1 right
        double tempo = 120.0; ///< the mix tempo, for the echo's delay
    };

    /// Sizes the echo lines and the reverb for the output rate.
    void prepare (double outputRate);

    /// A new item starts on the voice: the echo stops feeding its wet share (its
    /// tail fades under the new item), filter, pan and reverb start afresh, and
    /// the volume starts at the item's own lane value without a ramp.
    void startItem (float volume) noexcept;
    /// After a seek: every tail is gone.
    void clear() noexcept;

    /// Runs the whole chain over n frames of a playing item's block.
    void process (float* left, float* right, int n, const Values& values) noexcept;
    /// An idle voice runs only the reverb and the echo, while their tails still sound.
    bool ringing() const noexcept { return reverbMix > 0.0f || echoTarget > 0.0f || echoMix > 0.0f; }
    void processIdle (float* left, float* right, int n) noexcept;

    /// The wet share the echo is heading for this block.
    float echoShare() const noexcept { return echoTarget; }

    /// Cutoff in Hz of a filter lane value (|f| >= 0.02) at a rate.
    static double filterCutoff (double f, double outputRate) noexcept;
    /// Frames the crush holds each sample at a rate.
    static int crushHold (double outputRate) noexcept;
    /// Frames of the echo's delay (a dotted eighth) at a tempo and rate.
    static int echoDelayFrames (double tempo, double outputRate) noexcept;

private:
    double rate = 44100.0;
    float volume = 1.0f;
    int filterMode = 0;
    ombrex::mic::Biquad filterLeft, filterRight;
    float crushLeft = 0.0f, crushRight = 0.0f;
    int crushCounter = 0;
    juce::Reverb reverb;
    juce::AudioBuffer<float> wet;
    float reverbMix = 0.0f;
    DelayLine echo;
    int echoDelay = 1;
    float echoTarget = 0.0f, echoMix = 0.0f;
    float panLeft = 1.0f, panRight = 1.0f;

    void runEcho (float* left, float* right, int n) noexcept;
};
