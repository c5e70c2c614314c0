#pragma once
#include "render/MixRenderer.h"
#include "TestAudioFiles.h"
#include "TestSupport.h"
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace test
{
/** A stretcher that steps through its input by the playback rate and takes the
    nearest earlier frame, two input frames behind the caller so a frame is always
    there when it is due; no output latency, no pitch handling. Its output is known
    to the frame, so a render through it can be compared with hand-worked positions. */
class SteppingStretcher final : public ombrex::TimeStretcher
{
public:
    void configure (double) override {}
    void setTransposeFactor (double) noexcept override {}
    void setPlaybackRate (double r) noexcept override
    {
        // Positions are counted from where the rate last changed, so a long run at
        // one rate does not drift by summed rounding errors.
        if (r != rate)
        {
            segmentStart = position();
            stepped = 0;
            rate = r;
        }
    }
    int inputLatency() const noexcept override { return 2; }
    int outputLatency() const noexcept override { return 0; }

    void outputSeek (const float* const* input, int length) noexcept override
    {
        for (auto& s : stream)
            s.clear();
        base = 0;
        segmentStart = 0.0;
        stepped = 0;
        append (input, length);
    }

    void process (const float* const* input, int inputFrames, float* const* output, int outputFrames) noexcept override
    {
        append (input, inputFrames);
        for (int j = 0; j < outputFrames; ++j)
        {
            const auto at = (long long) std::floor (position() + 1.0e-6) - base;
            for (int c = 0; c < 2; ++c)
                output[c][j] = at >= 0 && at < (long long) stream[(size_t) c].size() ? stream[(size_t) c][(size_t) at] : 0.0f;
            ++stepped;
        }
        // Keep a short history only.
        const auto keep = (long long) std::floor (position()) - base - 4;
        if (keep > 4096)
        {
            for (auto& s : stream)
                s.erase (s.begin(), s.begin() + keep);
            base += keep;
        }
    }

private:
    void append (const float* const* input, int frames)
    {
        for (int c = 0; c < 2; ++c)
            stream[(size_t) c].insert (stream[(size_t) c].end(), input[c], input[c] + frames);
    }

    double position() const noexcept { return segmentStart + (double) stepped * rate; }

    double rate = 1.0, segmentStart = 0.0;
    long long stepped = 0;
    long long base = 0;
    std::vector<float> stream[2];
};

inline ombrex::TimeStretcherFactory steppingStretcher()
{
    return [] { return std::make_unique<SteppingStretcher>(); };
}

/** Stereo audio kept in memory. */
struct Stereo
{
    std::vector<float> left, right;
    size_t size() const { return left.size(); }
};

/// Pulls a renderer in calls of `block` frames until it returns fewer than asked.
inline Stereo renderAll (MixRenderer& renderer, int block = 4096)
{
    Stereo out;
    juce::AudioBuffer<float> buffer (2, block);
    for (;;)
    {
        const int n = renderer.render (buffer, 0, block);
        out.left.insert (out.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
        out.right.insert (out.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + n);
        if (n < block)
            return out;
    }
}

/// A stereo 24-bit WAV at `rate` whose frame i holds sample (i) on both channels.
inline juce::File writeSignal (const juce::File& file, double rate, int frames, const std::function<float (int)>& sample)
{
    juce::WavAudioFormat wav;
    writeAudio (wav, file, rate, 2, frames, 32, [&] (int, int i) { return sample (i); });
    return file;
}

/// A timeline entry of a track with a steady tempo whose first beat is at 0 s.
inline ombrex::MixTimeline::Entry entry (const char* id, double seconds, double bpm)
{
    ombrex::MixTimeline::Entry e;
    e.entryId = id;
    e.duration = seconds;
    e.bpm = bpm;
    return e;
}

/// An effect lane at one value throughout.
inline ombrex::StemAutomation steady (double value)
{
    return ombrex::StemAutomation ({ { 0.0, value } });
}

/// Root mean square of frames [from, to) of a channel.
inline double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return to > from ? std::sqrt (sum / (double) (to - from)) : 0.0;
}
}
