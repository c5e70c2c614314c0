#pragma once
#include "sampler/Kit.h"
#include "sampler_engine/StateVariableFilter.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

namespace ombrex::sampler
{
/** One slot of a four-slot effect rack (filter, echo, reverb or crush): the pads' own
    racks, the master rack and the XY effects. Only a processor prepared with delay
    holds echo lines (2.5 s), so memory stays bounded to the slots that echo.
    Audio thread: process and reset; prepare on the message thread. */
class BusEffect
{
public:
    /// Soft saturation in the filter and the echo's feedback (the pad racks' Filter and
    /// Echo); set before the processor runs.
    void setDrive (bool on) noexcept { drive = on; }

    void prepare (double sampleRate, bool withDelay);
    /// Clears every state and tail; the current kind stays.
    void reset() noexcept;
    /// Renders n samples in place; amount is the slot level 0..1, bpm the echo's tempo,
    /// wetOnly drops the dry signal from the echo and the reverb.
    void process (float* left, float* right, int n, FxKind kind, float amount, double bpm, bool wetOnly) noexcept;

private:
    bool drive = false;
    double rate = 44100;
    StateVariableFilter filterState;
    std::vector<float> lines[2];
    int writeIndex = 0;
    float damping[2] {};
    juce::Reverb reverb;
    float held[2] {};
    int holdCounter = 0;
    int currentKind = 0;
};
}
