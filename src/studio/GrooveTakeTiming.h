#pragma once
#include <optional>

namespace ombrex::sampler
{
/** Where and how long a take records, from the groove's timing at the click. Pure
    arithmetic on engine sample times, so the studio, the screen and their tests share it. */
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

    /// Samples of each channel the take's buffer holds.
    long long bufferFrames() const noexcept { return (long long) perPass * passes; }
};

/// How far ahead of the clock a take is planned: time to publish it before the audio
/// thread reaches its start.
constexpr long long takeLead = 2048;

/// The nearest integer, halves away from zero.
long long nearestSample (double x);
TakeTiming planTake (const TakeRequest& request);

/** A bar line of the playing groove: its bar (0-based) and engine time. */
struct GrooveBar
{
    int bar = 0;
    long long time = 0;
};
/// The first bar line of a groove of `bars` bars of `barLength` samples (a real number),
/// looping `playLength` samples from `playOrigin`, at or after engine time `earliest`;
/// past the last bar it is bar 0 of the next cycle.
GrooveBar nextGrooveBar (double barLength, int bars, long long playOrigin, long long playLength, long long earliest);

/** Where a capture of the groove's own output starts and how long it runs. */
struct GrooveCaptureTiming
{
    long long start = 0;       ///< engine time of the first captured sample
    int bar = 0;               ///< groove bar the capture starts on
    long long frames = 0;      ///< samples of the capture's bars at the groove's tempo
    bool startsGroove = false; ///< the groove is stopped: it starts at `start`
};
/// `captureBars` bars from the groove's next bar while it plays (at or after now + 256);
/// a stopped groove starts with the capture 512 samples ahead, or on the lead deck's next
/// bar (`deckBar`, when following) when that is later. A groove told to play whose loop
/// the engine has not published yet is captured from 512 samples ahead without a restart.
GrooveCaptureTiming planGrooveCapture (const TakeRequest& groove, int captureBars);
}
