/*
 * Processes a block in place with one of four effects, chosen per call. prepare sizes the echo
 * lines and clears everything; process then carries filter memory, echo position, damping and held
 * samples from block to block. A change of kind clears all of it first, so an effect never starts
 * on what another left behind.
 */
#include "sampler_engine/BusEffect.h"
#include <algorithm>
#include <cmath>

namespace ombrex::sampler
{
// Allocates, so it must not run alongside process. Without delay the lines are empty, which the
// echo takes as its sign to do nothing.
void BusEffect::prepare (double sampleRate, bool withDelay)
{
    rate = sampleRate > 0 ? sampleRate : 44100;
    for (auto& line : lines)
        line.assign (withDelay ? (size_t) std::floor (2.5 * rate) : 0, 0.0f);
    reverb.setSampleRate (rate);
    reset();
}

void BusEffect::reset() noexcept
{
    filterState.reset();
    for (auto& line : lines)
        std::fill (line.begin(), line.end(), 0.0f);
    writeIndex = 0;
    damping[0] = damping[1] = 0;
    held[0] = held[1] = 0;
    holdCounter = 0;
    reverb.reset();
}

void BusEffect::process (float* left, float* right, int n, FxKind kind, float amount, double bpm, bool wetOnly) noexcept
{
    if ((int) kind != currentKind)
    {
        reset();
        currentKind = (int) kind;
    }
    amount = std::clamp (amount, 0.0f, 1.0f);
    float* channels[2] = { left, right };
    switch (kind)
    {
        case FxKind::filter:
        {
            // When the sweep is off at this amount, the block passes untouched and the filter is
            // not run.
            const auto sweep = FilterSweep::at (amount);
            if (! sweep.on)
                return;
            filterState.setCutoff (rate, sweep.cutoff, 1.1111112);
            for (int c = 0; c < 2; ++c)
            {
                if (channels[c] == nullptr)
                    continue;
                for (int i = 0; i < n; ++i)
                {
                    double x = channels[c][i];
                    // The slope is 1 near zero, so quiet samples pass nearly unchanged while loud
                    // ones level off at ±1/3.
                    if (drive)
                        x = std::tanh (3 * x) / 3;
                    channels[c][i] = (float) filterState.process (c, x, sweep.response);
                }
            }
            return;
        }
        case FxKind::echo:
        {
            const int length = (int) lines[0].size();
            if (length < 2)
                return;
            // Three quarters of a beat: 0.375 s at 120 bpm, or 18000 frames at 48 kHz. Tempos of
            // 40 and below use the 1.125 s that 40 bpm gives, which fits the 2.5 s line.
            const double seconds = bpm > 40 ? 60 / bpm * 0.75 : 1.125;
            // Between 1 and length − 1 frames, the read position never meets the write position,
            // and one added length is enough to wrap it.
            const int delay = std::clamp ((int) std::lround (seconds * rate), 1, length - 1);
            int w = writeIndex;
            for (int i = 0; i < n; ++i)
            {
                int r = w - delay;
                if (r < 0)
                    r += length;
                for (int c = 0; c < 2; ++c)
                {
                    if (channels[c] == nullptr)
                        continue;
                    const float x = channels[c][i];
                    const float back = lines[c][(size_t) r];
                    // A one-pole low-pass in the feedback path only: each repeat gets duller,
                    // while the echo heard is the undamped one. The feedback is fixed at 0.45, so
                    // amount changes the echo's level and not how long it lasts.
                    damping[c] += (back - damping[c]) * 0.35f;
                    float into = x + damping[c] * 0.45f;
                    if (drive)
                        into = std::tanh (3 * into) / 3;
                    lines[c][(size_t) w] = into;
                    channels[c][i] = back * amount + (wetOnly ? 0.0f : x);
                }
                if (++w >= length)
                    w = 0;
            }
            writeIndex = w;
            return;
        }
        case FxKind::reverb:
        {
            juce::Reverb::Parameters p;
            p.roomSize = 0.45f + 0.5f * amount;
            p.damping = 0.4f;
            p.wetLevel = 0.55f * amount;
            // The framework's reverb doubles its dry level; halving it keeps the dry
            // signal at the slot's 1 − 0.3 × amount instead of 6 dB louder than bypass.
            p.dryLevel = wetOnly ? 0.0f : (1 - 0.3f * amount) * 0.5f;
            p.width = 1;
            p.freezeMode = 0;
            reverb.setParameters (p);
            // The stereo reverb needs both channels; with one missing the block stays as it is.
            if (left != nullptr && right != nullptr)
                reverb.processStereo (left, right, n);
            return;
        }
        case FxKind::crush:
        {
            // Steps per unit of level: 65536 at amount 0, 1024 at 0.5 and 16 at 1.
            const double levels = std::pow (2.0, 16 - 12 * amount);
            // Extra frames each sample is held: at amount 1 a value lasts 16 frames, at 0 just
            // one. The counter runs on across blocks, so block size does not alter the pattern.
            const int hold = (int) std::floor (15 * amount);
            for (int i = 0; i < n; ++i)
            {
                if (holdCounter > 0)
                    --holdCounter;
                else
                {
                    for (int c = 0; c < 2; ++c)
                        if (channels[c] != nullptr)
                            held[c] = (float) (std::round (channels[c][i] * levels) / levels);
                    holdCounter = hold;
                }
                for (int c = 0; c < 2; ++c)
                    if (channels[c] != nullptr)
                        channels[c][i] = held[c];
            }
            return;
        }
    }
}
}
