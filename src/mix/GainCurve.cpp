/*
 * Evaluates and edits piecewise-linear gain lines and builds the ready-made ones for each
 * transition preset. Both constructors sort their points once, and the lookups and binary searches
 * rely on that order, so code that changes the public points directly has to keep it. A position
 * is answered by finding the last point at or before it and interpolating to the next one.
 * presetCurves() fills one map for each side of a transition, and curveFor() picks a stem's curve
 * from such a map.
 */
#include "mix/GainCurve.h"
#include <algorithm>
#include <cmath>

namespace ombrex
{
namespace
{
// A sort key that is a strict weak ordering even for values that are not numbers.
double orderKey (double v) noexcept
{
    return std::isnan (v) ? 0.0 : v;
}

double clampGain (double g) noexcept
{
    // std::clamp would pass a NaN through, because its comparisons are both false, so that case is
    // answered first with silence.
    return std::isnan (g) ? 0.0 : std::clamp (g, 0.0, 1.0);
}

double clampBar (double b) noexcept
{
    return (std::isnan (b) || b < 0.0) ? 0.0 : b;
}
}

//==============================================================================
GainCurve::GainCurve (std::vector<Point> pts) : points (std::move (pts))
{
    // Points come in order almost always (files, presets); the sort would allocate.
    const auto before = [] (const Point& a, const Point& b) { return orderKey (a.x) < orderKey (b.x); };
    if (! std::is_sorted (points.begin(), points.end(), before))
        std::stable_sort (points.begin(), points.end(), before);
}

double GainCurve::gain (double x) const noexcept
{
    if (points.empty())
        return 1.0;
    if (x <= points.front().x)
        return points.front().gain;
    if (x >= points.back().x)
        return points.back().gain;

    // Here x lies between the end points. The last match wins, which puts the later point of a
    // step on the left: cutIn (0.5) at 0.5 picks j = 2, the point (0.5, 1), and returns 1, while
    // at 0.25 it interpolates between the two silent points and returns 0.
    size_t j = 0;
    for (size_t i = 0; i + 1 < points.size(); ++i)
        if (points[i].x <= x)
            j = i;

    const auto& a = points[j];
    const auto& b = points[j + 1];
    if (b.x == a.x)
        return b.gain;
    return a.gain + (b.gain - a.gain) * (x - a.x) / (b.x - a.x);
}

int GainCurve::insert (double x, std::optional<double> gainValue)
{
    x = std::isnan (x) ? 0.0001 : std::clamp (x, 0.0001, 0.9999);
    // The curve is read before the point goes in, so omitting the gain leaves a curve within 0..1
    // in its old shape: fadeIn() with x = 0.5 gains the point (0.5, 0.5) at index 1.
    const double g = clampGain (gainValue.has_value() ? *gainValue : gain (x));
    const auto at =
        std::upper_bound (points.begin(), points.end(), x, [] (double v, const Point& p) { return v < orderKey (p.x); });
    const auto index = at - points.begin();
    points.insert (at, Point { x, g });
    return (int) index;
}

GainCurve GainCurve::fadeIn()
{
    return GainCurve ({ { 0.0, 0.0 }, { 1.0, 1.0 } });
}
GainCurve GainCurve::fadeOut()
{
    return GainCurve ({ { 0.0, 1.0 }, { 1.0, 0.0 } });
}
GainCurve GainCurve::cutIn (double c)
{
    // The two points at c keep this order through the constructor, so the silent one ends the left
    // part and the full one starts the right part.
    return GainCurve ({ { 0.0, 0.0 }, { c, 0.0 }, { c, 1.0 }, { 1.0, 1.0 } });
}
GainCurve GainCurve::cutOut (double c)
{
    return GainCurve ({ { 0.0, 1.0 }, { c, 1.0 }, { c, 0.0 }, { 1.0, 0.0 } });
}

//==============================================================================
StemAutomation::StemAutomation (std::vector<Point> pts) : points (std::move (pts))
{
    const auto before = [] (const Point& a, const Point& b) { return orderKey (a.bar) < orderKey (b.bar); };
    if (! std::is_sorted (points.begin(), points.end(), before))
        std::stable_sort (points.begin(), points.end(), before);
    // Clamping after the sort keeps the original order among dots that collapse onto 0: from bars
    // -3 and -1, the dot from -1 stays second and sets the level there.
    for (auto& p : points)
    {
        p.bar = clampBar (p.bar);
        p.gain = clampGain (p.gain);
    }
}

std::optional<double> StemAutomation::gain (double bar) const noexcept
{
    if (points.empty())
        return std::nullopt;
    if (bar < points.front().bar)
        return 1.0; // full level until the first dot
    if (bar >= points.back().bar)
        return points.back().gain;

    // For dots (4, 0.5) and (8, 0), bar 6 gives 0.25. Bar 3 has already returned 1, so the level
    // jumps at the first dot instead of gliding to it.
    size_t j = 0;
    for (size_t i = 0; i + 1 < points.size(); ++i)
        if (points[i].bar <= bar)
            j = i;

    const auto& a = points[j];
    const auto& b = points[j + 1];
    if (b.bar == a.bar)
        return b.gain;
    return a.gain + (b.gain - a.gain) * (bar - a.bar) / (b.bar - a.bar);
}

int StemAutomation::draw (double bar, double gainValue, double radius)
{
    bar = clampBar (bar);
    const double g = clampGain (gainValue);
    // Removal comes first because it shifts indices and invalidates iterators. The comparison is
    // strict, so a radius of 0 removes nothing. With dots at 1, 2 and 3, drawing at 2.2 with
    // radius 0.5 replaces the dot at 2 and returns 1.
    points.erase (std::remove_if (points.begin(), points.end(), [&] (const Point& p) { return std::abs (p.bar - bar) < radius; }),
                  points.end());
    const auto at = std::upper_bound (points.begin(), points.end(), bar, [] (double v, const Point& p) { return v < p.bar; });
    const auto index = at - points.begin();
    points.insert (at, Point { bar, g });
    return (int) index;
}

void StemAutomation::move (int index, double bar, double gainValue, double minimumGap)
{
    if (index < 0 || index >= (int) points.size())
        return;

    const auto i = (size_t) index;
    const double lower = i == 0 ? 0.0 : points[i - 1].bar + minimumGap;
    if (std::isnan (bar))
        bar = lower;

    double placed;
    if (i + 1 == points.size())
    {
        placed = std::max (bar, lower);
    }
    else
    {
        const double upper = points[i + 1].bar - minimumGap;
        // std::clamp requires lower <= upper, so a dot without enough room takes the midpoint:
        // between neighbours at 4 and 4.5 with a gap of 0.5, lower is 4.5 and upper is 4, which
        // gives 4.25.
        placed = lower > upper ? 0.5 * (lower + upper) : std::clamp (bar, lower, upper);
    }

    points[i] = Point { placed, clampGain (gainValue) };
}

//==============================================================================
void presetCurves (TransitionPreset preset, std::map<StemKind, GainCurve>& outgoing, std::map<StemKind, GainCurve>& incoming)
{
    outgoing.clear();
    incoming.clear();

    const auto fadeOut = GainCurve::fadeOut();
    const auto fadeIn = GainCurve::fadeIn();
    // Both swaps step at 0.5, where the outgoing curve is already 0 and the incoming one already
    // 1, so the two stems do not overlap.
    const auto swapOut = GainCurve::cutOut (0.5);
    const auto swapIn = GainCurve::cutIn (0.5);
    const GainCurve earlyOut ({ { 0.0, 1.0 }, { 0.25, 0.0 }, { 1.0, 0.0 } });
    const GainCurve lateOut ({ { 0.0, 1.0 }, { 0.5, 1.0 }, { 1.0, 0.0 } });

    // One row per preset: outgoing and incoming curves of vocals, drums, bass, other.
    auto set = [&] (StemKind stem, const GainCurve& out, const GainCurve& in) {
        outgoing[stem] = out;
        incoming[stem] = in;
    };

    switch (preset)
    {
        case TransitionPreset::blend:
            set (StemKind::vocals, fadeOut, fadeIn);
            set (StemKind::drums, fadeOut, fadeIn);
            set (StemKind::bass, swapOut, swapIn);
            set (StemKind::other, fadeOut, fadeIn);
            break;
        case TransitionPreset::bassSwap:
            set (StemKind::vocals, fadeOut, swapIn);
            set (StemKind::drums, lateOut, fadeIn);
            set (StemKind::bass, swapOut, swapIn);
            set (StemKind::other, fadeOut, fadeIn);
            break;
        case TransitionPreset::vocalOut:
            // Between 0.25 and 0.75 neither track's vocals are heard.
            set (StemKind::vocals, earlyOut, GainCurve::cutIn (0.75));
            set (StemKind::drums, fadeOut, fadeIn);
            set (StemKind::bass, swapOut, swapIn);
            set (StemKind::other, fadeOut, fadeIn);
            break;
        case TransitionPreset::drumSwap:
            set (StemKind::vocals, fadeOut, fadeIn);
            set (StemKind::drums, swapOut, swapIn);
            set (StemKind::bass, swapOut, swapIn);
            set (StemKind::other, fadeOut, fadeIn);
            break;
        case TransitionPreset::echoOut:
            for (auto stem : { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other })
                set (stem, earlyOut, GainCurve::cutIn (0.25));
            break;
        case TransitionPreset::cut:
            for (auto stem : { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other })
                set (stem, swapOut, swapIn);
            break;
        default:
            break;
    }
}

const GainCurve* curveFor (const std::map<StemKind, GainCurve>& curves, StemKind stem) noexcept
{
    // The returned pointer refers into the map, so it lasts only as long as that map entry does.
    if (auto it = curves.find (stem); it != curves.end())
        return &it->second;
    if (stem == StemKind::guitar || stem == StemKind::piano)
        if (auto it = curves.find (StemKind::other); it != curves.end())
            return &it->second;
    return nullptr;
}
}
