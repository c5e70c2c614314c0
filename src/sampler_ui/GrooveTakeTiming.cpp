// The take arithmetic: where a take starts in the groove and how its passes are laid out.
#include "sampler_ui/GrooveTakeTiming.h"
#include <algorithm>
#include <cmath>

namespace samplerui
{
long long nearestSample (double x)
{
    return (long long) std::llround (x);
}

TakeTiming planTake (const TakeRequest& r)
{
    TakeTiming t;
    const double barLength = 240.0 / std::max (1.0, r.bpm) * r.rate;
    const int bars = std::max (1, r.bars);
    const long long grooveLength = nearestSample (bars * barLength);
    const long long earliest = r.now + 2048;
    t.passBars = std::clamp (r.loopBars, 1, 16);
    auto barStart = [barLength] (int bar) { return nearestSample (bar * barLength); };

    if (r.playing && r.playLength > 0)
    {
        const long long length = r.playLength;
        const long long pos = ((earliest - r.playOrigin) % length + length) % length;
        if (r.startNow && ! r.loop)
        {
            // The bar whose (rounded) start is the last at or before pos: with a
            // fractional bar length a plain truncation can name the bar after, or give a
            // negative offset.
            int bar = (int) std::floor ((double) pos / barLength);
            while (bar > 0 && barStart (bar) > pos)
                --bar;
            bar = std::clamp (bar, 0, bars - 1);
            t.bar = bar;
            t.offset = (int) std::max (0LL, pos - barStart (bar));
            t.start = earliest;
        }
        else
        {
            int bar = (int) std::ceil ((double) pos / barLength - 1e-9);
            if (bar >= bars)
                bar = 0;
            t.bar = std::max (0, bar);
            t.offset = 0;
            t.start = earliest + ((barStart (t.bar) - pos) % length + length) % length;
        }
    }
    else
    {
        t.start = earliest;
        if (r.deckBar.has_value() && *r.deckBar > earliest)
            t.start = *r.deckBar;
        t.startsGroove = true;
    }

    if (r.loop)
    {
        const int passBars = std::min (t.passBars, bars - t.bar);
        t.perPass = (int) std::max (1LL, nearestSample (passBars * barLength));
        t.passes = std::clamp ((int) (r.rate * r.maxSeconds / t.perPass), 1, 16);
        t.stride = std::max ((long long) t.perPass, grooveLength);
    }
    else
    {
        const long long remaining = grooveLength - t.offset - barStart (t.bar);
        if ((double) remaining > r.rate * r.maxSeconds)
            t.tooLong = true;
        t.perPass = (int) std::clamp (remaining, 1LL, (long long) (r.rate * r.maxSeconds) + 1);
        t.passes = 1;
        t.stride = std::max (1LL, remaining);
    }
    return t;
}
}
