#pragma once
#include "audio/Biquad.h"
#include "sampler_engine/PadSound.h"
#include "sampler_engine/StateVariableFilter.h"
#include <array>

/** The stages a pad voice's sound passes each frame, in this order: the envelope, the
    level and pan ramp, the pad filter, the equaliser, then the split between the
    effects chain and the direct path. Each keeps its own state in the voice; `begin`
    sets a stage up for one slice, the rest runs per frame. Audio thread, no allocation. */
namespace ombrex::sampler
{
/// The pad's amplitude envelope: linear attack to 1, decay to the sustain level,
/// sustain, and a linear release from wherever it starts.
struct PadEnvelope
{
    enum Stage : int
    {
        attack,
        decay,
        sustain,
        release
    };

    /// The per-frame steps of one slice, from the pad's settings and the velocity.
    struct Steps
    {
        float attack, decay, sustain;
    };

    int stage = attack;
    float level = 0, releaseStep = 0;

    static Steps steps (const PadLab& pad, float velocity, double rate) noexcept;

    /// Starts the release from the current level, to reach 0 after `seconds`.
    void startRelease (double seconds, double rate) noexcept;

    /// One frame; false once the level reaches 0 or the sustain is (nearly) silent.
    bool next (const Steps& s) noexcept
    {
        switch (stage)
        {
            case attack:
                level += s.attack;
                if (level >= 1)
                    level = 1, stage = decay;
                break;
            case decay:
                level -= s.decay;
                if (level <= s.sustain)
                    level = s.sustain, stage = sustain;
                break;
            case sustain:
                level = s.sustain;
                break;
            default:
                level -= releaseStep;
                break;
        }
        return ! (level <= 0 || (stage == sustain && s.sustain <= 0.0005f));
    }
};

/// The voice's left and right gains (level and pan) for a slice, ramped over the slice
/// from the last slice's, so moves do not click.
struct GainRamp
{
    float previous[2] { -1, -1 };
    float target[2] {};

    void begin (float left, float right) noexcept
    {
        target[0] = left;
        target[1] = right;
        if (previous[0] < 0)
            previous[0] = left, previous[1] = right;
    }

    /// The gain of a channel at `ramp` (just above 0 at the slice's first frame, 1 at its last).
    float at (int channel, float ramp) const noexcept { return previous[channel] + (target[channel] - previous[channel]) * ramp; }

    void end() noexcept
    {
        previous[0] = target[0];
        previous[1] = target[1];
    }
};

/// The pad filter: the pad's own low-, high- or band-pass, its cutoff moved by the
/// envelope, the velocity, a step lock and modulation; on a pad without one, a step lock
/// or a cutoff modulation opens a low-pass (down) or a high-pass (up).
struct PadFilter
{
    /// What moves the filter in this slice besides the pad's settings.
    struct Moves
    {
        float envelope; ///< the envelope's level at the slice's start
        float velocity;
        int lock;         ///< the step lock's cutoff offset, -100..100
        double cutoff;    ///< modulation of the cutoff
        double resonance; ///< modulation of the resonance
    };

    StateVariableFilter filter;
    bool on = false;
    StateVariableFilter::Response response = StateVariableFilter::Response::lowPass;

    void begin (const PadLab& pad, const Moves& moves, double rate) noexcept;

    void process (float& left, float& right) noexcept
    {
        if (! on)
            return;
        left = (float) filter.process (0, left, response);
        right = (float) filter.process (1, right, response);
    }
};

/// The pad's three-band equaliser (low shelf, peak, high shelf), recomputed only when
/// its settings change; off while all three gains are 0.
struct PadEqualiser
{
    mic::Biquad sections[2][3];
    std::array<double, 5> settings {};
    bool valid = false, on = false;

    void begin (const PadEq& eq, double rate) noexcept;

    void process (float& left, float& right) noexcept
    {
        if (! on)
            return;
        double l = left, r = right;
        for (auto& section : sections[0])
            l = section.process (l);
        for (auto& section : sections[1])
            r = section.process (r);
        left = (float) l;
        right = (float) r;
    }

    void reset() noexcept
    {
        for (auto& side : sections)
            for (auto& section : side)
                section.resetState();
        valid = false;
    }
};

/// Where a voice's slice goes: into its pad rack's or its bus's chain and direct
/// inputs, split by the step lock's effects amount.
struct VoiceOutput
{
    float* chain[2];
    float* direct[2];
    float fx;

    void add (int frame, float left, float right) const noexcept
    {
        chain[0][frame] += left * fx;
        chain[1][frame] += right * fx;
        direct[0][frame] += left * (1 - fx);
        direct[1][frame] += right * (1 - fx);
    }
};
}
