#pragma once
#include <optional>

namespace samplerui
{
/** Where and how long a take records, from the groove's timing at the click. Pure
    arithmetic on engine sample times, so the screen and its tests share it. */
struct TakeRequest
{
    double rate = 44100;  ///< the groove engine's sample rate
    double bpm = 120;     ///< the groove's tempo
    int bars = 16;        ///< the groove's length
    long long now = 0;    ///< the engine's sample time at the click
    bool playing = false; ///< the groove plays (with a known loop)
    long long playOrigin = 0, playLength = 0;
    bool startNow = false; ///< "NOW" instead of the next bar (not for loop takes)
    bool loop = false;
    int loopBars = 4;                 ///< the stored pass bars, clamped here to 1..16
    std::optional<long long> deckBar; ///< the lead deck's next bar, when following and known
    long long latency = 0;            ///< input and output latency plus the loop offset
    double maxSeconds = 300;          ///< the longest take buffer
};

struct TakeTiming
{
    long long start = 0;  ///< engine time of the first recorded sample
    int bar = 0;          ///< groove bar the take starts in
    int offset = 0;       ///< samples from that bar's start, never negative
    long long stride = 1; ///< distance between two pass starts
    int perPass = 1;      ///< samples recorded per pass
    int passes = 1;
    int passBars = 4;          ///< the clamped pass bars
    bool startsGroove = false; ///< the groove is stopped: it starts at `start`
    bool tooLong = false;      ///< a single take would need more than maxSeconds
};

/// The nearest integer, halves away from zero.
long long nearestSample (double x);
TakeTiming planTake (const TakeRequest& request);
}
