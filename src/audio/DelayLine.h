#pragma once
#include <cstddef>
#include <vector>

/** A stereo feedback delay line with a damped feedback path and a gliding delay
    time, the core of the decks' echoes. Audio thread: clear, process and the delay
    setters; prepare runs when the device starts. */
class DelayLine
{
public:
    /// Sizes the line for the longest delay at fs (allocates) and sets the damping corner.
    void prepare (double fs, double dampingHz);
    /// Zeroes both lines and the damping states.
    void clear() noexcept;
    /// Runs n frames in place; the wet amount moves linearly from previousMix to mix.
    void process (float* left, float* right, int n, float previousMix, float mix, float feedback) noexcept;

    /// The delay (in samples) the current delay glides toward.
    void setTargetDelay (double samples) noexcept { targetDelay = samples; }
    double getTargetDelay() const noexcept { return targetDelay; }
    /// Ends the glide: the delay is the target from the next frame on.
    void jumpToTarget() noexcept { currentDelay = targetDelay; }

private:
    /// Two seconds of delay and some room for the interpolation.
    static constexpr double lengthSeconds = 2.1;
    static constexpr std::size_t guardFrames = 4;
    /// Fraction of the remaining distance the delay glides per frame.
    static constexpr double glidePerFrame = 0.0005;

    std::vector<float> lineL, lineR;
    int writeIndex = 0;
    float stateL = 0.0f, stateR = 0.0f, damping = 0.0f;
    double currentDelay = 0.0; ///< samples, glides toward targetDelay
    double targetDelay = 0.0;  ///< samples
};
