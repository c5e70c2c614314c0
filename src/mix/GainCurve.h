#pragma once
#include "mix/TransitionPreset.h"
#include "core/StemKind.h"
#include <map>
#include <optional>
#include <vector>

namespace ombrex
{
/** The gain of one stem across a transition, as a function of the position inside
    it (0 at its start, 1 at its end). Points are kept in ascending order of x; two
    points at one x form a vertical step, the later one holding from the step on.
    A plain value; gain() reads in place and allocates nothing. */
struct GainCurve
{
    struct Point
    {
        double x = 0.0;
        double gain = 0.0;

        bool operator== (const Point&) const = default;
    };

    std::vector<Point> points;

    GainCurve() = default;
    /// Keeps the points, stably sorted by x; values are not clamped.
    explicit GainCurve (std::vector<Point> pts);

    /// The gain at position x: 1 without points, the end points' gains outside them,
    /// linear in between; at a step the later point's gain.
    double gain (double x) const noexcept;
    /// Adds a point at x (kept within 0.0001..0.9999) with the given gain, or the
    /// curve's own gain there, clamped to 0..1. Returns the new point's index.
    int insert (double x, std::optional<double> gainValue = std::nullopt);

    static GainCurve fadeIn();
    static GainCurve fadeOut();
    /// Silent up to c, full from c on.
    static GainCurve cutIn (double c);
    /// Full up to c, silent from c on.
    static GainCurve cutOut (double c);

    bool operator== (const GainCurve&) const = default;
};

/** A drawn lane of dots over one mix entry: bars counted on the mix grid from the
    start of the entry's audio file, each with a level or amount 0..1. Full level
    before the first dot, the last dot's level after the last; a lane without dots
    has no effect. A plain value; gain() reads in place and allocates nothing. */
struct StemAutomation
{
    struct Point
    {
        double bar = 0.0;
        double gain = 0.0;

        bool operator== (const Point&) const = default;
    };

    std::vector<Point> points;

    StemAutomation() = default;
    /// Stably sorts the points by bar, then raises negative bars (and bars that are
    /// not numbers) to 0 and clamps gains to 0..1.
    explicit StemAutomation (std::vector<Point> pts);

    /// The lane's value at a bar; empty for a lane without dots.
    std::optional<double> gain (double bar) const noexcept;
    /// Draws a dot: removes every dot closer than radius to it, then inserts it after
    /// the dots at or before its bar. Returns the new dot's index.
    int draw (double bar, double gainValue, double radius);
    /// Moves one dot, keeping at least minimumGap to its neighbours so dots never
    /// change order. An index outside the lane does nothing.
    void move (int index, double bar, double gainValue, double minimumGap);

    bool operator== (const StemAutomation&) const = default;
};

/// Clears both maps and fills the outgoing and incoming curves of the preset for
/// vocals, drums, bass and other. A preset out of range leaves both maps empty.
void presetCurves (TransitionPreset preset, std::map<StemKind, GainCurve>& outgoing, std::map<StemKind, GainCurve>& incoming);

/// The curve that shapes a stem: its own, or for guitar and piano the curve of
/// other; null when neither exists (the stem is then left unshaped).
const GainCurve* curveFor (const std::map<StemKind, GainCurve>& curves, StemKind stem) noexcept;
}
