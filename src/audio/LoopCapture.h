#pragma once
#include "audio/RealtimeHandoff.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumo
{
/** Captures an exact range of engine sample time from a tapped stream into a stereo
    buffer. The message thread arms it, the audio thread fills it in process, and the
    message thread takes the finished buffer. A replaced capture is freed only after the
    audio thread has moved past it (a RealtimeHandoff counts the process calls): the
    owner's wait runs first, and when process may still hold it after the wait it is
    kept until a later arm or takeResult finds it unused.

    Audio thread: process. Every other member runs on the message thread. */
class LoopCapture
{
public:
    LoopCapture() = default;
    ~LoopCapture();

    /// The owner's wait for the audio callback (called before freeing a replaced capture).
    void setWait (std::function<void()> wait);

    /// Publishes a silent stereo buffer of max(1, frames) frames starting at `start`.
    void arm (long long start, int frames);
    /// Drops the armed capture, finished or not.
    void disarm();
    /// The written fraction 0..1 of the armed capture; 0 when none is armed or it finished.
    float progress() const noexcept;
    /// The finished buffer, handed over (the capture is disarmed); empty until one finished.
    juce::AudioBuffer<float> takeResult();

    /** A finished capture: its audio and the engine sample time just after its last frame. */
    struct Result
    {
        juce::AudioBuffer<float> buffer;
        long long end = 0;
    };
    /// The finished capture with its end time (the capture is disarmed); empty until one finished.
    std::optional<Result> takeFinished();
    /// Whether a capture is armed (waiting, recording or finished and not yet taken).
    bool isArmed() const noexcept { return armed.load() != nullptr; }
    /// Whether the armed capture has finished and waits to be taken.
    bool isFinished() const noexcept;

    /// Audio thread: copies the part of the block at or after the armed start into the
    /// capture until it is full (channel 0 again for a mono block).
    void process (const juce::AudioBuffer<float>& block, long long time) noexcept;

private:
    struct Capture
    {
        juce::AudioBuffer<float> audio;
        long long start = 0;
        std::atomic<int> written { 0 };
        std::atomic<bool> complete { false };
        long long end = 0;
    };

    /** The armed capture taken out of process's reach; `inUse` while process may still hold it. */
    struct Unpublished
    {
        std::unique_ptr<Capture> capture;
        RealtimeHandoff::Stamp stamp = 0;
        bool inUse = false;
    };
    /// Unpublishes the armed capture and waits (once) until process is past it; takeFinished
    /// copies out of one still in use before retiring it.
    Unpublished unpublish();

    RealtimeHandoff handoff;
    std::atomic<Capture*> armed { nullptr };
};
}
