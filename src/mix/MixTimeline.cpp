/*
 * Lays mix entries out on a common bar grid and answers questions about tempo, time, playback
 * rate, gain and effect values at a bar. The constructor places the items one after another, with
 * regions[k] joining laidOut[k] to laidOut[k + 1], and then integrates the tempo into a table of
 * seconds. That order matters, because the table's size comes from totalBars() and its tempos from
 * the finished items and regions. seconds() and bar() read the table in opposite directions, while
 * gain() and param() work from the items and regions directly.
 */
#include "mix/MixTimeline.h"
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace ombrex
{
namespace
{
// Positions that mark an absent cue. They lie well beyond sentinelLimit, which gain() tests
// against, and noCueOut also lets totalBars() take a plain minimum that falls back to the end of
// the audio.
constexpr double noCueIn = -1.0e9;
constexpr double noCueOut = 1.0e9;
constexpr double sentinelLimit = 1.0e8;

// The seconds table holds one value per sixteenth of a bar. A damaged file can
// put an entry millions of bars away; beyond this many sixteenths (some 130,000
// bars, days of music) the table stops and the last step's slope carries on.
constexpr double maxTableSteps = 2097152.0;

bool isPositiveTempo (double v) noexcept
{
    return std::isfinite (v) && v > 0.0;
}

std::optional<double> finiteOrEmpty (const std::optional<double>& v) noexcept
{
    // An infinite or NaN cue counts as absent; otherwise it would spread through the cursor into
    // the position of later entries.
    if (v.has_value() && std::isfinite (*v))
        return v;
    return std::nullopt;
}
}

MixTimeline::MixTimeline (const std::vector<Entry>& entries, double masterTempo, bool follow)
    : master (isPositiveTempo (masterTempo) ? masterTempo : defaultMasterBPM), following (follow)
{
    laidOut.reserve (entries.size());
    if (! entries.empty())
        regions.reserve (entries.size() - 1);

    // The mix bar where the current entry's played part begins. Subtracting the cue-in gives
    // origin, the mix bar of the track's first beat: with the cursor at 100 and a cue-in of 8,
    // origin is 92.
    double cursor = 0.0;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& e = entries[i];

        // A tempo that is not a positive number would reach a division below:
        // such a track is laid out as one without a tempo.
        std::optional<double> trackBpm;
        if (e.bpm.has_value() && isPositiveTempo (*e.bpm))
            trackBpm = *e.bpm;
        const double duration = (std::isfinite (e.duration) && e.duration > 0.0) ? e.duration : 0.0;
        const auto cueIn = finiteOrEmpty (e.cueIn);
        const auto cueOut = finiteOrEmpty (e.cueOut);

        double fb = 0.0;
        double beatsPerMinute = master;
        if (trackBpm.has_value())
        {
            fb = std::min (std::isfinite (e.firstBeat) ? e.firstBeat : 0.0, duration);
            beatsPerMinute = *trackBpm;
        }
        // A bar is four beats and lasts 240 / BPM seconds. At 120 BPM, a 240 second track with its
        // first beat at 1 second has 0.5 bars before that beat and 119.5 after it. A track without
        // a tempo is measured at the master tempo from its very start.
        const double fbBars = fb * beatsPerMinute / 240.0;
        const double endBars = std::max (1.0, (duration - fb) * beatsPerMinute / 240.0);
        const double cueInValue = cueIn.value_or (0.0);
        const double origin = cursor - cueInValue;

        Item item;
        item.entryId = e.entryId;
        item.startBar = origin - fbBars;
        item.lengthBars = duration * beatsPerMinute / 240.0;
        item.gridBar = origin;
        item.lane = (int) (i % 2);
        item.bpm = beatsPerMinute;
        item.firstBeat = fb;
        if (trackBpm.has_value())
            item.match = TempoMatcher::match (beatsPerMinute, master, 50.0, true);
        item.stemGains = e.stemGains;
        item.stemAutomation = e.stemAutomation;
        item.automation = e.automation;
        item.cueInBar = cueIn.has_value() ? origin + *cueIn : noCueIn;
        item.cueOutBar = cueOut.has_value() ? origin + *cueOut : noCueOut;
        item.seamIn = i > 0 && e.joined;
        laidOut.push_back (std::move (item));

        if (i + 1 >= entries.size())
            break;

        const auto& next = entries[i + 1];
        TransitionRegion region;
        region.fromId = e.entryId;
        region.toId = next.entryId;

        if (next.joined)
        {
            // A split seam: the next part continues exactly where this one stops.
            double nextCursor = 0.0;
            if (cueOut.has_value())
            {
                nextCursor = origin + *cueOut;
            }
            else
            {
                nextCursor = origin + endBars;
                // Gives the item a real cue-out, so gain() and totalBars() end it at the seam.
                laidOut.back().cueOutBar = nextCursor;
            }
            laidOut.back().seamOut = true;
            region.startBar = nextCursor;
            region.bars = 0;
            region.spec = TransitionSpec (TransitionPreset::cut, 0, TempoMatcher::RampMode::ramp);
            cursor = nextCursor;
        }
        else
        {
            region.spec = e.transition.has_value() ? *e.transition : TransitionSpec();
            // A transition of no length would leave both tracks playing over each
            // other (and cannot be divided into): it takes its preset's length.
            if (region.spec.bars < 1)
                region.spec.bars = presetDefaultBars (region.spec.preset);

            const double played = cueOut.value_or (endBars) - cueInValue;
            const double wholeBars = std::floor (played);
            const double overlap = std::min (std::floor (wholeBars / 2.0), (double) region.spec.bars);
            // Playing 119.5 bars with a 16 bar transition gives 119 whole bars and an overlap of
            // 16, so the next entry starts 103 bars after this one, before its offset. The limits
            // keep it from 1 to 118 bars after the cursor; the inner maximum keeps the upper limit
            // from falling below the lower one.
            const double nextCursor = std::clamp (cursor + wholeBars - overlap + (double) next.offsetBars, cursor + 1.0,
                                                  cursor + std::max (wholeBars - 1.0, 1.0));
            region.startBar = nextCursor;
            region.bars = region.spec.bars;
            cursor = nextCursor;
        }
        regions.push_back (std::move (region));
    }

    // Seconds at every sixteenth of a bar, integrating the tempo once.
    double smallestStart = std::numeric_limits<double>::infinity();
    for (const auto& item : laidOut)
        smallestStart = std::min (smallestStart, item.startBar);
    lowestBar = laidOut.empty() ? 0.0 : std::floor (smallestStart);

    const double span = std::ceil (totalBars() - lowestBar);
    // At least two values are needed, because seconds() reads a pair of neighbours.
    const double steps = std::isfinite (span) ? std::clamp (16.0 * span + 1.0, 2.0, maxTableSteps) : maxTableSteps;
    integrateSeconds ((size_t) steps);
}

double MixTimeline::totalBars() const noexcept
{
    if (laidOut.empty())
        return 0.0;
    double end = -std::numeric_limits<double>::infinity();
    // A split seam keeps sounding for 0.125 bars past its cue-out, the second half of the
    // cross-fade in gain().
    for (const auto& item : laidOut)
        end = std::max (end, std::min (item.startBar + item.lengthBars, item.cueOutBar + (item.seamOut ? 0.125 : 0.0)));
    return end;
}

double MixTimeline::tempo (double bar) const noexcept
{
    if (laidOut.empty() || ! following)
        return master;

    for (size_t k = 0; k < regions.size(); ++k)
    {
        const auto& r = regions[k];
        if (r.bars > 0 && r.startBar <= bar && bar < r.startBar + r.bars)
            return regionTempo (k, bar);
    }

    // Outside every region: the item after the last region that has ended.
    size_t j = 0;
    // The highest-numbered ended region wins. A seam has no length, so it never matches the loop
    // above, but here it hands the tempo to the next item at its start bar.
    for (size_t k = 0; k < regions.size(); ++k)
        if (regions[k].startBar + regions[k].bars <= bar)
            j = k + 1;
    return laidOut[j].bpm;
}

double MixTimeline::regionTempo (size_t k, double bar) const noexcept
{
    const auto& r = regions[k];
    const double u = laidOut[k].bpm;
    const double t = laidOut[k + 1].bpm;
    switch (r.spec.tempoMode)
    {
        case TempoMatcher::RampMode::instant:
            return t;
        case TempoMatcher::RampMode::hold:
            return u;
        case TempoMatcher::RampMode::ramp:
        default:
        {
            const double x = (bar - r.startBar) / r.bars;
            const double v = x * x * (3.0 - 2.0 * x);
            // Easing the logarithm changes the tempo by ratio, not by difference: from 100 to 144
            // BPM the halfway point is 120, and the curve is flat at both ends.
            return std::exp (std::log (u) + v * (std::log (t) - std::log (u)));
        }
    }
}

void MixTimeline::integrateSeconds (size_t n)
{
    table.assign (n, 0.0);
    // Step k covers the sixteenth that ends at table entry k, and its tempo is sampled in the
    // middle. At 120 BPM each step adds 0.125 seconds. Entry 0 stays 0, so time zero is lowestBar.
    auto barAt = [this] (size_t k) { return lowestBar + ((double) k - 0.5) / 16.0; };

    if (laidOut.empty() || ! following)
    {
        for (size_t k = 1; k < n; ++k)
            table[k] = table[k - 1] + (240.0 / master) / 16.0;
        return;
    }

    // The same answer as tempo() at every step, found by sweeping the regions in
    // order of their starts and ends instead of scanning all of them per step.
    auto endOf = [this] (size_t k) { return regions[k].startBar + regions[k].bars; };
    std::vector<size_t> byStart, byEndOfSpan, byEnd;
    for (size_t k = 0; k < regions.size(); ++k)
    {
        // Seams belong in this list too, since their end changes the current item even though they
        // contain no bar.
        byEnd.push_back (k);
        if (regions[k].bars > 0)
        {
            byStart.push_back (k);
            byEndOfSpan.push_back (k);
        }
    }
    std::sort (byStart.begin(), byStart.end(), [this] (size_t a, size_t b) { return regions[a].startBar < regions[b].startBar; });
    std::sort (byEndOfSpan.begin(), byEndOfSpan.end(), [&] (size_t a, size_t b) { return endOf (a) < endOf (b); });
    std::sort (byEnd.begin(), byEnd.end(), [&] (size_t a, size_t b) { return endOf (a) < endOf (b); });

    std::set<size_t> containing; // regions whose span holds the bar, by index
    size_t nextStart = 0, nextSpanEnd = 0, nextEnd = 0, current = 0;
    for (size_t k = 1; k < n; ++k)
    {
        const double b = barAt (k);
        // Starts are handled before ends, so a region that passes both within one step is removed
        // again instead of staying in the set.
        for (; nextStart < byStart.size() && regions[byStart[nextStart]].startBar <= b; ++nextStart)
            containing.insert (byStart[nextStart]);
        for (; nextSpanEnd < byEndOfSpan.size() && endOf (byEndOfSpan[nextSpanEnd]) <= b; ++nextSpanEnd)
            containing.erase (byEndOfSpan[nextSpanEnd]);
        for (; nextEnd < byEnd.size() && endOf (byEnd[nextEnd]) <= b; ++nextEnd)
            current = std::max (current, byEnd[nextEnd] + 1);

        // The lowest index in the set is the first region tempo() would find, and current holds
        // the last ended one, as in its second loop.
        const double t = containing.empty() ? laidOut[current].bpm : regionTempo (*containing.begin(), b);
        table[k] = table[k - 1] + (240.0 / t) / 16.0;
    }
}

double MixTimeline::seconds (double barValue) const noexcept
{
    const double a = (barValue - lowestBar) * 16.0;
    // Written as a negation so that a NaN also leaves here, before the conversion to an index.
    // Bars before the table run at the master tempo and give negative seconds.
    if (! (a > 0.0))
        return (a / 16.0) * 240.0 / master;

    const auto n = table.size();
    const auto k = (size_t) std::min (std::floor (a), (double) (n - 2));
    return table[k] + (a - (double) k) * (table[k + 1] - table[k]);
}

double MixTimeline::bar (double s) const noexcept
{
    if (s <= 0.0)
        return s * master / 240.0 + lowestBar;

    const auto n = table.size();
    const double last = table.back();
    if (s >= last)
        return lowestBar + (double) (n - 1) / 16.0 + (s - last) * tempo (totalBars()) / 240.0;

    // The search keeps table[lo] <= s < table[hi], which the two early returns establish. It ends
    // on the one sixteenth holding s, and the rest is interpolated within it.
    size_t lo = 0, hi = n - 1;
    while (hi - lo > 1)
    {
        const auto mid = lo + (hi - lo) / 2;
        if (table[mid] <= s)
            lo = mid;
        else
            hi = mid;
    }
    const double step = std::max (table[hi] - table[lo], 1.0e-12);
    return lowestBar + ((double) lo + (s - table[lo]) / step) / 16.0;
}

double MixTimeline::rate (int item, double barValue) const noexcept
{
    return TempoMatcher::match (laidOut[(size_t) item].bpm, tempo (barValue), 100.0, true).ratio;
}

double MixTimeline::gain (int index, StemKind stem, double barValue) const noexcept
{
    const auto i = (size_t) index;
    const auto& item = laidOut[i];
    double g = 1.0;

    if (i > 0)
    {
        const auto& r = regions[i - 1];
        // There is no test for bars before the region, because the curve then returns its first
        // point's gain and holds an entry that starts at 0 silent. The outgoing side below
        // likewise relies on the last point's gain after the region.
        if (r.bars > 0 && barValue < r.startBar + r.bars)
            if (const auto* curve = curveFor (r.spec.incoming, stem))
                g = std::min (1.0, curve->gain ((barValue - r.startBar) / r.bars));
    }

    if (i < regions.size())
    {
        const auto& r = regions[i];
        if (r.bars > 0 && barValue >= r.startBar)
            if (const auto* curve = curveFor (r.spec.outgoing, stem))
                g = std::min (g, curve->gain ((barValue - r.startBar) / r.bars));
    }

    if (auto it = item.stemGains.find (stem); it != item.stemGains.end())
        g *= it->second;

    if (auto it = item.stemAutomation.find (stem); it != item.stemAutomation.end())
        if (auto lane = it->second.gain (barValue - item.startBar))
            g *= *lane;

    // Cue edges fade over 1/64 bar inside the played part; a split seam cross-fades
    // over a quarter bar centred on the seam.
    double e = 1.0;
    if (item.cueInBar > -sentinelLimit)
    {
        // With a seam at bar 8, the incoming fade runs from 7.875 to 8.125 and the outgoing one
        // the opposite way. At bar 8 both are 0.5, so together they keep full level.
        const double c = item.seamIn ? item.cueInBar - 0.125 : item.cueInBar;
        const double w = item.seamIn ? 0.25 : 1.0 / 64.0;
        e = std::clamp ((barValue - c) / w, 0.0, 1.0);
    }
    if (item.cueOutBar < sentinelLimit)
    {
        const double c = item.seamOut ? item.cueOutBar + 0.125 : item.cueOutBar;
        const double w = item.seamOut ? 0.25 : 1.0 / 64.0;
        const double d = (c - barValue) / w;
        if (d < 0.0)
            e = 0.0;
        else if (d <= 1.0)
            e = std::min (e, d);
    }
    return e * g;
}

double MixTimeline::param (int index, AutoParam p, double barValue) const noexcept
{
    const auto& item = laidOut[(size_t) index];
    const double local = barValue - item.startBar;

    if (auto it = item.automation.find (p); it != item.automation.end())
    {
        const auto& lane = it->second;
        // Before its first dot a lane reports 1, which would mean full echo or a hard pan, so the
        // parameter keeps its neutral value until that dot. Pan and filter map 0..1 onto -1..1,
        // with 0.5 as the centre.
        if (! lane.points.empty() && lane.points.front().bar <= local)
        {
            const double v = lane.gain (local).value_or (1.0);
            if (p == AutoParam::pan || p == AutoParam::filter)
                return 2.0 * v - 1.0;
            return v;
        }
    }
    return p == AutoParam::volume ? 1.0 : 0.0;
}

std::vector<double> MixTimeline::cueTimes() const
{
    std::vector<double> times;
    if (laidOut.empty())
        return times;
    times.reserve (laidOut.size());
    // The first entry is listed at time zero, which is lowestBar; each later one at the start of
    // the region leading into it.
    times.push_back (0.0);
    for (const auto& r : regions)
        times.push_back (seconds (r.startBar));
    return times;
}
}
