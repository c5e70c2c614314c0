#pragma once
#include <functional>
#include <memory>

namespace ombrex
{
/** A real-time time-stretcher for stereo audio at the device rate.

    configure() runs off the audio thread (it allocates); every other call is
    audio-thread safe: no allocation, no lock, as long as no single call passes
    more than maxInputPerCall() input frames. */
class TimeStretcher
{
public:
    virtual ~TimeStretcher() = default;

    /// Prepares for 2 channels at the device rate. Allocates.
    virtual void configure (double deviceRate) = 0;

    /// Pitch factor applied on top of the stretch: media rate ÷ device rate keeps a
    /// recording's pitch when its frames are played at the device rate.
    virtual void setTransposeFactor (double factor) noexcept = 0;

    /// Input frames consumed per output frame from now on (the playback step).
    virtual void setPlaybackRate (double inputPerOutput) noexcept = 0;

    /// Input frames the stretcher needs before its output lines up with the first of them.
    virtual int inputLatency() const noexcept = 0;
    /// Output frames between feeding an input frame and hearing it.
    virtual int outputLatency() const noexcept = 0;

    /// The input length outputSeek() wants at this playback rate (input frames per output frame).
    int outputSeekLength (double playbackRate) const noexcept
    {
        return inputLatency() + (int) (playbackRate * outputLatency() + 0.5);
    }

    /// Restarts the stretcher so that the next output frame is the first frame of
    /// `input` (the playhead). The caller reads its input on from input + length.
    virtual void outputSeek (const float* const* input, int length) noexcept = 0;

    /// Consumes exactly inputFrames and writes exactly outputFrames (their ratio should
    /// follow the playback rate). Output the stretcher has not produced yet is silence.
    virtual void process (const float* const* input, int inputFrames, float* const* output, int outputFrames) noexcept = 0;

    /// The largest input a single internal step takes; bigger inputs are split.
    static constexpr int maxInputPerCall = 4096;
};

/// The stretcher the program uses (Rubber Band in its real-time mode).
std::unique_ptr<TimeStretcher> makeTimeStretcher();

/// Builds a stretcher (off the audio thread); a deck takes one so tests can give it a stand-in.
using TimeStretcherFactory = std::function<std::unique_ptr<TimeStretcher>()>;
}
