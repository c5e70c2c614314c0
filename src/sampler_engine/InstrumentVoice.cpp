#include "sampler_engine/InstrumentVoice.h"
#include <algorithm>
#include <cmath>

namespace ombrex::inst
{
namespace
{
    constexpr double twoPi = 6.283185307179586;
    constexpr double longestTail = 30.0; // seconds after release (or start) a voice may sound

    /// Band-limited step correction (polyBLEP) at phase t for a phase step dt.
    double blep (double t, double dt) noexcept
    {
        if (dt <= 0.0)
            return 0.0;
        if (t < dt)
        {
            const double x = t / dt;
            return 2.0 * x - x * x - 1.0;
        }
        if (t > 1.0 - dt)
        {
            const double x = (t - 1.0) / dt;
            return x * x + 2.0 * x + 1.0;
        }
        return 0.0;
    }

    double saw (double t, double dt) noexcept { return 2.0 * t - 1.0 - blep (t, dt); }

    double square (double t, double dt) noexcept
    {
        const double s = t < 0.5 ? 1.0 : -1.0;
        return s + blep (t, dt) - blep (std::fmod (t + 0.5, 1.0), dt);
    }

    void advance (double& phase, double step) noexcept
    {
        phase += step;
        phase -= std::floor (phase);
    }

    bool pitched (Engine e) noexcept { return (int) e >= 0 && (int) e <= (int) Engine::wave; }
}

void Voice::start (const Patch& p, double n, float v, double r, unsigned seed) noexcept
{
    patch = p;
    rate = r > 0.0 ? r : 48000.0;
    time = 0.0;
    note = n;
    targetFrequency = currentFrequency = 440.0 * std::pow (2.0, (n - 69.0) / 12.0);
    velocity = std::clamp (v, 0.0f, 1.0f);
    releaseTime = -1.0;
    released = done = false;
    noiseState = seed != 0 ? (uint32_t) seed : 1u;
    phases.fill (0.0);
    levels.fill (1.0);
    states.fill (0.0);
    cachedCoefficient = -1.0;
}

void Voice::release() noexcept
{
    if (released || done)
        return;
    released = true;
    releaseTime = time;
}

void Voice::retarget (double n, float v) noexcept
{
    note = n;
    targetFrequency = 440.0 * std::pow (2.0, (n - 69.0) / 12.0);
    velocity = std::clamp (v, 0.0f, 1.0f);
    if (released && ! done)
    {
        released = false;
        time = 0.0;
        releaseTime = -1.0;
    }
}

double Voice::envAt (double attack, double release) const noexcept
{
    auto held = [attack] (double t) { return attack <= 0.0 || t >= attack ? 1.0 : t / attack; };
    if (! released)
        return held (time);
    const double from = held (releaseTime);
    return std::max (0.0, from * (1.0 - (time - releaseTime) / std::max (release, 0.003)));
}

double Voice::noise() noexcept
{
    auto x = noiseState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    noiseState = x;
    return (double) x / 4294967295.0 * 2.0 - 1.0;
}

void Voice::render (float* out, int n) noexcept
{
    if (done || n <= 0)
        return;
    const double dt = 1.0 / rate;
    const double r = std::pow (2.0, (note - 48.0) / 12.0); // note 48 plays the drums' base pitches
    const double highest = 0.45 * rate;
    auto decayFor = [dt] (double tau) { return std::exp (-dt / std::max (tau, 0.0001)); };
    auto onePole = [this, highest] (double f) { return 1.0 - std::exp (-twoPi * std::min (f, highest) / rate); };
    const auto& k = patch.knobs;
    auto& s = states;
    auto& lv = levels;
    auto& ph = phases;

    // The four one-pole stages of the synth filters.
    auto ladder = [&s] (double u, double c) {
        s[0] += (u - s[0]) * c;
        s[1] += (s[0] - s[1]) * c;
        s[2] += (s[1] - s[2]) * c;
        s[3] += (s[2] - s[3]) * c;
        return s[3];
    };
    // Pitched engines: the amplitude envelope; at 0 after release the voice is done.
    auto envelope = [this] (double attack, double rel, double& level) {
        level = envAt (attack, rel);
        if (released && level <= 0.0)
        {
            done = true;
            return false;
        }
        return true;
    };
    // Drum models end when their time passes the limit.
    auto within = [this] (double limit) {
        if (time > limit)
        {
            done = true;
            return false;
        }
        return true;
    };

    switch (patch.engine)
    {
        case Engine::bass:
        {
            const double glide = 0.25 * k[6];
            const double glideStep = glide > 0.001 ? 1.0 - std::exp (-dt / glide) : 1.0;
            const double envDecay = decayFor (0.05 + 0.8 * k[4]);
            const double drive = 1.0 + 4.0 * k[5], feedback = 3.9 * k[2];
            for (int i = 0; i < n; ++i)
            {
                double amp;
                if (! envelope (0.003, 0.08, amp))
                    break;
                currentFrequency += (targetFrequency - currentFrequency) * glideStep;
                const double step = currentFrequency * dt;
                const double osc = k[0] < 0.5f ? saw (ph[0], step) : square (ph[0], step);
                if (i % 8 == 0 || cachedCoefficient < 0.0)
                    cachedCoefficient = onePole (60.0 * std::pow (100.0, (double) k[1]) * std::pow (2.0, 5.0 * k[3] * lv[0]));
                const double y = ladder (std::tanh (osc * drive - feedback * s[3]), cachedCoefficient);
                out[i] += (float) (y * amp);
                lv[0] *= envDecay;
                advance (ph[0], step);
                time += dt;
            }
            break;
        }
        case Engine::poly:
        {
            const double f1 = targetFrequency * (1.0 - 0.02 * k[1]), f2 = targetFrequency * (1.0 + 0.02 * k[1]);
            const double c = onePole (100.0 * std::pow (120.0, (double) k[2]));
            for (int i = 0; i < n; ++i)
            {
                double amp;
                if (! envelope (2.0 * k[4], 0.02 + 3.0 * k[5], amp))
                    break;
                auto wave = [&k] (double t, double step) {
                    if (k[0] < 0.34f)
                        return saw (t, step);
                    if (k[0] < 0.67f)
                        return square (t, step);
                    return 1.0 - 4.0 * std::abs (t - 0.5);
                };
                const double o = wave (ph[0], f1 * dt) + wave (ph[1], f2 * dt);
                const double y = ladder (std::tanh (0.5 * o - 3.9 * k[3] * s[3]), c);
                out[i] += (float) (y * amp);
                advance (ph[0], f1 * dt);
                advance (ph[1], f2 * dt);
                time += dt;
            }
            break;
        }
        case Engine::fm:
        {
            const double m = 0.5 + 0.5 * std::round (15.0 * k[0]);
            const double indexDecay = decayFor (0.02 + 2.0 * k[2]);
            for (int i = 0; i < n; ++i)
            {
                double amp;
                if (! envelope (1.5 * k[4], 0.02 + 3.0 * k[5], amp))
                    break;
                const double mod = std::sin (twoPi * ph[1] + 2.5 * k[3] * s[7]);
                s[7] = mod;
                const double value = std::sin (8.0 * k[1] * lv[0] * mod + twoPi * ph[0]);
                out[i] += (float) (0.8 * value * amp);
                lv[0] *= indexDecay;
                advance (ph[1], m * targetFrequency * dt);
                advance (ph[0], targetFrequency * dt);
                time += dt;
            }
            break;
        }
        case Engine::wave:
        {
            const double positionDecay = decayFor (0.4);
            const double c = onePole (150.0 * std::pow (106.67, (double) k[2]));
            const double step = targetFrequency * dt;
            for (int i = 0; i < n; ++i)
            {
                double amp;
                if (! envelope (2.0 * k[3], 0.02 + 3.0 * k[4], amp))
                    break;
                const double p = k[0] + (1.0 - k[0]) * k[1] * lv[0];
                const double t = ph[0];
                const double sine = std::sin (twoPi * t), sw = saw (t, step), sq = square (t, step);
                const double pulse = t < 0.15 ? 1.0 : -0.176;
                const double v = 3.0 * p, f = v - std::floor (v);
                const double w = v < 1.0 ? sine + (sw - sine) * f
                               : v < 2.0 ? sw + (sq - sw) * f
                               : v < 3.0 ? sq + (pulse - sq) * f
                                         : sq;
                const double y = ladder (std::tanh (w - 0.39 * s[3]), c);
                out[i] += (float) (y * amp);
                lv[0] *= positionDecay;
                advance (ph[0], step);
                time += dt;
            }
            break;
        }
        case Engine::mallet:
        {
            static constexpr double bar[] = { 1.0, 3.93, 9.54, 13.0 }, bell[] = { 1.0, 2.76, 5.4, 8.93 };
            const double t60 = 0.08 + 2.5 * k[2];
            double ratio[4], amp[4], decay[4];
            for (int j = 0; j < 4; ++j)
            {
                ratio[j] = bar[j] + (bell[j] - bar[j]) * k[0];
                amp[j] = std::pow (0.15 + 0.8 * k[1], (double) j) / (1.0 + 0.3 * j);
                decay[j] = decayFor (t60 / (1.0 + 1.5 * j));
            }
            const double strikeDecay = decayFor (0.002);
            for (int i = 0; i < n; ++i)
            {
                if (! within (6.0 * t60))
                    break;
                double sum = 0.0;
                for (int j = 0; j < 4; ++j)
                {
                    sum += std::sin (twoPi * ph[(size_t) j]) * amp[j] * lv[(size_t) j];
                    lv[(size_t) j] *= decay[j];
                    advance (ph[(size_t) j], ratio[j] * targetFrequency * dt);
                }
                out[i] += (float) (0.6 * sum + 0.5 * k[3] * noise() * lv[4]);
                lv[4] *= strikeDecay;
                time += dt;
            }
            break;
        }
        case Engine::perc:
        {
            const double d = 0.02 + 0.5 * k[2];
            const double pitchDecay = decayFor (0.02), ampDecay = decayFor (d);
            for (int i = 0; i < n; ++i)
            {
                if (! within (7.0 * d))
                    break;
                const double f = 120.0 * std::pow (10.0, (double) k[0]) * r * (1.0 + 2.0 * k[3] * lv[0]);
                const double x = noise();
                const double high = x - s[0];
                s[0] += (x - s[0]) * 0.3;
                out[i] += (float) (((1.0 - k[1]) * std::sin (twoPi * ph[0]) + k[1] * high) * lv[1]);
                lv[0] *= pitchDecay;
                lv[1] *= ampDecay;
                advance (ph[0], f * dt);
                time += dt;
            }
            break;
        }
        case Engine::kick:
        {
            const double e = 0.08 + 1.2 * k[2];
            const double pitchDecay = decayFor (0.025), ampDecay = decayFor (e), clickDecay = decayFor (0.0015);
            const double drive = 1.0 + 5.0 * k[4], norm = std::tanh (drive);
            for (int i = 0; i < n; ++i)
            {
                if (! within (7.0 * e))
                    break;
                const double f = 32.0 * std::pow (2.8125, (double) k[0]) * r * (1.0 + 6.0 * k[1] * lv[0]);
                const double x = 0.6 * k[3] * noise() * lv[2] + lv[1] * std::sin (twoPi * ph[0]);
                out[i] += (float) (std::tanh (x * drive) / norm);
                lv[0] *= pitchDecay;
                lv[1] *= ampDecay;
                lv[2] *= clickDecay;
                advance (ph[0], f * dt);
                time += dt;
            }
            break;
        }
        case Engine::snare:
        {
            const double e = 0.06 + 0.4 * k[2];
            const double bodyDecay = decayFor (0.06), noiseDecay = decayFor (e);
            const double g = 0.7 + 0.8 * k[0];
            const double lowpass = 0.05 + 0.6 * k[3];
            for (int i = 0; i < n; ++i)
            {
                if (! within (7.0 * e))
                    break;
                const double body = (std::sin (twoPi * ph[0]) + 0.6 * std::sin (twoPi * ph[1])) * lv[0];
                const double x = noise();
                s[0] += (x - s[0]) * lowpass;
                const double value = (x - s[0]) * lv[1] * k[1] + (1.0 - k[1]) * 0.8 * body + 0.3 * body;
                out[i] += (float) value;
                lv[0] *= bodyDecay;
                lv[1] *= noiseDecay;
                advance (ph[0], 180.0 * g * r * dt);
                advance (ph[1], 330.0 * g * r * dt);
                time += dt;
            }
            break;
        }
        case Engine::clap:
        {
            const double u = 0.006 + 0.012 * k[0];
            const double fall = 0.05 + 0.4 * k[1];
            const double c = 0.1 + 0.25 * k[2];
            for (int i = 0; i < n; ++i)
            {
                if (! within (3.0 * u + 7.0 * fall))
                    break;
                double burst = 0.0;
                for (int b = 0; b < 3; ++b)
                    if (const double since = time - b * u; since >= 0.0 && since < 0.05)
                        burst = std::max (burst, std::exp (-since / 0.004));
                const double tail = time >= 3.0 * u ? 0.8 * std::exp (-(time - 3.0 * u) / fall) : 0.0;
                const double x = noise();
                s[0] += (x - s[0]) * c;
                s[1] += (s[0] - s[1]) * c;
                out[i] += (float) (3.0 * (s[0] - s[1]) * std::max (burst, tail));
                time += dt;
            }
            break;
        }
        case Engine::hats:
        {
            static constexpr double ratios[] = { 2.0, 3.0, 4.16, 5.43, 6.79, 8.21 };
            const double f = (0.02 + 0.12 * k[0]) * (1.0 + 6.0 * k[2]);
            const double decay = decayFor (f);
            const double base = 40.0 * (6.0 + 6.0 * k[1]) * r;
            const double highpass = 0.4 - 0.3 * k[1];
            for (int i = 0; i < n; ++i)
            {
                if (! within (7.0 * f))
                    break;
                double sum = 0.0;
                for (int j = 0; j < 6; ++j)
                {
                    sum += ph[(size_t) j] < 0.5 ? 1.0 : -1.0;
                    advance (ph[(size_t) j], ratios[j] * base * dt);
                }
                const double x = 0.5 * noise() + sum / 6.0;
                const double y = x - s[0];
                s[0] += highpass * y;
                out[i] += (float) (y * lv[0]);
                lv[0] *= decay;
                time += dt;
            }
            break;
        }
        case Engine::rim:
        {
            const double b = 0.008 + 0.05 * k[1];
            const double decay = decayFor (b), noiseDecay = decayFor (0.002);
            const double f = 800.0 * std::pow (3.125, (double) k[0]) * r;
            for (int i = 0; i < n; ++i)
            {
                if (! within (8.0 * b))
                    break;
                out[i] += (float) ((std::sin (twoPi * ph[0]) + 0.4 * noise() * lv[1]) * lv[0]);
                lv[0] *= decay;
                lv[1] *= noiseDecay;
                advance (ph[0], f * dt);
                time += dt;
            }
            break;
        }
        case Engine::tom:
        {
            const double d = 0.08 + 0.8 * k[1];
            const double pitchDecay = decayFor (0.05), ampDecay = decayFor (d), clickDecay = decayFor (0.004);
            for (int i = 0; i < n; ++i)
            {
                if (! within (7.0 * d))
                    break;
                const double f = 60.0 * std::pow (5.3333, (double) k[0]) * r * (1.0 + 0.8 * k[2] * lv[0]);
                out[i] += (float) (lv[1] * std::sin (twoPi * ph[0]) + 0.15 * noise() * lv[2]);
                lv[0] *= pitchDecay;
                lv[1] *= ampDecay;
                lv[2] *= clickDecay;
                advance (ph[0], f * dt);
                time += dt;
            }
            break;
        }
        case Engine::bell:
        {
            static constexpr double ratios[] = { 1.0, 2.4, 3.9, 5.4, 6.8 };
            const double g = 0.2 + 3.0 * k[1];
            const double base = 200.0 * std::pow (8.0, (double) k[0]) * r;
            double amp[5], decay[5];
            for (int j = 0; j < 5; ++j)
            {
                amp[j] = std::pow (0.2 + 0.7 * k[2], (double) j);
                decay[j] = decayFor (g / (j + 1.0));
            }
            for (int i = 0; i < n; ++i)
            {
                if (! within (6.0 * g))
                    break;
                double sum = 0.0;
                for (int j = 0; j < 5; ++j)
                {
                    sum += std::sin (twoPi * ph[(size_t) j]) * amp[j] * lv[(size_t) j];
                    lv[(size_t) j] *= decay[j];
                    advance (ph[(size_t) j], ratios[j] * base * dt);
                }
                out[i] += (float) (0.5 * sum);
                time += dt;
            }
            break;
        }
        default:
            time += n * dt; // an unknown engine is silent until the time limit
            break;
    }

    if (! done && ! (pitched (patch.engine) && ! released))
        if ((released ? time - releaseTime : time) > longestTail)
            done = true;
}
}

namespace ombrex::synth
{
double env (const Envelope& e, double t, double length) noexcept
{
    auto held = [&e] (double x) {
        if (x < e.attack)
            return e.attack <= 0.0 ? 1.0 : x / e.attack;
        if (x - e.attack < e.decay)
            return 1.0 - (1.0 - e.sustain) * (x - e.attack) / e.decay;
        return e.sustain;
    };
    if (t < length)
        return held (t);
    if (e.release <= 0.0)
        return 0.0;
    return std::max (0.0, 1.0 - (t - length) / e.release) * held (length);
}
}
