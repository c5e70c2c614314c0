#pragma once
#include "core/JuceIncludes.h"
#include "core/WorkerPool.h"
#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace uiscript
{
/** The engine's running sample count and the open device's sample rate, handed in by
    the live decks screen. Message thread. */
using EngineClock = std::function<std::pair<juce::int64, double>()>;

/** Records the automated window as numbered JPEG frames at 30 frames per second
    (000000.jpg, 000001.jpg, ...), with "frames.txt" beside them giving the start
    time, the rate, the scale and the engine clock at the start. Capture runs on the
    message thread; encoding and writing on a pool of 4 threads. A capture that comes
    late fills the missed frame numbers with copies of itself. */
class FrameRecorder : private juce::Timer
{
public:
    /// Starts recording `window` into `folder`: creates it, deletes earlier frame
    /// files there (only names of six or more digits plus ".jpg"), writes frames.txt
    /// (with the engine clock at the start when there is one) and captures the first frame.
    FrameRecorder (juce::Component& window, const juce::File& folder, const EngineClock& engineClock = {});
    /// Finishes when the recording has not been finished.
    ~FrameRecorder() override;

    /// Stops capturing, waits for every queued frame write (up to 120 s), then
    /// completes frames.txt with the number of frames written and prints it. Once only.
    void finish();

    /// Frames captured so far (frame numbers handed to the writers, copies included).
    int captured() const noexcept { return count; }
    /// Frame files written so far.
    int written() const noexcept { return writtenFrames.load(); }
    float scale() const noexcept { return frameScale; }

    /// True for names the recorder writes: six or more decimal digits and ".jpg".
    static bool isFrameName (const juce::String& name);
    static juce::String frameName (int number);

    /// One capture now, whatever the frame clock says (the timer calls it when due).
    void capture();

private:
    juce::Component::SafePointer<juce::Component> window;
    juce::File folder;
    float frameScale = 1.0f;
    juce::int64 startMs = 0;
    double start = 0;
    int count = 0;
    bool finished = false;
    std::atomic<int> writtenFrames { 0 }, queuedWrites { 0 };
    ombrex::WorkerPool pool { "frame writer", 4 };

    void timerCallback() override;
};

/// The process-wide recorder: empty until a script starts a recording.
std::unique_ptr<FrameRecorder>& frameRecorder();
}
