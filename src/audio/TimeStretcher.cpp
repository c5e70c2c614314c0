#include "audio/TimeStretcher.h"
#include "audio/CatmullRom.h"
#include <rubberband/RubberBandStretcher.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace ombrex
{
namespace
{
/** Keeps the stretcher's own reports off stderr: the only ones it gives at the default
    level are about buffers it grows, which configure() provokes on purpose. */
struct QuietLog final : RubberBand::RubberBandStretcher::Logger
{
    void log (const char*) override {}
    void log (const char*, double) override {}
    void log (const char*, double, double) override {}
};

/** Rubber Band's real-time mode (the finer R3 engine with its short window), which
    stretches in the media's own frames at pitch 1; the transpose factor is applied
    afterwards by a four-point cubic resampler of our own. Rubber Band's built-in
    resampler cost more than the stretching itself, and with it four stereo
    stretchers (two decks, dry and effects voices) did not fit a quarter of a core.
    With a transpose factor of exactly 1 the resampler passes frames unchanged. */
class RubberBandTimeStretcher final : public TimeStretcher
{
public:
    void configure (double deviceRate) override
    {
        using RB = RubberBand::RubberBandStretcher;
        const RB::Options options =
            RB::OptionProcessRealTime | RB::OptionEngineFiner | RB::OptionWindowShort | RB::OptionThreadingNever;
        stretcher = std::make_unique<RB> ((size_t) std::lround (deviceRate), 2, std::make_shared<QuietLog>(), options, 1.0, 1.0);
        stretcher->setMaxProcessSize ((size_t) maxInputPerCall);
        // Twice what a fresh stretcher asks for before its first output.
        lead = 2 * (int) stretcher->getSamplesRequired();
        // The stretcher grows its buffers when a ratio needs more room than it has.
        // Visit the extremes now, off the audio thread, so later changes never allocate.
        stretcher->setTimeRatio (maxRatio);
        stretcher->setTimeRatio (minRatio);
        stretcher->setTimeRatio (maxRatio);
        stretcher->setTimeRatio (1.0);
        stretcher->reset();
        for (auto& s : scratch)
            s.assign ((size_t) maxInputPerCall, 0.0f);
        for (auto& z : zeros)
            z.assign ((size_t) maxInputPerCall, 0.0f);
        for (auto& f : fifo)
            f.assign ((size_t) fifoFrames, 0.0f);
        transpose = 1.0;
        step = 1.0;
        timeRatio = 1.0;
        dropPending = 0;
        fifoCount = 0;
        phase = 0.0;
    }

    void setTransposeFactor (double factor) noexcept override
    {
        transpose = std::clamp (factor, minTranspose, maxTranspose);
        updateRatio();
    }

    void setPlaybackRate (double inputPerOutput) noexcept override
    {
        step = inputPerOutput;
        updateRatio();
    }

    int inputLatency() const noexcept override { return lead; }

    int outputLatency() const noexcept override { return stretcher != nullptr ? (int) stretcher->getStartDelay() : 0; }

    void outputSeek (const float* const* input, int length) noexcept override
    {
        if (stretcher == nullptr)
            return;
        stretcher->reset();
        // The stretcher's preferred lead-in of silence, then the audio from the
        // playhead on; the start delay it reports is dropped from its output, so the
        // next frame it gives is the playhead.
        int pad = (int) stretcher->getPreferredStartPad();
        dropPending = (int) stretcher->getStartDelay();
        while (pad > 0)
        {
            const int n = std::min (pad, maxInputPerCall);
            const float* z[2] = { zeros[0].data(), zeros[1].data() };
            stretcher->process (z, (size_t) n, false);
            pad -= n;
            drop();
        }
        // The resampler restarts with one frame of silent history before the playhead.
        fifo[0][0] = fifo[1][0] = 0.0f;
        fifoCount = 1;
        phase = 0.0;
        feed (input, length);
    }

    void process (const float* const* input, int inputFrames, float* const* output, int outputFrames) noexcept override
    {
        if (stretcher == nullptr || outputFrames <= 0)
        {
            for (int c = 0; c < 2; ++c)
                std::fill (output[c], output[c] + std::max (0, outputFrames), 0.0f);
            return;
        }
        feed (input, inputFrames);
        if (fifoCount == 0)
        {
            fifo[0][0] = fifo[1][0] = 0.0f;
            fifoCount = 1;
        }

        // Output frame j reads the stretched frames around 1 + phase + j × transpose
        // (frame 0 of the fifo is history).
        const double last = phase + (outputFrames - 1) * transpose;
        const int needed = std::min (fifoFrames, 1 + (int) last + 3);
        pull (needed);

        const float* l = fifo[0].data();
        const float* r = fifo[1].data();
        double p = phase;
        for (int j = 0; j < outputFrames; ++j, p += transpose)
        {
            const int i = 1 + (int) p;
            const float t = (float) (p - (int) p);
            if (t == 0.0f)
            {
                output[0][j] = l[i];
                output[1][j] = r[i];
            }
            else
            {
                output[0][j] = catmullRom (l[i - 1], l[i], l[i + 1], l[i + 2], t);
                output[1][j] = catmullRom (r[i - 1], r[i], r[i + 1], r[i + 2], t);
            }
        }
        const int consumed = std::min ((int) p, fifoCount - 1);
        phase = p - (int) p;
        for (auto& f : fifo)
            std::copy (f.begin() + consumed, f.begin() + fifoCount, f.begin());
        fifoCount -= consumed;
    }

private:
    static constexpr double minTranspose = 0.2, maxTranspose = 5.0;
    static constexpr double minRatio = 0.2, maxRatio = 5.0; // playback rates 0.25..4 and some room
    static constexpr int fifoFrames = 16384;

    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
    std::array<std::vector<float>, 2> scratch, zeros, fifo;
    double transpose = 1.0, step = 1.0, timeRatio = 1.0, phase = 0.0;
    int dropPending = 0, lead = 4096, fifoCount = 0;

    void updateRatio() noexcept
    {
        // The stretcher works in media frames: it must make transpose ÷ step output
        // frames per input frame, which is one over the playback rate.
        const double ratio = std::clamp (transpose / std::max (step, 1e-6), minRatio, maxRatio);
        if (stretcher != nullptr && ratio != timeRatio)
        {
            timeRatio = ratio;
            stretcher->setTimeRatio (ratio);
        }
    }

    void feed (const float* const* input, int frames) noexcept
    {
        for (int done = 0; done < frames;)
        {
            const int n = std::min (frames - done, maxInputPerCall);
            const float* in[2] = { input[0] + done, input[1] + done };
            stretcher->process (in, (size_t) n, false);
            done += n;
            drop();
        }
    }

    /// Discards the start delay as it becomes available.
    void drop() noexcept
    {
        while (dropPending > 0)
        {
            const int n = std::min ({ dropPending, stretcher->available(), maxInputPerCall });
            if (n <= 0)
                return;
            float* out[2] = { scratch[0].data(), scratch[1].data() };
            stretcher->retrieve (out, (size_t) n);
            dropPending -= n;
        }
    }

    /// Fills the fifo to `frames` from the stretcher; what it has not made yet is silence.
    void pull (int frames) noexcept
    {
        if (fifoCount >= frames)
            return;
        if (dropPending == 0)
        {
            const int n = std::min (std::max (0, stretcher->available()), frames - fifoCount);
            if (n > 0)
            {
                float* out[2] = { fifo[0].data() + fifoCount, fifo[1].data() + fifoCount };
                stretcher->retrieve (out, (size_t) n);
                fifoCount += n;
            }
        }
        for (auto& f : fifo)
            std::fill (f.begin() + fifoCount, f.begin() + frames, 0.0f);
        fifoCount = std::max (fifoCount, frames);
    }
};
}

std::unique_ptr<TimeStretcher> makeTimeStretcher()
{
    return std::make_unique<RubberBandTimeStretcher>();
}
}
