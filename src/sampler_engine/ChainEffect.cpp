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
    const float a = line[(size_t) (whole % length)];
    const float b = line[(size_t) ((whole + 1) % length)];
    return a + (b - a) * frac;
}
}

void ChainEffect::prepare (double sampleRate)
{
    rate = sampleRate > 0 ? sampleRate : 44100;
    for (auto& line : lines)
        line.assign ((size_t) std::floor (2.5 * rate), 0.0f);
    reverb.setSampleRate (rate);
    clear();
}

void ChainEffect::clear() noexcept
{
    std::fill (std::begin (integrators), std::end (integrators), 0.0f);
    smooth[0] = smooth[1] = 0;
    envelope = 0;
    phase = phase2 = 0;
    std::fill (std::begin (allpass), std::end (allpass), 0.0f);
    feedback[0] = feedback[1] = 0;
    held[0] = held[1] = 0;
    holdCounter = 0;
    for (auto& line : lines)
        std::fill (line.begin(), line.end(), 0.0f);
    writeIndex = 0;
    reverb.reset();
}

void ChainEffect::process (float* left, float* right, int n, const Effect& effect, BeatClock clock) noexcept
{
    const int kind = (int) effect.kind;
    if (kind != currentKind)
    {
        clear();
        currentKind = kind;
    }
    if (! effect.on || kind <= 0 || kind > 10 || left == nullptr || right == nullptr || n <= 0)
        return;
    const auto amount = (float) std::clamp (effect.amount, 0.0, 1.0);
    const auto tone = (float) std::clamp (effect.tone, 0.0, 1.0);
    const auto mix = (float) std::clamp (effect.mix, 0.0, 1.0);
    float* channels[2] = { left, right };
    const int length = (int) lines[0].size();
    auto blend = [mix] (float dry, float wet) { return dry + (wet - dry) * mix; };

    switch ((EffectKind) kind)
    {
        case EffectKind::filter:
        {
            if (std::abs (amount - 0.5f) < 0.02f)
                return;
            const bool lowPass = amount < 0.5f;
            const double cutoff = lowPass ? 20000 * std::pow (0.01, (0.5 - amount) * 2) : 20 * std::pow (400.0, (amount - 0.5) * 2);
            const double k = 1 / (0.6 * std::pow (13.33, (double) tone));
            const double g = std::tan (pi * std::min (cutoff, 0.45 * rate) / rate);
            const double a1 = 1 / (1 + g * (g + k)), a2 = g * a1, a3 = g * a2;
            for (int c = 0; c < 2; ++c)
            {
                float& s1 = integrators[c * 2];
                float& s2 = integrators[c * 2 + 1];
                float* x = channels[c];
                for (int i = 0; i < n; ++i)
                {
                    const double in = x[i];
                    const double d = in - s2;
                    const double b = a1 * s1 + a2 * d;
                    const double l = s2 + a2 * s1 + a3 * d;
                    s1 = (float) (2 * b - s1);
                    s2 = (float) (2 * l - s2);
                    x[i] = blend (x[i], (float) (lowPass ? l : in - k * b - l));
                }
            }
            return;
        }
        case EffectKind::drive:
        {
            const double drive = std::pow (10.0, 1.5 * amount);
            const auto norm = (float) (0.5 / std::tanh (0.5 * drive));
            const auto c = (float) (1 - std::exp (-twoPi * 1000 * std::pow (18.0, (double) tone) / rate));
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    const float x = channels[ch][i];
                    const float y = std::tanh ((float) drive * x) * norm;
                    smooth[ch] += (y - smooth[ch]) * c;
                    channels[ch][i] = blend (x, smooth[ch]);
                }
            return;
        }
        case EffectKind::compressor:
        {
            const double threshold = -6 - 30 * amount;
            const double slope = 1 - 1 / (2 + 6 * (double) amount);
            const double makeUp = -threshold * slope * 0.5;
            const auto attack = (float) std::exp (-1 / (0.005 * rate));
            const auto release = (float) std::exp (-1 / ((0.03 + 0.57 * tone) * rate));
            for (int i = 0; i < n; ++i)
            {
                const float level = std::max (std::abs (left[i]), std::abs (right[i]));
                const float c = envelope < level ? attack : release;
                envelope = c * envelope + (1 - c) * level;
                const double db = envelope > 1e-9f ? 20 * std::log10 ((double) envelope) : -180.0;
                const double gainDb = db > threshold ? makeUp - (db - threshold) * slope : makeUp;
                const auto g = (float) std::pow (10.0, gainDb / 20);
                left[i] = blend (left[i], left[i] * g);
                right[i] = blend (right[i], right[i] * g);
            }
            return;
        }
        case EffectKind::chorus:
        {
            if (length < 2)
                return;
            const double lfo = 0.1 * std::pow (50.0, (double) tone);
            const double swing = (1 + 7 * (double) amount) * rate / 1000 * 0.5;
            const double base = 0.012 * rate;
            for (int i = 0; i < n; ++i)
            {
                lines[0][(size_t) writeIndex] = left[i];
                lines[1][(size_t) writeIndex] = right[i];
                for (int c = 0; c < 2; ++c)
                {
                    const double phi = phase + (c == 0 ? 0.0 : 0.25);
                    double position = writeIndex - ((std::sin (twoPi * phi) + 1) * swing + base);
                    while (position < 0)
                        position += length;
                    channels[c][i] = blend (channels[c][i], readLine (lines[c], position));
                }
                phase += lfo / rate;
                if (phase >= 1)
                    phase -= 1;
                writeIndex = (writeIndex + 1) % length;
            }
            return;
        }
        case EffectKind::phaser:
        {
            const double lfo = 0.05 * std::pow (80.0, (double) tone);
            const double sweep = std::pow (10.0, 0.6 + 0.8 * amount);
            const float fb = 0.7f * amount;
            float coefficient[2] {};
            for (int i = 0; i < n; ++i)
            {
                if (i % 8 == 0)
                    for (int c = 0; c < 2; ++c)
                    {
                        const double phi = phase + (c == 0 ? 0.0 : 0.15);
                        const double f = 250 * std::pow (sweep, 0.5 * (std::sin (twoPi * phi) + 1));
                        const double t = std::tan (pi * std::min (f, 0.45 * rate) / rate);
                        coefficient[c] = (float) ((t - 1) / (t + 1));
                    }
                for (int c = 0; c < 2; ++c)
                {
                    const float x = channels[c][i];
                    const float a = coefficient[c];
                    float u = x + feedback[c] * fb;
                    for (int stage = 0; stage < 4; ++stage)
                    {
                        float& s = allpass[stage * 2 + c];
                        const float y = a * u + s;
                        s = u - a * y;
                        u = y;
                    }
                    feedback[c] = u;
                    channels[c][i] = u * 0.5f * mix + x * (1 - 0.5f * mix);
                }
                phase += lfo / rate;
                if (phase >= 1)
                    phase -= 1;
            }
            return;
        }
        case EffectKind::crush:
        {
            const auto levels = (float) std::pow (2.0, 16 - 12 * (double) amount);
            const int hold = (int) std::floor (15 * tone);
            for (int i = 0; i < n; ++i)
            {
                if (holdCounter > 0)
                    --holdCounter;
                else
                {
                    for (int c = 0; c < 2; ++c)
                        held[c] = std::round (channels[c][i] * levels) / levels;
                    holdCounter = hold;
                }
                for (int c = 0; c < 2; ++c)
                    channels[c][i] = blend (channels[c][i], held[c]);
            }
            return;
        }
        case EffectKind::wobble:
        {
            if (length < 2)
                return;
            const double slow = 0.3 * std::pow (8.0, (double) tone) / rate, fast = 6.5 / rate;
            const auto c = (float) (1 - std::exp (-twoPi * 9000 / rate));
            for (int i = 0; i < n; ++i)
            {
                lines[0][(size_t) writeIndex] = left[i];
                lines[1][(size_t) writeIndex] = right[i];
                const double ms = 6 + (std::sin (twoPi * phase) + 1) * 1.5 * amount + std::sin (twoPi * phase2) * 0.3 * amount;
                double position = writeIndex - ms * rate / 1000;
                while (position < 0)
                    position += length;
                for (int ch = 0; ch < 2; ++ch)
                {
                    const float v = std::tanh (1.3f * readLine (lines[ch], position)) / 0.8617231f;
                    smooth[ch] += (v - smooth[ch]) * c;
                    channels[ch][i] = blend (channels[ch][i], smooth[ch]);
                }
                phase += slow;
                if (phase >= 1)
                    phase -= 1;
                phase2 += fast;
                if (phase2 >= 1)
                    phase2 -= 1;
                writeIndex = (writeIndex + 1) % length;
            }
            return;
        }
        case EffectKind::stutter:
        {
            if (length < 2)
                return;
            static constexpr double periods[] = { 0.125, 0.25, 0.5, 1, 2 };
            const double period = periods[std::clamp ((int) std::floor (5 * tone), 0, 4)];
            const auto frames = (long long) std::floor (period * 60 / clock.bpm * rate);
            const int slice = frames < 1 ? 1 : (int) std::min (frames, (long long) length - 1);
            const double beatsPerSample = clock.bpm / 60 / rate;
            const double fadeFrames = 0.002 * rate;
            if (amount <= 0.5f)
            {
                const float depth = std::min (2 * amount, 1.0f);
                const auto follow = (float) (1 - std::exp (-1 / fadeFrames));
                for (int i = 0; i < n; ++i)
                {
                    const double p = (clock.beat + i * beatsPerSample) / period;
                    const double f = p - std::floor (p);
                    const float target = f < 0.5 ? 1.0f : 1 - depth;
                    envelope += (target - envelope) * follow;
                    for (int c = 0; c < 2; ++c)
                        channels[c][i] = blend (channels[c][i], channels[c][i] * envelope);
                }
                return;
            }
            const auto repeats = (long long) std::lround ((amount - 0.5) * 14);
            for (int i = 0; i < n; ++i)
            {
                const double p = (clock.beat + i * beatsPerSample) / period;
                const auto number = (long long) std::floor (p);
                const double f = p - std::floor (p);
                const int k = std::clamp ((int) std::floor (slice * f), 0, slice - 1);
                if (((number % (repeats + 1)) + repeats + 1) % (repeats + 1) == 0)
                {
                    lines[0][(size_t) k] = left[i];
                    lines[1][(size_t) k] = right[i];
                    continue;
                }
                const double d = f > 0.5 ? slice * (1 - f) : slice * f;
                const auto e = (float) std::min (d / fadeFrames, 1.0);
                for (int c = 0; c < 2; ++c)
                    channels[c][i] = blend (channels[c][i], lines[c][(size_t) k] * e);
            }
            return;
        }
        case EffectKind::echo:
        {
            if (length < 2)
                return;
            static constexpr double times[] = { 0.25, 0.5, 0.75, 1, 1.5, 2 };
            const double beats = times[std::clamp ((int) std::floor (6 * tone), 0, 5)];
            const auto wanted = (long long) std::floor (beats * 60 / clock.bpm * rate);
            const int delay = (int) std::clamp (wanted, 1ll, (long long) length - 1);
            for (int i = 0; i < n; ++i)
            {
                int r = writeIndex - delay;
                if (r < 0)
                    r += length;
                for (int c = 0; c < 2; ++c)
                {
                    const float echoed = lines[c][(size_t) r];
                    smooth[c] += (echoed - smooth[c]) * 0.35f;
                    const float x = channels[c][i];
                    lines[c][(size_t) writeIndex] = x + smooth[c] * 0.9f * amount;
                    channels[c][i] = x + echoed * mix;
                }
                writeIndex = (writeIndex + 1) % length;
            }
            return;
        }
        case EffectKind::reverb:
        {
            juce::Reverb::Parameters p;
            p.roomSize = 0.45f + 0.5f * amount;
            p.damping = tone;
            p.wetLevel = 0.55f * mix;
            // The framework's reverb doubles its dry level; halving it keeps the dry
            // signal at 1 − 0.3 × mix instead of 6 dB louder than the slot's input.
            p.dryLevel = (1 - 0.3f * mix) * 0.5f;
            p.width = 1;
            p.freezeMode = 0;
            reverb.setParameters (p);
            reverb.processStereo (left, right, n);
            return;
        }
        case EffectKind::none:
            return;
    }
}
}
