#pragma once
#include "audio/MicCompressor.h"
#include "audio/MicControls.h"
#include "audio/MicEqualiser.h"
#include "audio/MicGate.h"
#include "audio/MicInputGain.h"
#include "audio/MicLevel.h"
#include "audio/MicLimiter.h"
#include "audio/MicLowCut.h"
#include "audio/SliceFrames.h"
#include "core/JuceBase.h"

/** One microphone's processing: input gain, low cut, three-band equaliser, gate
    with hold, compressor, limiter, then the level ramp and the meter. New
    parameters from the controls take effect at the start of a slice.

    Audio thread: fetchSettings, isSilent, skip, buffer, process, slicePeak.
    prepare runs at device start, never beside a callback. */
class MicChain
{
public:
    /// Forgets every audio state (the parameters stay and are applied afresh).
    void prepare (double deviceRate) noexcept;
    /// Takes a new parameter block from the controls when there is one.
    void fetchSettings (MicControls& controls) noexcept;
    /// Faded out and staying there: the slice needs no processing.
    bool isSilent (float targetGain) const noexcept { return level.isSilent (targetGain); }
    bool isFadedOut() const noexcept { return level.isFadedOut(); }
    /// A slice left out: only the meter falls.
    void skip (MicControls& controls, float decay) noexcept;
    /// The two channels the input goes into before process.
    juce::AudioBuffer<float>& buffer() noexcept { return channels; }
    /// Processes the first n frames of the buffer toward targetGain and stores the meter.
    void process (MicControls& controls, int n, float targetGain, float decay) noexcept;
    /// The peak after the limiter in the last processed slice (for the talkover).
    float slicePeak() const noexcept { return peak; }

private:
    double fs = 48000.0;
    MicParams active, staged;
    bool stagedFlag = true;
    int32_t appliedVersion = 0;
    MicInputGain inputGain;
    MicLowCut lowCut;
    MicEqualiser equaliser;
    MicGate gate;
    MicCompressor compressor;
    MicLimiter limiter;
    MicLevel level;
    float peak = 0.0f;
    juce::AudioBuffer<float> channels { 2, ombrex::sliceFrames };
};
