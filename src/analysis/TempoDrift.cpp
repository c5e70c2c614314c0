/*
 * Tracks the beats of an onset envelope and decides whether a straight grid must be bent to follow
 * them. anchors predicts each beat from the recent ones, takes the envelope peak near the
 * prediction, and converts the frame positions to seconds. If these stray far enough from the
 * grid, they are smoothed, anchors are set every 16 beats with extra ones at bends, needless ones
 * are dropped and the remaining tempos are checked. An early exit returns no anchors, which leaves
 * the grid straight. fitLine serves both the prediction and the smoothing.
 */
#include "analysis/TempoDrift.h"
#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

namespace ombrex::TempoDrift
{
namespace
{
struct Line
{
    double slope = 0.0, intercept = 0.0;
    bool valid = false;
    double at (double x) const noexcept { return intercept + slope * x; }
};

/// Least-squares line of y against x; invalid when every x is the same.
template <typename Points>
Line fitLine (const Points& points)
{
    Line line;
    const auto count = (double) points.size();
    if (count < 1)
        return line;
    double mx = 0.0, my = 0.0;
    for (const auto& [x, y] : points)
        mx += x, my += y;
    mx /= count;
    my /= count;
    // Sums are taken about the means. The points (0, 10), (1, 20), (2, 30) give sxy = 20 and sxx =
    // 2, hence slope 10 and intercept 10. A single point gives sxx = 0 and no line.
    double sxx = 0.0, sxy = 0.0;
    for (const auto& [x, y] : points)
    {
        sxx += (x - mx) * (x - mx);
        sxy += (x - mx) * (y - my);
    }
    if (sxx <= 0.0)
        return line;
    line.slope = sxy / sxx;
    line.intercept = my - line.slope * mx;
    line.valid = true;
    return line;
}

/// The element at index count ÷ 2 in ascending order (the upper median for even counts).
double upperMedian (std::vector<double> values)
{
    // The values must not be empty, as the element is read without a check; both callers make sure
    // of that. The vector is taken by value because nth_element reorders it.
    const auto mid = values.begin() + (std::ptrdiff_t) (values.size() / 2);
    std::nth_element (values.begin(), mid, values.end());
    return *mid;
}

struct Peak
{
    // In frames, with a fraction from the parabola; value is the plain sample at the nearest whole
    // frame.
    double position = -1.0;
    float value = 0.0f;
    bool found = false;
};

/// The largest envelope value in lo … hi (first on ties), refined by a parabola.
Peak peakIn (const std::vector<float>& env, long lo, long hi)
{
    Peak p;
    if (hi < lo)
        return p;
    long best = lo;
    for (long i = lo + 1; i <= hi; ++i)
        if (env[(size_t) i] > env[(size_t) best])
            best = i;
    // Both neighbours are read, so lo must be at least 1 and hi at most size - 2. The callers
    // clamp their windows to that.
    const auto a = env[(size_t) best - 1], b = env[(size_t) best], c = env[(size_t) best + 1];
    const auto d = (double) a - 2.0 * b + c;
    double delta = 0.0;
    // Values 0.5, 1, 0.75 give d = -0.75 and a shift of +0.17 frames towards the larger neighbour.
    // If d is not negative there is no summit to fit. The clamp matters when the best value sits
    // at the window's edge and a higher one lies just outside.
    if (d < 0.0)
        delta = std::clamp (0.5 * ((double) a - c) / d, -0.5, 0.5);
    p.position = (double) best + delta;
    p.value = b;
    p.found = true;
    return p;
}
}

std::vector<BeatGrid::Anchor> anchors (const std::vector<float>& envelope, double sampleRate, const BeatGrid& grid)
{
    const auto n = (long) envelope.size();
    if (n <= 63 || grid.bpm <= 0.0 || ! (sampleRate > 0.0))
        return {};

    // Onset threshold: 0.15 × the mean of the largest twentieth of the envelope.
    const auto k = n >= 40 ? (size_t) (n / 20) : (size_t) 1;
    std::vector<float> sorted (envelope);
    // Brings the k largest values to the front in no particular order, which is enough for their
    // mean and cheaper than a full sort.
    std::nth_element (sorted.begin(), sorted.begin() + (std::ptrdiff_t) (k - 1), sorted.end(), std::greater<float>());
    double topSum = 0.0;
    for (size_t i = 0; i < k; ++i)
        topSum += sorted[i];
    const auto threshold = (float) (topSum / (double) k * 0.15);
    if (threshold <= 0.0f)
        return {};

    // One envelope frame covers 256 samples, so 44100 Hz gives about 172.3 frames per second, and
    // a beat at 120 bpm lasts about 86.1 frames. Positions, periods and windows in the tracking
    // loop are in frames.
    const auto fps = sampleRate * 0.00390625;
    const auto basePeriod = (60.0 / grid.bpm) * fps;
    const auto p0 = fps * grid.firstBeat;

    // positions and matched grow together, one entry per beat, so an index is also a beat number.
    // history keeps the last eight matched beats as (beat, position).
    std::vector<double> positions;
    std::vector<bool> matched;
    std::deque<std::pair<double, double>> history;

    if (! ((double) (n - 1) <= 0.15 * basePeriod + p0))
    {
        // The first search reaches a quarter of a period to each side, as nothing has confirmed
        // the grid yet. Later ones reach 0.15: about 21.5 and then 12.9 frames at a period of
        // 86.1.
        double expected = p0, w = 0.25 * basePeriod, period = basePeriod;
        long beat = 0;
        int misses = 0;
        do
        {
            const auto lo = std::max (1L, (long) std::ceil (expected - w));
            const auto hi = std::min ((long) std::floor (expected + w), n - 2);
            const auto peak = peakIn (envelope, lo, hi);
            if (peak.found && peak.position >= 0.0 && peak.value >= threshold)
            {
                positions.push_back (peak.position);
                matched.push_back (true);
                history.emplace_back ((double) beat, peak.position);
                if (history.size() > 8)
                    history.pop_front();
                misses = 0;
            }
            else
            {
                // A missed beat takes its predicted place to keep the numbering whole. It stays
                // out of history and, being unmatched, out of the later fits.
                positions.push_back (expected);
                matched.push_back (false);
                ++misses;
            }

            // The slope over beat numbers is the period in frames, and gaps from missed beats do
            // not distort it. The limits of half and double the grid's period keep a few wrong
            // peaks from running away with the tempo.
            if (history.size() >= 4)
                if (const auto line = fitLine (history); line.valid)
                    period = std::min (2.0 * basePeriod, std::max (0.5 * basePeriod, line.slope));

            if (misses >= 6)
            {
                // A long gap: the music may have come back at another tempo.
                const auto x = (long) positions.back();
                auto window = (long) (fps * 8.0);
                if (n > x + window / 2)
                {
                    const auto end = std::min (n, x + window);
                    int strong = 0;
                    for (long j = x; j < end; ++j)
                        if (envelope[(size_t) j] >= threshold)
                            ++strong;
                    // At least eight frames must reach the threshold, or the stretch is too quiet
                    // to show a tempo.
                    if (strong > 7)
                    {
                        window = std::min (window, n - x);
                        long bestLag = -1;
                        double bestC = -1.0;
                        // Autocorrelation over at most 8 seconds: the lag at which the envelope
                        // best resembles itself is taken as the new period. A period of 86.1 tries
                        // lags 55 to 130.
                        const auto first = (long) std::floor (0.65 * period), last = (long) std::ceil (1.5 * period);
                        for (long lag = first; lag <= last; ++lag)
                        {
                            if (lag <= 0 || lag >= window)
                                continue;
                            double c = 0.0;
                            for (long j = x; j <= x + window - lag - 1; ++j)
                                c += (double) envelope[(size_t) j] * envelope[(size_t) (j + lag)];
                            // Longer lags sum fewer products, so the mean is compared, not the
                            // sum.
                            c /= (double) (window - lag);
                            if (c > bestC)
                            {
                                bestC = c;
                                bestLag = lag;
                            }
                        }
                        // A lag within 8 % of the current period counts as the same tempo and
                        // changes nothing. For 86.1, a lag of 90 is ignored and 100 is followed.
                        if (bestLag > 0 && std::abs ((double) bestLag / period - 1.0) >= 0.08)
                        {
                            const auto lo2 = std::max (1L, (long) std::ceil ((double) x + 0.5 * bestLag));
                            const auto hi2 = std::min ((long) std::floor ((double) x + 1.5 * bestLag), n - 2);
                            const auto peak2 = peakIn (envelope, lo2, hi2);
                            if (peak2.found && peak2.position >= 0.0 && peak2.value >= threshold)
                            {
                                // Beats at the old tempo would bend the line, so history restarts
                                // from the new peak as the coming beat. The last position moves to
                                // one lag before that peak, so that adding the period below
                                // predicts exactly the peak.
                                history.clear();
                                history.emplace_back ((double) (beat + 1), peak2.position);
                                period = (double) bestLag;
                                positions.back() = peak2.position - (double) bestLag;
                            }
                        }
                    }
                }
                // Reset whether or not a new tempo was found, so the next search comes after six
                // more misses.
                misses = 0;
            }

            ++beat;
            // Up to three matched beats are too few for a steady line, so the prediction steps on
            // from the last position. From four on, the line evens out the jitter of single peaks.
            if (history.size() <= 3)
                expected = positions.back() + period;
            else
            {
                const auto line = fitLine (history);
                expected = line.valid ? line.at ((double) beat) : 0.0;
            }
            w = 0.15 * period;
        } while (expected + w < (double) (n - 1) && (long) positions.size() < n); // never more beats than frames
    }

    const auto beats = (long) positions.size();
    if (beats <= 31)
        return {};

    std::vector<double> t ((size_t) beats);
    // Measured from the first tracked beat, so t[0] equals firstBeat. A constant offset between
    // envelope and grid drops out, and what differs from the grid is drift.
    for (long j = 0; j < beats; ++j)
        t[(size_t) j] = (positions[(size_t) j] - positions[0]) / fps + grid.firstBeat;

    long matchedCount = std::count (matched.begin(), matched.end(), true);
    if (matchedCount < beats / 3)
        return {};

    // Does the track drift enough to matter?
    std::vector<double> allDeviations;
    int run = 0, longestRun = 0;
    for (long blockStart = 0; blockStart < beats; blockStart += 16)
    {
        std::vector<double> deviations;
        for (long j = blockStart; j < std::min (beats, blockStart + 16); ++j)
            if (matched[(size_t) j])
            {
                const auto dev = t[(size_t) j] - grid.beatTime ((double) j);
                deviations.push_back (dev);
                allDeviations.push_back (std::abs (dev));
            }
        // The signed median lets early and late beats within a block cancel out. A block with
        // fewer than four matched beats neither extends nor breaks the run.
        if (deviations.size() >= 4)
        {
            if (std::abs (upperMedian (deviations)) > 0.02)
                longestRun = std::max (longestRun, ++run);
            else
                run = 0;
        }
    }
    // Either the typical deviation is at least 12 ms, or two judged blocks in a row lean by more
    // than 20 ms, which also catches drift in just one part of the track.
    const bool drifts = (! allDeviations.empty() && upperMedian (allDeviations) >= 0.012) || longestRun >= 2;
    if (! drifts)
        return {};

    // Smoothed beat times: a local line through the matched beats within ±4.
    std::vector<double> s ((size_t) beats);
    // Stays on the grid's first beat, because that is where the line to the first anchor begins.
    s[0] = grid.firstBeat;
    for (long j = 1; j < beats; ++j)
    {
        std::vector<std::pair<double, double>> local;
        for (long i = std::max (0L, j - 4); i <= std::min (beats - 1, j + 4); ++i)
            if (matched[(size_t) i])
                local.emplace_back ((double) i, t[(size_t) i]);
        // Fewer than three matched beats nearby give no useful line, so the raw time stays.
        const auto line = local.size() >= 3 ? fitLine (local) : Line {};
        s[(size_t) j] = line.valid ? line.at ((double) j) : t[(size_t) j];
    }

    // Largest distance of the matched beats strictly between two points from the line joining them.
    auto largestBend = [&] (double fromBeat, double fromTime, double toBeat, double toTime) {
        double largest = 0.0;
        const auto slope = (toTime - fromTime) / (toBeat - fromBeat);
        for (auto j = (long) fromBeat + 1; j < (long) toBeat; ++j)
            if (matched[(size_t) j])
                largest = std::max (largest, std::abs (fromTime + slope * ((double) j - fromBeat) - s[(size_t) j]));
        return largest;
    };

    std::vector<BeatGrid::Anchor> result;
    double prevBeat = 0.0, prevTime = grid.firstBeat;
    for (long a = 16; a < beats; a += 16)
    {
        // An extra anchor goes halfway when one line misses the beats by more than 10 ms. From
        // beat 0 at 0 s to beat 16 at 8 s, a beat 8 at 4.012 s is 12 ms off and gets one.
        if (largestBend (prevBeat, prevTime, (double) a, s[(size_t) a]) > 0.01)
            result.push_back ({ (double) (a - 8), s[(size_t) (a - 8)] });
        result.push_back ({ (double) a, s[(size_t) a] });
        prevBeat = (double) a;
        prevTime = s[(size_t) a];
    }

    // Drop anchors whose removal moves the line by less than 6 ms anywhere.
    while (result.size() > 1)
    {
        bool removed = false;
        // The last anchor stays, having no successor to draw a line to. After each removal the
        // scan starts again, because the neighbours have changed. Every test measures against the
        // beat times themselves, so small errors do not add up over several removals.
        for (size_t i = 0; i + 1 < result.size(); ++i)
        {
            const auto before = i == 0 ? BeatGrid::Anchor { 0.0, grid.firstBeat } : result[i - 1];
            const auto after = result[i + 1];
            if (largestBend (before.beat, before.time, after.beat, after.time) < 0.006)
            {
                result.erase (result.begin() + (std::ptrdiff_t) i);
                removed = true;
                break;
            }
        }
        if (! removed)
            break;
    }

    const auto gridSpb = 60.0 / grid.bpm;
    BeatGrid::Anchor previous { 0.0, grid.firstBeat };
    for (const auto& anchor : result)
    {
        // A stretch at half the grid's tempo or less, or at double or more, means the tracking
        // went astray, and then all anchors are given up. At 120 bpm a beat must last between 0.25
        // and 1 s.
        const auto spb = (anchor.time - previous.time) / (anchor.beat - previous.beat);
        if (! (spb > 0.5 * gridSpb && spb < 2.0 * gridSpb))
            return {};
        previous = anchor;
    }
    return result;
}
}
