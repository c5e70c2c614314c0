// CPU cost of each built-in deck effect per second of stereo audio at 48 kHz in
// 512-frame blocks, and of all six in a row on one deck, each beside a floor: the
// plainest correct code of the same algorithms at their default settings (a textbook
// phaser, chorus, flanger, ladder filter, drive and compressor: the same oscillators in
// single precision, cutoff updates every fourth sample in the phaser, one sine a sample
// in the chorus, the same table of the ladder's saturation, tanh, tan and pow), without
// the parameters' glides. Built with the project, not run by ctest.
#include "effects/BuiltinEffect.h"
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace
{
double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int seconds = 60;
constexpr double pi = juce::MathConstants<double>::pi;

/// The plain value of an effect's parameter at its default (the filter sweeping, as timed).
float plain (builtin::Effect& e, const char* id)
{
    for (auto* p : e.getParameters())
        if (auto* b = dynamic_cast<builtin::Param*> (p); b != nullptr && b->getParameterID() == id)
            return id == juce::String ("sweep") ? b->getRange().convertFrom0to1 (0.5f) : b->get();
    return 0.0f;
}

/** One effect as the plainest correct code of its algorithm: a loop over the samples,
    the state in local variables for the block, single precision where ours computes in
    it, no parameter glides and no separate dry buffer. */
struct Floor
{
    virtual ~Floor() = default;
    virtual void process (float* left, float* right, int n) = 0;
};

constexpr float twoPi = (float) (2.0 * pi);

/// A sine oscillator's next value, sin (phase − π) as the framework's oscillator gives it,
/// and its phase advanced.
float nextSine (float& phase, float step)
{
    const float value = std::sin (phase - (float) pi);
    phase += step;
    if (phase >= twoPi)
        phase -= twoPi;
    return value;
}

/** Phaser: six first-order all-passes per channel sharing one coefficient, whose cutoff
    a sine sweeps on a logarithmic scale every fourth sample; feedback; a linear mix. The
    block's coefficients first, then the samples, both channels side by side. */
struct PhaserFloor : Floor
{
    float top = 20000.0f, depth, feedback, mix, centre, step;
    float phase = 0.0f, coefficient = 0.0f;
    int counter = 0;
    float state[2][6] {}, last[2] {};
    std::array<float, block / 4 + 1> coefficients {};

    explicit PhaserFloor (builtin::Effect& e)
        : depth (plain (e, "depth") * 0.5f), feedback (plain (e, "feedback")), mix (plain (e, "mix")),
          centre (std::log (plain (e, "centre") / 20.0f) / std::log (top / 20.0f)),
          step ((float) (2.0 * pi * plain (e, "rate") / (rate / 4)))
    {
    }

    void process (float* left, float* right, int n) override
    {
        int updates = 0;
        for (int i = (4 - counter) % 4; i < n; i += 4)
        {
            const float f = 20.0f * std::pow (top / 20.0f, std::clamp (depth * nextSine (phase, step) + centre, 0.0f, 1.0f));
            const auto g = (float) std::tan (pi * f / rate);
            coefficients[(size_t) updates++] = g / (1.0f + g);
        }
        float a[6], b[6], l0 = last[0], l1 = last[1], G = coefficient;
        std::memcpy (a, state[0], sizeof (a));
        std::memcpy (b, state[1], sizeof (b));
        for (int i = 0, at = counter, k = 0; i < n; ++i)
        {
            if (at == 0)
                G = coefficients[(size_t) k++];
            at = at == 3 ? 0 : at + 1;
            const float x0 = left[i], x1 = right[i];
            float y0 = x0 - l0, y1 = x1 - l1;
            for (int stage = 0; stage < 6; ++stage)
            {
                const float v0 = G * (y0 - a[stage]), v1 = G * (y1 - b[stage]);
                const float low0 = v0 + a[stage], low1 = v1 + b[stage];
                a[stage] = low0 + v0;
                b[stage] = low1 + v1;
                y0 = 2.0f * low0 - y0;
                y1 = 2.0f * low1 - y1;
            }
            l0 = y0 * feedback;
            l1 = y1 * feedback;
            left[i] = x0 * (1.0f - mix) + y0 * mix;
            right[i] = x1 * (1.0f - mix) + y1 * mix;
        }
        std::memcpy (state[0], a, sizeof (a));
        std::memcpy (state[1], b, sizeof (b));
        last[0] = l0, last[1] = l1, coefficient = G, counter = (counter + n) % 4;
    }
};

/** Chorus and flanger: a delay line per channel read between two samples at a delay a
    sine sweeps around the centre, every sample; feedback; a linear mix. */
struct ChorusFloor : Floor
{
    static constexpr int size = 8192; // above the longest delay
    float depth, feedback, mix, centre, step;
    float phase = 0.0f;
    std::vector<float> lines = std::vector<float> (2 * size);
    int at = 0;
    float last[2] {};

    ChorusFloor (builtin::Effect& e, bool flanger)
        : depth (plain (e, "depth") * 0.5f), feedback (flanger ? plain (e, "feedback") : 0.0f), mix (plain (e, "mix")),
          centre (plain (e, "delay")), step ((float) (2.0 * pi * plain (e, "rate") / rate))
    {
    }

    void process (float* left, float* right, int n) override
    {
        float* line[] = { lines.data(), lines.data() + size };
        float* channels[] = { left, right };
        float l[2] = { last[0], last[1] }, ph = phase;
        int w = at;
        for (int i = 0; i < n; ++i)
        {
            const float ms = std::max (1.0f, 20.0f * depth * nextSine (ph, step) + centre);
            const float delay = std::min ((float) (size - 2), ms * (float) rate / 1000.0f);
            const int whole = (int) delay;
            const float fraction = delay - (float) whole;
            int newer = w + whole;
            if (newer >= size)
                newer -= size;
            const int older = newer + 1 == size ? 0 : newer + 1;
            for (int c = 0; c < 2; ++c)
            {
                const float dry = channels[c][i];
                line[c][w] = dry - l[c];
                const float y = line[c][newer] + fraction * (line[c][older] - line[c][newer]);
                l[c] = y * feedback;
                channels[c][i] = dry * (1.0f - mix) + y * mix;
            }
            w = w == 0 ? size - 1 : w - 1;
        }
        last[0] = l[0], last[1] = l[1], phase = ph, at = w;
    }
};

/** Resonant filter: the four-pole ladder with its saturation read from a 128-point table
    of tanh, the cutoff swept once a block. */
struct LadderFloor : Floor
{
    float cutoff, depth, sweep, resonance, drive, drive2, gain, gain2;
    double phase = 0.0;
    float state[2][5] {};
    std::array<float, 129> table {};

    explicit LadderFloor (builtin::Effect& e)
        : cutoff (plain (e, "cutoff")), depth (plain (e, "sweepDepth")), sweep (plain (e, "sweep")),
          resonance (0.1f + 0.9f * plain (e, "resonance")), drive (plain (e, "drive"))
    {
        gain = std::pow (drive, -2.642f) * 0.6103f + 0.3903f;
        drive2 = drive * 0.04f + 0.96f;
        gain2 = std::pow (drive2, -2.642f) * 0.6103f + 0.3903f;
        for (size_t i = 0; i < 128; ++i)
            table[i] = std::tanh (-5.0f + 10.0f * (float) i / 127.0f);
        table[128] = table[127];
    }

    float saturate (float x) const
    {
        const float index = 12.7f * std::clamp (x, -5.0f, 5.0f) + 63.5f;
        const auto i = (int) index;
        return table[(size_t) i] + (index - (float) i) * (table[(size_t) i + 1] - table[(size_t) i]);
    }

    void process (float* left, float* right, int n) override
    {
        phase += sweep * n / rate;
        phase -= std::floor (phase);
        const auto c = std::clamp (cutoff * std::pow (2.0, depth * std::sin (2.0 * pi * phase)), 20.0, 0.45 * rate);
        const auto a1 = (float) std::exp (-2.0 * pi * c / rate);
        const float g = 1.0f - a1, b0 = g * 0.76923076923f, b1 = g * 0.23076923076f;
        float s[2][5];
        std::memcpy (s, state, sizeof (s));
        float* channels[] = { left, right };
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                const float dx = gain * saturate (drive * channels[ch][i]);
                const float a = dx + resonance * -4.0f * (gain2 * saturate (drive2 * s[ch][4]) - dx * 0.5f);
                const float b = b1 * s[ch][0] + a1 * s[ch][1] + b0 * a;
                const float c2 = b1 * s[ch][1] + a1 * s[ch][2] + b0 * b;
                const float d = b1 * s[ch][2] + a1 * s[ch][3] + b0 * c2;
                const float e = b1 * s[ch][3] + a1 * s[ch][4] + b0 * d;
                s[ch][0] = a, s[ch][1] = b, s[ch][2] = c2, s[ch][3] = d, s[ch][4] = e;
                channels[ch][i] = e * 1.2f;
            }
        std::memcpy (state, s, sizeof (s));
    }
};

/** Drive: gain into tanh, a state-variable low-pass for the tone, the output level and a
    linear mix. */
struct DriveFloor : Floor
{
    float drive, output, mix, g, R2, h;
    float state[2][2] {};

    explicit DriveFloor (builtin::Effect& e)
        : drive (juce::Decibels::decibelsToGain (plain (e, "drive"))),
          output (juce::Decibels::decibelsToGain (plain (e, "output"))), mix (plain (e, "mix"))
    {
        g = (float) std::tan (pi * std::min (plain (e, "tone"), (float) (0.45 * rate)) / rate);
        R2 = std::sqrt (2.0f);
        h = 1.0f / (1.0f + R2 * g + g * g);
    }

    void process (float* left, float* right, int n) override
    {
        float* channels[] = { left, right };
        for (int c = 0; c < 2; ++c)
        {
            float* x = channels[c];
            float s1 = state[c][0], s2 = state[c][1];
            for (int i = 0; i < n; ++i)
            {
                const float dry = x[i];
                const float in = std::tanh (dry * drive);
                const float high = h * (in - s1 * (g + R2) - s2);
                const float band = high * g + s1;
                s1 = high * g + band;
                const float low = band * g + s2;
                s2 = band * g + low;
                x[i] = dry * (1.0f - mix) + low * output * mix;
            }
            state[c][0] = s1, state[c][1] = s2;
        }
    }
};

/** Compressor: a peak envelope with attack and release, the gain above the threshold
    from the ratio, and the make-up gain. */
struct CompressorFloor : Floor
{
    float threshold, exponent, attack, release, makeup;
    float envelope[2] {};

    explicit CompressorFloor (builtin::Effect& e)
        : threshold (juce::Decibels::decibelsToGain (plain (e, "threshold"))), exponent (1.0f / plain (e, "ratio") - 1.0f),
          attack ((float) std::exp (-2.0 * pi * 1000.0 / rate / plain (e, "attack"))),
          release ((float) std::exp (-2.0 * pi * 1000.0 / rate / plain (e, "release"))),
          makeup (juce::Decibels::decibelsToGain (plain (e, "makeup")))
    {
    }

    void process (float* left, float* right, int n) override
    {
        float* channels[] = { left, right };
        for (int c = 0; c < 2; ++c)
        {
            float* x = channels[c];
            float env = envelope[c];
            for (int i = 0; i < n; ++i)
            {
                const float level = std::abs (x[i]);
                env = level + (level > env ? attack : release) * (env - level);
                const float gain = env < threshold ? 1.0f : std::pow (env / threshold, exponent);
                x[i] *= gain * makeup;
            }
            envelope[c] = env;
        }
    }
};

std::unique_ptr<Floor> floorFor (builtin::Kind kind)
{
    builtin::Effect e (kind);
    switch (kind)
    {
        case builtin::Kind::phaser:
            return std::make_unique<PhaserFloor> (e);
        case builtin::Kind::flanger:
        case builtin::Kind::chorus:
            return std::make_unique<ChorusFloor> (e, kind == builtin::Kind::flanger);
        case builtin::Kind::filter:
            return std::make_unique<LadderFloor> (e);
        case builtin::Kind::drive:
            return std::make_unique<DriveFloor> (e);
        case builtin::Kind::compressor:
        default:
            return std::make_unique<CompressorFloor> (e);
    }
}

/// One second of two tones with a little noise, made before any clock starts.
juce::AudioBuffer<float> source()
{
    juce::AudioBuffer<float> out (2, (int) rate);
    juce::Random random (7);
    for (int i = 0; i < out.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            out.setSample (c, i,
                           0.3f * (float) std::sin (i * 0.031) + 0.2f * (float) std::sin (i * 0.17 + c)
                               + 0.02f * (random.nextFloat() - 0.5f));
    return out;
}

/// Runs `seconds` of the source through the floors; CPU seconds.
double floorCost (std::vector<std::unique_ptr<Floor>>& chain)
{
    const auto input = source();
    juce::AudioBuffer<float> buffer (2, block);
    const double start = threadSeconds();
    for (int done = 0; done + block <= (int) rate * seconds; done += block)
    {
        const int at = done % (input.getNumSamples() - block);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input, c, at, block);
        for (auto& f : chain)
            f->process (buffer.getWritePointer (0), buffer.getWritePointer (1), block);
    }
    return threadSeconds() - start;
}

/// Runs `seconds` of a two-tone signal with a little noise through the effects; CPU seconds.
double cost (std::vector<std::unique_ptr<builtin::Effect>>& chain)
{
    for (auto& e : chain)
    {
        e->prepareToPlay (rate, block);
        for (auto* p : e->getParameters())
            if (auto* b = dynamic_cast<builtin::Param*> (p); b != nullptr && b->getParameterID() == "sweep")
                p->setValue (0.5f); // the resonant filter sweeping: its costliest setting
    }
    const auto input = source();
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const double start = threadSeconds();
    for (int done = 0; done + block <= (int) rate * seconds; done += block)
    {
        const int at = done % (input.getNumSamples() - block);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input, c, at, block);
        for (auto& e : chain)
            e->processBlock (buffer, midi);
    }
    return threadSeconds() - start;
}
}

int main()
{
    std::printf ("Built-in effects, stereo, %.0f Hz, %d-frame blocks, %d s of audio each, beside the plainest correct code of "
                 "the same algorithms\n",
                 rate, block, seconds);
    std::printf ("%-18s %14s %12s %16s %8s\n", "effect", "ms CPU per s", "% of a core", "floor ms per s", "ratio");
    std::vector<std::unique_ptr<builtin::Effect>> rack;
    std::vector<std::unique_ptr<Floor>> floors;
    auto line = [] (const char* name, double ours, double floor) {
        std::printf ("%-18s %14.3f %12.3f %16.3f %7.2fx\n", name, ours * 1000.0, ours * 100.0, floor * 1000.0, ours / floor);
    };
    for (auto kind : builtin::allKinds)
    {
        std::vector<std::unique_ptr<builtin::Effect>> one;
        one.push_back (std::make_unique<builtin::Effect> (kind));
        std::vector<std::unique_ptr<Floor>> oneFloor;
        oneFloor.push_back (floorFor (kind));
        const double s = cost (one) / seconds, f = floorCost (oneFloor) / seconds;
        line (builtin::info (kind).name, s, f);
        rack.push_back (std::make_unique<builtin::Effect> (kind));
        floors.push_back (floorFor (kind));
    }
    const double s = cost (rack) / seconds, f = floorCost (floors) / seconds;
    line ("all six in a row", s, f);
    return 0;
}
