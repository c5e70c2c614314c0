#pragma once
#include "broadcast/AvOutput.h"
#include "broadcast/BroadcastTarget.h"
#include "core/JuceIncludes.h"
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace broadcast
{
class OverlayRenderer;

enum State : int
{
    idle = 0,
    connecting = 1,
    live = 2,
    reconnecting = 3,
    ended = 4,
    failed = 5
};
enum EndReason : int
{
    none = 0,
    requested = 1,
    failure = 3
};

/** A copy of a session's state for the message thread. */
struct Status
{
    int state = idle;
    int endReason = none;
    double secondsLive = 0;
    int reconnects = 0;
    int congestion = 0; ///< 0 good, 1 fair, 2 poor
    double kbps = 0;
    double targetKbps = 0;
    double fifoFill = 0;
    double retryIn = 0;
    bool retrying = false;
    juce::String message, code;
    juce::String videoEncoder, audioEncoder;
    juce::int64 videoFramesSkipped = 0;
    juce::int64 audioFramesDropped = 0;
    juce::int64 audioFramesPushed = 0;
    int bitrateSteps = 0;
    float peak = 0;
};

/** The sending side of one broadcast: a thread ("broadcast") that connects
    through an AvOutput, drains the master audio from a lock-free FIFO, paces the
    overlay's video frames off the audio, reconnects after 2, 4, 8, 16, 30 s ... for
    up to 5 minutes, steps the video bitrate down after sustained congestion and
    publishes a Status.

    Threads: pushAudio runs on the audio thread (no lock, no allocation); status() on
    any thread; everything else on the message thread; run() on its own thread. Each
    broadcast gets a new session. */
class BroadcastSession : private juce::Thread
{
public:
    static constexpr int fifoFrames = 192000;
    static constexpr int chunkFrames = 1024;

    using Clock = std::function<double()>;
    /// A monotonic clock in seconds.
    static double monotonicSeconds();

    explicit BroadcastSession (OverlayRenderer* overlay, Clock clock = monotonicSeconds);
    ~BroadcastSession() override;

    // ---- message thread, before start --------------------------------------
    /// Where the session connects to.
    void setTarget (const Target& where) { target = where; }
    /// 0 "720p" (1280 x 720), 1 "480p" (854 x 480).
    void setQuality (int q) noexcept { quality = q; }
    /// The rate of the master audio pushAudio receives (the session resamples to 48 kHz).
    void setSampleRate (double rate) noexcept { sampleRate = rate; }

    /// The video bitrate of a quality after a number of step-downs (at most 3 count).
    static int videoKbpsFor (int quality, int steps);
    /// The set-up of the next connection (bitrate steps included).
    AvConfig avConfig() const;
    /// Resets for a run and publishes `connecting` with the target bitrate; then start().
    void start();
    /// Asks the thread to end, waits for it, then stops taking audio.
    void stop();
    bool isRunning() const { return isThreadRunning(); }

    // ---- audio thread --------------------------------------------------------
    /// The master tap: copies a stereo buffer into the FIFO while the session accepts audio.
    void pushAudio (const juce::AudioBuffer<float>& buffer) noexcept;

    // ---- any thread -------------------------------------------------------------
    Status status() const;
    bool accepting() const noexcept { return acceptingAudio.load(); }

private:
    void run() override;
    bool connect (juce::String& message, juce::String& code);
    void end (int state, int reason, const juce::String& message = {}, const juce::String& code = {});
    void discardAudio();
    double fill() const;
    template <typename Fn>
    void publish (Fn&& fn)
    {
        std::lock_guard<std::mutex> lock (statusLock);
        fn (published);
    }

    Target target;
    int quality = 0;
    double sampleRate = 48000.0;
    Clock clock;
    OverlayRenderer* overlay;
    juce::AbstractFifo fifo { fifoFrames };
    std::vector<float> left, right;
    std::atomic<juce::int64> framesDropped { 0 }, framesPushed { 0 };
    AvOutput output;
    std::atomic<bool> acceptingAudio { false }, stopRequested { false };
    mutable std::mutex statusLock;
    Status published;
    double startTime = 0;
    int backoff = 0;
    double firstFailure = -1;
    int bitrateSteps = 0;
};
}
