/*
 * Delays stereo audio while one gain, shared by both channels, falls in time for the peaks.
 * prepare sizes the delay ring and the window queue and must run before process can limit. For
 * each frame process queues the gain it needs, moves the smoothed gain towards the lowest one in
 * the window and applies it to the delayed frame.
 */
#include "render/MixLimiter.h"
#include <algorithm>
#include <cmath>

void MixLimiter::prepare (double sampleRate)
{
    lookahead = std::max (1, (int) std::lround (0.0015 * sampleRate));
    delayLength = lookahead + 1;
    delayLeft.assign ((size_t) delayLength, 0.0f);
    delayRight.assign ((size_t) delayLength, 0.0f);
    // The window spans lookahead + 2 frames, and a new entry goes in before the expired one
    // leaves, hence + 3: at 44100 Hz, 66 + 3 = 69.
    windowTimes.assign ((size_t) lookahead + 3, 0);
    windowGains.assign ((size_t) lookahead + 3, 1.0f);
    // After lookahead steps about e^-5, or 0.7 %, of the distance to the target is left.
    attack = 1.0f - std::exp (-5.0f / (float) lookahead);
    release = (float) (1.0 - std::exp (-1.0 / (0.12 * sampleRate)));
    sampleCounter = 0;
    head = tail = queued = 0;
    gain = blockMin = 1.0f;
    delayIndex = 0;
}

void MixLimiter::process (float* left, float* right, int n) noexcept
{
    const int size = (int) windowGains.size();
    if (size == 0)
        return;
    for (int j = 0; j < n; ++j)
    {
        const int64_t t = sampleCounter;
        const float peak = std::max (std::abs (left[j]), std::abs (right[j]));
        const float need = peak > ceiling ? ceiling / peak : 1.0f;

        // Keep the queue's gains rising from front to back: a new need drops every
        // later-queued entry that asks for less.
        while (queued > 0)
        {
            const int last = (tail + size - 1) % size;
            if (windowGains[(size_t) last] < need)
                break;
            tail = last;
            --queued;
        }
        windowTimes[(size_t) tail] = t;
        windowGains[(size_t) tail] = need;
        tail = (tail + 1) % size;
        ++queued;
        // The entry from t - delayLength must stay: that frame leaves the delay line now, and its
        // peak still needs the low gain.
        while (queued > 0 && windowTimes[(size_t) head] < t - delayLength)
        {
            head = (head + 1) % size;
            --queued;
        }

        const float target = windowGains[(size_t) head];
        gain += (target - gain) * (target < gain ? attack : release);
        blockMin = std::min (blockMin, gain);

        const float outLeft = delayLeft[(size_t) delayIndex];
        const float outRight = delayRight[(size_t) delayIndex];
        delayLeft[(size_t) delayIndex] = left[j];
        delayRight[(size_t) delayIndex] = right[j];
        delayIndex = (delayIndex + 1) % delayLength;

        left[j] = std::clamp (outLeft * gain, -ceiling, ceiling);
        right[j] = std::clamp (outRight * gain, -ceiling, ceiling);
        sampleCounter = t + 1;
    }
}

float MixLimiter::takeLowestGain() noexcept
{
    const float lowest = blockMin;
    blockMin = 1.0f;
    return lowest;
}
