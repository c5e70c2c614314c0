// The take arithmetic: where a take starts in the groove and how its passes are laid
// out; and where a capture of the groove's own output starts.
#include "studio/GrooveTakeTiming.h"
#include <algorithm>
#include <cmath>

namespace ombrex::sampler
{
long long nearestSample (double x)
{
    return (long long) std::llround (x);
}

GrooveBar nextGrooveBar (double barLength, int bars, long long playOrigin, long long playLength, long long earliest)
{
    const long long length = std::max (1LL, playLength);
    // The second modulo keeps the position within 0..length-1 even when `earliest` lies before
    // `playOrigin`, where C++'s % gives a negative remainder.
    const long long pos = ((earliest - playOrigin) % length + length) % length;
    // The tiny subtraction keeps a position on a bar line from being pushed to the next bar by
    // floating-point error. With 88200-sample bars, position 100000 gives bar 2.
    int bar = (int) std::ceil ((double) pos / barLength - 1e-9);
    if (bar >= bars)
        bar = 0;
    bar = std::max (0, bar);
    // The distance to the bar wraps at the loop's end: in a four-bar loop of 352800 samples,
    // position 300000 gives bar 0, 52800 samples ahead.
    return { bar, earliest + ((nearestSample (bar * barLength) - pos) % length + length) % length };
}

TakeTiming planTake (const TakeRequest& r)
{
    TakeTiming t;
    // Four beats last 240 / bpm seconds: 88200 samples at 120 BPM and 44100 Hz.
    const double barLength = 240.0 / std::max (1.0, r.bpm) * r.rate;
    const int bars = std::max (1, r.bars);
    const long long grooveLength = nearestSample (bars * barLength);
    const long long earliest = r.now + takeLead;
    t.passBars = std::clamp (r.loopBars, 1, 16);
    // Each start is rounded from the real bar length, so rounding errors don't add up over the
    // bars.
    auto barStart = [barLength] (int bar) { return nearestSample (bar * barLength); };

    if (r.playing && r.playLength > 0)
    {
        if (r.startNow && ! r.loop)
        {
            const long long length = r.playLength;
            const long long pos = ((earliest - r.playOrigin) % length + length) % length;
            // The bar whose (rounded) start is the last at or before pos: with a
            // fractional bar length a plain truncation can name the bar after, or give a
            // negative offset.
            int bar = (int) std::floor ((double) pos / barLength);
            while (bar > 0 && barStart (bar) > pos)
                --bar;
            // If the loop outlasts `bars`, the last bar is kept and the offset grows beyond one
            // bar.
            bar = std::clamp (bar, 0, bars - 1);
            t.bar = bar;
            t.offset = (int) std::max (0LL, pos - barStart (bar));
            t.start = earliest;
        }
        else
        {
            const auto next = nextGrooveBar (barLength, bars, r.playOrigin, r.playLength, earliest);
            t.bar = next.bar;
            t.offset = 0;
            t.start = next.time;
        }
    }
    else
    {
        t.start = earliest;
        // A deck bar too close to record from is ignored, not moved on to a later one.
        if (r.deckBar.has_value() && *r.deckBar > earliest)
            t.start = *r.deckBar;
        t.startsGroove = true;
    }

    if (r.loop)
    {
        // A pass ends with the groove at the latest: four bars from bar 14 of 16 become two, while
        // `t.passBars` stays four.
        const int passBars = std::min (t.passBars, bars - t.bar);
        t.perPass = (int) std::max (1LL, nearestSample (passBars * barLength));
        // Whole passes that fit the buffer: sixteen bars of 88200 samples fit 9 times into 300
        // seconds.
        t.passes = std::clamp ((int) (r.rate * r.maxSeconds / t.perPass), 1, 16);
        // Passes start a whole groove apart, so each records the same bars on a later cycle.
        t.stride = std::max ((long long) t.perPass, grooveLength);
    }
    else
    {
        const long long remaining = grooveLength - t.offset - barStart (t.bar);
        if ((double) remaining > r.rate * r.maxSeconds)
            t.tooLong = true;
        // The upper bound also keeps an overlong remainder within int.
        t.perPass = (int) std::clamp (remaining, 1LL, (long long) (r.rate * r.maxSeconds) + 1);
        t.passes = 1;
        t.stride = std::max (1LL, remaining);
    }
    return t;
}

GrooveCaptureTiming planGrooveCapture (const TakeRequest& r, int captureBars)
{
    GrooveCaptureTiming t;
    const double barLength = 240.0 / std::max (1.0, r.bpm) * r.rate;
    t.frames = std::max (1LL, nearestSample (std::max (1, captureBars) * barLength));
    if (r.playing && r.playLength > 0)
    {
        const auto next = nextGrooveBar (barLength, std::max (1, r.bars), r.playOrigin, r.playLength, r.now + 256);
        t.bar = next.bar;
        t.start = next.time;
        return t;
    }
    t.start = r.now + 512;
    if (! r.playing)
    {
        if (r.deckBar.has_value() && *r.deckBar > t.start)
            t.start = *r.deckBar;
        t.startsGroove = true;
    }
    return t;
}
}
