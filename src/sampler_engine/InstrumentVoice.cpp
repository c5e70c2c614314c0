/*
 * Synthesizes one note of an instrument as mono samples that are added to the caller's buffer, so
 * several voices can share it. Starting a voice copies the patch and resets its clock, phases,
 * levels and filters; rendering then picks a model by the patch's engine, and that model works out
 * its constants per call and runs sample by sample. Phases, decaying levels and filter state carry
 * over between calls, which keeps the sound continuous across blocks. Release and retarget only
 * change timing and pitch targets for the next render. Once a voice is marked done it stays silent
 * until it is started again. A separate stateless envelope function closes the code.
 */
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
        // Just after the wrap x runs from 0 to 1 and the correction from -1 to 0. With dt 0.01 and
        // t 0.005, x is 0.5 and the result -0.25, which lifts the saw from -0.99 to -0.74.
        const double x = t / dt;
        return 2.0 * x - x * x - 1.0;
    }
    if (t > 1.0 - dt)
    {
        // Just before the wrap x runs from -1 to 0 and the correction from 0 to 1, so the saw
        // reaches the jump at 0 from both sides.
        const double x = (t - 1.0) / dt;
        return x * x + 2.0 * x + 1.0;
    }
    return 0.0;
}

double saw (double t, double dt) noexcept
{
    return 2.0 * t - 1.0 - blep (t, dt);
}

double square (double t, double dt) noexcept
{
    const double s = t < 0.5 ? 1.0 : -1.0;
    // The wave rises at phase 0 and falls at 0.5, so the second correction is shifted by half a
    // cycle and has the opposite sign.
    return s + blep (t, dt) - blep (std::fmod (t + 0.5, 1.0), dt);
}

void advance (double& phase, double step) noexcept
{
    phase += step;
    // Taking off the floor instead of 1 keeps the phase in range even when a high partial steps
    // more than a whole cycle per sample.
    phase -= std::floor (phase);
}

// Relies on the order of the enum: the values from 0 up to wave count as pitched, which exempts
// them from the time limit while held. An engine inserted before wave becomes pitched too.
bool pitched (Engine e) noexcept
{
    return (int) e >= 0 && (int) e <= (int) Engine::wave;
}
}

void Voice::start (const Patch& p, double n, float v, double r, unsigned seed) noexcept
{
    patch = p;
    // A rate of zero or less would make dt unusable, so 48000 stands in for it.
    rate = r > 0.0 ? r : 48000.0;
    dt = 1.0 / rate;
    time = 0.0;
    note = n;
    // Playback ratio for the one-shot models, 1 at note 48 and 2 at note 60. The pitched engines
    // and the mallet use the absolute frequency below, 440 Hz at note 69.
    pitchRatio = std::pow (2.0, (n - 48.0) / 12.0);
    // Both frequencies start equal, so a new voice does not glide; only a later retarget opens a
    // gap for the bass to close.
    targetFrequency = currentFrequency = 440.0 * std::pow (2.0, (n - 69.0) / 12.0);
    velocity = std::clamp (v, 0.0f, 1.0f);
    releaseTime = -1.0;
    released = done = false;
    noise.seed (seed);
    phases.fill (0.0);
    // Every decaying level starts at full, and each model gives the entries its own meaning.
    levels.fill (1.0);
    ladder = {};
    tone = {};
    fmFeedback = 0.0;
    cachedCoefficient = -1.0;
}

void Voice::release() noexcept
{
    // A repeated release must not move releaseTime, or the fade would start over.
    if (released || done)
        return;
    released = true;
    releaseTime = time;
}

// Changes the note without touching phases, levels or filters, so decaying envelopes go on from
// where they are. currentFrequency is left alone as well, which is what makes the bass glide.
void Voice::retarget (double n, float v) noexcept
{
    note = n;
    pitchRatio = std::pow (2.0, (n - 48.0) / 12.0);
    targetFrequency = 440.0 * std::pow (2.0, (n - 69.0) / 12.0);
    velocity = std::clamp (v, 0.0f, 1.0f);
    // A voice that is still fading is held again and its clock restarts, so the attack runs anew.
    // A finished voice is not revived.
    if (released && ! done)
    {
        released = false;
        time = 0.0;
        releaseTime = -1.0;
    }
}

// Linear attack and release computed from the clock alone. The fade starts from the level reached
// at release: with an attack of 1 s released at 0.5 s, and a release of 0.2 s, the level 0.1 s
// later is 0.5 × 0.5 = 0.25.
double Voice::envAt (double attack, double release) const noexcept
{
    auto held = [attack] (double t) { return attack <= 0.0 || t >= attack ? 1.0 : t / attack; };
    if (! released)
        return held (time);
    const double from = held (releaseTime);
    // The release lasts at least 3 ms, which also rules out a division by zero.
    return std::max (0.0, from * (1.0 - (time - releaseTime) / std::max (release, 0.003)));
}

void Voice::render (float* out, int n) noexcept
{
    if (done || n <= 0)
        return;
    switch (patch.engine)
    {
        case Engine::bass:
            bass (out, n);
            break;
        case Engine::poly:
            poly (out, n);
            break;
        case Engine::fm:
            fm (out, n);
            break;
        case Engine::wave:
            wave (out, n);
            break;
        case Engine::mallet:
            mallet (out, n);
            break;
        case Engine::perc:
            perc (out, n);
            break;
        case Engine::kick:
            kick (out, n);
            break;
        case Engine::snare:
            snare (out, n);
            break;
        case Engine::clap:
            clap (out, n);
            break;
        case Engine::hats:
            hats (out, n);
            break;
        case Engine::rim:
            rim (out, n);
            break;
        case Engine::tom:
            tom (out, n);
            break;
        case Engine::bell:
            bell (out, n);
            break;
        default:
            time += n * dt; // an unknown engine is silent until the time limit
            break;
    }
    // A held pitched voice may sound without limit. Otherwise the limit counts from the release,
    // or from the start for a one-shot that was never released.
    if (! done && ! (pitched (patch.engine) && ! released))
        if ((released ? time - releaseTime : time) > longestTail)
            done = true;
}

bool Voice::sounding (double attack, double rel, double& level) noexcept
{
    level = envAt (attack, rel);
    // Level zero ends the voice only after release, because an attack also begins at zero. A voice
    // released at time 0 with a nonzero attack therefore ends without sounding.
    if (released && level <= 0.0)
    {
        done = true;
        return false;
    }
    return true;
}

// Ends a one-shot by its clock. The callers pass several decay times as the limit, so little is
// left to cut off: after 7 time constants a level is at about 0.0009.
bool Voice::within (double limit) noexcept
{
    if (time > limit)
    {
        done = true;
        return false;
    }
    return true;
}

// Factor per sample that lets a level fall to 1/e, about 0.37, in tau seconds. At 48000 Hz a tau
// of 0.05 s spreads that over 2400 samples. The lower bound keeps the division valid.
double Voice::decayFor (double tau) const noexcept
{
    return std::exp (-dt / std::max (tau, 0.0001));
}

// Smoothing coefficient of a one-pole low-pass at f Hz. Capping f at 0.45 of the rate keeps the
// result below about 0.94.
double Voice::onePoleAt (double f) const noexcept
{
    return 1.0 - std::exp (-twoPi * std::min (f, 0.45 * rate) / rate);
}

//==============================================================================
// Pitched engines: oscillators into the ladder under the attack/release envelope.

void Voice::bass (float* out, int n) noexcept
{
    // A saw or square gliding to its note, through the driven ladder whose cutoff a
    // decaying envelope opens; the cutoff moves every 8 samples.
    const auto& k = patch.knobs;
    const double glide = 0.25 * k[6];
    // Share of the remaining distance to the note covered per sample; glides of 1 ms or less jump
    // at once.
    const double glideStep = glide > 0.001 ? 1.0 - std::exp (-dt / glide) : 1.0;
    const double envDecay = decayFor (0.05 + 0.8 * k[4]);
    const double drive = 1.0 + 4.0 * k[5], feedback = 3.9 * k[2];
    for (int i = 0; i < n; ++i)
    {
        double amp;
        if (! sounding (0.003, 0.08, amp))
            break;
        currentFrequency += (targetFrequency - currentFrequency) * glideStep;
        const double step = currentFrequency * dt;
        const double osc = k[0] < 0.5f ? saw (phases[0], step) : square (phases[0], step);
        // Updating on every eighth sample spares the pow and exp calls in between. The count
        // restarts with each call, so a block of 20 updates at 0, 8 and 16. With k[1] at 0.5 and
        // k[3] at 1 the cutoff starts at 600 × 32 = 19200 Hz and sinks to 600 as the level decays.
        if (i % 8 == 0 || cachedCoefficient < 0.0)
            cachedCoefficient = onePoleAt (60.0 * std::pow (100.0, (double) k[1]) * std::pow (2.0, 5.0 * k[3] * levels[0]));
        // The feedback is read before process runs, so it comes from the previous sample. The tanh
        // keeps the ladder's input within ±1 however strong drive and feedback are.
        const double y = ladder.process (std::tanh (osc * drive - feedback * ladder.output()), cachedCoefficient);
        out[i] += (float) (y * amp);
        levels[0] *= envDecay;
        advance (phases[0], step);
        time += dt;
    }
}

void Voice::poly (float* out, int n) noexcept
{
    // Two detuned oscillators (saw, square or triangle) into the ladder.
    const auto& k = patch.knobs;
    // Detunes by up to 2 % each way: 440 Hz becomes 431.2 and 448.8 at full setting. The target is
    // used directly, so a retarget changes pitch at the next call without a glide.
    const double f1 = targetFrequency * (1.0 - 0.02 * k[1]), f2 = targetFrequency * (1.0 + 0.02 * k[1]);
    const double c = onePoleAt (100.0 * std::pow (120.0, (double) k[2]));
    auto shape = [&k] (double t, double step) {
        if (k[0] < 0.34f)
            return saw (t, step);
        if (k[0] < 0.67f)
            return square (t, step);
        // The triangle, from -1 at phase 0 to 1 at 0.5, has no jump and so needs no step
        // correction.
        return 1.0 - 4.0 * std::abs (t - 0.5);
    };
    for (int i = 0; i < n; ++i)
    {
        double amp;
        if (! sounding (2.0 * k[4], 0.02 + 3.0 * k[5], amp))
            break;
        const double o = shape (phases[0], f1 * dt) + shape (phases[1], f2 * dt);
        const double y = ladder.process (std::tanh (0.5 * o - 3.9 * k[3] * ladder.output()), c);
        out[i] += (float) (y * amp);
        advance (phases[0], f1 * dt);
        advance (phases[1], f2 * dt);
        time += dt;
    }
}

void Voice::fm (float* out, int n) noexcept
{
    // A self-modulating modulator at a ratio of the note into a sine carrier; the index
    // decays.
    const auto& k = patch.knobs;
    // Snaps the ratio to halves from 0.5 to 8, for a knob from 0 to 1; 0.5 gives round(7.5) = 8
    // and so 4.5.
    const double m = 0.5 + 0.5 * std::round (15.0 * k[0]);
    const double indexDecay = decayFor (0.02 + 2.0 * k[2]);
    for (int i = 0; i < n; ++i)
    {
        double amp;
        if (! sounding (1.5 * k[4], 0.02 + 3.0 * k[5], amp))
            break;
        // fmFeedback still holds the previous sample's modulator here; it must be stored only
        // after this line.
        const double mod = std::sin (twoPi * phases[1] + 2.5 * k[3] * fmFeedback);
        fmFeedback = mod;
        const double value = std::sin (8.0 * k[1] * levels[0] * mod + twoPi * phases[0]);
        out[i] += (float) (0.8 * value * amp);
        levels[0] *= indexDecay;
        advance (phases[1], m * targetFrequency * dt);
        advance (phases[0], targetFrequency * dt);
        time += dt;
    }
}

void Voice::wave (float* out, int n) noexcept
{
    // A position morphing sine → saw → square → pulse, swept by a decaying envelope,
    // into the ladder.
    const auto& k = patch.knobs;
    const double positionDecay = decayFor (0.4);
    const double c = onePoleAt (150.0 * std::pow (106.67, (double) k[2]));
    const double step = targetFrequency * dt;
    for (int i = 0; i < n; ++i)
    {
        double amp;
        if (! sounding (2.0 * k[3], 0.02 + 3.0 * k[4], amp))
            break;
        // The envelope sweeps from the knob's position towards 1 and back: k[0] 0.2 and k[1] 0.5
        // start at 0.2 + 0.8 × 0.5 = 0.6 and return to 0.2.
        const double p = k[0] + (1.0 - k[0]) * k[1] * levels[0];
        const double t = phases[0];
        const double sine = std::sin (twoPi * t), sw = saw (t, step), sq = square (t, step);
        // High for 15 % of the cycle; the low level of -0.176 balances that, so the pulse averages
        // close to zero.
        const double pulse = t < 0.15 ? 1.0 : -0.176;
        // The whole part of v picks the pair of shapes and f blends them: position 0.6 gives v
        // 1.8, which is 20 % saw and 80 % square.
        const double v = 3.0 * p, f = v - std::floor (v);
        const double w = v < 1.0 ? sine + (sw - sine) * f : v < 2.0 ? sw + (sq - sw) * f : v < 3.0 ? sq + (pulse - sq) * f : sq;
        const double y = ladder.process (std::tanh (w - 0.39 * ladder.output()), c);
        out[i] += (float) (y * amp);
        levels[0] *= positionDecay;
        advance (phases[0], step);
        time += dt;
    }
}

//==============================================================================
// One-shot models: partials, noise and decaying levels until their time limit.

void Voice::mallet (float* out, int n) noexcept
{
    // Four partials between a bar's and a bell's ratios, each decaying, and a noise strike.
    static constexpr double bar[] = { 1.0, 3.93, 9.54, 13.0 }, bellRatios[] = { 1.0, 2.76, 5.4, 8.93 };
    const auto& k = patch.knobs;
    // Used as the 1/e time of the lowest partial, not as a time to -60 dB. The limit of 6 × t60
    // stops the voice when that partial is at about 0.0025.
    const double t60 = 0.08 + 2.5 * k[2];
    double ratio[4], amp[4], decay[4];
    for (int j = 0; j < 4; ++j)
    {
        ratio[j] = bar[j] + (bellRatios[j] - bar[j]) * k[0];
        // The first partial keeps amplitude 1 at any setting, since the power is 0 there. With
        // k[1] at 0.5 the second gets 0.55 / 1.3 ≈ 0.42.
        amp[j] = std::pow (0.15 + 0.8 * k[1], (double) j) / (1.0 + 0.3 * j);
        decay[j] = decayFor (t60 / (1.0 + 1.5 * j));
    }
    const double strikeDecay = decayFor (0.002);
    for (int i = 0; i < n; ++i)
    {
        if (! within (6.0 * t60))
            break;
        double sum = 0.0;
        for (size_t j = 0; j < 4; ++j)
        {
            sum += std::sin (twoPi * phases[j]) * amp[j] * levels[j];
            levels[j] *= decay[j];
            advance (phases[j], ratio[j] * targetFrequency * dt);
        }
        // levels[4] belongs to the noise strike, as 0 to 3 hold the partials.
        out[i] += (float) (0.6 * sum + 0.5 * k[3] * noise.next() * levels[4]);
        levels[4] *= strikeDecay;
        time += dt;
    }
}

void Voice::perc (float* out, int n) noexcept
{
    // A sine with a pitch drop blended with high-passed noise.
    const auto& k = patch.knobs;
    const double d = 0.02 + 0.5 * k[2];
    const double pitchDecay = decayFor (0.02), ampDecay = decayFor (d);
    for (int i = 0; i < n; ++i)
    {
        if (! within (7.0 * d))
            break;
        const double f = 120.0 * std::pow (10.0, (double) k[0]) * pitchRatio * (1.0 + 2.0 * k[3] * levels[0]);
        const double x = noise.next();
        // Subtracting the low-passed state leaves the highs. The state is read before lowPass
        // updates it, so it is one sample old.
        const double high = x - tone[0].state;
        tone[0].lowPass (x, 0.3);
        out[i] += (float) (((1.0 - k[1]) * std::sin (twoPi * phases[0]) + k[1] * high) * levels[1]);
        levels[0] *= pitchDecay;
        levels[1] *= ampDecay;
        advance (phases[0], f * dt);
        time += dt;
    }
}

void Voice::kick (float* out, int n) noexcept
{
    // A sine sweeping down from a pitch envelope plus a noise click, driven.
    const auto& k = patch.knobs;
    const double e = 0.08 + 1.2 * k[2];
    const double pitchDecay = decayFor (0.025), ampDecay = decayFor (e), clickDecay = decayFor (0.0015);
    // Dividing by tanh(drive) brings an input of 1 back to exactly 1, so more drive changes the
    // shape without raising that peak.
    const double drive = 1.0 + 5.0 * k[4], norm = std::tanh (drive);
    for (int i = 0; i < n; ++i)
    {
        if (! within (7.0 * e))
            break;
        // The resting pitch runs from 32 to 90 Hz at note 48, and the envelope can start it at 7
        // times that.
        const double f = 32.0 * std::pow (2.8125, (double) k[0]) * pitchRatio * (1.0 + 6.0 * k[1] * levels[0]);
        const double x = 0.6 * k[3] * noise.next() * levels[2] + levels[1] * std::sin (twoPi * phases[0]);
        out[i] += (float) (std::tanh (x * drive) / norm);
        levels[0] *= pitchDecay;
        levels[1] *= ampDecay;
        levels[2] *= clickDecay;
        advance (phases[0], f * dt);
        time += dt;
    }
}

void Voice::snare (float* out, int n) noexcept
{
    // Two sine modes for the body and high-passed noise for the wires.
    const auto& k = patch.knobs;
    // With a knob of 0 or more, e is at least the body's 0.06 s, so the limit of 7 × e covers the
    // body's decay as well.
    const double e = 0.06 + 0.4 * k[2];
    const double bodyDecay = decayFor (0.06), noiseDecay = decayFor (e);
    const double g = 0.7 + 0.8 * k[0];
    const double lowpass = 0.05 + 0.6 * k[3];
    for (int i = 0; i < n; ++i)
    {
        if (! within (7.0 * e))
            break;
        const double body = (std::sin (twoPi * phases[0]) + 0.6 * std::sin (twoPi * phases[1])) * levels[0];
        const double x = noise.next();
        const double smooth = tone[0].lowPass (x, lowpass);
        // k[1] crossfades from body to wires, but 0.3 of the body remains even at full noise.
        const double value = (x - smooth) * levels[1] * k[1] + (1.0 - k[1]) * 0.8 * body + 0.3 * body;
        out[i] += (float) value;
        levels[0] *= bodyDecay;
        levels[1] *= noiseDecay;
        advance (phases[0], 180.0 * g * pitchRatio * dt);
        advance (phases[1], 330.0 * g * pitchRatio * dt);
        time += dt;
    }
}

void Voice::clap (float* out, int n) noexcept
{
    // Three bursts and a tail over band-passed noise (two one-poles apart).
    const auto& k = patch.knobs;
    const double u = 0.006 + 0.012 * k[0];
    const double fall = 0.05 + 0.4 * k[1];
    const double c = 0.1 + 0.25 * k[2];
    for (int i = 0; i < n; ++i)
    {
        if (! within (3.0 * u + 7.0 * fall))
            break;
        double burst = 0.0;
        // Bursts start at 0, u and 2u, and the tail at 3u: with k[0] at 0.5 that is 0, 12, 24 and
        // 36 ms. They are derived from the clock rather than from levels, so a retarget that
        // restarts the clock plays them again.
        for (int b = 0; b < 3; ++b)
            if (const double since = time - b * u; since >= 0.0 && since < 0.05)
                burst = std::max (burst, std::exp (-since / 0.004));
        const double tail = time >= 3.0 * u ? 0.8 * std::exp (-(time - 3.0 * u) / fall) : 0.0;
        const double first = tone[0].lowPass (noise.next(), c);
        const double second = tone[1].lowPass (first, c);
        // Taking the louder of burst and tail instead of their sum keeps the envelope at 1 or
        // below.
        out[i] += (float) (3.0 * (first - second) * std::max (burst, tail));
        time += dt;
    }
}

void Voice::hats (float* out, int n) noexcept
{
    // Six square partials at metallic ratios with noise, high-passed.
    static constexpr double ratios[] = { 2.0, 3.0, 4.16, 5.43, 6.79, 8.21 };
    const auto& k = patch.knobs;
    // A decay time in seconds, not a frequency: k[0] at 0.5 gives 0.08 s, and k[2] at 1 stretches
    // it sevenfold to 0.56 s.
    const double f = (0.02 + 0.12 * k[0]) * (1.0 + 6.0 * k[2]);
    const double decay = decayFor (f);
    const double base = 40.0 * (6.0 + 6.0 * k[1]) * pitchRatio;
    // A smaller coefficient makes the subtracted low-pass slower, so a higher k[1] lets more of
    // the lower partials through.
    const double highpass = 0.4 - 0.3 * k[1];
    for (int i = 0; i < n; ++i)
    {
        if (! within (7.0 * f))
            break;
        double sum = 0.0;
        // Uses six phases, the most of any model here, so the phase array must hold at least that
        // many.
        for (size_t j = 0; j < 6; ++j)
        {
            sum += phases[j] < 0.5 ? 1.0 : -1.0;
            advance (phases[j], ratios[j] * base * dt);
        }
        const double x = 0.5 * noise.next() + sum / 6.0;
        const double y = x - tone[0].state;
        tone[0].lowPass (x, highpass);
        out[i] += (float) (y * levels[0]);
        levels[0] *= decay;
        time += dt;
    }
}

void Voice::rim (float* out, int n) noexcept
{
    // A short high sine with a noise tick.
    const auto& k = patch.knobs;
    const double b = 0.008 + 0.05 * k[1];
    const double decay = decayFor (b), noiseDecay = decayFor (0.002);
    const double f = 800.0 * std::pow (3.125, (double) k[0]) * pitchRatio;
    for (int i = 0; i < n; ++i)
    {
        if (! within (8.0 * b))
            break;
        // The tick fades with both levels, so it is gone within milliseconds while the sine lasts
        // for the longer decay.
        out[i] += (float) ((std::sin (twoPi * phases[0]) + 0.4 * noise.next() * levels[1]) * levels[0]);
        levels[0] *= decay;
        levels[1] *= noiseDecay;
        advance (phases[0], f * dt);
        time += dt;
    }
}

void Voice::tom (float* out, int n) noexcept
{
    // A sine with a pitch drop and a noise click.
    const auto& k = patch.knobs;
    const double d = 0.08 + 0.8 * k[1];
    const double pitchDecay = decayFor (0.05), ampDecay = decayFor (d), clickDecay = decayFor (0.004);
    for (int i = 0; i < n; ++i)
    {
        if (! within (7.0 * d))
            break;
        // Settles between 60 and 320 Hz at note 48 and starts at up to 1.8 times the resting
        // pitch.
        const double f = 60.0 * std::pow (5.3333, (double) k[0]) * pitchRatio * (1.0 + 0.8 * k[2] * levels[0]);
        out[i] += (float) (levels[1] * std::sin (twoPi * phases[0]) + 0.15 * noise.next() * levels[2]);
        levels[0] *= pitchDecay;
        levels[1] *= ampDecay;
        levels[2] *= clickDecay;
        advance (phases[0], f * dt);
        time += dt;
    }
}

void Voice::bell (float* out, int n) noexcept
{
    // Five inharmonic partials, the higher ones quieter and shorter.
    static constexpr double ratios[] = { 1.0, 2.4, 3.9, 5.4, 6.8 };
    const auto& k = patch.knobs;
    const double g = 0.2 + 3.0 * k[1];
    const double base = 200.0 * std::pow (8.0, (double) k[0]) * pitchRatio;
    double amp[5], decay[5];
    for (int j = 0; j < 5; ++j)
    {
        amp[j] = std::pow (0.2 + 0.7 * k[2], (double) j);
        // Partial j decays in g / (j + 1) seconds, so the lowest one lasts longest and sets the
        // limit of 6 × g below.
        decay[j] = decayFor (g / (j + 1.0));
    }
    for (int i = 0; i < n; ++i)
    {
        if (! within (6.0 * g))
            break;
        double sum = 0.0;
        for (size_t j = 0; j < 5; ++j)
        {
            sum += std::sin (twoPi * phases[j]) * amp[j] * levels[j];
            levels[j] *= decay[j];
            advance (phases[j], ratios[j] * base * dt);
        }
        out[i] += (float) (0.5 * sum);
        time += dt;
    }
}
}

namespace ombrex::synth
{
// Level at time t of a note held for length seconds, with no state kept between calls. With attack
// 0.1, decay 0.2, sustain 0.5, release 0.4 and length 0.2, the note ends at 0.75 and at t 0.3 has
// fallen to 0.75 × 0.75 = 0.5625.
double env (const Envelope& e, double t, double length) noexcept
{
    auto held = [&e] (double x) {
        if (x < e.attack)
            return e.attack <= 0.0 ? 1.0 : x / e.attack;
        // A decay of zero never enters this branch, so it goes straight to sustain without a
        // division by zero.
        if (x - e.attack < e.decay)
            return 1.0 - (1.0 - e.sustain) * (x - e.attack) / e.decay;
        return e.sustain;
    };
    if (t < length)
        return held (t);
    if (e.release <= 0.0)
        return 0.0;
    // Scaling by the level at the note's end avoids a jump when it stops during attack or decay.
    return std::max (0.0, 1.0 - (t - length) / e.release) * held (length);
}
}
