#include "audio/TimeStretcher.h"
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

/** Rubber Band's real-time mode. The finer (R3) engine with its short window costs
    about as much as the older engine with its standard one, keeps summed tones
    steadier and leaves four stereo stretchers (two decks, dry and effects voices)
    well inside one core. High-speed pitch mode skips the resampler altogether for
    media at the device rate; a media's transpose factor changes only on a restart. */
class RubberBandTimeStretcher final : public TimeStretcher
{
public:
    void configure (double deviceRate) override
    {
        using RB = RubberBand::RubberBandStretcher;
        const RB::Options options = RB::OptionProcessRealTime | RB::OptionEngineFiner | RB::OptionWindowShort
                                    | RB::OptionPitchHighSpeed | RB::OptionThreadingNever;
        stretcher = std::make_unique<RB> ((size_t) std::lround (deviceRate), 2, std::make_shared<QuietLog>(), options, 1.0, 1.0);
        stretcher->setMaxProcessSize ((size_t) maxInputPerCall);
        // What a fresh stretcher asks for before its first output (one analysis window).
        lead = 2 * (int) stretcher->getSamplesRequired();
        // The stretcher grows its buffers when a ratio needs more room than it has.
        // Visit the extremes now, off the audio thread, so later changes never allocate.
        stretcher->setPitchScale (minTranspose);
        stretcher->setTimeRatio (1.0 / minStep);
        stretcher->setPitchScale (maxTranspose);
        stretcher->setTimeRatio (1.0 / maxStep);
        stretcher->setPitchScale (minTranspose);
        stretcher->setTimeRatio (1.0 / minStep);
        stretcher->setTimeRatio (1.0);
        stretcher->setPitchScale (1.0);
        stretcher->reset();
        for (auto& s : scratch)
            s.assign ((size_t) maxInputPerCall, 0.0f);
        for (auto& z : zeros)
            z.assign ((size_t) maxInputPerCall, 0.0f);
        pitch = 1.0;
        step = 1.0;
        dropPending = 0;
    }

    void setTransposeFactor (double factor) noexcept override
    {
        factor = std::clamp (factor, minTranspose, maxTranspose);
        if (stretcher != nullptr && factor != pitch)
        {
            pitch = factor;
            stretcher->setPitchScale (factor);
        }
    }

    void setPlaybackRate (double inputPerOutput) noexcept override
    {
        inputPerOutput = std::clamp (inputPerOutput, minStep, maxStep);
        if (stretcher != nullptr && inputPerOutput != step)
        {
            step = inputPerOutput;
            // The time ratio is output duration over input duration; the transpose
            // factor resamples inside the stretcher, so it does not change the ratio.
            stretcher->setTimeRatio (1.0 / step);
        }
    }

    // Two analysis windows of lead, so the first call after a seek (and every later
    // one) finds its output ready; a shortfall would be played as silence and shift
    // the output behind the playhead for good.
    int inputLatency() const noexcept override
    {
        return lead;
    }

    int outputLatency() const noexcept override
    {
        return stretcher != nullptr ? (int) stretcher->getStartDelay() : 0;
    }

    void outputSeek (const float* const* input, int length) noexcept override
    {
        if (stretcher == nullptr)
            return;
        stretcher->reset();
        // The stretcher's preferred lead-in of silence, then the audio from the
        // playhead on; the start delay it reports is dropped from the output, so the
        // next frame retrieved is the playhead.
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
        feed (input, length);
    }

    void process (const float* const* input, int inputFrames, float* const* output, int outputFrames) noexcept override
    {
        if (stretcher == nullptr)
        {
            for (int c = 0; c < 2; ++c)
                std::fill (output[c], output[c] + outputFrames, 0.0f);
            return;
        }
        feed (input, inputFrames);
        int got = 0;
        if (dropPending == 0)
        {
            const int available = std::max (0, stretcher->available());
            got = std::min (available, outputFrames);
            if (got > 0)
                stretcher->retrieve (output, (size_t) got);
        }
        for (int c = 0; c < 2; ++c)
            std::fill (output[c] + got, output[c] + outputFrames, 0.0f);
    }

private:
    // Rates 0.25..4 on media of a fifth to five times the device rate.
    static constexpr double minStep = 0.05, maxStep = 20.0, minTranspose = 0.2, maxTranspose = 5.0;

    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
    std::array<std::vector<float>, 2> scratch, zeros;
    double pitch = 1.0, step = 1.0;
    int dropPending = 0;
    int lead = 4096;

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
};
}

std::unique_ptr<TimeStretcher> makeTimeStretcher()
{
    return std::make_unique<RubberBandTimeStretcher>();
}
}
