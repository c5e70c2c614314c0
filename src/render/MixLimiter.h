#pragma once
#include <cstdint>
#include <vector>

/** A look-ahead peak limiter with a ceiling of -1 dBFS: the output is the input
    delayed by the look-ahead plus one frame, so the gain can start falling before a
    peak comes out; a final clamp keeps every sample within the ceiling. The window
    minimum is a monotonic queue, so each frame costs a constant amount on average.

    One thread at a time: prepare allocates, process works in place. */
class MixLimiter
{
public:
    static constexpr float ceiling = 0.8912509f;

    /// Sets everything up afresh for a rate (1.5 ms of look-ahead, 120 ms release).
    void prepare (double sampleRate);
    /// Limits n frames in place.
    void process (float* left, float* right, int n) noexcept;
    /// The lowest gain since the last call (1 when nothing was limited); starts afresh.
    float takeLowestGain() noexcept;

    /// Frames of look-ahead; the output lags the input by one more.
    int lookaheadFrames() const noexcept { return lookahead; }
    int delayFrames() const noexcept { return delayLength; }

private:
    float attack = 0.5f, release = 0.001f, gain = 1.0f, blockMin = 1.0f;
    int lookahead = 0, delayLength = 0, delayIndex = 0;
    int head = 0, tail = 0, queued = 0;
    int64_t sampleCounter = 0;
    std::vector<float> delayLeft, delayRight, windowGains;
    std::vector<int64_t> windowTimes;
};
