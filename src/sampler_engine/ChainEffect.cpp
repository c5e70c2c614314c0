/*
 * Runs one effect of a chain in place on a stereo block. process clears old state when the kind
 * changes, limits the settings to 0..1, bundles them with the channels and the beat clock into a
 * Block, and hands that to the method for the kind. Each method keeps its own state between
 * blocks, while chorus, wobble, stutter and echo share the delay lines, which is why a new kind
 * must start from cleared ones. Filter, stutter and echo settings map to fixed curves or note
 * lengths computed once per block.
 */
#include "sampler_engine/ChainEffect.h"
#include <algorithm>
#include <cmath>

namespace ombrex::sampler
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double pi = juce::MathConstants<double>::pi;

/// Linear interpolation in a circular line at a position already wrapped to >= 0.
float readLine (const std::vector<float>& line, double position) noexcept
{
    const auto length = (long long) line.size();
    const auto whole = (long long) std::floor (position);
    const auto frac = (float) (position - (double) whole);
    // Both indices wrap, so the last frame blends into the first: position 99.25 in a line of 100
    // is three quarters of frame 99 and one quarter of frame 0.
    const float a = line[(size_t) (whole % length)];
    const float b = line[(size_t) ((whole + 1) % length)];
    return a + (b - a) * frac;
}

/// A position `back` frames behind the write position, wrapped into the line.
double behind (int write, double back, int length) noexcept
{
    // Write position 10 and 30.5 frames back in a line of 100 gives −20.5, wrapped to 79.5. The
    // length must be above zero or the loop would not end.
    double position = write - back;
    while (position < 0)
        position += length;
    return position;
}

/// One step of a 0..1 phase.
void advance (double& phase, double step) noexcept
{
    phase += step;
    // Subtracting 1 instead of setting 0 keeps the overshoot, so the sweep's rate stays exact. One
    // subtraction is enough for steps below 1.
    if (phase >= 1)
        phase -= 1;
}
}

// Allocates 2.5 s per channel whatever the kind, so process can switch to a delay effect without
// allocating.
void ChainEffect::prepare (double sampleRate)
{
    rate = sampleRate > 0 ? sampleRate : 44100;
    for (auto& line : lines.line)
        line.assign ((size_t) std::floor (2.5 * rate), 0.0f);
    room.setSampleRate (rate);
    clear();
}

// Leaves currentKind alone, so process does not clear again for the same kind.
void ChainEffect::clear() noexcept
{
    filterState.reset();
    driveState = {};
    compressorState = {};
    chorusState = {};
    phaserState = {};
    crushState = {};
    wobbleState = {};
    stutterState = {};
    echoState = {};
    for (auto& line : lines.line)
        std::fill (line.begin(), line.end(), 0.0f);
    lines.write = 0;
    room.reset();
}

void ChainEffect::process (float* left, float* right, int n, const Effect& effect, BeatClock clock) noexcept
{
    const int kind = (int) effect.kind;
    // Comes before the check for an effect that is off, so a change of kind made while it is off
    // clears too.
    if (kind != currentKind)
    {
        clear();
        currentKind = kind;
    }
    // The methods below rely on this: both channels exist and there is at least one frame.
    if (! effect.on || kind <= 0 || kind > 10 || left == nullptr || right == nullptr || n <= 0)
        return;
    const Block b { { left, right },
                    n,
                    (float) std::clamp (effect.amount, 0.0, 1.0),
                    (float) std::clamp (effect.tone, 0.0, 1.0),
                    (float) std::clamp (effect.mix, 0.0, 1.0),
                    clock };
    switch ((EffectKind) kind)
    {
        case EffectKind::filter:
            filter (b);
            return;
        case EffectKind::drive:
            drive (b);
            return;
        case EffectKind::compressor:
            compressor (b);
            return;
        case EffectKind::chorus:
            chorus (b);
            return;
        case EffectKind::phaser:
            phaser (b);
            return;
        case EffectKind::crush:
            crush (b);
            return;
        case EffectKind::wobble:
            wobble (b);
            return;
        case EffectKind::stutter:
            stutter (b);
            return;
        case EffectKind::echo:
            echo (b);
            return;
        case EffectKind::reverb:
            reverb (b);
            return;
        case EffectKind::none:
            return;
    }
}

void ChainEffect::filter (const Block& b) noexcept
{
    const auto sweep = FilterSweep::at (b.amount);
    if (! sweep.on)
        return;
    // The last argument falls from about 1.67 at tone 0 to about 0.125 at tone 1.
    filterState.setCutoff (rate, sweep.cutoff, 1 / (0.6 * std::pow (13.33, (double) b.tone)));
    for (int c = 0; c < 2; ++c)
    {
        float* x = b.channels[c];
        for (int i = 0; i < b.n; ++i)
            x[i] = b.blend (x[i], (float) filterState.process (c, x[i], sweep.response));
    }
}

void ChainEffect::drive (const Block& b) noexcept
{
    // 1 at amount 0, about 31.6 (30 dB) at amount 1.
    const double gain = std::pow (10.0, 1.5 * b.amount);
    // Scales the curve so that an input of 0.5 leaves the tanh stage at 0.5 whatever the gain;
    // turning up the drive adds saturation more than level.
    const auto norm = (float) (0.5 / std::tanh (0.5 * gain));
    // Coefficient of a one-pole low-pass whose corner goes from 1 kHz at tone 0 to 18 kHz at tone
    // 1.
    const auto c = (float) (1 - std::exp (-twoPi * 1000 * std::pow (18.0, (double) b.tone) / rate));
    for (int ch = 0; ch < 2; ++ch)
    {
        float& smooth = driveState.smooth[ch];
        for (int i = 0; i < b.n; ++i)
        {
            const float x = b.channels[ch][i];
            const float y = std::tanh ((float) gain * x) * norm;
            smooth += (y - smooth) * c;
            b.channels[ch][i] = b.blend (x, smooth);
        }
    }
}

void ChainEffect::compressor (const Block& b) noexcept
{
    const double threshold = -6 - 30 * b.amount;
    // The ratio runs from 2:1 to 8:1, and slope is the share of the excess taken away. At amount
    // 0.5 the threshold is −21 dB, the ratio 5 and the slope 0.8.
    const double slope = 1 - 1 / (2 + 6 * (double) b.amount);
    // Gives back half the reduction a full-scale level would get. At amount 0.5 that is 8.4 dB, so
    // a 0 dB level ends at 8.4 − 21 × 0.8 = −8.4 dB.
    const double makeUp = -threshold * slope * 0.5;
    // Time constants: 5 ms for the attack, 30 to 600 ms by tone for the release.
    const auto attack = (float) std::exp (-1 / (0.005 * rate));
    const auto release = (float) std::exp (-1 / ((0.03 + 0.57 * b.tone) * rate));
    float& envelope = compressorState.envelope;
    float* left = b.channels[0];
    float* right = b.channels[1];
    for (int i = 0; i < b.n; ++i)
    {
        // The louder channel sets one gain for both, so the stereo balance does not shift.
        const float level = std::max (std::abs (left[i]), std::abs (right[i]));
        const float c = envelope < level ? attack : release;
        envelope = c * envelope + (1 - c) * level;
        // Avoids the logarithm of zero; −180 dB is below every threshold, so silence gets the
        // make-up gain only.
        const double db = envelope > 1e-9f ? 20 * std::log10 ((double) envelope) : -180.0;
        const double gainDb = db > threshold ? makeUp - (db - threshold) * slope : makeUp;
        const auto g = (float) std::pow (10.0, gainDb / 20);
        left[i] = b.blend (left[i], left[i] * g);
        right[i] = b.blend (right[i], right[i] * g);
    }
}

void ChainEffect::chorus (const Block& b) noexcept
{
    const int length = lines.length();
    if (length < 2)
        return;
    // 0.1 Hz at tone 0, 5 Hz at tone 1.
    const double lfo = 0.1 * std::pow (50.0, (double) b.tone);
    // Half the sweep's width in frames. The sine plus 1 spans 0..2, so the delay moves from 12 ms
    // up to 13 ms at amount 0 and 20 ms at amount 1.
    const double swing = (1 + 7 * (double) b.amount) * rate / 1000 * 0.5;
    const double base = 0.012 * rate;
    double& phase = chorusState.phase;
    for (int i = 0; i < b.n; ++i)
    {
        // The input goes into the line before the channel is overwritten, so the chorus does not
        // feed on its own output.
        lines.line[0][(size_t) lines.write] = b.channels[0][i];
        lines.line[1][(size_t) lines.write] = b.channels[1][i];
        for (int c = 0; c < 2; ++c)
        {
            // The right channel runs a quarter cycle ahead, so the two sides are detuned
            // differently.
            const double phi = phase + (c == 0 ? 0.0 : 0.25);
            const double position = behind (lines.write, (std::sin (twoPi * phi) + 1) * swing + base, length);
            b.channels[c][i] = b.blend (b.channels[c][i], readLine (lines.line[c], position));
        }
        advance (phase, lfo / rate);
        lines.advance();
    }
}

void ChainEffect::phaser (const Block& b) noexcept
{
    // Four first-order all-passes per channel with feedback, their corner swept by a
    // sine (the right channel's a little ahead); coefficients move every 8 samples.
    const double lfo = 0.05 * std::pow (80.0, (double) b.tone);
    // Ratio of the highest corner to the lowest: from 250 Hz the sweep reaches about 995 Hz at
    // amount 0 and 6280 Hz at amount 1.
    const double sweep = std::pow (10.0, 0.6 + 0.8 * b.amount);
    // All-passes keep the level, so feedback must stay below 1 for the loop to die away.
    const float fb = 0.7f * b.amount;
    auto& s = phaserState;
    float coefficient[2] {};
    for (int i = 0; i < b.n; ++i)
    {
        // Counted from the start of the block: the coefficients are local, so the first frame has
        // to compute them.
        if (i % 8 == 0)
            for (int c = 0; c < 2; ++c)
            {
                const double phi = s.phase + (c == 0 ? 0.0 : 0.15);
                const double f = 250 * std::pow (sweep, 0.5 * (std::sin (twoPi * phi) + 1));
                // The cap keeps tan away from half the sample rate, where it grows without bound.
                const double t = std::tan (pi * std::min (f, 0.45 * rate) / rate);
                coefficient[c] = (float) ((t - 1) / (t + 1));
            }
        for (int c = 0; c < 2; ++c)
        {
            const float x = b.channels[c][i];
            const float a = coefficient[c];
            float u = x + s.feedback[c] * fb;
            for (int stage = 0; stage < 4; ++stage)
            {
                float& z = s.allpass[stage * 2 + c];
                // A first-order all-pass with a single stored value: z must be updated from the
                // new y before u passes to the next stage.
                const float y = a * u + z;
                z = u - a * y;
                u = y;
            }
            s.feedback[c] = u;
            // Full mix is equal parts dry and shifted, where the cancelling that makes the notches
            // is strongest.
            b.channels[c][i] = u * 0.5f * b.mix + x * (1 - 0.5f * b.mix);
        }
        advance (s.phase, lfo / rate);
    }
}

void ChainEffect::crush (const Block& b) noexcept
{
    const auto levels = (float) std::pow (2.0, 16 - 12 * (double) b.amount);
    // Amount sets the coarseness and tone the hold: at tone 0.5 this is 7, so each value lasts 8
    // frames.
    const int hold = (int) std::floor (15 * b.tone);
    auto& s = crushState;
    for (int i = 0; i < b.n; ++i)
    {
        if (s.holdCounter > 0)
            --s.holdCounter;
        else
        {
            for (int c = 0; c < 2; ++c)
                s.held[c] = std::round (b.channels[c][i] * levels) / levels;
            s.holdCounter = hold;
        }
        for (int c = 0; c < 2; ++c)
            b.channels[c][i] = b.blend (b.channels[c][i], s.held[c]);
    }
}

void ChainEffect::wobble (const Block& b) noexcept
{
    const int length = lines.length();
    if (length < 2)
        return;
    // Phase steps per frame: a slow drift of 0.3 to 2.4 Hz by tone and a fixed flutter of 6.5 Hz.
    const double slow = 0.3 * std::pow (8.0, (double) b.tone) / rate, fast = 6.5 / rate;
    const auto c = (float) (1 - std::exp (-twoPi * 9000 / rate));
    auto& s = wobbleState;
    for (int i = 0; i < b.n; ++i)
    {
        lines.line[0][(size_t) lines.write] = b.channels[0][i];
        lines.line[1][(size_t) lines.write] = b.channels[1][i];
        // At amount 1 the delay stays between 5.7 and 9.3 ms, so it never reaches past the write
        // position; at amount 0 it rests at 6 ms.
        const double ms = 6 + (std::sin (twoPi * s.slow) + 1) * 1.5 * b.amount + std::sin (twoPi * s.fast) * 0.3 * b.amount;
        const double position = behind (lines.write, ms * rate / 1000, length);
        for (int ch = 0; ch < 2; ++ch)
        {
            // The divisor is tanh (1.3), so a full-scale sample comes out at full scale.
            const float v = std::tanh (1.3f * readLine (lines.line[ch], position)) / 0.8617231f;
            s.smooth[ch] += (v - s.smooth[ch]) * c;
            b.channels[ch][i] = b.blend (b.channels[ch][i], s.smooth[ch]);
        }
        advance (s.slow, slow);
        advance (s.fast, fast);
        lines.advance();
    }
}

void ChainEffect::stutter (const Block& b) noexcept
{
    const int length = lines.length();
    if (length < 2)
        return;
    static constexpr double periods[] = { 0.125, 0.25, 0.5, 1, 2 };
    // The period in beats. Tone 1 gives index 5, which the clamp brings back to the last entry.
    const double period = periods[std::clamp ((int) std::floor (5 * b.tone), 0, 4)];
    const double bpm = b.clock.bpm;
    // Half a beat at 120 bpm and 48 kHz is 12000 frames. The tempo must be above zero.
    const auto frames = (long long) std::floor (period * 60 / bpm * rate);
    const int slice = frames < 1 ? 1 : (int) std::min (frames, (long long) length - 1);
    const double beatsPerSample = bpm / 60 / rate;
    const double fadeFrames = 0.002 * rate;
    float* left = b.channels[0];
    float* right = b.channels[1];
    if (b.amount <= 0.5f)
    {
        // Up to the middle: a gate that closes the second half of every period.
        const float depth = std::min (2 * b.amount, 1.0f);
        // The gate glides with a 2 ms time constant instead of jumping, which would click.
        const auto follow = (float) (1 - std::exp (-1 / fadeFrames));
        float& gate = stutterState.gate;
        for (int i = 0; i < b.n; ++i)
        {
            // The phase comes from the beat clock and not from a counter, so the gate stays on the
            // beat from block to block.
            const double p = (b.clock.beat + i * beatsPerSample) / period;
            const double f = p - std::floor (p);
            const float target = f < 0.5 ? 1.0f : 1 - depth;
            gate += (target - gate) * follow;
            for (int c = 0; c < 2; ++c)
                b.channels[c][i] = b.blend (b.channels[c][i], b.channels[c][i] * gate);
        }
        return;
    }
    // Above it: one period is recorded, then repeated, with short fades at its ends.
    const auto repeats = (long long) std::lround ((b.amount - 0.5) * 14);
    for (int i = 0; i < b.n; ++i)
    {
        const double p = (b.clock.beat + i * beatsPerSample) / period;
        const auto number = (long long) std::floor (p);
        const double f = p - std::floor (p);
        // Recording and playback derive the frame from the same phase, so a repeat lines up with
        // the period it copies. The line is used from frame 0 here, without the write position.
        const int k = std::clamp ((int) std::floor (slice * f), 0, slice - 1);
        // The first period of each group of repeats + 1 is recorded and heard as it is. The second
        // remainder keeps this right for beats below zero.
        if (((number % (repeats + 1)) + repeats + 1) % (repeats + 1) == 0)
        {
            lines.line[0][(size_t) k] = left[i];
            lines.line[1][(size_t) k] = right[i];
            continue;
        }
        // Distance in frames to the nearer end of the slice. At 48 kHz the fade is 96 frames, so
        // 48 frames from an end the gain is 0.5.
        const double d = f > 0.5 ? slice * (1 - f) : slice * f;
        const auto e = (float) std::min (d / fadeFrames, 1.0);
        for (int c = 0; c < 2; ++c)
            b.channels[c][i] = b.blend (b.channels[c][i], lines.line[c][(size_t) k] * e);
    }
}

void ChainEffect::echo (const Block& b) noexcept
{
    const int length = lines.length();
    if (length < 2)
        return;
    static constexpr double times[] = { 0.25, 0.5, 0.75, 1, 1.5, 2 };
    // Tone 0.4 gives index 2, three quarters of a beat.
    const double beats = times[std::clamp ((int) std::floor (6 * b.tone), 0, 5)];
    const auto wanted = (long long) std::floor (beats * 60 / b.clock.bpm * rate);
    // Long echoes are cut to the line: 2 beats at 40 bpm would take 3 s, but the line holds 2.5 s.
    const int delay = (int) std::clamp (wanted, 1ll, (long long) length - 1);
    auto& s = echoState;
    for (int i = 0; i < b.n; ++i)
    {
        int r = lines.write - delay;
        if (r < 0)
            r += length;
        for (int c = 0; c < 2; ++c)
        {
            const float echoed = lines.line[c][(size_t) r];
            s.smooth[c] += (echoed - s.smooth[c]) * 0.35f;
            const float x = b.channels[c][i];
            // Feedback reaches 0.9 at most, so repeats fade out. It takes the smoothed echo, so
            // each repeat is duller than the one before.
            lines.line[c][(size_t) lines.write] = x + s.smooth[c] * 0.9f * b.amount;
            // The dry signal stays whole and the echo is added to it, unlike the effects that use
            // blend.
            b.channels[c][i] = x + echoed * b.mix;
        }
        lines.advance();
    }
}

// Amount sets the room size, tone the damping and mix the wet level. The reverb joins dry and wet
// itself, so blend is not used.
void ChainEffect::reverb (const Block& b) noexcept
{
    juce::Reverb::Parameters p;
    p.roomSize = 0.45f + 0.5f * b.amount;
    p.damping = b.tone;
    p.wetLevel = 0.55f * b.mix;
    // The framework's reverb doubles its dry level; halving it keeps the dry
    // signal at 1 − 0.3 × mix instead of 6 dB louder than the slot's input.
    p.dryLevel = (1 - 0.3f * b.mix) * 0.5f;
    p.width = 1;
    p.freezeMode = 0;
    room.setParameters (p);
    room.processStereo (b.channels[0], b.channels[1], b.n);
}
}
